// Checks one large file against its torrent beside mktorrent hashing the same
// file in its container (`docker run` started bare, the tool's own threads),
// rounds alternating, and prints the medians and their ratio. The torrent
// checked is the one mktorrent made, with the piece length chosen for the size.
// Needs the real engine and zandrivo/my-mktorrent.
//
// Usage: bench_torrent_check [size MiB = 2048] [rounds = 5] [folder = a new temporary one]

#include "bench_support.h"
#include "engine/tool_run.h"
#include "tools/mktorrent_tool.h"
#include "tools/piece_size.h"
#include "torrent/torrent_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace ruvanta;
using namespace ruvanta::bench;

namespace {

const QString fileName = QStringLiteral("bench_file.bin");
const QString torrentName = QStringLiteral("bench_file.torrent");
const QString announceUrl =
    QStringLiteral("https://tracker.example/announce.php?passkey=12345678901234567890/");

// Seconds of one `docker` command; -1 when it fails.
double runProcess(const QStringList& arguments) {
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("docker"), arguments);
    process.waitForFinished(-1);
    const double taken = seconds(clock);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return taken;
    std::fprintf(stderr, "docker %s failed: %s\n", qPrintable(arguments.join(u' ')),
                 process.readAllStandardError().constData());
    return -1;
}

// Seconds of mktorrent making the torrent, from `docker run` to its end.
double mktorrentRun(const QString& folder, int exponent) {
    QFile::remove(QDir(folder).filePath(torrentName));
    const ToolRun run =
        mktorrentTool::run({folder, fileName, torrentName, announceUrl, QString::number(exponent), true});
    return runProcess(bareRunArguments(run));
}

// Seconds of one check, from its start to its end; -1 unless the report says the file is whole.
double checkRun(const QString& folder) {
    torrentCheck::TorrentChecker checker;
    std::optional<torrentCheck::Report> report;
    QString error;
    QObject::connect(&checker, &torrentCheck::TorrentChecker::finished,
                     [&](const torrentCheck::Report& made) { report = made; });
    QObject::connect(&checker, &torrentCheck::TorrentChecker::failed, [&](const QString& m) { error = m; });
    QEventLoop loop;
    QObject::connect(&checker, &torrentCheck::TorrentChecker::ended, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    checker.start(QDir(folder).filePath(torrentName), QDir(folder).filePath(fileName));
    loop.exec();
    const double taken = seconds(clock);
    if (report && report->badPieces == 0)
        return taken;
    std::fprintf(stderr, "check failed: %s\n", report ? "bad pieces" : qPrintable(error));
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 mebibytes = args.size() > 1 ? args[1].toLongLong() : 2048;
    const int rounds = args.size() > 2 ? args[2].toInt() : 5;
    QTemporaryDir temporary;
    const QString folder = args.size() > 3 ? args[3] : temporary.path();
    const QString path = QDir(folder).filePath(fileName);

    if (!ensureRandomFile(path, mebibytes))
        return 1;
    const int exponent = pieceSize::autoExponent(mebibytes << 20);

    // Start-up cost of a container alone, and a first run that puts the file in the page cache.
    std::vector<double> starts;
    for (int i = 0; i < 5; ++i)
        starts.push_back(runProcess({QStringLiteral("run"), QStringLiteral("--rm"),
                                     QStringLiteral("zandrivo/my-mktorrent"), QStringLiteral("-h")}));
    const double startup = median(starts);
    if (mktorrentRun(folder, exponent) < 0)
        return 1;

    std::vector<double> checks, makes;
    for (int round = 0; round < rounds; ++round) {
        // Alternating order, so a slow moment of the machine does not fall on one side alone.
        if (round % 2 == 0) {
            checks.push_back(checkRun(folder));
            makes.push_back(mktorrentRun(folder, exponent));
        } else {
            makes.push_back(mktorrentRun(folder, exponent));
            checks.push_back(checkRun(folder));
        }
        if (checks.back() < 0 || makes.back() < 0)
            return 1;
        std::printf("round %d: check %.2f s, mktorrent %.2f s\n", round + 1, checks.back(), makes.back());
    }
    const double size = double(mebibytes);
    std::printf("\n%lld MiB in pieces of %s, %d rounds, medians (container start alone: %.2f s)\n",
                static_cast<long long>(mebibytes), qPrintable(pieceSize::label(mebibytes << 20, exponent)),
                rounds, startup);
    std::printf("check                 %7.2f s  %7.1f MiB/s\n", median(checks), size / median(checks));
    std::printf("mktorrent in image    %7.2f s  %7.1f MiB/s (%.1f MiB/s without the container start)\n",
                median(makes), size / median(makes), size / (median(makes) - startup));
    std::printf("check / mktorrent     %7.3f  (goal: 1.10 or below)\n", median(checks) / median(makes));
    std::printf("check / mktorrent without its container start: %.3f\n",
                median(checks) / (median(makes) - startup));
    return 0;
}
