#include "test_services.h"

namespace ruvanta::testing {

std::optional<QString> FakePreferences::string(const QString& key) const {
    const QVariant value = values.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> FakePreferences::boolean(const QString& key) const {
    const QVariant value = values.value(key);
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

void FakePreferences::setString(const QString& key, const QString& value) {
    values.insert(key, value);
    m_journal->append(QStringLiteral("string %1=%2").arg(key, value));
}

void FakePreferences::setBool(const QString& key, bool value) {
    values.insert(key, value);
    m_journal->append(QStringLiteral("bool %1=%2").arg(key, value ? QStringLiteral("true") : QStringLiteral("false")));
}

void FakePreferences::clear() {
    values.clear();
    m_journal->append(QStringLiteral("clear"));
}

QCoro::Task<> FakeCredentialStore::write(QString key, QString secret) {
    if (failure)
        throw AppError(*failure);
    secrets.insert(key, secret);
    m_journal->append(QStringLiteral("secret %1=%2").arg(key, secret));
    co_return;
}

QCoro::Task<> FakeCredentialStore::remove(QString key) {
    if (failure)
        throw AppError(*failure);
    secrets.remove(key);
    m_journal->append(QStringLiteral("remove %1").arg(key));
    co_return;
}

TestServices::TestServices() {
    AppServices& s = services();
    s.reset();
    auto launcher = std::make_unique<FakeUrlLauncher>();
    urlLauncher = launcher.get();
    s.urlLauncher.set(std::move(launcher));
    auto bar = std::make_unique<SnackBar>();
    snackBar = bar.get();
    s.snackBar.set(std::move(bar));
    auto nav = std::make_unique<Navigator>();
    navigator = nav.get();
    s.navigator.set(std::move(nav));
    auto containerEngine = std::make_unique<ContainerEngine>(currentHost(), QStringList{});
    engine = containerEngine.get();
    s.engine.set(std::move(containerEngine));
    auto prefs = std::make_unique<FakePreferences>(&storeJournal);
    preferences = prefs.get();
    s.preferences.set(std::move(prefs));
    auto store = std::make_unique<FakeCredentialStore>(&storeJournal);
    credentialStore = store.get();
    s.credentialStore.set(std::move(store));
}

TestServices::~TestServices() { services().reset(); }

} // namespace ruvanta::testing
