// A real remux through the converter page beside the same `docker run`
// started bare from a shell, on the real engine: median wall time of several
// runs each, and the page's runs once more with the file changed after the
// pick, so that the start probes it first.
// Usage: bench_converter_page [runs = 7] [video seconds = 60]

#include "bench_support.h"
#include "registry/app_services.h"
#include "screens/converter_screen_state.h"
#include "services/file_dialogs.h"
#include "services/snack_bar.h"
#include "engine/container_engine.h"
#include "engine/job_list.h"

#include <QCoreApplication>
#include <QDateTime>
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
QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    const QString duration = QString::number(argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 60);
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("source.mp4"));

    // 1080p H.264 with sound, a minute by default: enough bytes that the remux itself shows.
    const QString video = "testsrc2=size=1920x1080:rate=30:duration=" + duration;
    const QString sound = "sine=frequency=440:duration=" + duration;
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(QStringLiteral("docker"),
               bareRunArguments(
                   {QStringLiteral("zandrivo/my-ffmpeg"),
                    folder.path(),
                    QStringLiteral("/data"),
                    {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", video, "-f", "lavfi", "-i", sound, "-c:v",
                     "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", "source.mp4"},
                    {},
                    {}}));
    if (!make.waitForFinished(-1) || make.exitCode() != 0) {
        std::fprintf(stderr, "could not make the test video (is the engine running? scripts/engine)\n");
        return 1;
    }

    useBenchServices(std::make_unique<ContainerEngine>(),
                     std::make_unique<FixedAnswerDialogs>(source, folder.path()));

    const QStringList bare =
        bareRunArguments({QStringLiteral("zandrivo/my-ffmpeg"), folder.path(), QStringLiteral("/data"),
                          {"ffmpeg", "-y", "-i", "source.mp4", "-c", "copy", "bare.mkv"}, {}, {}});
    QStringList quoted;
    for (const QString& argument : bare)
        quoted.append(shellQuoted(argument));
    const QString command = QStringLiteral("docker ") + quoted.join(u' ') + QStringLiteral(" 2>/dev/null");

    std::vector<double> shellRuns;
    std::vector<double> pageRuns;
    std::vector<double> changedRuns; // the file touched after the pick: probed at the start
    ConverterScreenState state;
    // Picked as a person picks: what the file holds is on the page before the press.
    QCoro::waitFor(state._pickFile());
    std::printf("picked: %s\n", qPrintable(state.streamsText()));
    state.setTargetFormat(QStringLiteral("MKV"));
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        QProcess shell;
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
        shell.waitForFinished(-1);
        shellRuns.push_back(seconds(clock));
        if (shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0) {
            std::fprintf(stderr, "the bare remux failed: %s\n", qPrintable(command));
            return 1;
        }

        clock.start();
        state.startConversion();
        waitUntilIdle(state);
        pageRuns.push_back(seconds(clock));
        if (!state.log().lines().last().startsWith(QStringLiteral("🎉"))) {
            std::fprintf(stderr, "the page's remux failed: %s\n",
                         qPrintable(state.log().lines().join(u'\n')));
            return 1;
        }

        QFile touched(source);
        if (!touched.open(QIODevice::ReadWrite) ||
            !touched.setFileTime(QDateTime::currentDateTime().addSecs(run + 1),
                                 QFileDevice::FileModificationTime)) {
            std::fprintf(stderr, "could not touch the test video\n");
            return 1;
        }
        touched.close();
        clock.start();
        state.startConversion();
        waitUntilIdle(state);
        changedRuns.push_back(seconds(clock));
    }
    const double page = median(pageRuns);
    const double shell = median(shellRuns);
    std::printf("remux of a %s s 1080p video, median of %d runs\n", qPrintable(duration), runs);
    std::printf("docker run from a shell:  %.3f s\n", shell);
    std::printf("through the converter page: %.3f s (ratio %.3f, goal: at most 1.05)\n", page, page / shell);
    const double changed = median(changedRuns);
    std::printf("the file changed since the pick (probed at the start): %.3f s (ratio %.3f)\n", changed,
                changed / shell);
    services().reset();
    return 0;
}
