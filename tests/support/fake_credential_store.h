#pragma once

#include "services/app_error.h"
#include "services/credential_store.h"

#include <QMap>

namespace ruvanta::testing {

// Keeps secrets in memory; can be told to fail like a locked or absent keyring.
class FakeCredentialStore : public CredentialStore {
public:
    QCoro::Task<> write(QString key, QString secret) override {
        if (fails)
            throw AppError(QStringLiteral("the keyring is locked"));
        secrets.insert(key, secret);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        if (fails)
            throw AppError(QStringLiteral("the keyring is locked"));
        secrets.remove(key);
        co_return;
    }

    bool fails = false;
    QMap<QString, QString> secrets;
};

} // namespace ruvanta::testing
