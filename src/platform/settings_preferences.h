#pragma once

#include "services/preferences.h"

#include <QSettings>
#include <memory>

namespace ruvanta {

// The platform's own store: the registry on Windows, an INI file elsewhere.
class SettingsPreferences : public Preferences {
public:
    // The store of this application and user.
    SettingsPreferences();
    // A store in one file, for tests.
    explicit SettingsPreferences(const QString& fileName);

    std::optional<QString> string(const QString& key) const override;
    std::optional<bool> boolean(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    bool contains(const QString& key) const override;
    void clear() override;

private:
    void commit();

    std::unique_ptr<QSettings> m_settings;
};

} // namespace ruvanta
