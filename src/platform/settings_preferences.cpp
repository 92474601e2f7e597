/*
 * Keeps preferences in a QSettings store, either the application's own or a named INI file. Reads
 * tell a missing or unsuitable value from a real one by returning nullopt. Each change goes
 * through commit, which writes it out at once and throws when the store reports an error.
 */
#include "settings_preferences.h"

#include "services/app_error.h"

#include <QCoreApplication>

namespace ruvanta {

SettingsPreferences::SettingsPreferences() {
    // Without the application's identity QSettings names no store it can write.
    if (QCoreApplication::organizationName().isEmpty() || QCoreApplication::applicationName().isEmpty())
        throw AppException(QStringLiteral("the application's name is not set yet"));
    m_settings = std::make_unique<QSettings>();
}

SettingsPreferences::SettingsPreferences(const QString& fileName)
    : m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {}

std::optional<QString> SettingsPreferences::string(const QString& key) const {
    const QVariant value = m_settings->value(key);
    // A value held as a bool counts as no string; one read back from an INI file is already text
    // and comes out as "true" or "false".
    if (!value.isValid() || value.typeId() == QMetaType::Bool)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> SettingsPreferences::boolean(const QString& key) const {
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    // INI files give every value back as text.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString();
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    // Other text, such as "1" or "True", is no boolean: the comparison is exact.
    return std::nullopt;
}

void SettingsPreferences::setString(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    commit();
}

void SettingsPreferences::setBool(const QString& key, bool value) {
    m_settings->setValue(key, value);
    commit();
}

bool SettingsPreferences::contains(const QString& key) const {
    return m_settings->contains(key);
}

void SettingsPreferences::clear() {
    m_settings->clear();
    commit();
}

// QSettings delays its writes, so sync comes before status: otherwise a failed write would go
// unnoticed by the caller that made it.
void SettingsPreferences::commit() {
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw AppException(
            QStringLiteral("the preferences store could not be written (%1)").arg(m_settings->fileName()));
}

} // namespace ruvanta
