#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ruvanta {

// The operating system's protected storage for secrets. Each call throws
// AppError when the storage refuses or does not answer in time.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<> write(QString key, QString secret) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace ruvanta
