#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace ruvanta {

// The operating system's protected storage for secrets. Each call throws
// AppError when the storage refuses or does not answer in time.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<> write(QString key, QString secret) = 0;
    // Nothing when the key holds no secret.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace ruvanta
