/*
 * Turns the addresses, folder and format chosen on the page into a queue of yt-dlp runs inside one
 * job. _startDownload checks the input, copies it into a Queue and gives runJob a body that calls
 * ytd::download. That coroutine builds each run with downloadRun, streams it, clears up after it
 * and counts the failures. Folder and proxy are fixed when the queue starts, while quality and
 * container are asked for again through a callback before each item.
 */
#include "ytd_screen_state.h"

#include "engine/container_engine.h"
#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/path_rules.h"
#include "services/text_rules.h"
#include "tools/ytdlp_tool.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace {

// Shared by the quality list and downloadRun, so the value offered and the value tested stay the
// same.
const QString audioOnly = u"audio"_s;

} // namespace

namespace ytd {

QStringList urlList(QStringView text) {
    QStringList urls;
    for (const QStringView piece : text.split(u'\n')) {
        QString url = trimText(piece);
        if (!url.isEmpty())
            urls.append(std::move(url));
    }
    return urls;
}

ToolRun downloadRun(const QString& outputFolder, const QString& proxy, const QString& quality,
                    const QString& container, const QString& url, const QString& unfinishedFolder) {
    ytdlpTool::Params params{outputFolder,         url,       proxy,           std::nullopt,
                             quality == audioOnly, QString(), unfinishedFolder};
    // "best" and "audio" match nothing here and leave the height unlimited; the comparison also
    // means toInt only sees a number.
    if (quality == u"1080" || quality == u"720" || quality == u"480")
        params.maxHeight = quality.toInt();
    // "original" is not tested for: it works by matching neither value, so no remux is asked for.
    if (container == u"mp4" || container == u"mkv")
        params.remuxTo = container;
    return ytdlpTool::run(params);
}

// The queue and the callback are taken by value because they must live in the coroutine across
// each co_await; the job is a bare pointer and has to outlive the run.
QCoro::Task<Job::Outcome> download(Job* job, Queue queue, std::function<Format()> format) {
    LogModel* log = job->log();
    const QString count = QString::number(queue.urls.size());
    // Read for the opening lines only; each item asks again, so a later item may differ from what
    // these lines say.
    const Format first = format();
    log->append({u"🚀 พบลิงก์ทั้งหมด "_s + count + u" รายการ กำลังเริ่มคิวดาวน์โหลด..."_s,
                 u"🎥 ความละเอียด: "_s + choices::labelOf(YtdScreenState::qualityChoices(), first.quality) +
                     u" | นามสกุลไฟล์: "_s +
                     choices::labelOf(YtdScreenState::containerChoices(), first.container)});
    job->follow();
    int failed = 0;
    for (qsizetype i = 0; i < queue.urls.size() && !job->stopRequested(); ++i) {
        const QString position = QString::number(i + 1);
        job->progress()->startItem(int(i + 1));
        log->append({logSeparator.toString(),
                     u"⏳ ["_s + position + u'/' + count + u"] กำลังดึงข้อมูล: "_s + queue.urls[i]});
        job->follow();
        // Asked for per item: changing 1080 to 720 while item 1 downloads takes effect from item
        // 2.
        const Format chosen = format();
        // Only whole files reach the folder: a stopped or failed download
        // leaves nothing of itself there.
        const QString unfinished =
            u".ruvanta-unfinished-"_s + QString::number(services().clock.get().nowMs()) + u'-' + position;
        // The tool is given the bare folder name, which lies inside the output folder; the full
        // path serves the check and the removal here.
        const QString unfinishedPath = PathRules().join(queue.folder, unfinished);
        // Has to be checked before the run creates the folder. If the name was already taken, the
        // folder is left alone afterwards, so files this item did not make are not deleted.
        const bool unfinishedIsOurs = !QFileInfo::exists(unfinishedPath);
        const ToolRun run = downloadRun(queue.folder, queue.proxy, chosen.quality, chosen.container,
                                        queue.urls[i], unfinished);
        const ToolGrammar grammar = ytdlpTool::grammar();
        const ToolResult result = co_await job->stream(run, grammar);
        // Comes before the stop check so that a stopped item is cleared up too.
        if (unfinishedIsOurs)
            QDir(unfinishedPath).removeRecursively();
        // A stopped item is counted neither as done nor as failed. A failed one does not end the
        // queue; the next address still gets its turn.
        if (result.stopped || job->stopRequested())
            break;
        if (result.exitCode == 0) {
            log->append(u"✅ คิวที่ "_s + position + u" เสร็จสมบูรณ์!"_s, LogModel::RowKind::Success);
        } else {
            ++failed;
            log->append(u"⚠️ คิวที่ "_s + position + u" สิ้นสุดด้วยข้อผิดพลาด (Exit Code: "_s +
                        QString::number(result.exitCode) + u')');
        }
        job->follow();
    }
    if (job->stopRequested())
        co_return Job::Outcome::Stopped;
    log->append({logSeparator.toString(), u"🎉 ดาวน์โหลดครบทั้ง "_s + count + u" รายการเรียบร้อยแล้ว!"_s});
    job->follow();
    // Three addresses with one failure are judged as outcomeOf(3, 1).
    co_return Job::outcomeOf(int(queue.urls.size()), failed);
}

} // namespace ytd

