// The poster page's frame extraction on the real engine beside the same
// seventeen `docker run` commands started bare, one after another. Prints the
// wall time of each, their medians and the ratio (goal: 1.1 or below).
// Usage: bench_poster [rounds = 3] [video seconds = 130]

#include "bench_support.h"
#include "registry/app_services.h"
#include "screens/poster_screen_state.h"
#include "engine/container_engine.h"
#include "engine/job_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace ruvanta;
using ruvanta::bench::median;

namespace {

// Answers the open-file dialog with the bench's video.
class FixedDialogs : public FileDialogs {
public:
    explicit FixedDialogs(QString path)
        : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> openFile(std::optional<FileFilter>) override {
        co_return std::optional<QString>(m_path); // QCoro 0.8 moves from an lvalue given to co_return
    }
    // The remaining dialogs give empty answers; the benchmark only picks a video.
    QCoro::Task<QStringList> openFiles(std::optional<FileFilter>) override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> chooseFolder() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(FileFilter, QString) override { co_return std::nullopt; }

private:
    QString m_path;
};

// The same seeded series for the page and for the bare runs of a round.
class SeriesRandom : public Random {
public:
    // Equal seeds give equal series, which lets both sides of a round grab the same moments
    // without sharing a generator.
    explicit SeriesRandom(quint64 seed)
        : m_generator(seed) {}
    double uniform() override { return m_distribution(m_generator); }

private:
    std::mt19937_64 m_generator;
    std::uniform_real_distribution<double> m_distribution{0.0, 1.0};
};

// Waits without a time limit; a command that cannot be started gives false. Closing the write
// channel gives the child an end of input, so a tool that reads its standard input does not wait
// for more.
bool runBare(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("docker"), arguments);
    process.closeWriteChannel();
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int videoSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 130;

    QTemporaryDir dir;
    const QString video = QStringLiteral("bench video.mp4");
    const QString videoPath = QDir(dir.path()).filePath(video);
    std::printf("making a %d s 640x360 test video...\n", videoSeconds);
    // Shows the message before the long encoding even when the output is a pipe and therefore
    // buffered.
    std::fflush(stdout);
    // The file name holds a space, so it is appended after the split; inside the string it would
    // fall apart into two arguments. One arg() call fills both places marked %1, which keeps
    // picture and sound equally long.
    const QStringList make = bareRunArguments(
        ToolRun{QStringLiteral("zandrivo/my-ffmpeg"),
                dir.path(),
                QStringLiteral("/data"),
                QStringLiteral("ffmpeg -v error -f lavfi -i testsrc=size=640x360:rate=25:duration=%1 "
                               "-f lavfi -i sine=frequency=440:duration=%1 -c:v libx264 -preset ultrafast "
                               "-c:a aac -shortest")
                        .arg(videoSeconds)
                        .split(u' ') +
                    QStringList{video},
                {},
                {}});
    // runBare() speaks only for the process, so the file itself is looked for as well.
    if (!runBare(make) || !QFileInfo::exists(videoPath)) {
        std::fprintf(stderr,
                     "could not make the test video: is the engine running with zandrivo/my-ffmpeg built?\n");
        return 1;
    }

    // The services must be in place before the page picks its video, as the pick is answered by
    // the dialogs set here. The random source is not among them: timePage() sets it for each run.
    bench::useBenchServices(std::make_unique<ContainerEngine>(), std::make_unique<FixedDialogs>(videoPath));
    AppServices& s = services();

    PosterScreenState page;
    // Picked once and waited for, outside the timed part.
    QCoro::waitFor(page._pickVideo());
    const poster::Names names = poster::frameNames(videoPath);
    // The length is read once, untimed. timeBare() runs the probe again for its cost alone and
    // takes its moments from this value.
    const double duration = [&] {
        QProcess probe;
        probe.start(QStringLiteral("docker"), bareRunArguments(poster::probeRun(names)));
        probe.waitForFinished(-1);
        return poster::readDuration(QString::fromUtf8(probe.readAllStandardOutput()));
    }();

    // Installs a fresh generator before the clock starts, so each page run begins its series at
    // the first value. A run that ends without all its frames returns -1, which no real time can
    // be.
    const auto timePage = [&](quint64 seed) {
        s.random.set(std::make_unique<SeriesRandom>(seed));
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(page._generateFrames());
        const double seconds = timer.nsecsElapsed() / 1e9;
        return page.framePaths().size() == poster::frameCount ? seconds : -1.0;
    };
    // The probe, then each grab at the moment the page draws from the same series.
    const auto timeBare = [&](quint64 seed) {
        // A generator of its own with the page's seed, also made before the clock starts.
        SeriesRandom series(seed);
        QElapsedTimer timer;
        timer.start();
        bool ok = runBare(bareRunArguments(poster::probeRun(names)));
        // The command stands to the left of `&& ok`, so it runs even after an earlier failure;
        // swapped round, the first failure would skip all later grabs.
        for (int number = 1; number <= poster::frameCount; ++number)
            ok =
                runBare(bareRunArguments(
                    poster::grabRun(names, number, poster::momentAt(series.uniform(), duration)))) &&
                ok;
        const double seconds = timer.nsecsElapsed() / 1e9;
        return ok ? seconds : -1.0;
    };

    QList<double> pageTimes, bareTimes;
    for (int round = 1; round <= rounds; ++round) {
        // Each round has its own seed, shared by both sides: moments vary between rounds but not
        // within one.
        const quint64 seed = 20240600 + quint64(round);
        // Which goes first alternates, so neither always finds the caches warm.
        double pageSeconds, bareSeconds;
        // Odd rounds start with the page, so the default of 3 gives it the first place twice.
        if (round % 2) {
            pageSeconds = timePage(seed);
            bareSeconds = timeBare(seed);
        } else {
            bareSeconds = timeBare(seed);
            pageSeconds = timePage(seed);
        }
        // Checked before the times are stored, so the -1 of a failed run never reaches a median.
        if (pageSeconds < 0 || bareSeconds < 0) {
            std::fprintf(stderr, "a run failed: %s\n", qPrintable(page.statusText()));
            return 1;
        }
        pageTimes.append(pageSeconds);
        bareTimes.append(bareSeconds);
        std::printf("round %d: page %.2f s, bare docker runs %.2f s, ratio %.3f\n", round, pageSeconds,
                    bareSeconds, pageSeconds / bareSeconds);
        std::fflush(stdout);
    }
    // median() sorts a copy, leaving the lists in round order. Times of 2.1, 1.9 and 2.4 s give
    // 2.1, so one slow round does not shift the result as it would a mean.
    const double pageMedian = median(pageTimes);
    const double bareMedian = median(bareTimes);
    std::printf("median of %d: page %.2f s, bare %.2f s, ratio %.3f (goal <= 1.1)\n", rounds, pageMedian,
                bareMedian, pageMedian / bareMedian);
    services().reset();
    return 0;
}
