#include "ruvanta_main.h"

#include "platform_services.h"
#include "ruvanta_app.h"

#include <QApplication>
#include <QQmlApplicationEngine>

namespace ruvanta {

int runRuvanta(int argc, char* argv[], const std::function<void(QQmlApplicationEngine&)>& loaded) {
    // The platform services come first, each on its own: one that fails is
    // reported and the start goes on.
    registerServices(services(), platformServiceRegistrations());
    registerServices(services(), accountServiceRegistrations());

    RuvantaApp::prepare();
    QApplication app(argc, argv); // widgets, for the native file dialogs
    QQmlApplicationEngine engine;
    if (!RuvantaApp::load(engine))
        return 1;
    if (loaded)
        loaded(engine);
    const int code = QApplication::exec();
    services().reset(); // before the application object goes
    return code;
}

} // namespace ruvanta
