#include "batch_screen_state.h"

#include "engine/container_engine.h"
#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "services/safe_names.h"
#include "services/text_rules.h"
#include "tools/ffmpeg_tool.h"
#include "tools/mktorrent_tool.h"
#include "tools/sheet_tool.h"
#include "video_choice.h"

#include <QFileInfo>
#include <QPointer>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace batch {

namespace {

// One tool step: the output name must be free before the tool runs (a tool
// may write over what an earlier video of the same title made), the tool must
// end with 0, and then the file it was to write must be there (ffmpeg ends
// with 0 without writing anything when the seek lies past the end).
QCoro::Task<> runTool(ToolRun run, QString outputName, QString tool, Job* job) {
    const QString output = PathRules().join(run.hostFolder, outputName);
    if (pathIsTaken(output))
        throw AppException(outputName + u" already exists; nothing was written over it"_s);
    run.job = job->number();
    const CollectedResult result = co_await services().engine.get().collectedRun(run);
    if (result.exitCode != 0)
        throw AppException(tool + u" Error: "_s + redactSecrets(result.errorOutput, run.secrets));
    if (const QFileInfo written(output); !written.isFile() || written.size() == 0) {
        // The tool's last word says why, e.g. ffmpeg's "Output file is empty".
        QString why;
        for (const QStringView line : QStringView(result.errorOutput).split(u'\n'))
            if (!trimText(line).isEmpty())
                why = trimText(line);
        throw AppException(tool + u" Error: exit code 0 but "_s + outputName + u" was not written"_s +
                           (why.isEmpty() ? QString() : u" ("_s + why + u')'));
    }
}

} // namespace

Names videoNames(const QString& path, qint64 nowMs) {
    const PathRules rules;
    Names names;
    names.fileName = rules.lastComponent(path);
    names.title =
        windowsSafeName(rules.nameWithoutExtension(names.fileName), u"video_"_s + QString::number(nowMs));
    names.parentFolder = rules.folderOf(path);
    names.videoFolder = rules.join(names.parentFolder, names.title);
    return names;
}

ToolRun thumbnailRun(const Names& names) {
    return sheetTool::run({names.videoFolder, names.fileName, names.thumbnailName(), 4, 4, 1024});
}

ToolRun torrentRun(const Names& names, const QString& pieceSizeExponent, const QString& announceUrl,
                   const QString& source) {
    return mktorrentTool::run({names.videoFolder, names.fileName, names.torrentName(), announceUrl,
                               pieceSizeExponent, true, source});
}

ToolRun durationRun(const Names& names) {
    return ffmpegTool::durationProbe(names.videoFolder, names.fileName);
}

ToolRun posterRun(const Names& names, std::optional<double> durationSeconds) {
    // Two minutes in is past the end of a shorter video, where no frame starts.
    constexpr double usual = 120.0;
    const double moment = durationSeconds && *durationSeconds < usual ? *durationSeconds / 2 : usual;
    return ffmpegTool::still(names.videoFolder, names.fileName, moment, names.posterName());
}

QCoro::Task<> processVideo(QString path, QString position, Choices choices, Job* job) {
    LogModel* log = job->log();
    const Names names = videoNames(path, services().clock.get().nowMs());
    log->append({logSeparator.toString(), u"⏳ ["_s + position + u"] กำลังจัดการเรื่อง: "_s + names.title});
    const PathRules rules;
    const QString movedPath = rules.join(names.videoFolder, names.fileName);
    bool moved = false;
    try {
        if (!QFileInfo(names.videoFolder).isDir()) {
            makeFolder(names.videoFolder);
            log->append(u"📁 สร้างโฟลเดอร์: "_s + names.title + u" สำเร็จ"_s);
        }
        moveWithoutReplacing(path, movedPath);
        moved = true;
        log->append(u"🚚 ย้ายไฟล์วิดีโอเข้าโฟลเดอร์เรียบร้อย"_s);

        log->append(
            u"🖼️ กำลังดึงระบบและสร้าง Thumbnail (อาจใช้เวลา 1-2 นาทีในครั้งแรก)..."_s);
        co_await runTool(thumbnailRun(names), names.thumbnailName(), u"VCSI"_s, job);

        log->append(u"📦 กำลังสร้างไฟล์ .torrent..."_s);
        const QString exponent = pageChoices::exponentFor(choices.pieceSize, QFileInfo(movedPath).size());
        co_await runTool(torrentRun(names, exponent, choices.announceUrl, choices.source),
                         names.torrentName(), u"MkTorrent"_s, job);

        log->append(u"🎬 กำลังสุ่มดึงภาพ Poster..."_s);
        ToolRun probeRun = durationRun(names);
        probeRun.job = job->number();
        const CollectedResult probe = co_await services().engine.get().collectedRun(probeRun);
        const std::optional<double> duration =
            probe.exitCode == 0 ? ffmpegTool::probedSeconds(probe.output) : std::nullopt;
        co_await runTool(posterRun(names, duration), names.posterName(), u"FFmpeg"_s, job);

        if (choices.makesKit()) {
            log->append(u"🧰 กำลังสร้างชุดอัปโหลด..."_s);
            co_await kit::make(services().engine.get(), job, movedPath, choices.kit);
        }
        if (!job->stopRequested())
            log->append(u"✅ เสร็จสิ้นเรื่อง: "_s + names.title);
    } catch (const std::exception& error) {
        if (!job->stopRequested())
            log->append(u"❌ เกิดข้อผิดพลาดกับเรื่อง "_s + names.title + u": "_s + describeError(error));
    }
    // A stop never moves a video back: the user is told where it is.
    if (job->stopRequested() && moved)
        log->append(u"📁 วิดีโอของเรื่องนี้อยู่ที่: "_s + movedPath);
    job->follow();
}

} // namespace batch

