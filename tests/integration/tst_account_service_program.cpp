/*
 * Checks the account service from outside, as a child process reached over loopback sockets. The
 * cases that need the program hold a RunningService, whose constructor starts it and whose
 * waitForAddress() reads the port the system picked, so the address has to be fetched before
 * anything is sent. From there logIn() drives the login screen's state through a real network
 * client, while exchange() sends raw bytes that no proper client would produce. One case builds
 * the service class inside the test instead, because it must look into the object for the requests
 * it kept.
 */
#include "account_service.h"
#include "network_account_client.h"
#include "screens/login_screen_state.h"
#include "services/account_address.h"
#include "task_wait.h"
#include "test_services.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// Both values are compiled in by the build. `certificates` may be empty, and the TLS case has to
// check for that before it builds a path from it.
const QString program = QStringLiteral(RUVANTA_ACCOUNT_SERVICE_PROGRAM);
const QString certificates = QStringLiteral(RUVANTA_TEST_CERTIFICATES);

// The program as scripts/run starts it, on a free port; stopped with the test.
class RunningService {
public:
    // Port 0 lets the system choose a free port, so runs side by side do not collide; the number
    // is then known only from the line the program prints. start() returns at once, and a program
    // that cannot start shows up later as an empty address.
    explicit RunningService(QStringList arguments) {
        m_process.setProgram(program);
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
        m_process.start();
    }
    // kill() does not wait, so waitForFinished() follows it: the process is gone before its
    // QProcess is destroyed and no service outlives its test.
    ~RunningService() {
        m_process.kill();
        m_process.waitForFinished();
    }
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    // The address it prints once it listens; empty when it did not start.
    QUrl waitForAddress() {
        const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
        // Output that arrived just before the process ended can still be unread, so the loop also
        // goes on while bytes are left. m_output gathers all reads, since one read may bring only
        // a part of what was printed.
        while (m_process.state() != QProcess::NotRunning || m_process.bytesAvailable()) {
            m_output += m_process.readAllStandardOutput();
            const auto match = listening.match(QString::fromUtf8(m_output));
            if (match.hasMatch())
                return QUrl(match.captured(1));
            // A wait of five seconds without output is no failure while the process runs: the loop
            // tries again. It gives up once nothing came and the process is not running.
            if (!m_process.waitForReadyRead(5000) && m_process.state() != QProcess::Running)
                break;
        }
        return {};
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

struct Outcome {
    // One inner list for each shown() signal, in the order sent; the cases read the text at index
    // 0 and the style at index 2.
    QList<QList<QVariant>> snacks;
    bool toMainLayout = false;
};

// Runs one login against `base` and returns what the user would notice. The address override is
// set just around the login, so that a later login in the same process does not go to this service
// by accident. Both spies are made before the login starts, because a spy records nothing sent
// before it existed.
Outcome logIn(TestServices& services, const QUrl& base, const QString& email, const QString& password) {
    qputenv(AccountAddress::overrideVariable, base.toString().toUtf8());
    QSignalSpy shown(services.snackBar, &SnackBar::shown);
    QSignalSpy replaced(services.navigator, &Navigator::replaced);
    LoginScreenState state;
    state.setEmailInput(email);
    state.setPasswordInput(password);
    awaitTask(state._login());
    qunsetenv(AccountAddress::overrideVariable);
    // Exactly one replacement counts as reaching the main layout; two would give false as well as
    // none.
    return {QList<QList<QVariant>>(shown.begin(), shown.end()), replaced.count() == 1};
}

// One request as raw bytes over a fresh connection; the whole answer.
QByteArray exchange(const QUrl& base, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    // An empty answer fails the callers' check of the status line, so a refused connection needs
    // no check of its own.
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    // Ends when the service closes the connection or stays silent for five seconds. Bytes that
    // came together with the close are still in the buffer then, which is why the return reads
    // once more.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

// Adds the authority in ca.pem to what the client trusts, for the certificate the TLS case gives
// the service. Call it only when `certificates` is not empty, or the path would be just "/ca.pem".
NetworkAccountClient::Options trustingTheTestAuthority() {
    NetworkAccountClient::Options options;
    options.limit = std::chrono::milliseconds(10000);
    options.trustedAuthorities = QSslCertificate::fromPath(certificates + QStringLiteral("/ca.pem"));
    return options;
}

} // namespace

// The program itself, as scripts/run and a developer use it.
class AccountServiceProgramTest : public QObject {
    Q_OBJECT
private slots:
    void theDemoAccountLogsInOverLoopbackHttp() {
        TestServices services;
        // Set after TestServices is built, so that this client is the one in place when the login
        // runs.
        ruvanta::services().accountClient.set(std::make_unique<NetworkAccountClient>());
        // In a form body a plus sign stands for a blank, and & and = separate fields, so this
        // password arrives whole only if each of them is escaped.
        const QString password = QStringLiteral("p+w&=ไทย");
        RunningService service({QStringLiteral("--demo-email"), QStringLiteral("demo@example.test"),
                                QStringLiteral("--demo-password"), password});
        const QUrl base = service.waitForAddress();
        QCOMPARE(base.scheme(), QStringLiteral("http"));
        QCOMPARE(base.host(), QStringLiteral("127.0.0.1"));

        // The wrong password is what "p+w&=ไทย" turns into when its plus sign is read as a blank:
        // a login that passed here would mean the two are mixed up on the way.
        const Outcome wrong =
            logIn(services, base, QStringLiteral("demo@example.test"), QStringLiteral("p w&=ไทย"));
        QCOMPARE(wrong.toMainLayout, false);
        QCOMPARE(wrong.snacks.size(), 1);
        QCOMPARE(wrong.snacks.first().first().toString(), QStringLiteral("อีเมลหรือรหัสผ่านไม่ถูกต้อง"));
        QCOMPARE(wrong.snacks.first().at(2).value<SnackBar::Style>(), SnackBar::Style::Error);

        const Outcome right = logIn(services, base, QStringLiteral("demo@example.test"), password);
        QVERIFY(right.snacks.isEmpty());
        QVERIFY(right.toMainLayout);
        QCOMPARE(services.preferences->string(QStringLiteral("username")),
                 QStringLiteral("ผู้ทดลองใช้ Ruvanta"));
        QCOMPARE(services.credentialStore->secrets.value(QStringLiteral("token")).size(), 64);
    }

    void aScriptAndACertificateComeFromFiles() {
        if (certificates.isEmpty())
            QSKIP("no test certificates: openssl was not found at build time");
        TestServices services;
        ruvanta::services().accountClient.set(
            std::make_unique<NetworkAccountClient>(trustingTheTestAuthority()));
        // Declared before the service, so the folder is removed only after the process that was
        // given a file in it has ended.
        QTemporaryDir dir;
        QFile script(dir.filePath(QStringLiteral("answers.json")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        const QJsonArray answers{QJsonObject{{"status", 503},
                                             {"contentType", "application/json"},
                                             {"json", QJsonObject{{"message", "ปิดปรับปรุง"}}}}};
        script.write(QJsonDocument(answers).toJson());
        // Closing flushes the text to disk; the other process could otherwise find an empty or
        // partial script.
        script.close();
        RunningService service({QStringLiteral("--script"), script.fileName(), QStringLiteral("--tls-cert"),
                                certificates + QStringLiteral("/server.pem"), QStringLiteral("--tls-key"),
                                certificates + QStringLiteral("/server.key")});
        const QUrl base = service.waitForAddress();
        QCOMPARE(base.scheme(), QStringLiteral("https"));

        const Outcome outcome = logIn(services, base, QStringLiteral("a@b.example"), QStringLiteral("pw"));
        QCOMPARE(outcome.snacks.size(), 1);
        QCOMPARE(outcome.snacks.first().first().toString(), QStringLiteral("ปิดปรับปรุง"));
    }

    void unreadableRequestsAreRefusedAndTheServiceGoesOn_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        // Ends after a header line without the blank line that closes a head, so each row can add
        // its own header and then close the head or leave it open.
        const QByteArray post = "POST /api/mobile/login HTTP/1.1\r\nHost: x\r\n";
        QTest::newRow("not http") << QByteArray("garbage\r\n\r\n") << QByteArray("400");
        QTest::newRow("empty head") << QByteArray("\r\n\r\n") << QByteArray("400");
        QTest::newRow("header without colon") << post + "no colon\r\n\r\n" << QByteArray("400");
        QTest::newRow("length not a number") << post + "Content-Length: many\r\n\r\n" << QByteArray("400");
        QTest::newRow("negative length") << post + "Content-Length: -5\r\n\r\n" << QByteArray("400");
        // Declares 2,000,000 bytes and sends none, so the refusal has to come from the declared
        // length alone.
        QTest::newRow("body too large") << post + "Content-Length: 2000000\r\n\r\n" << QByteArray("413");
        // The head never ends: 70,000 filler bytes and no blank line. The service must answer
        // while still reading the head, not wait for its end.
        QTest::newRow("head too large") << post + "X-Filler: " + QByteArray(70000, 'a') << QByteArray("413");
    }
    void unreadableRequestsAreRefusedAndTheServiceGoesOn() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        RunningService service({});
        const QUrl base = service.waitForAddress();
        QVERIFY(base.isValid());
        // Twice: the first refusal comes before any request was read.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const QByteArray answer = exchange(base, request);
            // The blank after the status makes the whole number count, and an empty answer fails
            // too.
            QVERIFY2(answer.startsWith("HTTP/1.1 " + status + ' '), answer.left(80).constData());
        }
        // A well-formed request to an unknown path gets an ordinary 404, which shows that the same
        // process still reads and answers after two refusals.
        const QByteArray after = exchange(base, "GET /elsewhere HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY2(after.startsWith("HTTP/1.1 404 "), after.left(80).constData());
        QCOMPARE(service.process().state(), QProcess::Running);
    }

    // Bodies hold passwords: the service keeps them only when a test asks.
    void noRequestIsKeptUnlessATestAsks() {
        accounts::AccountService server;
        QVERIFY(server.start(QHostAddress(QHostAddress::LocalHost), 0, nullptr));
        QSignalSpy answered(&server, &accounts::AccountService::answered);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
        const QByteArray body = "email=demo%40ruvanta.test&password=ruvanta-demo";
        // The write is queued until the connection stands. Nothing here may block for the answer
        // as exchange() does: server and socket share this thread, and the server gets its turn
        // only in the event loop that QTRY_COMPARE runs.
        socket.write("POST /api/mobile/login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n\r\n" + body);
        QTRY_COMPARE(answered.count(), 1);
        QCOMPARE(answered.first().at(0).toInt(), 200);
        QCOMPARE(answered.first().at(1).toByteArray(), QByteArray("POST /api/mobile/login"));
        QVERIFY(server.requests().isEmpty());
    }

    void plainHttpIsServedOnLoopbackOnly() {
        // No certificate is given, so the service would have to speak plain HTTP on every
        // interface; it ends with exit code 2 instead of printing an address.
        RunningService service({QStringLiteral("--listen"), QStringLiteral("0.0.0.0")});
        QVERIFY(service.waitForAddress().isEmpty());
        // waitForFinished() returns false for a process that has already ended, so the state is
        // looked at first.
        QVERIFY(service.process().state() == QProcess::NotRunning || service.process().waitForFinished(5000));
        QCOMPARE(service.process().exitCode(), 2);
        QVERIFY(service.process().readAllStandardError().contains("loopback"));
    }
};

QTEST_GUILESS_MAIN(AccountServiceProgramTest)
#include "tst_account_service_program.moc"
