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
// with 0 without writing anything when the seek lies past the end). A failure
// is told as the tool's grammar names it.
QCoro::Task<> runTool(ToolRun run, QString outputName, ToolGrammar grammar, Job* job) {
    const QString output = PathRules().join(run.hostFolder, outputName);
    if (pathIsTaken(output))
        throw AppException(outputName + u" already exists; nothing was written over it"_s);
    const CollectedResult result = co_await job->collect(run);
    if (result.exitCode != 0)
        throw AppException(grammar.failure(redactSecrets(result.errorOutput, run.secrets)));
    if (const QFileInfo written(output); !written.isFile() || written.size() == 0) {
        // The tool's last word says why, e.g. ffmpeg's "Output file is empty".
        QString why;
        for (const QStringView line : QStringView(result.errorOutput).split(u'\n'))
            if (!trimText(line).isEmpty())
                why = trimText(line);
        throw AppException(grammar.failure(u"exit code 0 but "_s + outputName + u" was not written"_s +
                                           (why.isEmpty() ? QString() : u" ("_s + why + u')')));
    }
}

// Before anything is made or moved: a folder that Docker cannot mount, or a
// name that the file system refuses (too long), fails the video untouched.
// The names are tried in the parent folder: it exists, and the video's
// folder would lie on the same volume.
void requireWorkable(const Names& names, bool makesKit) {
    services().engine.get().requireMountable(names.videoFolder);
    QStringList made{names.title, names.fileName, names.thumbnailName(), names.torrentName(),
                     names.posterName()};
    if (makesKit) {
        const kit::Names kitNames =
            kit::kitNames(PathRules().join(names.videoFolder, names.fileName), names.title);
        made << kitNames.mediaInfoName << kitNames.descriptionName;
    }
    for (const QString& name : std::as_const(made))
        requireUsableName(names.parentFolder, name);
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

mktorrentTool::Params torrentParams(const Names& names, const QString& pieceSizeExponent,
                                    const QString& announceUrl, const QString& source) {
    return {
        names.videoFolder, names.fileName, names.torrentName(), announceUrl, pieceSizeExponent, true, source};
}

ToolRun torrentRun(const Names& names, const QString& pieceSizeExponent, const QString& announceUrl,
                   const QString& source) {
    return mktorrentTool::run(torrentParams(names, pieceSizeExponent, announceUrl, source));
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

QCoro::Task<bool> processVideo(QString path, QString position, Choices choices, Job* job) {
    LogModel* log = job->log();
    const Names names = videoNames(path, services().clock.get().nowMs());
    log->append({logSeparator.toString(), u"⏳ ["_s + position + u"] กำลังจัดการเรื่อง: "_s + names.title});
    const PathRules rules;
    const QString movedPath = rules.join(names.videoFolder, names.fileName);
    bool moved = false;
    bool made = false;
    const ToolGrammar sheet = sheetTool::grammar();
    const ToolGrammar hashing = mktorrentTool::grammar();
    const ToolGrammar still = ffmpegTool::grammar();
    try {
        requireWorkable(names, choices.makesKit());
        if (!QFileInfo(names.videoFolder).isDir()) {
            makeFolder(names.videoFolder);
            log->append(u"📁 สร้างโฟลเดอร์: "_s + names.title + u" สำเร็จ"_s);
        }
        co_await moveWithoutReplacing(path, movedPath);
        moved = true;
        log->append(u"🚚 ย้ายไฟล์วิดีโอเข้าโฟลเดอร์เรียบร้อย"_s);

        log->append(
            u"🖼️ กำลังดึงระบบและสร้าง Thumbnail (อาจใช้เวลา 1-2 นาทีในครั้งแรก)..."_s);
        co_await runTool(thumbnailRun(names), names.thumbnailName(), sheet, job);

        log->append(u"📦 กำลังสร้างไฟล์ .torrent..."_s);
        const QString exponent = pageChoices::exponentFor(choices.pieceSize, QFileInfo(movedPath).size());
        const mktorrentTool::Params torrent =
            torrentParams(names, exponent, choices.announceUrl, choices.source);
        co_await runTool(mktorrentTool::run(torrent), names.torrentName(), hashing, job);
        co_await mktorrentTool::writeAnnounce(torrent);

        log->append(u"🎬 กำลังสุ่มดึงภาพ Poster..."_s);
        const CollectedResult probe = co_await job->collect(durationRun(names));
        const std::optional<double> duration =
            probe.exitCode == 0 ? ffmpegTool::probedSeconds(probe.output) : std::nullopt;
        co_await runTool(posterRun(names, duration), names.posterName(), still, job);

        if (choices.makesKit()) {
            log->append(u"🧰 กำลังสร้างชุดอัปโหลด..."_s);
            co_await kit::make(job, movedPath, choices.kit, names.title);
        }
        // Last, once every file of the video is made: a client that refuses
        // the torrent fails this video, and its sheet, poster and kit stay.
        if (choices.handOver && !job->stopRequested()) {
            // Named first: GCC 12 destroys a braced temporary in a co_await twice.
            const seed::HandOverRequest request{rules.join(names.videoFolder, names.torrentName()),
                                                names.videoFolder};
            co_await clientSetup::handOver(job, request);
        }
        made = !job->stopRequested();
        if (made)
            log->append(u"✅ เสร็จสิ้นเรื่อง: "_s + names.title, LogModel::RowKind::Success);
    } catch (const std::exception& error) {
        if (!job->stopRequested())
            log->append(u"❌ เกิดข้อผิดพลาดกับเรื่อง "_s + names.title + u": "_s + describeError(error),
                        LogModel::RowKind::Failure);
    }
    // A stop never moves a video back: the user is told where it is.
    if (job->stopRequested() && moved)
        log->append(u"📁 วิดีโอของเรื่องนี้อยู่ที่: "_s + rules.shown(movedPath));
    job->follow();
    co_return made;
}

QCoro::Task<Job::Outcome> runBatch(Job* job, QStringList videos, Choices choices) {
    job->log()->append(u"🚀 เริ่มกระบวนการ Auto Batch Processing..."_s);
    const QString count = QString::number(videos.size());
    int failed = 0;
    for (qsizetype i = 0; i < videos.size() && !job->stopRequested(); ++i) {
        job->progress()->startItem(int(i + 1));
        if (!co_await processVideo(videos[i], QString::number(i + 1) + u'/' + count, choices, job))
            ++failed;
    }
    if (job->stopRequested())
        co_return Job::Outcome::Stopped;
    job->log()->append({logSeparator.toString(), u"🎉 ประมวลผล Auto Batch เสร็จสมบูรณ์ทุกเรื่องแล้ว!"_s});
    job->follow();
    co_return Job::outcomeOf(int(videos.size()), failed);
}

} // namespace batch

BatchScreenState::BatchScreenState(QObject* parent)
    : ToolPageState(pageId.toString(), parent)
    , m_log(LogModel::Kind::Batch)
    , m_kitSteps(kit::Steps{false, false, kit::defaultScreenshots, false, {}}) {
    m_fields.pieceSizeExponent =
        pageChoices::batchPieceSizeIsAuto() ? pageChoices::autoPieceSize.toString() : u"18"_s;
    m_fields.sourceTag = pageChoices::savedSource();
    m_fields.handOverEach = pageChoices::batchHandsOver();
    _loadInitialData();
}

void BatchScreenState::setHandOverEach(bool on) {
    if (on == m_fields.handOverEach)
        return;
    setState([&](Fields& f) { f.handOverEach = on; });
    pageChoices::rememberBatchHandsOver(on);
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
    const QStringList videos = m_fields.selectedFilePaths;
    QStringList keys;
    for (const QString& video : videos)
        keys << keyOf(video);
    const QString key = keys.join(u'\n');
    if (refuseRunningJob(key))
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
    const batch::Choices choices{announceUrl, m_fields.pieceSizeExponent, sourceTag, m_kitSteps.steps(),
                                 m_fields.handOverEach && m_client.isSetUp()};
    m_kitSteps.rememberTemplate();
    const QString count = QString::number(videos.size());
    const JobBody body = [videos, choices](Job* job) { return batch::runBatch(job, videos, choices); };
    // The page's log grows across batches and picks; each job's log holds its own rows.
    const JobSpec spec{u"Auto Batch"_s,
                       videos.size() == 1 ? PathRules().lastComponent(videos.first()) : count + u" เรื่อง"_s,
                       key,
                       int(videos.size()),
                       &m_log,
                       false,
                       PageLog::Follow::WhenAsked,
                       u"❌ "_s};
    const std::optional<JobEnd> end = co_await runJob(spec, body);
    if (end)
        setState([](Fields& f) { f.selectedFilePaths.clear(); });
}

} // namespace ruvanta
