#pragma once

#include "services/app_services.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace ruvanta::testing {

class FakeUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> launch(QUrl url) override {
        launched.append(url);
        co_return accepts;
    }
    bool accepts = true;
    QList<QUrl> launched;
};

// The fake stores write every change to one journal, so a test sees the order
// across the preferences and the credential store: "bool isLoggedIn=true",
// "string userId=42", "secret token=abc", "remove token", "clear".
class FakePreferences : public Preferences {
public:
    explicit FakePreferences(QStringList* journal) : m_journal(journal) {}
    std::optional<QString> string(const QString& key) const override;
    std::optional<bool> boolean(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    bool contains(const QString& key) const override { return values.contains(key); }
    void clear() override;

    QHash<QString, QVariant> values;

private:
    QStringList* m_journal;
};

class FakeCredentialStore : public CredentialStore {
public:
    explicit FakeCredentialStore(QStringList* journal) : m_journal(journal) {}
    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<> remove(QString key) override;

    QHash<QString, QString> secrets;
    // When set, every call fails with this description.
    std::optional<QString> failure;

private:
    QStringList* m_journal;
};

// Registers fakes for every service the screens use and drops them again at
// the end of the test. The engine finds `docker` through PATH alone, so a real
// engine on the machine never answers in place of the fake one. No account
// client is registered: LocalAccountService brings a real one.
class TestServices {
public:
    TestServices();
    ~TestServices();
    TestServices(const TestServices&) = delete;
    TestServices& operator=(const TestServices&) = delete;

    FakeUrlLauncher* urlLauncher;
    SnackBar* snackBar;
    Navigator* navigator;
    ContainerEngine* engine;
    FakePreferences* preferences;
    FakeCredentialStore* credentialStore;
    QStringList storeJournal;
};

} // namespace ruvanta::testing
