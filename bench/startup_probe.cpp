// Starts either Ruvanta or a bare Qt Quick Controls window, prints "frame" on
// the first frame and quits. bench_startup times it from the outside.

#include "ruvanta_main.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

namespace {

void quitOnFirstFrame(QQmlApplicationEngine& engine) {
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        std::fputs("no window\n", stderr);
        std::exit(2);
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            std::fputs("frame\n", stdout);
            std::fflush(stdout);
            std::_Exit(0); // the measurement ends here; skip tear-down
        },
        Qt::DirectConnection);
}

int bareWindow(int argc, char* argv[]) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        ApplicationWindow {
            width: 1280; height: 800; visible: true; title: "Bare"
            Label { anchors.centerIn: parent; text: "Ruvanta" }
        })");
    quitOnFirstFrame(engine);
    return QGuiApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "bare") == 0)
        return bareWindow(argc, argv);
    return ruvanta::runRuvanta(argc, argv, quitOnFirstFrame);
}
