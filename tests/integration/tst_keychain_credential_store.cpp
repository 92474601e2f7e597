#include "keychain_credential_store.h"
#include "services/app_error.h"
#include "task_wait.h"

#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <qt6keychain/keychain.h>

#include <signal.h>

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

// A write under way; `failure` is empty when it succeeded.
struct PendingWrite {
    bool done = false;
    QString failure;
};

QCoro::Task<> writeInto(KeychainCredentialStore& store, QString secret, PendingWrite& pending) {
    try {
        co_await store.write(QStringLiteral("token"), secret);
    } catch (const AppError& error) {
        pending.failure = error.description();
    }
    pending.done = true;
}

// Runs xdotool and gives its output; fails the test when it fails.
QString xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("xdotool %s failed: %s", qPrintable(arguments.join(u' ')),
               process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The keyring's prompt window, once it is on screen. The event loop runs
// meanwhile, so the store goes on waiting.
QString promptWindow() {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--class"), QStringLiteral("gcr-prompter")});
    const QDeadlineTimer deadline(60000);
    while (search.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(50);
    return QString::fromUtf8(search.readAllStandardOutput()).split(u'\n').value(0).trimmed();
}

// What a person does at the prompt for a new keyring: a password twice, then Enter.
void answerPrompt(const QString& window) {
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
             QStringLiteral("throwaway")});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
             QStringLiteral("throwaway")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

bool promptingKeyring() {
    return qEnvironmentVariable("RUVANTA_PROMPTING_KEYRING") == u"running";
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

    // A person takes far longer than the limit to answer the keyring's prompt:
    // the keyring answers meanwhile, so the store waits for them.
    void aPersonAnsweringAPromptLateStillStores() {
        if (!promptingKeyring())
            QSKIP("needs Xvfb, xdotool and gnome-keyring (run through with_prompting_keyring.sh)");
        KeychainCredentialStore store(serviceName, 300ms);
        PendingWrite pending;
        auto task = writeInto(store, QStringLiteral("tok-late"), pending);
        const QString window = promptWindow();
        QVERIFY(!window.isEmpty());
        QTest::qWait(1500); // the limit runs out several times while the person reads
        QVERIFY2(!pending.done, qPrintable(pending.failure));

        answerPrompt(window);
        QTRY_VERIFY_WITH_TIMEOUT(pending.done, 60000);
        QVERIFY2(pending.failure.isEmpty(), qPrintable(pending.failure));
        const Held held = awaitTask(readBack(QStringLiteral("RuvantaTest/token")));
        QCOMPARE(held.error, QKeychain::NoError);
        QCOMPARE(held.secret, QStringLiteral("tok-late"));
    }

    // The keyring stops answering while its prompt is up: the store gives up.
    // When the write then completes after all, the token is removed again.
    void aWriteCompletedAfterAReportedFailureLeavesNothing() {
        if (!promptingKeyring())
            QSKIP("needs Xvfb, xdotool and gnome-keyring (run through with_prompting_keyring.sh)");
        KeychainCredentialStore store(serviceName, 300ms);
        PendingWrite pending;
        auto task = writeInto(store, QStringLiteral("tok-orphan"), pending);
        const QString window = promptWindow();
        QVERIFY(!window.isEmpty());
        const uint keyring = QDBusConnection::sessionBus()
                                 .interface()
                                 ->servicePid(QStringLiteral("org.freedesktop.secrets"))
                                 .value();
        QVERIFY(keyring > 0);
        QCOMPARE(::kill(pid_t(keyring), SIGSTOP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(pending.done, 30000);
        QCOMPARE(::kill(pid_t(keyring), SIGCONT), 0);
        QVERIFY2(pending.failure.contains(u"did not store"), qPrintable(pending.failure));

        // Queued behind the pending write: it sees what the write left.
        auto stored = readBack(QStringLiteral("RuvantaTest/token"));
        QTest::qWait(100); // the job is queued once the event loop runs
        answerPrompt(window);
        const Held late = awaitTask(std::move(stored));
        QCOMPARE(late.error, QKeychain::NoError);
        QCOMPARE(late.secret, QStringLiteral("tok-orphan")); // the write did complete
        QTRY_COMPARE_WITH_TIMEOUT(awaitTask(readBack(QStringLiteral("RuvantaTest/token"))).error,
                                  QKeychain::EntryNotFound, 30000);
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
