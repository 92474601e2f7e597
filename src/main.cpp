#include "platform_services.h"
#include "ruvanta_app.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

int main(int argc, char* argv[]) {
    // The platform services come first, each on its own: one that fails is
    // reported and the start goes on.
    ruvanta::registerServices(ruvanta::services(), ruvanta::platformServiceRegistrations());
    ruvanta::registerServices(ruvanta::services(), ruvanta::accountServiceRegistrations());

    ruvanta::RuvantaApp::prepare();
    QApplication app(argc, argv); // widgets, for the native file dialogs
    QQmlApplicationEngine engine;
    if (!ruvanta::RuvantaApp::load(engine))
        return 1;
    return QApplication::exec();
}
