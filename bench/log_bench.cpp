// Feeds 200,000 lines into a shown live log the way the downloader page
// does: chunks of several lines, long runs of "[download]" progress rows that
// overwrite the newest row, a scroll request after every chunk. Prints lines
// per second, the longest stall of the user-interface thread and the memory
// per stored line. Usage: bench_log [lines]

#include "log/log_model.h"
#include "log/log_scroll.h"
#include "ruvanta_app.h"
#include "screens/ytd_screen_state.h"
#include "tools/ytdlp_tool.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

// Links the static QML module into the executable; LiveLog.qml is loaded from its resources below.
Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;

namespace {

// Linux reports the value as "VmRSS:   51234 kB"; cutting the six-character label and taking the
// first word gives 51234. Where the file or the row is absent the result is 0.
long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// What a yt-dlp run prints: a destination line, a long run of progress rows, a closing line.
QString toolLine(qint64 n) {
    const qint64 inRun = n % 100;
    if (inRun == 0)
        return QStringLiteral("[youtube] abc%1: Downloading webpage").arg(n);
    if (inRun == 99)
        return QStringLiteral("[Merger] Merging formats into \"/downloads/video_%1.mkv\"").arg(n);
    return QStringLiteral("[download] %1% of  512.34MiB at  8.21MiB/s ETA 00:%2")
        .arg(double(inRun), 5, 'f', 1)
        .arg(inRun % 60, 2, 10, QLatin1Char('0'));
}

// The downloader's own output rule.
void handleChunk(LogModel& log, const QString& chunk) {
    // Static, so the grammar is asked for once and not again for each chunk.
    static const StreamRule rule = ytdlpTool::grammar().output;
    log.feed(LogModel::Stream::Output, chunk, rule);
}

// Heap bytes that a model of `rows` plain tool lines holds, against their text.
void modelMemory(qint64 rows) {
#ifdef __GLIBC__
    // Read before the model exists, so the difference includes the model object as well as its
    // rows.
    const auto before = mallinfo2().uordblks;
    auto model = std::make_unique<LogModel>(LogModel::Kind::Terminal);
    qint64 textBytes = 0;
    for (qint64 n = 0; n < rows; ++n) {
        // Plain lines on purpose: progress rows would overwrite one another, and the division by
        // `rows` needs each line to stay stored.
        const QString chunk = QStringLiteral("[youtube] abc%1: Downloading webpage\n").arg(n);
        handleChunk(*model, chunk);
        textBytes += (model->lines().last().size()) * qint64(sizeof(QChar));
    }
    // The model must still be alive here, or its memory would already be back in the heap.
    const auto used = static_cast<qint64>(mallinfo2().uordblks - before);
    std::printf("heap per stored row (%lld plain rows, no view): %.0f bytes for %.0f bytes of text, %.2fx "
                "(goal: at most 2x)\n",
                static_cast<long long>(rows), double(used) / double(rows), double(textBytes) / double(rows),
                double(used) / double(textBytes));
#else
    Q_UNUSED(rows);
#endif
}

} // namespace

int main(int argc, char* argv[]) {
    RuvantaApp::prepare();
    QGuiApplication app(argc, argv);
    const qint64 total = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200000;
    constexpr int linesPerChunk = 8;

    // The log and the scroll are declared before the engine and the panel, so they outlive the
    // item that is given pointers to them.
    LogModel log(LogModel::Kind::Terminal);
    LogScroll scroll;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ruvanta/components/LiveLog.qml")));
    // The properties are set while the item is being created, so its bindings find the log and the
    // scroll from the start. A component that fails to load, or whose root is no QQuickItem,
    // leaves the pointer null.
    std::unique_ptr<QQuickItem> panel(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("heading"), QStringLiteral("Live Terminal Log:")},
         {QStringLiteral("lines"), QVariant::fromValue(&log)},
         {QStringLiteral("scroll"), QVariant::fromValue(&scroll)}})));
    if (!panel) {
        qWarning() << component.errors();
        return 1;
    }
    QQuickWindow window;
    window.resize(1000, 700);
    panel->setParentItem(window.contentItem());
    panel->setSize(window.size());
    window.show();

    // Taken after the QML is loaded but before the event loop runs: the growth leaves out the
    // engine and takes in what drawing the rows needs.
    const long baseKiB = residentKiB();
    qint64 delivered = 0;
    qint64 longestTickGapNs = 0;
    qint64 longestFrameGapNs = 0;
    int frames = 0;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QElapsedTimer sinceFrame;

    // With a threaded render loop this signal comes from the render thread. The direct connection
    // runs the lambda there, so a busy user-interface thread does not delay the reading.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            // The timer is invalid until the first frame, so the wait for the window to appear is
            // not counted as a gap.
            if (sinceFrame.isValid())
                longestFrameGapNs = std::max(longestFrameGapNs, sinceFrame.nsecsElapsed());
            sinceFrame.start();
            ++frames;
        },
        Qt::DirectConnection);

    QTimer feeder;
    // An interval of 0 fires whenever the pending events are handled: the feed runs flat out and
    // still lets the view work between chunks.
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, &feeder, [&] {
        // The timer restarts at the end of each tick, so this is the time the loop spent elsewhere
        // between two ticks, without the tick's own feeding.
        if (sinceTick.isValid())
            longestTickGapNs = std::max(longestTickGapNs, sinceTick.nsecsElapsed());
        QString chunk;
        // The last chunk may be shorter: 20 lines arrive as 8, 8 and 4.
        for (int i = 0; i < linesPerChunk && delivered < total; ++i, ++delivered)
            chunk += toolLine(delivered) + u'\n';
        handleChunk(log, chunk);
        scroll.scrollToBottom();
        if (delivered >= total) {
            feeder.stop();
            QTimer::singleShot(300, &app, &QCoreApplication::quit); // let the last scroll finish
        }
        sinceTick.start();
    });
    clock.start();
    feeder.start();
    QGuiApplication::exec();
    // Takes off the 300 ms waited before quitting; keep the two in step. With 1.8 s on the clock,
    // 200,000 lines count as 1.5 s, about 133,000 per second.
    const double seconds = double(clock.nsecsElapsed()) / 1e9 - 0.3;

    qint64 textBytes = 0;
    // Counts the rows still stored, not the lines delivered, at two bytes per UTF-16 unit.
    for (const QString& line : log.lines())
        textBytes += line.size() * qint64(sizeof(QChar));
    const long grownKiB = residentKiB() - baseKiB;
    std::printf("lines delivered:          %lld (stored rows: %d)\n", static_cast<long long>(delivered),
                log.count());
    std::printf("lines per second:         %.0f (goal: at least 100000)\n", double(delivered) / seconds);
    std::printf("longest event-loop stall: %.1f ms (goal: at most 50)\n", double(longestTickGapNs) / 1e6);
    std::printf("longest gap between frames: %.1f ms over %d frames\n", double(longestFrameGapNs) / 1e6,
                frames);
    std::printf(
        "resident growth of the shown log: %ld KiB for %d rows (%.0f bytes of UTF-16 text each; views and "
        "glyph caches included)\n",
        grownKiB, log.count(), double(textBytes) / std::max(1, log.count()));
    // Comes after the resident size is read, so the second model does not add to that figure.
    modelMemory(total);
    return 0;
}
