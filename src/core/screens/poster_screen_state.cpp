/*
 * Makes a poster from a video: ffmpeg grabs stills at random moments in a job, the user picks one
 * and sets a text, and the preview is captured and saved as a PNG. _pickVideo() sets the source
 * and drops the old frames. _generateFrames() then runs a job whose body, poster::grabFrames(),
 * hands its status and frame paths back through an Extraction. _captureAndSavePoster() does
 * nothing until selectFrame() has chosen one of those frames.
 */
#include "poster_screen_state.h"

#include "engine/container_engine.h"
#include "registry/app_services.h"
#include "services/capture_source.h"
#include "services/file_dialogs.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "services/text_rules.h"
#include "tools/ffmpeg_tool.h"
#include "video_choice.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <cmath>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace {

// What a frame file looked like before its grab: a grab that ends well but
// writes nothing (a video without a picture) must not show an old frame.
struct FileStamp {
    bool exists = false;
    QDateTime modified;
    qint64 size = -1;

    // A path that is missing or not a file gets the default stamp, so two such stamps are equal
    // and a frame that appears in between makes them differ.
    static FileStamp of(const QString& path) {
        const QFileInfo info(path);
        return info.isFile() ? FileStamp{true, info.lastModified(), info.size()} : FileStamp{};
    }
    bool operator==(const FileStamp&) const = default;
};

// Why a grab gave no frame, in one line.
QString grabFailure(const CollectedResult& grab) {
    const QString cause = ffmpegTool::lastErrorLine(grab.errorOutput);
    // With a failing exit code and no error line, the code is all there is to tell, as in "(Exit
    // Code: 1)".
    if (grab.exitCode != 0)
        return cause.isEmpty() ? u"(Exit Code: "_s + QString::number(grab.exitCode) + u')' : cause;
    return cause.isEmpty() ? u"ffmpeg wrote no frame"_s : cause;
}

} // namespace

