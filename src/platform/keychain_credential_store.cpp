#include "keychain_credential_store.h"

#include "services/app_error.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace {

// What a finished job found: whether the entry was there and, for a read, its text.
struct JobOutcome {
    bool found = false;
    QString text;
};

// Runs a prepared job within the limit. The backend runs one job at a time, so
// a stuck one must not keep its caller waiting forever; it is left to finish
// (and delete itself) on its own.
QCoro::Task<JobOutcome> runJob(QKeychain::Job* job, QString action, std::chrono::milliseconds limit,
                               bool missingIsFine) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start(); // queued: the signal cannot come before the wait begins
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, limit);
    if (!finished) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        throw AppError(u"the credential store did not %1 within %2 ms"_s.arg(action).arg(limit.count()));
    }
    const QKeychain::Error error = job->error();
    const QString description = job->errorString();
    JobOutcome outcome;
    if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(job))
        outcome.text = reader->textData();
    job->deleteLater();
    if (error == QKeychain::NoError) {
        outcome.found = true;
        co_return outcome;
    }
    if (missingIsFine && error == QKeychain::EntryNotFound)
        co_return JobOutcome{};
    throw AppError(u"the credential store could not %1: %2"_s.arg(action, description));
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString serviceName, std::chrono::milliseconds limit)
    : m_serviceName(std::move(serviceName))
    , m_limit(limit) {}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString secret) {
    auto* job = new QKeychain::WritePasswordJob(m_serviceName);
    job->setKey(storedKey(key));
    job->setTextData(secret);
    co_await runJob(job, u"store \"%1\""_s.arg(key), m_limit, false);
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(m_serviceName);
    job->setKey(storedKey(key));
    const JobOutcome outcome = co_await runJob(job, u"read \"%1\""_s.arg(key), m_limit, true);
    if (!outcome.found)
        co_return std::nullopt;
    co_return outcome.text;
}

QCoro::Task<> KeychainCredentialStore::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(m_serviceName);
    job->setKey(storedKey(key));
    co_await runJob(job, u"remove \"%1\""_s.arg(key), m_limit, true);
}

} // namespace ruvanta
