#include "platform_services.h"

#include "desktop_url_launcher.h"
#include "native_file_dialogs.h"
#include "settings_preferences.h"
#include "standard_app_folders.h"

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
    };
}

} // namespace ruvanta
