#include "ruvanta_main.h"

#include "platform_services.h"
#include "quit_on_signals.h"
#include "ruvanta_app.h"
#include "session_end.h"

#include <QApplication>
#include <QQmlApplicationEngine>

namespace ruvanta {

int runRuvanta(int argc, char* argv[], const std::function<void(QQmlApplicationEngine&)>& loaded) {
    RuvantaApp::prepare();
    QApplication app(argc, argv); // widgets, for the native file dialogs
    const QuitOnSignals quitOnSignals;

    // The services come once the application object and its identity exist:
    // the preferences store is named after the application. Each is
    // registered on its own: one that fails is reported and the start goes on.
    registerServices(services(), platformServiceRegistrations());
    registerServices(services(), accountServiceRegistrations());
    QQmlApplicationEngine engine;
    if (!RuvantaApp::load(engine))
        return 1;
    new SessionEnd(app); // owned by the application object
    if (loaded)
        loaded(engine);
    const int code = QApplication::exec();
    services().reset(); // before the application object goes
    return code;
}

} // namespace ruvanta
