#include "upload_kit.h"

#include "engine/container_engine.h"
#include "engine/job.h"
#include "kit/description.h"
#include "services/app_error.h"
#include "services/file_moves.h"
#include "services/path_rules.h"
#include "services/text_rules.h"
#include "tools/ffmpeg_tool.h"
#include "tools/mediainfo_tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace ruvanta::kit {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace {

// Moves the job's bar one unit of work on.
struct Meter {
    Job* job = nullptr;
    int total = 1;
    int done = 0;

    void step() {
        ++done;
        job->progress()->report({double(done) / total, std::nullopt});
    }
};

// Written whole or not at all: a failed write leaves no broken file behind.
QCoro::Task<> writeText(QString path, QString text) {
    QByteArray bytes = text.toUtf8();
    co_await saveReplacing(path, std::move(bytes));
}

// Why a run failed, in one line.
QString failure(const CollectedResult& run) {
    const QString cause = ffmpegTool::lastErrorLine(run.errorOutput);
    if (!cause.isEmpty())
        return cause;
    return run.exitCode != 0 ? u"(Exit Code: "_s + QString::number(run.exitCode) + u')'
                             : u"wrote no picture"_s;
}

// A moment to a tenth of a second, "0:12:07.5": the tries of one slot lie close together.
QString momentText(double seconds) {
    const qint64 tenths = std::llround(std::max(0.0, seconds) * 10);
    return u"%1:%2:%3.%4"_s.arg(tenths / 36000)
        .arg(tenths / 600 % 60, 2, 10, QChar(u'0'))
        .arg(tenths / 10 % 60, 2, 10, QChar(u'0'))
        .arg(tenths % 10);
}

QString slotText(const PlannedStill& still, int count) {
    return u"ภาพที่ "_s + QString::number(still.slot) + u'/' + QString::number(count);
}

QString verdictText(StillVerdict verdict) {
    return verdict == StillVerdict::Dark ? u"มืดเกินไป"_s
           : verdict == StillVerdict::Flat ? u"เป็นภาพเรียบไม่มีรายละเอียด"_s
                                           : u"อ่านภาพไม่ได้"_s;
}

// The stills of the set and the lanes that take them, two at a time.
struct StillRun {
    Job* job = nullptr;
    Names names;
    QList<PlannedStill> plan;
    double duration = 0;
    Meter* meter = nullptr;
    qsizetype next = 0;
    QList<QString> kept;             // by plan index: the still's path, empty while none is usable
    QList<std::optional<double>> at; // by plan index: the moment of the still kept or being taken
    QList<double> unusable;          // moments whose still was dark, flat or unreadable
    int spareTries = 0;              // left for the search beyond the slots' own tries
    std::exception_ptr error;
};

// The still of slot `index` at `moment`, kept when usable; nothing once the job stops.
QCoro::Task<std::optional<StillVerdict>> grabStill(StillRun* run, qsizetype index, double moment) {
    const PlannedStill still = run->plan.at(index);
    Job* job = run->job;
    const QString path = PathRules().join(run->names.folder, still.fileName);
    // A still of an earlier kit in this slot is no result of this one.
    QFile::remove(path);
    const ToolRun grab = ffmpegTool::still(run->names.folder, run->names.videoName, moment, still.fileName);
    const CollectedResult grabbed = co_await job->collect(grab);
    if (job->stopRequested())
        co_return std::nullopt;
    if (grabbed.exitCode != 0 || !QFileInfo(path).isFile())
        throw AppException(slotText(still, int(run->plan.size())) + u" ("_s + momentText(moment) +
                           u"): ffmpeg: "_s + failure(grabbed));
    const StillVerdict verdict = judgeStill(QImage(path));
    if (verdict == StillVerdict::Usable) {
        run->kept[index] = path;
        run->at[index] = moment;
        job->log()->append(u"✅ "_s + slotText(still, int(run->plan.size())) + u" ("_s + momentText(moment) +
                               u"): "_s + still.fileName,
                           LogModel::RowKind::Success);
    } else {
        QFile::remove(path);
        run->unusable.append(moment);
    }
    co_return verdict;
}