YtdScreenState::YtdScreenState(QObject* parent)
    : ToolPageState(pageId.toString(), parent)
    , m_log(LogModel::Kind::Terminal) {
    // Set directly, without the check in the setters, so both values must be ones that the choice
    // lists offer.
    m_fields.selectedQuality = u"best"_s;
    m_fields.selectedContainer = u"mkv"_s;
}

// A new height must also be added to the comparison in downloadRun, or it would be downloaded
// without a limit.
const ChoiceList& YtdScreenState::qualityChoices() {
    static const ChoiceList list{{u"best"_s, u"Best (ดีที่สุดเท่าที่มี)"_s},
                                 {u"1080"_s, u"1080p"_s},
                                 {u"720"_s, u"720p"_s},
                                 {u"480"_s, u"480p"_s},
                                 {audioOnly, u"Audio Only (MP3)"_s}};
    return list;
}

const ChoiceList& YtdScreenState::containerChoices() {
    static const ChoiceList list{
        {u"original"_s, u"Default (ตามต้นฉบับ)"_s}, {u"mp4"_s, u"MP4"_s}, {u"mkv"_s, u"MKV"_s}};
    return list;
}

// Unchanged text emits nothing, so a view that writes back what it has just read does not start
// another round of changes.
void YtdScreenState::setUrlInput(const QString& text) {
    if (text != m_fields.urlInput)
        setState([&](Fields& f) { f.urlInput = text; });
}

void YtdScreenState::setProxyInput(const QString& text) {
    if (text != m_fields.proxyInput)
        setState([&](Fields& f) { f.proxyInput = text; });
}

// A value that is not in the list is ignored, which keeps the selection to choices that have a
// label.
void YtdScreenState::setSelectedQuality(const QString& quality) {
    if (quality != m_fields.selectedQuality && choices::offers(qualityChoices(), quality))
        setState([&](Fields& f) { f.selectedQuality = quality; });
}

void YtdScreenState::setSelectedContainer(const QString& container) {
    if (container != m_fields.selectedContainer && choices::offers(containerChoices(), container))
        setState([&](Fields& f) { f.selectedContainer = container; });
}

QCoro::Task<> YtdScreenState::_pickDirectory() {
    const std::optional<QString> folder = co_await guarded(services().fileDialogs.get().chooseFolder());
    if (folder)
        setState([&](Fields& f) { f.outputFolder = *folder; });
}

QCoro::Task<> YtdScreenState::_startDownload() {
    const QStringList urls = ytd::urlList(m_fields.urlInput);
    if (urls.isEmpty()) {
        showSnackBar(u"กรุณากรอก URL วิดีโอ อย่างน้อย 1 ลิงก์"_s);
        co_return;
    }
    if (!m_fields.outputFolder) {
        showSnackBar(u"กรุณาเลือกโฟลเดอร์ปลายทาง"_s);
        co_return;
    }
    // A copy: edits to the boxes or the folder during the run do not reach this queue.
    const ytd::Queue queue{urls, *m_fields.outputFolder, trimText(m_fields.proxyInput)};
    // Each item takes the page's choices of the moment it starts; once the
    // page is gone, the last ones it showed.
    auto last =
        std::make_shared<ytd::Format>(ytd::Format{m_fields.selectedQuality, m_fields.selectedContainer});
    const QPointer<YtdScreenState> page = this;
    // The function is copied into the job body and again into download; the shared pointer lets
    // the copies update one Format, so the last known choice survives the page.
    const std::function<ytd::Format()> format = [page, last] {
        if (page)
            *last = {page->m_fields.selectedQuality, page->m_fields.selectedContainer};
        return *last;
    };
    const JobBody body = [queue, format](Job* job) { return ytd::download(job, queue, format); };
    const QString count = QString::number(urls.size());
    const JobSpec spec{u"ดาวน์โหลดวิดีโอ"_s,
                       urls.size() == 1 ? urls.first() : count + u" ลิงก์"_s,
                       urls.join(u'\n'),
                       int(urls.size()),
                       &m_log,
                       true,
                       PageLog::Follow::WhenAsked,
                       u"❌ ไม่สามารถรันระบบได้: "_s};
    const std::optional<JobEnd> end = co_await runJob(spec, body);
    // Cleared for whatever outcome the job ended with; when runJob returns nothing, the addresses
    // stay in the box.
    if (end)
        setState([](Fields& f) { f.urlInput.clear(); });
}

} // namespace ruvanta