BatchScreenState::BatchScreenState(QObject* parent)
    : ToolPageState(pageId.toString(), parent)
    , m_log(LogModel::Kind::Batch)
    , m_kitSteps(kit::Steps{false, false, kit::defaultScreenshots, false, {}}) {
    m_fields.pieceSizeExponent =
        pageChoices::batchPieceSizeIsAuto() ? pageChoices::autoPieceSize.toString() : u"18"_s;
    m_fields.sourceTag = pageChoices::savedSource();
    _loadInitialData();
}

void BatchScreenState::setAutoPieceSize(bool isAuto) {
    if (isAuto == autoPieceSize())
        return;
    setState(
        [&](Fields& f) { f.pieceSizeExponent = isAuto ? pageChoices::autoPieceSize.toString() : u"18"_s; });
    pageChoices::rememberBatchPieceSizeIsAuto(isAuto);
}

void BatchScreenState::setSourceTag(const QString& tag) {
    if (tag != m_fields.sourceTag)
        setState([&](Fields& f) { f.sourceTag = tag; });
}

QCoro::Task<> BatchScreenState::_pickFiles() {
    const std::optional<QStringList> files = co_await guarded(chooseVideos());
    if (!files || files->isEmpty())
        co_return;
    setState([&](Fields& f) { f.selectedFilePaths = *files; });
    m_log.own().append(u"📂 เลือกไฟล์เตรียมประมวลผลทั้งหมด "_s + QString::number(files->size()) + u" เรื่อง"_s);
}

QCoro::Task<> BatchScreenState::_startBatchProcess() {
    if (m_fields.selectedFilePaths.isEmpty() || isBusy())
        co_return;
    if (refuseRunningJob(m_fields.selectedFilePaths.join(u'\n')))
        co_return;
    const QString announceUrl = trimText(m_announceUrl.text());
    if (announceUrl.isEmpty()) {
        showSnackBar(u"กรุณาใส่ Announce URL"_s);
        co_return;
    }
    // Busy from here on, so that a second press while the default is being
    // stored cannot start a second batch.
    const Run run = beginRun();
    const QString sourceTag = trimText(m_fields.sourceTag);
    pageChoices::rememberSource(sourceTag);
    co_await m_announceUrl.rememberAsDefault(announceUrl);
    if (!run.pageAlive())
        co_return;
    const QStringList videos = m_fields.selectedFilePaths;
    const QString count = QString::number(videos.size());
    Job* job = beginJob(u"Auto Batch"_s,
                        videos.size() == 1 ? PathRules().lastComponent(videos.first()) : count + u" เรื่อง"_s,
                        videos.join(u'\n'), m_log.lines()->kind());
    m_log.show(job, false, PageLog::Follow::WhenAsked);
    job->log()->append(u"🚀 เริ่มกระบวนการ Auto Batch Processing..."_s);
    job->progress()->begin(int(videos.size()));

    batch::Choices choices{announceUrl, m_fields.pieceSizeExponent, sourceTag, m_kitSteps.steps()};
    m_kitSteps.rememberTemplate();
    for (qsizetype i = 0; i < videos.size() && !job->stopRequested(); ++i) {
        const QString position = QString::number(i + 1) + u'/' + count;
        job->progress()->startItem(int(i + 1));
        co_await batch::processVideo(videos[i], position, choices, job);
    }
    const bool allDone = !job->stopRequested();
    if (allDone)
        job->log()->append({logSeparator.toString(), u"🎉 ประมวลผล Auto Batch เสร็จสมบูรณ์ทุกเรื่องแล้ว!"_s});
    job->finish(allDone);
    job->follow();
    if (run.pageAlive())
        setState([](Fields& f) { f.selectedFilePaths.clear(); });
}

} // namespace ruvanta
