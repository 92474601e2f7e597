/*
 * Keeps the application's one set of services and fills, stops and empties it. registerServices
 * runs callbacks that put services into their slots; callers then reach them through services()
 * and a slot's get(), which throws while the slot is empty. Code that has to work with a service
 * absent, as stopEveryRun does, therefore asks isSet() first.
 */
#include "app_services.h"

#include "engine/container_engine.h"
#include "services/app_folders.h"
#include "services/file_dialogs.h"
#include "services/navigator.h"
#include "services/preferences.h"
#include "services/snack_bar.h"
#include "services/url_launcher.h"

#include <QDebug>

namespace ruvanta {

AppServices::AppServices() = default;
AppServices::~AppServices() = default;

void AppServices::stopEveryRun() {
    if (jobs.isSet())
        jobs.get().stopAll();
    if (engine.isSet())
        engine.get().stopAll();
}

// set(nullptr) destroys the held service at once, so the engine's line must stay above the jobs'
// one, the order the class also keeps at its own end.
void AppServices::reset() {
    engine.set(nullptr);
    jobs.set(nullptr);
    urlLauncher.set(nullptr);
    accountClient.set(nullptr);
    credentialStore.set(nullptr);
    preferences.set(nullptr);
    appFolders.set(nullptr);
    fileDialogs.set(nullptr);
    snackBar.set(nullptr);
    navigator.set(nullptr);
    clock.set(nullptr);
    random.set(nullptr);
    notifier.set(nullptr);
    clipboard.set(nullptr);
    torrentClient.set(nullptr);
}

AppServices& services() {
    static AppServices instance;
    return instance;
}

// An empty callback counts as a failure too: calling it throws std::bad_function_call, which the
// first handler takes.
int registerServices(AppServices& target, const std::vector<ServiceRegistration>& registrations) {
    int failures = 0;
    for (const auto& registration : registrations) {
        try {
            registration.registerService(target);
        } catch (const std::exception& error) {
            ++failures;
            qWarning().noquote()
                << QStringLiteral("Could not register %1: %2. The application may not work as expected.")
                       .arg(registration.name, describeError(error));
        } catch (...) {
            ++failures;
            qWarning().noquote() << QStringLiteral(
                                        "Could not register %1: unknown error. The application may not work "
                                        "as expected.")
                                        .arg(registration.name);
        }
    }
    return failures;
}

} // namespace ruvanta