// One slot: up to three tries, each a little later than the one before, until a still is usable.
QCoro::Task<> takeStill(StillRun* run, qsizetype index) {
    const PlannedStill still = run->plan.at(index);
    LogModel* log = run->job->log();
    const QString slot = slotText(still, int(run->plan.size()));
    for (int attempt = 0; attempt < stillTries; ++attempt) {
        if (run->job->stopRequested())
            co_return;
        const double moment = triedMoment(still.moment, run->duration, attempt);
        const std::optional<StillVerdict> verdict = co_await grabStill(run, index, moment);
        if (!verdict || *verdict == StillVerdict::Usable)
            co_return;
        const QString why = verdictText(*verdict);
        if (attempt + 1 < stillTries)
            log->append(u"↻ "_s + slot + u" ที่ "_s + momentText(moment) + u' ' + why + u" ลองใหม่ที่ "_s +
                        momentText(triedMoment(still.moment, run->duration, attempt + 1)));
        else
            log->append(u"↻ "_s + slot + u": ไม่พบภาพที่ใช้ได้ใกล้ "_s + momentText(still.moment) + u" (ลอง "_s +
                        QString::number(stillTries) + u" ครั้ง ภาพสุดท้าย"_s + why + u") จะหาจากช่วงอื่นของวิดีโอ"_s);
    }
}

// Takes the next slot of the plan until none is left, the job stops or the other lane failed.
QCoro::Task<> stillLane(StillRun* run) {
    try {
        while (!run->error && !run->job->stopRequested() && run->next < run->plan.size()) {
            const qsizetype index = run->next++;
            co_await takeStill(run, index);
            run->meter->step();
        }
    } catch (...) {
        // The other lane ends its still, then the kit throws this.
        if (!run->error)
            run->error = std::current_exception();
    }
}

// Trackers ask for a number of stills: the slots left without one look for
// usable picture elsewhere in the video (see spareMoment), each slot after
// the next, until every slot has one, the tries run out or no stretch is left.
QCoro::Task<> spareLane(StillRun* run) {
    try {
        while (!run->error && !run->job->stopRequested() && run->spareTries > 0) {
            qsizetype index = 0;
            while (index < run->plan.size() && (run->at[index] || index >= run->next))
                ++index;
            if (index == run->plan.size())
                co_return;
            QList<double> stills;
            for (const std::optional<double>& moment : std::as_const(run->at))
                if (moment)
                    stills << *moment;
            const PlannedStill still = run->plan.at(index);
            const std::optional<double> moment =
                spareMoment(still.moment, run->duration, stills, run->unusable);
            if (!moment)
                co_return;
            --run->spareTries;
            run->at[index] = *moment; // taken by this lane: the other looks elsewhere
            const std::optional<StillVerdict> verdict = co_await grabStill(run, index, *moment);
            if (!verdict || *verdict == StillVerdict::Usable)
                continue;
            run->at[index].reset();
            run->job->log()->append(u"↻ "_s + slotText(still, int(run->plan.size())) + u" ที่ "_s +
                                    momentText(*moment) + u' ' + verdictText(*verdict) + u" หาที่อื่นต่อ"_s);
        }
    } catch (...) {
        if (!run->error)
            run->error = std::current_exception();
    }
}

// The kept stills named in the order they stand in the video: a still found
// elsewhere may lie before one of an earlier slot. Renamed through names of
// their own, so no still takes the place of another before it has moved.
QCoro::Task<> orderByMoment(StillRun& run) {
    QList<qsizetype> filled;
    for (qsizetype index = 0; index < run.plan.size(); ++index)
        if (!run.kept[index].isEmpty())
            filled << index;
    QList<qsizetype> byMoment = filled;
    std::stable_sort(byMoment.begin(), byMoment.end(),
                     [&run](qsizetype a, qsizetype b) { return *run.at[a] < *run.at[b]; });
    if (byMoment == filled)
        co_return;
    const PathRules rules;
    QStringList moving;
    for (const qsizetype index : std::as_const(byMoment)) {
        const QString aside = run.kept[index] + u".moving"_s;
        QFile::remove(aside); // one a broken run left
        co_await moveWithoutReplacing(run.kept[index], aside);
        moving << aside;
    }
    QList<QString> kept(run.plan.size());
    QList<std::optional<double>> at(run.plan.size());
    for (qsizetype k = 0; k < filled.size(); ++k) {
        const qsizetype index = filled[k];
        const QString path = rules.join(run.names.folder, run.plan[index].fileName);
        co_await moveWithoutReplacing(moving[k], path);
        kept[index] = path;
        at[index] = run.at[byMoment[k]];
    }
    run.kept = kept;
    run.at = at;
    run.job->log()->append(
        u"↕️ เรียงชื่อภาพหน้าจอตามเวลาในวิดีโอแล้ว"_s);
}

