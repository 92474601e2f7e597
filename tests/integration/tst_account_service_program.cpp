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
#include <QTemporaryDir>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

const QString program = QStringLiteral(RUVANTA_ACCOUNT_SERVICE_PROGRAM);
const QString certificates = QStringLiteral(RUVANTA_TEST_CERTIFICATES);

// The program as scripts/run starts it, on a free port; stopped with the test.
class RunningService {
public:
    explicit RunningService(QStringList arguments) {
        m_process.setProgram(program);
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
        m_process.start();
    }
    ~RunningService() {
        m_process.kill();
        m_process.waitForFinished();
    }
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    // The address it prints once it listens; empty when it did not start.
    QUrl waitForAddress() {
        const QRegularExpression listening(QStringLiteral("listening on (\\S+)"));
        while (m_process.state() != QProcess::NotRunning || m_process.bytesAvailable()) {
            m_output += m_process.readAllStandardOutput();
            const auto match = listening.match(QString::fromUtf8(m_output));
            if (match.hasMatch())
                return QUrl(match.captured(1));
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
    QList<QList<QVariant>> snacks;
    bool toMainLayout = false;
};

Outcome logIn(TestServices& services, const QUrl& base, const QString& email, const QString& password) {
    qputenv(AccountAddress::overrideVariable, base.toString().toUtf8());
    QSignalSpy shown(services.snackBar, &SnackBar::shown);
    QSignalSpy replaced(services.navigator, &Navigator::replaced);
    LoginScreenState state;
    state.setEmailInput(email);
    state.setPasswordInput(password);
    awaitTask(state._login());
    qunsetenv(AccountAddress::overrideVariable);
    return {QList<QList<QVariant>>(shown.begin(), shown.end()), replaced.count() == 1};
}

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
        ruvanta::services().accountClient.set(std::make_unique<NetworkAccountClient>());
        const QString password = QStringLiteral("p+w&=ไทย");
        RunningService service({QStringLiteral("--demo-email"), QStringLiteral("demo@example.test"),
                                QStringLiteral("--demo-password"), password});
        const QUrl base = service.waitForAddress();
        QCOMPARE(base.scheme(), QStringLiteral("http"));
        QCOMPARE(base.host(), QStringLiteral("127.0.0.1"));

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
        QTemporaryDir dir;
        QFile script(dir.filePath(QStringLiteral("answers.json")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        const QJsonArray answers{QJsonObject{{"status", 503},
                                             {"contentType", "application/json"},
                                             {"json", QJsonObject{{"message", "ปิดปรับปรุง"}}}}};
        script.write(QJsonDocument(answers).toJson());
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

    void plainHttpIsServedOnLoopbackOnly() {
        RunningService service({QStringLiteral("--listen"), QStringLiteral("0.0.0.0")});
        QVERIFY(service.waitForAddress().isEmpty());
        QVERIFY(service.process().state() == QProcess::NotRunning || service.process().waitForFinished(5000));
        QCOMPARE(service.process().exitCode(), 2);
        QVERIFY(service.process().readAllStandardError().contains("loopback"));
    }
};

QTEST_GUILESS_MAIN(AccountServiceProgramTest)
#include "tst_account_service_program.moc"
