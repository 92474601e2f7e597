#include "keychain_credential_store.h"

#include "services/app_error.h"
#include "services/signal_wait.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <qt6keychain/keychain.h>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <QDBusConnection>
#include <QDBusMessage>
#define RUVANTA_KEYRING_ON_DBUS 1
#endif

#include <functional>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace {

#ifdef RUVANTA_KEYRING_ON_DBUS
// Whether a keyring service on the session bus answers at all. Peer.Ping is
// answered beside whatever the service waits for (a prompt on screen), and
// NameHasOwner starts no service that is not running. Blocking: runs on a
// worker thread, since even connecting to a stuck bus may never end.
bool keyringAnswersOnBus(int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"}) {
        const QString service = QString::fromLatin1(name);
        QDBusMessage hasOwner = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        hasOwner << service;
        const QDBusMessage owned = bus.call(hasOwner, QDBus::Block, timeoutMs);
        if (owned.type() != QDBusMessage::ReplyMessage || !owned.arguments().value(0).toBool())
            continue;
        const QDBusMessage ping = QDBusMessage::createMethodCall(service, QStringLiteral("/"),
                                                                 QStringLiteral("org.freedesktop.DBus.Peer"),
                                                                 QStringLiteral("Ping"));
        if (bus.call(ping, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return false;
}
#endif

// Whether the keyring still answers, known within `limit`. Elsewhere the
// keyring's calls run in this thread and end on their own: a call still
// pending at the limit is taken for stuck.
QCoro::Task<bool> keyringAnswers(std::chrono::milliseconds limit) {
#ifdef RUVANTA_KEYRING_ON_DBUS
    auto* watcher = new QFutureWatcher<bool>;
    watcher->setFuture(QtConcurrent::run(keyringAnswersOnBus, int(limit.count())));
    const bool done = co_await waitForSignal(watcher, &QFutureWatcherBase::finished, limit);
    const bool answers = done && watcher->result();
    watcher->deleteLater(); // an unfinished question ends on its worker thread
    co_return answers;
#else
    Q_UNUSED(limit);
    co_return false;
#endif
}

// Waits for the job as long as the keyring answers, asking at every limit.
// False when it gave up.
QCoro::Task<bool> waitForJob(QKeychain::Job* job, std::chrono::milliseconds limit) {
    auto ended = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [ended] { *ended = true; });
    job->start(); // queued: the signal cannot come before the wait begins
    for (;;) {
        if (!*ended)
            co_await waitForSignal(job, &QKeychain::Job::finished, limit);
        if (*ended)
            co_return true;
        if (!co_await keyringAnswers(limit))
            co_return *ended; // it may have ended while the keyring was asked
    }
}

// What a finished job found: whether the entry was there and, for a read, its text.
struct JobOutcome {
    bool found = false;
    QString text;
};

// Runs a prepared job. The backend runs one job at a time; one given up on is
// left to finish (and delete itself) on its own, and `afterLateSuccess` runs
// if it then succeeds.
QCoro::Task<JobOutcome> runJob(QKeychain::Job* job, QString action, std::chrono::milliseconds limit, bool missingIsFine,
                     std::function<void()> afterLateSuccess = {}) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    if (!co_await waitForJob(job, limit)) {
        QObject::connect(job, &QKeychain::Job::finished, job, [job, afterLateSuccess] {
            if (job->error() == QKeychain::NoError && afterLateSuccess)
                afterLateSuccess();
            job->deleteLater();
        });
        throw AppError(
            u"the credential store did not %1 within %2 ms, and the keyring does not answer"_s.arg(action)
                .arg(limit.count()));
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

void startRemoval(const QString& serviceName, const QString& storedKey) {
    auto* job = new QKeychain::DeletePasswordJob(serviceName);
    job->setInsecureFallback(false);
    job->setKey(storedKey);
    job->start(); // deletes itself when done
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString serviceName, std::chrono::milliseconds limit)
    : m_serviceName(std::move(serviceName))
    , m_limit(limit) {}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString secret) {
    const quint64 number = ++(*m_writes)[key];
    // A write reported as failed must leave nothing behind when it completes
    // after all, unless a later write of the key has been started meanwhile.
    auto undo = [writes = m_writes, key, number, service = m_serviceName, stored = storedKey(key)] {
        if (writes->value(key) == number)
            startRemoval(service, stored);
    };
    auto* job = new QKeychain::WritePasswordJob(m_serviceName);
    job->setKey(storedKey(key));
    job->setTextData(secret);
    co_await runJob(job, u"store \"%1\""_s.arg(key), m_limit, false, undo);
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
