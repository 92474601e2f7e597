#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <optional>
#include <utility>

namespace ruvanta::accounts {

// One answer the service plays, as the tests script it.
struct ScriptedAnswer {
    int status = 200;
    std::optional<QByteArray> contentType; // no Content-Type header when absent
    QByteArray body;
    int delayMs = 0;
    bool silent = false; // reads the request and never answers
};

// A request as it arrived.
struct ReceivedRequest {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of a header (names compare without case); empty when absent.
    QByteArray header(const QByteArray& name) const;
    // The body read as an HTML form: "+" is a space, then percent-decoding, then UTF-8.
    QList<std::pair<QString, QString>> formFields() const;
};

// The account that the demo mode accepts.
struct DemoAccount {
    QString email = QStringLiteral("demo@ruvanta.test");
    QString password = QStringLiteral("ruvanta-demo");
    QString name = QStringLiteral("ผู้ทดลองใช้ Ruvanta");
};

// A small stand-in for the Quorvane account service: POST /api/mobile/login
// over HTTPS, or plain HTTP on this computer only. Without a script it knows
// one demo account; with a script it plays the scripted answers in order (the
// last one again when they run out).
class AccountService : public QTcpServer {
    Q_OBJECT
public:
    explicit AccountService(QObject* parent = nullptr);
    ~AccountService() override;

    // Answers over TLS from now on.
    void useTls(const QList<QSslCertificate>& chain, const QSslKey& key);
    bool usesTls() const { return !m_chain.isEmpty(); }

    // Listens on `address`; plain HTTP only on a loopback address. Port 0 takes any free port.
    bool start(const QHostAddress& address, quint16 port, QString* error);
    QUrl baseUrl() const;

    // Answers as JSON objects: {"status": 401, "contentType": "application/json",
    // "body": "text" | "bodyHex": "c3a9" | "json": any, "delayMs": 500, "silent": true}.
    // Throws std::invalid_argument on an answer it does not understand.
    void setScript(const QJsonArray& answers);
    void setDemoAccount(DemoAccount account) { m_demo = std::move(account); }
    const DemoAccount& demoAccount() const { return m_demo; }

    // Tests keep each request whole to check what the client sent. Otherwise
    // none is kept: bodies hold passwords.
    void setKeepsRequests(bool keeps) { m_keepsRequests = keeps; }
    const QList<ReceivedRequest>& requests() const { return m_requests; }
    int answeredCount() const { return m_answered; }

    static ScriptedAnswer parseAnswer(const QJsonObject& answer);

Q_SIGNALS:
    void requestReceived();
    // `requestLine` is "METHOD TARGET", empty for a request that could not be read.
    void answered(int status, const QByteArray& requestLine);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class Connection;
    ScriptedAnswer answerFor(const ReceivedRequest& request);
    ScriptedAnswer demoAnswer(const ReceivedRequest& request) const;

    QList<QSslCertificate> m_chain;
    QSslKey m_key;
    QList<ScriptedAnswer> m_script;
    qsizetype m_next = 0;
    DemoAccount m_demo;
    bool m_keepsRequests = false;
    QList<ReceivedRequest> m_requests;
    int m_answered = 0;
};

} // namespace ruvanta::accounts