namespace poster {

// The frames folder lies inside the video's folder, so a run that works in that one folder reaches
// both. Videos in the same folder share it and overwrite each other's frames.
Names frameNames(const QString& videoPath) {
    const PathRules rules;
    const QString folder = rules.folderOf(videoPath);
    return {folder, rules.lastComponent(videoPath), rules.join(folder, u".ruvanta_frames"_s)};
}

QString frameFileName(int number) {
    return u"frame_"_s + QString::number(number) + u".jpg"_s;
}

ToolRun probeRun(const Names& names) {
    return ffmpegTool::durationProbe(names.videoFolder, names.videoName);
}

// The output path is relative to the video's folder and must name the same directory as
// frameNames(), or grabFrames() would look for the frame elsewhere.
ToolRun grabRun(const Names& names, int number, double moment) {
    return ffmpegTool::still(names.videoFolder, names.videoName, moment,
                             u".ruvanta_frames/"_s + frameFileName(number));
}

double readDuration(QStringView output) {
    return ffmpegTool::probedSeconds(output).value_or(10.0);
}

// Maps a draw between 0 and 1 onto the last 95% of the video, which skips its opening. For 200
// seconds, a draw of 0 gives 10, 0.5 gives 105 and 1 gives 200.
double momentAt(double draw, double duration) {
    return draw * (duration * 0.95) + duration * 0.05;
}

QString suggestedPosterName(const QString& videoPath) {
    const PathRules rules;
    return rules.nameWithoutExtension(rules.lastComponent(videoPath)) + u"_poster.png"_s;
}

// The job's body. `source` is taken by value so that it lives through the suspensions;
// `extraction` is only pointed to and must outlive the coroutine. Its status is set before each
// co_return, and its frames grow as they are grabbed, so a stopped run keeps those it has.
QCoro::Task<Job::Outcome> grabFrames(Job* job, QString source, Extraction* extraction) {
    LogModel* log = job->log();
    log->append(u"กำลังให้ Docker แยกภาพจากวิดีโอ... (ประมาณ 16 ภาพ)"_s);
    Random& random = services().random.get();
    const Names names = frameNames(source);
    QStringList& grabbed = extraction->frames;
    try {
        services().engine.get().requireMountable(names.videoFolder); // before the frames folder is made
        if (!QFileInfo(names.frameFolder).isDir() && !QDir().mkdir(names.frameFolder))
            throw AppException(u"cannot create the folder "_s + names.frameFolder);

        const CollectedResult probe = co_await job->collect(probeRun(names));
        // Tested before the exit code, so that a probe the user stopped is not told as an ffprobe
        // error.
        if (probe.stopped) {
            extraction->status = Job::stoppedLine();
            co_return Job::Outcome::Stopped;
        }
        if (probe.exitCode != 0)
            throw AppException(u"ffprobe error: "_s + probe.errorOutput);
        const double duration = readDuration(probe.output);

        QString lastError;
        const PathRules rules;
        for (int number = 1; number <= frameCount && !job->stopRequested(); ++number) {
            // Reported before the grab, so it counts finished attempts: of 16 frames, number 1
            // reports 0 and number 9 reports 0.5.
            job->progress()->report({double(number - 1) / frameCount, std::nullopt});
            const double moment = momentAt(random.uniform(), duration);
            const QString framePath = rules.join(names.frameFolder, frameFileName(number));
            const FileStamp before = FileStamp::of(framePath);
            const CollectedResult grab = co_await job->collect(grabRun(names, number, moment));
            const FileStamp after = FileStamp::of(framePath);
            if (grab.succeeded() && after.exists && after != before)
                grabbed.append(framePath);
            else if (!grab.stopped)
                lastError = grabFailure(grab);
        }
        if (job->stopRequested()) {
            extraction->status = Job::stoppedLine();
            co_return Job::Outcome::Stopped;
        }
        if (grabbed.isEmpty()) {
            extraction->status = u"เกิดข้อผิดพลาดในการดึงภาพ: "_s + lastError;
            log->append(u"❌ "_s + extraction->status, LogModel::RowKind::Failure);
            co_return Job::Outcome::Failed;
        }
    } catch (const std::exception& error) {
        // An exception that arrives after a stop request is told as the stop, not as a failure.
        if (job->stopRequested()) {
            extraction->status = Job::stoppedLine();
            co_return Job::Outcome::Stopped;
        }
        extraction->status = u"เกิดข้อผิดพลาดในการดึงภาพ: "_s + describeError(error);
        log->append(u"❌ "_s + extraction->status, LogModel::RowKind::Failure);
        co_return Job::Outcome::Failed;
    }
    extraction->status = u"ดึงภาพสุ่ม 16 ภาพเสร็จเรียบร้อยแล้ว! คลิกที่ภาพเพื่อเลือกเป็นโปสเตอร์"_s;
    log->append(u"✅ "_s + extraction->status, LogModel::RowKind::Success);
    co_return Job::Outcome::Done;
}

} // namespace poster

PosterScreenState::PosterScreenState(QObject* parent)
    : ToolPageState(pageId.toString(), parent) {
    setStatus(u"กรุณาเลือกไฟล์วิดีโอเพื่อเริ่มสร้างโปสเตอร์"_s);
    m_fields.overlayText = u"ใส่ชื่อเรื่อง หรือ ข้อความที่นี่"_s;
}

void PosterScreenState::setOverlayText(const QString& text) {
    if (text != m_fields.overlayText)
        setState([&](Fields& f) { f.overlayText = text; });
}

void PosterScreenState::setPreviewKey(QObject* key) {
    if (key == m_previewKey)
        return;
    m_previewKey = key;
    Q_EMIT previewKeyChanged();
}

// A path that is not among the current frames is ignored, so the selection stays within the list
// on show.
void PosterScreenState::selectFrame(const QString& path) {
    if (m_fields.framePaths.contains(path) && m_fields.selectedFramePath != path)
        setState([&](Fields& f) { f.selectedFramePath = path; });
}

// Frame files keep their names from run to run. The run's number in the query, such as
// "extraction=3", makes the URL new, so a view that caches pictures by URL loads the file again.
QUrl PosterScreenState::frameSource(const QString& path) const {
    if (path.isEmpty())
        return {};
    QUrl url = QUrl::fromLocalFile(path);
    url.setQuery(u"extraction="_s + QString::number(m_fields.extraction));
    return url;
}

QCoro::Task<> PosterScreenState::_pickVideo() {
    const std::optional<QString> file = co_await guarded(chooseVideo());
    if (!file)
        co_return;
    setStatus(readyText(*file));
    // The frames go together with the old path: otherwise a frame of the previous video could be
    // saved under the new video's name.
    setState([&](Fields& f) {
        f.selectedFilePath = *file;
        f.selectedFramePath.reset();
        f.framePaths = QStringList();
    });
}