// The stills an earlier kit left, when this one takes none.
QStringList earlierStills(const Names& names) {
    QStringList found;
    for (const PlannedStill& still : planScreenshots(names.title, 0, mostScreenshots))
        if (QFileInfo(PathRules().join(names.folder, still.fileName)).isFile())
            found << PathRules().lastComponent(still.fileName);
    return found;
}

QCoro::Task<Result> makeKit(Job* job, QString videoPath, Steps steps, QString title, Result* result) {
    const PathRules rules;
    const Names names = kitNames(videoPath, title);
    LogModel* log = job->log();
    const QString descriptionTemplate =
        steps.descriptionTemplate.isEmpty() ? defaultDescriptionTemplate() : steps.descriptionTemplate;
    const bool needsReport =
        steps.mediaInfo || (steps.description && descriptionTemplate.contains(u"{mediainfo}"_s));
    const bool needsProbe = steps.screenshots || steps.description;
    const int stillCount = std::clamp(steps.screenshotCount, fewestScreenshots, mostScreenshots);
    Meter meter{job, std::max(1, int(needsReport) + int(needsProbe) + (steps.screenshots ? stillCount : 0) +
                                     int(steps.description))};
    // Within a batch the bar is already running and tells which video is under way.
    if (!job->progress()->active())
        job->progress()->begin();
    job->progress()->report({0.0, std::nullopt});

    // The report and the probe need each other's answer no more than the stills need the
    // report: the two run side by side.
    std::optional<QCoro::Task<CollectedResult>> reportRun;
    if (needsReport && !job->stopRequested()) {
        log->append(u"📄 กำลังอ่านข้อมูลไฟล์ด้วย MediaInfo..."_s);
        reportRun.emplace(job->collect(mediainfoTool::report(names.folder, names.videoName)));
    }
    std::optional<QCoro::Task<CollectedResult>> probeRun;
    if (needsProbe && !job->stopRequested()) {
        log->append(u"🔎 กำลังตรวจวิดีโอด้วย ffprobe..."_s);
        probeRun.emplace(job->collect(ffmpegTool::streamsProbe(names.folder, names.videoName)));
    }
    std::optional<CollectedResult> reportAnswer;
    if (reportRun)
        reportAnswer = co_await *reportRun;
    std::optional<CollectedResult> probeAnswer;
    if (probeRun)
        probeAnswer = co_await *probeRun;
    if (job->stopRequested())
        co_return Result(*result);

    if (reportAnswer) {
        if (reportAnswer->exitCode != 0)
            throw AppException(u"mediainfo: "_s + failure(*reportAnswer));
        // mediainfo says nothing, and ends well, of a file it cannot read.
        if (trimText(reportAnswer->output).isEmpty())
            throw AppException(u"mediainfo อ่าน "_s + names.videoName + u" ไม่ได้"_s);
        result->mediaInfoText = mediainfoTool::cleanedReport(reportAnswer->output, names.videoName);
        if (steps.mediaInfo) {
            const QString path = rules.join(names.folder, names.mediaInfoName);
            co_await writeText(path, result->mediaInfoText);
            result->mediaInfoPath = path;
            log->append(u"✅ บันทึกข้อมูลไฟล์แล้ว: "_s + names.mediaInfoName, LogModel::RowKind::Success);
        } else {
            log->append(u"✅ อ่านข้อมูลไฟล์สำหรับคำอธิบายแล้ว"_s, LogModel::RowKind::Success);
        }
        meter.step();
    }

    ffmpegTool::ProbedMedia media;
    if (probeAnswer) {
        if (probeAnswer->exitCode != 0)
            throw AppException(u"ffprobe error: "_s + failure(*probeAnswer));
        media = ffmpegTool::readProbe(probeAnswer->output);
        if (!media.size)
            media.size = QFileInfo(videoPath).size();
        const std::optional<ffmpegTool::SourceStream> picture = mainPicture(media.streams);
        const qsizetype tracks =
            std::count_if(media.streams.cbegin(), media.streams.cend(),
                          [](const ffmpegTool::SourceStream& stream) { return stream.type == u"audio"; });
        log->append(u"✅ ความยาว "_s + (media.duration ? durationText(*media.duration) : u"-"_s) +
                        u" · ภาพ "_s + (picture ? videoText(*picture) : u"ไม่มี"_s) + u" · เสียง "_s +
                        QString::number(tracks) + u" แทร็ก"_s,
                    LogModel::RowKind::Success);
        meter.step();
    }

    if (steps.screenshots && !job->stopRequested()) {
        if (!mainPicture(media.streams))
            throw AppException(u"ไฟล์นี้ไม่มีภาพวิดีโอให้จับภาพหน้าจอ"_s);
        if (!media.duration || *media.duration <= 0)
            throw AppException(u"ffprobe ไม่บอกความยาวของวิดีโอ จึงเลือกช่วงจับภาพไม่ได้"_s);
        const QString folder = rules.join(names.folder, screensFolder);
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
            throw AppException(u"cannot create the folder "_s + folder);
        log->append(u"🖼️ กำลังจับภาพหน้าจอ "_s +
                    QString::number(stillCount) + u" ภาพ (ครั้งละ 2 ภาพ)..."_s);
        StillRun stills;
        stills.job = job;
        stills.names = names;
        stills.plan = planScreenshots(names.title, *media.duration, stillCount);
        stills.duration = *media.duration;
        stills.meter = &meter;
        stills.kept.resize(stills.plan.size());
        stills.at.resize(stills.plan.size());
        QCoro::Task<> first = stillLane(&stills);
        QCoro::Task<> second = stillLane(&stills);
        co_await first;
        co_await second;
        // As many tries again as the slots left without a still had of their own, and as many more.
        stills.spareTries = 2 * stillTries *
                            int(std::count_if(stills.at.cbegin(), stills.at.cbegin() + stills.next,
                                              [](const std::optional<double>& at) { return !at; }));
        if (stills.spareTries > 0 && !stills.error && !job->stopRequested()) {
            QCoro::Task<> firstSpare = spareLane(&stills);
            QCoro::Task<> secondSpare = spareLane(&stills);
            co_await firstSpare;
            co_await secondSpare;
        }
        if (!stills.error && !job->stopRequested())
            co_await orderByMoment(stills);
        for (qsizetype index = 0; index < stills.plan.size(); ++index) {
            if (!stills.kept[index].isEmpty())
                result->screenshotPaths << stills.kept[index];
            else if (index < stills.next && !job->stopRequested())
                result->missingSlots << stills.plan[index].slot;
        }
        if (stills.error && !job->stopRequested())
            std::rethrow_exception(stills.error);
        if (job->stopRequested())
            co_return Result(*result);
        const QString taken = u"จับภาพหน้าจอได้ "_s + QString::number(result->screenshotPaths.size()) +
                              u" จาก "_s + QString::number(stillCount) + u" ภาพ ในโฟลเดอร์ "_s +
                              screensFolder.toString();
        if (result->missingSlots.isEmpty())
            log->append(u"✅ "_s + taken, LogModel::RowKind::Success);
        else
            log->append(u"⚠️ "_s + taken + u": วิดีโอมีช่วงที่ใช้ได้ไม่พอ ที่เหลือมืดหรือเป็นภาพเรียบ"_s);
    }

    if (steps.description && !job->stopRequested()) {
        log->append(u"📝 กำลังเขียนคำอธิบาย..."_s);
        DescriptionFacts facts{names.title, media, result->mediaInfoText, {}};
        if (steps.screenshots)
            for (const QString& path : result->screenshotPaths)
                facts.screenNames << rules.lastComponent(path);
        else
            facts.screenNames = earlierStills(names);
        const QString path = rules.join(names.folder, names.descriptionName);
        result->descriptionText = fillTemplate(descriptionTemplate, descriptionFields(facts));
        co_await writeText(path, result->descriptionText);
        result->descriptionPath = path;
        log->append(u"✅ บันทึกคำอธิบายแล้ว: "_s + names.descriptionName, LogModel::RowKind::Success);
        meter.step();
    }
    co_return Result(*result);
}

} // namespace

Names kitNames(const QString& videoPath, const QString& title) {
    const PathRules rules;
    const QString videoName = rules.lastComponent(videoPath);
    const QString name = title.isEmpty() ? rules.nameWithoutExtension(videoName) : title;
    return {rules.folderOf(videoPath), videoName, name, name + u"_mediainfo.txt"_s,
            name + u"_description.txt"_s};
}

QCoro::Task<Result> make(Job* job, QString videoPath, Steps steps, QString title) {
    // What is finished stays in `result`: a run refused for a stop still gives it.
    Result result;
    try {
        QCoro::Task<Result> kit = makeKit(job, videoPath, steps, title, &result);
        co_return co_await kit;
    } catch (const RunStoppedError&) {
        if (!job->stopRequested())
            throw;
    }
    co_return Result(result);
}

} // namespace ruvanta::kit
