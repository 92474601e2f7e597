#include "keychain_credential_store.h"
#include "services/app_error.h"
#include "task_wait.h"

#include <QCoro/QCoroSignal>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <qt6keychain/keychain.h>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace std::chrono_literals;

namespace {

const QString serviceName = QStringLiteral("RuvantaTest");

// What the backend holds under a stored key, read past the class under test.
struct Held {
    QKeychain::Error error;
    QString secret;
};

QCoro::Task<Held> readBack(QString storedKey) {
    auto* job = new QKeychain::ReadPasswordJob(serviceName);
    job->setAutoDelete(false);
    job->setKey(storedKey);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const Held held{job->error(), job->textData()};
    job->deleteLater();
    co_return held;
}

template <class T> QString failureOf(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const AppError& error) {
        return error.description();
    }
    return {};
}

} // namespace

// Each function runs in a process of its own (see tests/CMakeLists.txt): a
// process keeps the first D-Bus session connection it makes.
class KeychainCredentialStoreTest : public QObject {
    Q_OBJECT
private slots:
    void aTokenRoundTripsThroughTheSecretService() {
        if (qEnvironmentVariable("RUVANTA_SECRET_SERVICE") != u"running")
            QSKIP("needs dbus-run-session and gnome-keyring-daemon (run through with_secret_service.sh)");
        KeychainCredentialStore store(serviceName);
        QCOMPARE(store.storedKey(QStringLiteral("token")), QStringLiteral("RuvantaTest/token"));

        awaitTask(store.write(QStringLiteral("token"), QStringLiteral("tok-ไทย-1")));
        Held held = awaitTask(readBack(QStringLiteral("RuvantaTest/token")));
        QCOMPARE(held.error, QKeychain::NoError);
        QCOMPARE(held.secret, QStringLiteral("tok-ไทย-1"));

        awaitTask(store.write(QStringLiteral("token"), QStringLiteral("tok-2")));
        QCOMPARE(awaitTask(readBack(QStringLiteral("RuvantaTest/token"))).secret, QStringLiteral("tok-2"));
        QCOMPARE(awaitTask(store.read(QStringLiteral("token"))),
                 std::optional<QString>(QStringLiteral("tok-2")));

        awaitTask(store.remove(QStringLiteral("token")));
        held = awaitTask(readBack(QStringLiteral("RuvantaTest/token")));
        QCOMPARE(held.error, QKeychain::EntryNotFound);
        QCOMPARE(awaitTask(store.read(QStringLiteral("token"))), std::nullopt);
        // Logout removes a token that may not be there.
        awaitTask(store.remove(QStringLiteral("token")));
    }

    // A session bus that accepts the connection and never answers: the
    // backend waits forever, the store gives up at its limit.
    void aStuckBackendGivesUpAtTheLimit() {
        QTemporaryDir dir;
        QLocalServer silentBus;
        QVERIFY(silentBus.listen(dir.filePath(QStringLiteral("bus"))));
        QList<QLocalSocket*> held;
        connect(&silentBus, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket* socket = silentBus.nextPendingConnection())
                held.append(socket);
        });
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + silentBus.fullServerName().toUtf8());

        KeychainCredentialStore store(serviceName, 300ms);
        const QString failure = failureOf(store.write(QStringLiteral("token"), QStringLiteral("tok")));
        QVERIFY2(failure.contains(u"did not") && failure.contains(u"300 ms"), qPrintable(failure));
        QVERIFY(!held.isEmpty()); // it really was waiting on the bus
    }

    void withoutABackendTheStoreFails() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ruvanta-test-bus");
        qunsetenv("DISPLAY");
        KeychainCredentialStore store(serviceName);
        const QString failure = failureOf(store.write(QStringLiteral("token"), QStringLiteral("tok")));
        QVERIFY2(failure.startsWith(u"the credential store could not store"), qPrintable(failure));
        // A store that cannot be reached is a failure, never an empty entry.
        const QString readFailure = failureOf(store.read(QStringLiteral("savedAnnounceUrl")));
        QVERIFY2(readFailure.startsWith(u"the credential store could not read"), qPrintable(readFailure));
    }
};

QTEST_GUILESS_MAIN(KeychainCredentialStoreTest)
#include "tst_keychain_credential_store.moc"
