/*
 * Logs in through the login screen state against a local HTTPS account service, once per row of a
 * certificate table. A row sets the address the service listens on, the host name the client uses
 * and whether the client trusts the test authority. The outcome is read from the requests that
 * arrived, the store journal and the navigation and snack bar signals. The service has to exist
 * before the address override is written, because the override is built from its base URL.
 */
#include "local_account_service.h"
#include "screens/login_screen_state.h"
#include "services/account_address.h"
#include "task_wait.h"
#include "test_services.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

// Logins over real TLS, with a certificate authority that only the test's own
// client trusts: the checks are never turned off, so anything else fails
// before the password leaves.
class LoginOverTlsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row, so without certificates the rows are reported as
    // skipped instead of failing.
    void init() {
        if (!LocalAccountService::haveTestCertificates())
            QSKIP("no test certificates: openssl was not found at build time");
    }

    void certificates_data() {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("listenOn");
        QTest::addColumn<QString>("hostName"); // how the client names the service
        QTest::addColumn<bool>("loggedIn");

        QTest::newRow("trusted authority, address in the certificate") << true << "127.0.0.1"
                                                                       << "127.0.0.1" << true;
        // Here the URL host differs from the listening address, so the certificate has to match
        // the name and not only the address.
        QTest::newRow("trusted authority, name in the certificate") << true << "127.0.0.1"
                                                                    << "localhost" << true;
        QTest::newRow("authority the client does not trust") << false << "127.0.0.1"
                                                             << "127.0.0.1" << false;
        QTest::newRow("certificate for another host") << true << "127.0.0.2"
                                                      << "127.0.0.2" << false;
    }
    void certificates() {
        QFETCH(bool, trusted);
        QFETCH(QString, listenOn);
        QFETCH(QString, hostName);
        QFETCH(bool, loggedIn);

        TestServices services;
        LocalAccountService::Options options;
        options.tls = true;
        options.clientTrustsTestAuthority = trusted;
        options.address = QHostAddress(listenOn);
        LocalAccountService accounts(options);
        QUrl url = accounts.baseUrl;
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        // Only the host changes; the https scheme and the port of the running service stay in the
        // URL.
        url.setHost(hostName);
        qputenv(AccountAddress::overrideVariable, url.toString().toUtf8());
        accounts.play(
            {QJsonObject{{"contentType", "application/json"},
                         {"json", QJsonObject{{"token", "tok-tls"},
                                              {"user", QJsonObject{{"id", 3}, {"name", "ทดสอบ"}}}}}}});
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        QSignalSpy replaced(services.navigator, &Navigator::replaced);

        LoginScreenState state;
        state.setEmailInput(QStringLiteral("a@b.example"));
        state.setPasswordInput(QStringLiteral("pw"));
        awaitTask(state._login());
        QVERIFY(!state.isBusy());

        if (loggedIn) {
            QCOMPARE(accounts.requests().size(), 1);
            QCOMPARE(replaced.count(), 1);
            QCOMPARE(shown.count(), 0);
            QCOMPARE(services.credentialStore->secrets.value(QStringLiteral("token")),
                     QStringLiteral("tok-tls"));
            QCOMPARE(services.preferences->string(QStringLiteral("username")), QStringLiteral("ทดสอบ"));
            return;
        }
        QCOMPARE(accounts.requests().size(), 0); // the form never left the client
        QCOMPARE(replaced.count(), 0);
        QVERIFY(services.storeJournal.isEmpty());
        QCOMPARE(shown.count(), 1);
        const QString text = shown.first().first().toString();
        // Other failures without a usable answer share this prefix, so the text must also mention
        // SSL to show that the handshake failed and not, say, the connection.
        QVERIFY2(text.startsWith(QStringLiteral("เซิร์ฟเวอร์ไม่ตอบสนอง: ")) && text.contains(u"SSL"),
                 qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(LoginOverTlsTest)
#include "tst_login_over_tls.moc"
