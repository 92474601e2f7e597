/*
 * Lists the concrete services that fill the slots of AppServices, each as a name and a function
 * that creates the service and sets it. Building a list creates no service; that happens when a
 * registration's function is called with the AppServices to fill. The account services form a list
 * of their own, and the torrent client among them draws on the preferences and the credential
 * store.
 */
#include "platform_services.h"

#include "desktop_url_launcher.h"
#include "keychain_credential_store.h"
#include "native_file_dialogs.h"
#include "network_account_client.h"
#include "seed/web_torrent_client.h"
#include "settings_preferences.h"
#include "standard_app_folders.h"
#include "system_clipboard.h"
#include "system_notifier.h"

namespace ruvanta {

std::vector<ServiceRegistration> platformServiceRegistrations() {
    return {
        {QStringLiteral("file dialogs"),
         [](AppServices& s) { s.fileDialogs.set(std::make_unique<NativeFileDialogs>()); }},
        {QStringLiteral("application folders"),
         [](AppServices& s) { s.appFolders.set(std::make_unique<StandardAppFolders>()); }},
        {QStringLiteral("preferences store"),
         [](AppServices& s) { s.preferences.set(std::make_unique<SettingsPreferences>()); }},
        {QStringLiteral("URL launcher"),
         [](AppServices& s) { s.urlLauncher.set(std::make_unique<DesktopUrlLauncher>()); }},
        {QStringLiteral("desktop notifications"),
         [](AppServices& s) { s.notifier.set(std::make_unique<SystemNotifier>()); }},
        {QStringLiteral("clipboard"),
         [](AppServices& s) { s.clipboard.set(std::make_unique<SystemClipboard>()); }},
    };
}

std::vector<ServiceRegistration> accountServiceRegistrations() {
    return {
        {QStringLiteral("credential store"),
         [](AppServices& s) { s.credentialStore.set(std::make_unique<KeychainCredentialStore>()); }},
        {QStringLiteral("account client"),
         [](AppServices& s) { s.accountClient.set(std::make_unique<NetworkAccountClient>()); }},
        // Its setup and password are looked up at each hand-over, in the services registered then.
        {QStringLiteral("torrent client"),
         [](AppServices& s) {
             // Both functions keep a reference to s, so the AppServices object must outlive the
             // client. Since they call get() only when asked, a store replaced later is picked up
             // without making a new client.
             s.torrentClient.set(std::make_unique<seed::WebTorrentClient>(seed::WebTorrentClient::Stores{
                 [&s]() -> const Preferences& { return s.preferences.get(); },
                 [&s]() -> CredentialStore& { return s.credentialStore.get(); }}));
         }},
    };
}

} // namespace ruvanta