void PosterScreenState::reportFailure(const QString& text) {
    setStatus(u"เกิดข้อผิดพลาดในระบบ: "_s + text);
}

QCoro::Task<> PosterScreenState::_generateFrames() {
    if (!m_fields.selectedFilePath)
        co_return;
    // Copied because another video may be picked while the job runs.
    const QString source = *m_fields.selectedFilePath;
    if (refuseRunningJob(keyOf(source)))
        co_return;
    setStatus(u"กำลังให้ Docker แยกภาพจากวิดีโอ... (ประมาณ 16 ภาพ)"_s);
    setState([&](Fields& f) {
        f.framePaths = QStringList();
        f.selectedFramePath.reset();
    });
    poster::Extraction extraction;
    poster::Extraction* made = &extraction; // the body writes it; this frame outlives the body
    const JobBody body = [source, made](Job* job) { return poster::grabFrames(job, source, made); };
    const JobSpec spec{u"ดึงภาพโปสเตอร์"_s,
                       PathRules().lastComponent(source),
                       keyOf(source),
                       1,
                       nullptr,
                       true,
                       PageLog::Follow::EveryChange,
                       u"❌ เกิดข้อผิดพลาดในการดึงภาพ: "_s};
    const std::optional<JobEnd> end = co_await runJob(spec, body);
    if (!end)
        co_return;
    setStatus(end->outcome == Job::Outcome::Stopped ? Job::stoppedLine() : extraction.status);
    // Frames grabbed before a stop are still shown: each is whole.
    if (!extraction.frames.isEmpty())
        setState([&](Fields& f) {
            // List and number change in one step, so the new paths are not paired with the old
            // number in frameSource().
            f.framePaths = extraction.frames;
            ++f.extraction;
        });
}

QCoro::Task<> PosterScreenState::_captureAndSavePoster() {
    if (!m_fields.selectedFramePath)
        co_return;
    setStatus(u"กำลังจับภาพและสร้างไฟล์โปสเตอร์..."_s);
    setState([](Fields& f) { f.isSaving = true; });

    // The page may be destroyed during the capture, the dialog or the write, so members are
    // touched after an await only while `self` is still set.
    QPointer<PosterScreenState> self = this;
    try {
        // The cast gives null both without a preview and for an object that cannot capture; the
        // throw then ends in the status line below.
        auto* boundary = dynamic_cast<CaptureSource*>(m_previewKey.data());
        if (!boundary)
            throw AppException(u"ไม่สามารถหาวัตถุภาพได้"_s);
        // Captured before the dialog: the file holds the preview as it was when asked for.
        const QImage image = co_await boundary->captureImage();
        if (!self)
            co_return;
        QByteArray png;
        QBuffer buffer(&png);
        // The tests run in this order so that a null image is never encoded. Clearing drops what a
        // failed save may have left in the buffer, and the one check for emptiness covers all
        // three failures.
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            png.clear();
        if (png.isEmpty())
            throw AppException(u"ไม่สามารถแปลงภาพได้"_s);

        const FileFilter filter{u"Image Files"_s, {u"png"_s}};
        // Needs no test of its own: a selected frame comes from a run that had a video path, and
        // nothing here resets that path.
        const QString suggested = poster::suggestedPosterName(*m_fields.selectedFilePath);
        const std::optional<QString> path = co_await services().fileDialogs.get().saveFile(filter, suggested);
        if (path) {
            // Written whole or not at all: a failed write leaves no broken poster behind.
            co_await saveReplacing(*path, png);
            // The poster is written even if the page has gone since the dialog opened; only the
            // status needs the page.
            if (self)
                setStatus(u"🎉 บันทึกโปสเตอร์เสร็จสมบูรณ์!\n📁 ไฟล์: "_s + PathRules().lastComponent(*path));
        }
    } catch (const std::exception& error) {
        if (self)
            setStatus(u"เกิดข้อผิดพลาดในการบันทึก: "_s + describeError(error));
    }
    // Placed after the try block so that isSaving falls after a success, a dialog without a path
    // and a caught failure alike.
    if (self)
        setState([](Fields& f) { f.isSaving = false; });
}

} // namespace ruvanta
