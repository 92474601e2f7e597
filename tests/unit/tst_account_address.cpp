#include "services/account_address.h"
#include "services/app_error.h"

#include <QTest>

using namespace ruvanta;

class AccountAddressTest : public QObject {
    Q_OBJECT
private slots:
    // Plain HTTP only to this computer; a refused address fails at the login,
    // with a description that says why.
    void addresses_data() {
        QTest::addColumn<QString>("overrideUrl"); // "-" for no variable at all
        QTest::addColumn<QString>("loginUrl");    // empty when refused
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("refusal"); // a part of the description

        const QString refused;
        QTest::newRow("the build's host") << "-"
                                          << "https://accounts.example.org/api/mobile/login"
                                          << "accounts.example.org"
                                          << "";
        QTest::newRow("empty variable means the build's host")
            << ""
            << "https://accounts.example.org/api/mobile/login"
            << "accounts.example.org"
            << "";
        QTest::newRow("https elsewhere") << "https://login.example.net:8443"
                                         << "https://login.example.net:8443/api/mobile/login"
                                         << "login.example.net"
                                         << "";
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8787"
                                           << "http://127.0.0.1:8787/api/mobile/login"
                                           << "127.0.0.1"
                                           << "";
        QTest::newRow("http to 127.8.9.10") << "http://127.8.9.10:80/"
                                            << "http://127.8.9.10:80/api/mobile/login"
                                            << "127.8.9.10"
                                            << "";
        QTest::newRow("http to ::1") << "http://[::1]:8080"
                                     << "http://[::1]:8080/api/mobile/login"
                                     << "::1"
                                     << "";
        QTest::newRow("http to localhost") << "http://LOCALHOST:8080"
                                           << "http://localhost:8080/api/mobile/login"
                                           << "localhost"
                                           << "";
        QTest::newRow("a base path is kept") << "https://example.net/quorvane/"
                                             << "https://example.net/quorvane/api/mobile/login"
                                             << "example.net"
                                             << "";
        QTest::newRow("http to another host")
            << "http://accounts.example.net" << refused << "accounts.example.net"
            << "not this computer";
        QTest::newRow("http to a private address") << "http://192.168.1.5:8080" << refused << "192.168.1.5"
                                                   << "not this computer";
        QTest::newRow("a name that only begins like loopback")
            << "http://127.0.0.1.example.net" << refused << "127.0.0.1.example.net"
            << "not this computer";
        QTest::newRow("loopback as the user part")
            << "http://127.0.0.1@example.net" << refused << "example.net"
            << "without user";
        QTest::newRow("another scheme") << "ftp://127.0.0.1" << refused << "127.0.0.1"
                                        << "https://";
        QTest::newRow("not an address") << "127.0.0.1:8787" << refused << ""
                                        << "https://";
    }
    void addresses() {
        QFETCH(QString, overrideUrl);
        QFETCH(QString, loginUrl);
        QFETCH(QString, refusal);
        const auto given = overrideUrl == u"-" ? std::nullopt : std::optional<QString>(overrideUrl);
        const AccountAddress address = AccountAddress::resolve(QStringLiteral("accounts.example.org"), given);
        QTEST(address.host(), "host");
        if (!loginUrl.isEmpty()) {
            QCOMPARE(address.loginUrl().toString(), loginUrl);
            return;
        }
        try {
            const QUrl url = address.loginUrl();
            QFAIL(qPrintable(QStringLiteral("refused address gave %1").arg(url.toString())));
        } catch (const AppError& error) {
            QVERIFY2(error.description().startsWith(u"Exception: "), qPrintable(error.description()));
            QVERIFY2(error.description().contains(refusal), qPrintable(error.description()));
        }
    }

    void aUserPartIsNeverEchoed_data() {
        QTest::addColumn<QString>("overrideUrl");
        QTest::addColumn<QString>("shown"); // what the refusal names instead
        QTest::newRow("http with a user part") << "http://admin:s3cret@127.0.0.1:8787"
                                               << "127.0.0.1:8787";
        QTest::newRow("no scheme") << "admin:s3cret@accounts.example.com"
                                   << "accounts.example.com";
        QTest::newRow("no scheme, @ and / in the password") << "admin:s3c@re/t@accounts.example.com"
                                                            << "accounts.example.com";
        QTest::newRow("another scheme") << "ftp://admin:s3cret@127.0.0.1"
                                        << "127.0.0.1";
        QTest::newRow("not an address") << "admin:s3cret@127.0.0.1:8787"
                                        << "127.0.0.1:8787";
    }
    void aUserPartIsNeverEchoed() {
        QFETCH(QString, overrideUrl);
        QFETCH(QString, shown);
        const AccountAddress address =
            AccountAddress::resolve(QStringLiteral("accounts.example.org"), overrideUrl);
        try {
            address.loginUrl();
            QFAIL("an address with a user part must be refused");
        } catch (const AppError& error) {
            const QString text = error.description();
            QVERIFY2(!text.contains(u"s3c") && !text.contains(u"admin"), qPrintable(text));
            QVERIFY2(text.contains(shown), qPrintable(text));
        }
    }

    void theEnvironmentVariableOverridesTheBuildHost() {
        qputenv(AccountAddress::overrideVariable, "http://127.0.0.1:9");
        const AccountAddress overridden = AccountAddress::current();
        qunsetenv(AccountAddress::overrideVariable);
        QCOMPARE(overridden.loginUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/api/mobile/login")));
        const AccountAddress built = AccountAddress::current();
        QCOMPARE(built.loginUrl().scheme(), QStringLiteral("https"));
        QCOMPARE(built.host(), QStringLiteral(RUVANTA_ACCOUNT_HOST));
    }
};

QTEST_GUILESS_MAIN(AccountAddressTest)
#include "tst_account_address.moc"
