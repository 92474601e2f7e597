#pragma once

#include "engine/container_engine.h"
#include "engine/job_list.h"
#include "seed/torrent_client.h"
#include "services/account_client.h"
#include "services/app_error.h"
#include "services/app_folders.h"
#include "services/clipboard.h"
#include "services/clock.h"
#include "services/credential_store.h"
#include "services/desktop_notifier.h"
#include "services/file_dialogs.h"
#include "services/navigator.h"
#include "services/preferences.h"
#include "services/random_source.h"
#include "services/snack_bar.h"
#include "services/url_launcher.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace ruvanta {

// One registered service. A missing one fails at the call that needs it, with
// a description naming the service.
template <class T> class ServiceSlot {
public:
    explicit ServiceSlot(const char* name)
        : m_name(name) {}
    T& get() const {
        if (!m_service)
            throw AppException(QStringLiteral("%1 is not available").arg(QLatin1String(m_name)));
        return *m_service;
    }
    bool isSet() const { return m_service != nullptr; }
    void set(std::unique_ptr<T> service) { m_service = std::move(service); }

private:
    const char* m_name;
    std::unique_ptr<T> m_service;
};

// The services the screens use. `main` registers the real ones, tests fakes.
class AppServices {
public:
    AppServices();
    ~AppServices();

    ServiceSlot<FileDialogs> fileDialogs{"File dialogs"};
    ServiceSlot<AppFolders> appFolders{"Application folders"};
    ServiceSlot<Preferences> preferences{"Preferences store"};
    ServiceSlot<UrlLauncher> urlLauncher{"URL launcher"};
    ServiceSlot<CredentialStore> credentialStore{"Credential store"};
    ServiceSlot<AccountClient> accountClient{"Account client"};
    // Before the engine: the engine goes first, and runs it ends still find their jobs.
    ServiceSlot<JobList> jobs{"Jobs"};
    ServiceSlot<ContainerEngine> engine{"Container engine"};
    ServiceSlot<SnackBar> snackBar{"Snack bar"};
    ServiceSlot<Navigator> navigator{"Navigator"};
    ServiceSlot<Clock> clock{"Clock"};
    ServiceSlot<Random> random{"Random numbers"};
    ServiceSlot<DesktopNotifier> notifier{"Desktop notifications"};
    ServiceSlot<Clipboard> clipboard{"Clipboard"};
    ServiceSlot<seed::TorrentClient> torrentClient{"Torrent client"};

    // Drops every service; the next test starts from nothing.
    void reset();
    // Stops every job and ends every container the application started,
    // dropping what they half wrote (logout, the application's or the
    // session's end). Returns once the engine has answered.
    void stopEveryRun();
};

AppServices& services();

// One platform service to register at start.
struct ServiceRegistration {
    QString name;
    std::function<void(AppServices&)> registerService;
};

// Tries each registration on its own, in order: a failure is reported on the
// diagnostic output and the next one is still made. Returns how many failed.
int registerServices(AppServices& target, const std::vector<ServiceRegistration>& registrations);

} // namespace ruvanta
