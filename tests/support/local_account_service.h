#pragma once

#include "account_service.h"

#include <QJsonArray>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>

namespace ruvanta::testing {

// The in-process account service, and a real network client registered as
// the account client that reaches it: RUVANTA_ACCOUNT_URL names the service
// for as long as this lives, so a LoginScreenState made meanwhile logs in there.
class LocalAccountService {
public:
    struct Options {
        bool tls = false;
        // Whether the client trusts the test authority that signed the service's certificate.
        bool clientTrustsTestAuthority = true;
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        // What the client waits for an answer; tests keep it short.
        std::chrono::milliseconds clientLimit{10000};
    };

    explicit LocalAccountService(Options options);
    LocalAccountService();
    ~LocalAccountService();
    LocalAccountService(const LocalAccountService&) = delete;
    LocalAccountService& operator=(const LocalAccountService&) = delete;

    // False when the certificates could not be made at build time (no openssl).
    static bool haveTestCertificates();
    static QSslCertificate testAuthority();

    // Answers to play, as AccountService::setScript takes them.
    void play(const QJsonArray& answers) { server.setScript(answers); }
    const QList<accounts::ReceivedRequest>& requests() const { return server.requests(); }

    accounts::AccountService server;
    QUrl baseUrl;

private:
    QByteArray m_savedUrl;
    bool m_hadUrl;
};

} // namespace ruvanta::testing
