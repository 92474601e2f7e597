#pragma once

#include "services/app_error.h"
#include "services/credential_store.h"

#include <QMap>
#include <QStringList>

namespace ruvanta::testing {

// Keeps secrets in memory; can be told to fail like a locked or absent keyring.
// A journal, when given, gets "secret KEY=VALUE" and "remove KEY" for each change.
class FakeCredentialStore : public CredentialStore {
public:
    explicit FakeCredentialStore(QStringList* journal = nullptr)
        : m_journal(journal) {}

    QCoro::Task<> write(QString key, QString secret) override {
        if (fails)
            throw AppError(QStringLiteral("the keyring is locked"));
        secrets.insert(key, secret);
        if (m_journal)
            m_journal->append(QStringLiteral("secret %1=%2").arg(key, secret));
        co_return;
    }
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (fails)
            throw AppError(QStringLiteral("the keyring is locked"));
        if (!secrets.contains(key))
            co_return std::nullopt;
        co_return secrets.value(key);
    }
    QCoro::Task<> remove(QString key) override {
        if (fails)
            throw AppError(QStringLiteral("the keyring is locked"));
        secrets.remove(key);
        if (m_journal)
            m_journal->append(QStringLiteral("remove %1").arg(key));
        co_return;
    }

    bool fails = false;
    QMap<QString, QString> secrets;

private:
    QStringList* m_journal;
};

} // namespace ruvanta::testing
