// How long a stop takes on the real engine: each round starts hashing a large
// sparse file through the torrent creator page, waits until mktorrent reports
// its first hashed pieces, presses stop, and times how long until the
// container is gone (`docker ps` of the session's label, polled every 20 ms)
// and until the job counts as stopped. Prints each round and the medians.
// Needs the real engine and zandrivo/my-mktorrent.
//
// Usage: bench_stop [size GiB = 16] [rounds = 5]

#include "bench_support.h"
#include "engine/container_engine.h"
#include "engine/job_list.h"
#include "registry/app_services.h"
#include "screens/torrent_screen_state.h"
#include "services/snack_bar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace ruvanta;
using namespace ruvanta::bench;

namespace {

const QString announceUrl =
    QStringLiteral("https://tracker.example/announce.php?passkey=12345678901234567890/");

struct Round {
    double containerGone = -1; // seconds from the stop
    double jobStopped = -1;
    bool torrentLeft = false;
    QString lastLine;
};

// Runs the event loop until `done` holds, looking again at every `changed` of `sender`.
template <class Sender, class Signal, class Done> void waitFor(Sender* sender, Signal changed, Done done) {
    QEventLoop loop;
    QObject::connect(sender, changed, &loop, [&] {
        if (done())
            loop.quit();
    });
    if (!done())
        loop.exec();
}

Round stopRound(const QString& folder, const QString& session) {
    Round round;
    TorrentScreenState page;
    page.announceUrlField()->setText(announceUrl);
    page.pickFile(); // the fixed dialog answers at once
    QCoreApplication::processEvents();
    page.startHashing();
    waitFor(&page, &TorrentScreenState::jobChanged, [&page] { return page.job() || !page.isBusy(); });
    Job* job = page.job();
    if (!job) {
        std::fprintf(stderr, "the page started no job\n");
        return round;
    }
    waitFor(job->progress(), &RunProgress::changed,
            [job] { return job->progress()->determinate() || !job->running(); });
    if (!job->running()) {
        std::fprintf(stderr, "the hash ended before the stop: %s\n",
                     qPrintable(job->log()->lines().join(u'\n')));
        return round;
    }

    QEventLoop loop;
    QElapsedTimer clock;
    QProcess ps;
    QTimer poll;
    poll.setSingleShot(true);
    poll.setInterval(20);
    const QStringList listing{QStringLiteral("ps"), QStringLiteral("--all"), QStringLiteral("--quiet"),
                              QStringLiteral("--filter"), "label=app.ruvanta.session=" + session};
    const auto quitWhenBoth = [&] {
        if (round.containerGone >= 0 && round.jobStopped >= 0)
            loop.quit();
    };
    QObject::connect(&poll, &QTimer::timeout, [&] { ps.start(QStringLiteral("docker"), listing); });
    QObject::connect(&ps, &QProcess::finished, [&] {
        if (ps.readAllStandardOutput().trimmed().isEmpty()) {
            round.containerGone = seconds(clock);
            quitWhenBoth();
        } else {
            poll.start();
        }
    });
    QObject::connect(job, &Job::changed, [&] {
        if (round.jobStopped < 0 && job->state() == Job::State::Stopped) {
            round.jobStopped = seconds(clock);
            quitWhenBoth();
        }
    });
    clock.start();
    page.stop();
    ps.start(QStringLiteral("docker"), listing);
    loop.exec();

    waitUntilIdle(page);
    round.torrentLeft = QFile::exists(QDir(folder).filePath(QStringLiteral("bench_file.torrent")));
    round.lastLine = job->log()->lines().last();
    return round;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 gibibytes = args.size() > 1 ? args[1].toLongLong() : 16;
    const int rounds = args.size() > 2 ? args[2].toInt() : 5;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bench_file.bin"));
    {
        // Sparse: nothing is written, yet mktorrent reads and hashes every byte.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(gibibytes << 30)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            return 1;
        }
    }
    useBenchServices(std::make_unique<ContainerEngine>(),
                     std::make_unique<FixedAnswerDialogs>(path, folder.path()));
    const QString session = services().engine.get().session();

    std::vector<double> gone, stopped;
    for (int i = 0; i < rounds; ++i) {
        const Round round = stopRound(folder.path(), session);
        if (round.containerGone < 0 || round.jobStopped < 0) {
            services().reset();
            return 1;
        }
        gone.push_back(round.containerGone);
        stopped.push_back(round.jobStopped);
        std::printf("round %d: container gone %.3f s, job stopped %.3f s, torrent left: %s, last line: %s\n",
                    i + 1, round.containerGone, round.jobStopped, round.torrentLeft ? "yes" : "no",
                    qPrintable(round.lastLine));
    }
    std::printf("\n%lld GiB sparse file, %d rounds, medians from the stop\n",
                static_cast<long long>(gibibytes), rounds);
    std::printf("container gone   %6.3f s (goal: at most 2)\n", median(gone));
    std::printf("job stopped      %6.3f s (goal: at most 2)\n", median(stopped));
    services().reset();
    return 0;
}
