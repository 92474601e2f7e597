// Hashes one large file through the torrent creator page and with mktorrent
// run bare (`docker run` of the same image, same arguments) on the same file,
// rounds alternating, and prints the medians: the page's time over the bare
// time, and mktorrent's MiB/s with its default threads and with one thread.
// Needs the real engine and zandrivo/my-mktorrent.
//
// Usage: bench_torrent_hash [size MiB = 2048] [rounds = 3] [folder = a new temporary one]

#include "bench_support.h"
#include "registry/app_services.h"
#include "screens/torrent_screen_state.h"
#include "services/snack_bar.h"
#include "engine/container_engine.h"
#include "engine/job_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ruvanta;
using namespace ruvanta::bench;

namespace {

const QString fileName = QStringLiteral("bench_file.bin");
const QString announceUrl =
    QStringLiteral("https://tracker.example/announce.php?passkey=12345678901234567890/");

// Seconds of `docker run` of mktorrent on the file, as a process of its own; -1 when it fails.
double bareRun(const QString& folder, const QStringList& extra) {
    QFile::remove(QDir(folder).filePath(QStringLiteral("bare.torrent")));
    const QStringList tool =
        extra +
        QStringList{
            QStringLiteral("-p"), QStringLiteral("-l"), QStringLiteral("18"),           QStringLiteral("-a"),
            announceUrl,          QStringLiteral("-o"), QStringLiteral("bare.torrent"), fileName};
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("docker"),
                  bareRunArguments({QStringLiteral("zandrivo/my-mktorrent"), folder, QStringLiteral("/data"), tool, {}, {}}));
    process.waitForFinished(-1);
    const double taken = seconds(timer);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return taken;
    std::fprintf(stderr, "bare run failed: %s\n", process.readAllStandardError().constData());
    return -1;
}

// Seconds of one run of the torrent page, from the start button to its idle state; -1 when it fails.
double pageRun(const QString& folder) {
    QFile::remove(QDir(folder).filePath(QStringLiteral("bench_file.torrent")));
    TorrentScreenState page;
    page.announceUrlField()->setText(announceUrl);
    page.pickFile(); // the fixed dialog answers at once
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    page.startHashing();
    waitUntilIdle(page);
    const double taken = seconds(clock);
    if (page.log().lines().last().startsWith(QStringLiteral("📁")))
        return taken;
    std::fprintf(stderr, "page run failed: %s\n", qPrintable(page.log().lines().join(u'\n')));
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 mebibytes = args.size() > 1 ? args[1].toLongLong() : 2048;
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    QTemporaryDir temporary;
    const QString folder = args.size() > 3 ? args[3] : temporary.path();
    const QString path = QDir(folder).filePath(fileName);

    if (!ensureRandomFile(path, mebibytes))
        return 1;
    useBenchServices(std::make_unique<ContainerEngine>(), std::make_unique<FixedAnswerDialogs>(path, folder));

    // Start-up cost of a container alone, and a first read that puts the file in the page cache.
    std::vector<double> starts;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        QProcess help;
        help.setStandardOutputFile(QProcess::nullDevice());
        help.start(QStringLiteral("docker"), {QStringLiteral("run"), QStringLiteral("--rm"),
                                              QStringLiteral("zandrivo/my-mktorrent"), QStringLiteral("-h")});
        help.waitForFinished(-1);
        starts.push_back(seconds(clock));
    }
    const double startup = median(starts);
    if (bareRun(folder, {}) < 0) {
        services().reset();
        return 1;
    }

    std::vector<double> page, bare, single;
    for (int round = 0; round < rounds; ++round) {
        // Alternating order, so a slow moment of the machine does not fall on one side alone.
        if (round % 2 == 0) {
            page.push_back(pageRun(folder));
            bare.push_back(bareRun(folder, {}));
        } else {
            bare.push_back(bareRun(folder, {}));
            page.push_back(pageRun(folder));
        }
        single.push_back(bareRun(folder, {QStringLiteral("-t"), QStringLiteral("1")}));
        if (std::min({page.back(), bare.back(), single.back()}) < 0) {
            services().reset();
            return 1;
        }
        std::printf("round %d: page %.2f s, bare %.2f s, bare one thread %.2f s\n", round + 1, page.back(),
                    bare.back(), single.back());
    }
    const double size = double(mebibytes);
    std::printf("\n%lld MiB, %d rounds, medians (container start alone: %.2f s)\n",
                static_cast<long long>(mebibytes), rounds, startup);
    std::printf("page                  %7.2f s\n", median(page));
    std::printf("mktorrent bare        %7.2f s  %7.1f MiB/s (%.1f MiB/s without the container start)\n",
                median(bare), size / median(bare), size / (median(bare) - startup));
    std::printf("mktorrent bare, -t 1  %7.2f s  %7.1f MiB/s (%.1f MiB/s without the container start)\n",
                median(single), size / median(single), size / (median(single) - startup));
    std::printf("page / bare           %7.3f  (goal: 1.05 or below)\n", median(page) / median(bare));
    std::printf("one thread / published single-thread figure (844 MiB/s): %.2f\n",
                size / (median(single) - startup) / 844.0);
    services().reset();
    return 0;
}
