// The downloader page under a flood of tool output: a stand-in `docker` prints
// 100,000 "[download]" reports and 20,000 other lines as fast as it can, and
// the shown page takes them through its log rules into its live log. Prints
// the time from start to the end of the run beside the time the same output
// takes through a bare pipe, the longest stall of the user-interface thread,
// and whether each stretch of reports became one row (fails when not).
// Each round times the bare pipe just before the page: the ratio judged is the
// median of the rounds' own ratios, as this machine's speed can change between
// rounds (the bare pipe's time alone varies by half). A first round warms up
// (the log's row delegates are built, its first glyphs laid out, the reader
// thread started: once a session) and is not counted.
// Usage: bench_ytd_page [lines = RUVANTA_FLOOD_LINES or 120000] [rounds = 9]
// (the stand-in is built next to it as docker)

#include "bench_support.h"
#include "registry/app_services.h"
#include "ruvanta_app.h"
#include "screens/ytd_screen_state.h"
#include "services/file_dialogs.h"
#include "services/snack_bar.h"
#include "engine/container_engine.h"
#include "engine/job_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::bench;

namespace {
// Seconds the stand-in takes with its output read through a pipe and dropped.
double barePipeSeconds(const QString& tool) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(tool, {});
    process.waitForStarted();
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        process.readAllStandardOutput();
    }
    process.readAllStandardOutput();
    return seconds(clock);
}

} // namespace

int main(int argc, char* argv[]) {
    RuvantaApp::prepare();
    QGuiApplication app(argc, argv);
    RuvantaApp::prepareFonts();
    const QString toolFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/flood");
    const QString tool = toolFolder + QStringLiteral("/docker");
    if (!QFileInfo::exists(tool)) {
        std::fprintf(stderr, "the stand-in tool %s is missing\n", qPrintable(tool));
        return 1;
    }
    qputenv("PATH", (toolFolder + u':' + qEnvironmentVariable("PATH")).toLocal8Bit());
    const QStringList args = app.arguments();
    const qint64 total =
        args.size() > 1 ? args[1].toLongLong() : qEnvironmentVariableIntValue("RUVANTA_FLOOD_LINES");
    const qint64 floodLines = total > 0 ? total : 120000;
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 9;
    qputenv("RUVANTA_FLOOD_LINES", QByteArray::number(floodLines)); // the stand-in's count
    // Every sixth line is an ordinary one; the five reports before each fold into one row.
    const qint64 otherLines = floodLines / 6;
    const qint64 stretches = (floodLines + 5) / 6;
    QTemporaryDir folder;
    useBenchServices(std::make_unique<ContainerEngine>(currentHost(), QStringList{}),
                     std::make_unique<FixedAnswerDialogs>(QString(), folder.path()));
    AppServices& s = services();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(1200, 800);
    window.show();

    std::vector<double> pageRuns;
    std::vector<double> pipeRuns;
    std::vector<double> ratios;
    StallWatch stalls;
    qsizetype progressRows = 0;
    qsizetype rows = 0;
    double warmUp = 0;
    for (int round = -1; round < rounds; ++round) {
        const double pipeRun = barePipeSeconds(tool);
        // Each round is a session's first download: the jobs of earlier rounds
        // keep their whole logs, and a run writing into memory they hold back
        // would measure the kernel handing out fresh pages, not the page.
        s.jobs.set(std::make_unique<JobList>());

        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ruvanta/YtdScreen.qml")));
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.create()));
        if (!page) {
            qWarning() << component.errors();
            return 1;
        }
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        auto* state = page->property("screenState").value<YtdScreenState*>();
        state->pickDirectory();
        QCoreApplication::processEvents();
        state->setUrlInput(QStringLiteral("https://v.example/flood"));
        // The page is on screen before its start is pressed, as a person sees
        // it: drawing a new page is no stall of the flood.
        QEventLoop drawn;
        QObject::connect(&window, &QQuickWindow::frameSwapped, &drawn, &QEventLoop::quit);
        window.update();
        drawn.exec();

        QElapsedTimer clock;
        clock.start();
        if (round >= 0)
            stalls.start();
        state->startDownload();
        waitUntilIdle(*state);
        const double pageRun = seconds(clock);
        stalls.stop();
        if (round < 0) {
            warmUp = pageRun / pipeRun;
        } else {
            pageRuns.push_back(pageRun);
            pipeRuns.push_back(pipeRun);
            ratios.push_back(pageRun / pipeRun);
        }

        const QStringList lines = state->log().lines();
        progressRows = lines.filter(QStringLiteral("[download]")).size();
        rows = lines.size() - 7; // the page's own start, header and end lines
    }

    const double page = median(pageRuns);
    const double pipe = median(pipeRuns);
    std::printf("median of %d runs after one to warm up (its ratio %.2f), %lld lines each\n", rounds, warmUp,
                static_cast<long long>(floodLines));
    std::printf("bare pipe:                 %.3f s\n", pipe);
    std::printf("through the downloader page: %.3f s (ratio of the medians %.2f)\n", page, page / pipe);
    std::printf("ratio, the median of each round's own: %.2f (goal: at most 1.2)\n", median(ratios));
    std::printf("longest user-interface stall: %.1f ms (goal: at most 50)\n", stalls.longestMs());
    // A chunk may end inside a line; the line is one row all the same.
    std::printf("rows: %lld of tool output, %lld of them reports, for %lld stretches of reports "
                "and %lld other lines\n",
                static_cast<long long>(rows), static_cast<long long>(progressRows),
                static_cast<long long>(stretches), static_cast<long long>(otherLines));
    services().reset();
    return rows == stretches + otherLines && progressRows == stretches ? 0 : 1;
}
