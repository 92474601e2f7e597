// The upload kit of a 5-minute 1080p video on the real engine (mediainfo report,
// six stills, description) beside the same tool runs started bare, one after
// another: mediainfo, the probe and the six grabs at the kit's moments. Prints
// the wall time of each, their medians and the ratio (goal: 1.0 or below).
// Usage: bench_upload_kit [rounds = 3] [video seconds = 300]

#include "bench_support.h"
#include "engine/container_engine.h"
#include "engine/job.h"
#include "kit/screenshots.h"
#include "kit/upload_kit.h"
#include "tools/ffmpeg_tool.h"
#include "tools/mediainfo_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <exception>

using namespace ruvanta;
using ruvanta::bench::median;

namespace {

// What one bare docker command came to. The output is standard output alone and is filled in after
// a failure too, so text in it does not mean the run succeeded; ok tells that.
struct Bare {
    bool ok = false;
    QString output;
};

// Blocks with no time limit until the command ends. ok needs three things: the wait succeeded (it
// fails when docker cannot be started), the process did not crash, and its exit code was 0.
Bare runBare(const ToolRun& run) {
    QProcess process;
    process.start(QStringLiteral("docker"), bareRunArguments(run));
    // Closes the child's standard input, so a tool that reads it meets end of file instead of
    // waiting forever.
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(-1);
    return {ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromUtf8(process.readAllStandardOutput())};
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // atoi turns text that is no number into 0, which max raises to 1, so there is at least one
    // round to take medians of.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int videoSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 300;

    QTemporaryDir dir;
    const QString video = QStringLiteral("bench video 1080p.mkv");
    const QString videoPath = QDir(dir.path()).filePath(video);
    std::printf("making a %d s 1920x1080 test video (a keyframe every 10 s)...\n", videoSeconds);
    std::fflush(stdout);
    // The option string is split at spaces before the video name is appended, because that name
    // has spaces itself and must stay one argument. One arg() call fills both %1 marks, giving
    // picture and sound the same length. At 25 frames a second, -g 250 makes the 10 s keyframe
    // distance.
    const ToolRun make{
        QStringLiteral("zandrivo/my-ffmpeg"),
        dir.path(),
        QStringLiteral("/data"),
        QStringLiteral("ffmpeg -v error -f lavfi -i testsrc=size=1920x1080:rate=25:duration=%1 "
                       "-f lavfi -i sine=frequency=440:duration=%1 -c:v libx264 -preset ultrafast "
                       "-g 250 -c:a aac -shortest")
                .arg(videoSeconds)
                .split(u' ') +
            QStringList{video},
        {},
        {}};
    if (!runBare(make).ok || !QFileInfo::exists(videoPath)) {
        std::fprintf(stderr,
                     "could not make the test video: is the engine running with zandrivo/my-ffmpeg built?\n");
        return 1;
    }

    const kit::Names names = kit::kitNames(videoPath);
    const ToolRun report = mediainfoTool::report(names.folder, names.videoName);
    const ToolRun probe = ffmpegTool::streamsProbe(names.folder, names.videoName);
    const std::optional<double> duration = ffmpegTool::readProbe(runBare(probe).output).duration;
    if (!duration) {
        std::fprintf(stderr, "the probe gave no duration\n");
        return 1;
    }
    // Planned once from the probed duration: the bare side grabs exactly these moments, and the
    // kit's still count is checked against this list.
    const QList<kit::PlannedStill> plan =
        kit::planScreenshots(names.title, *duration, kit::defaultScreenshots);
    QDir(names.folder).mkpath(QStringLiteral("screens"));

    // Shared by the rounds and declared before the jobs that point to it, so it outlives them and
    // its construction is in no timing.
    ContainerEngine engine;
    int jobNumber = 0;
    // Each call makes a new Job before the clock starts. waitFor runs an event loop until the
    // coroutine ends and rethrows its exception here, where it becomes -1.
    const auto timeKit = [&] {
        Job job(++jobNumber, {QStringLiteral("ชุดอัปโหลด"), QStringLiteral("Bench"), video, videoPath,
                              LogModel::Kind::Terminal, &engine});
        QElapsedTimer timer;
        timer.start();
        try {
            const kit::Result result = QCoro::waitFor(kit::make(&job, videoPath, {}));
            const double seconds = timer.nsecsElapsed() / 1e9;
            return result.screenshotPaths.size() == plan.size() && !result.descriptionPath.isEmpty() ? seconds
                                                                                                     : -1.0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the kit failed: %s\n", error.what());
            return -1.0;
        }
    };
    // The same runs a person would start by hand, one after another.
    const auto timeBare = [&] {
        QElapsedTimer timer;
        timer.start();
        bool ok = runBare(report).ok && runBare(probe).ok;
        // runBare stands left of ok, so each still is grabbed even after a failure, while one
        // failure keeps ok false.
        for (const kit::PlannedStill& still : plan)
            ok = runBare(ffmpegTool::still(names.folder, names.videoName, still.moment, still.fileName)).ok &&
                 ok;
        const double seconds = timer.nsecsElapsed() / 1e9;
        return ok ? seconds : -1.0;
    };

    QList<double> kitTimes, bareTimes;
    for (int round = 1; round <= rounds; ++round) {
        // Which goes first alternates, so neither always finds the caches warm.
        double kitSeconds, bareSeconds;
        // Rounds count from 1, so with three rounds the kit goes first in 1 and 3, the bare runs
        // in 2.
        if (round % 2) {
            kitSeconds = timeKit();
            bareSeconds = timeBare();
        } else {
            bareSeconds = timeBare();
            kitSeconds = timeKit();
        }
        // Stops before the lists grow, so no -1 reaches a median.
        if (kitSeconds < 0 || bareSeconds < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        kitTimes.append(kitSeconds);
        bareTimes.append(bareSeconds);
        std::printf("round %d: kit %.2f s, bare docker runs %.2f s, ratio %.3f\n", round, kitSeconds,
                    bareSeconds, kitSeconds / bareSeconds);
        std::fflush(stdout);
    }
    // The final ratio divides the medians: kit times 8, 10, 9 and bare times 10, 10, 12 give 9 /
    // 10 = 0.900, whatever the rounds' own ratios were.
    const double kitMedian = median(kitTimes);
    const double bareMedian = median(bareTimes);
    std::printf("median of %d: kit %.2f s, bare %.2f s, ratio %.3f (goal <= 1.0)\n", rounds, kitMedian,
                bareMedian, kitMedian / bareMedian);
    return 0;
}
