// Time from process start to the first frame: Ruvanta's splash screen beside
// a bare Qt Quick Controls window. Runs each several times, alternating, and
// prints the medians. Usage: bench_startup [runs]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

double medianOf(QList<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double timeToFirstFrame(const QString& probe, const QString& mode) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(probe, {mode});
    while (process.waitForReadyRead(30000)) {
        if (process.readAllStandardOutput().contains("frame"))
            break;
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    process.waitForFinished(30000);
    if (process.exitCode() != 0)
        qFatal("the %s probe failed", qPrintable(mode));
    return ms;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_probe");

    // One unmeasured start of each warms the disk cache and the QML cache.
    timeToFirstFrame(probe, QStringLiteral("bare"));
    timeToFirstFrame(probe, QStringLiteral("ruvanta"));

    QList<double> bare;
    QList<double> ruvanta;
    for (int i = 0; i < runs; ++i) {
        bare.append(timeToFirstFrame(probe, QStringLiteral("bare")));
        ruvanta.append(timeToFirstFrame(probe, QStringLiteral("ruvanta")));
    }
    const double bareMs = medianOf(bare);
    const double ruvantaMs = medianOf(ruvanta);
    std::printf("start to first frame, median of %d runs (platform %s)\n", runs,
                qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default")).toUtf8().constData());
    std::printf("  bare Qt Quick Controls window: %7.1f ms\n", bareMs);
    std::printf("  Ruvanta splash screen:         %7.1f ms\n", ruvantaMs);
    std::printf("  ratio:                         %7.2f (goal: at most 1.30)\n", ruvantaMs / bareMs);
    return 0;
}
