/*
 * Runs a small HTTP/1.1 server that answers account requests either from a scripted list or, with
 * no script set, as a demo login. A new connection is wrapped in an object that gathers one
 * request, asks the service for an answer, sends it and closes. These objects live under the
 * service and share its script position, kept requests and answer count. The certificate must be
 * set before the server starts, as starting refuses plain HTTP beyond loopback.
 */
#include "account_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTimer>

#include <stdexcept>

namespace ruvanta::accounts {

namespace {

// Applied to the bytes gathered so far while the blank line that ends the head is still awaited.
constexpr qsizetype maxHeaderBytes = 64 * 1024;
// Compared with the announced length before the body is gathered: 1048576 bytes are accepted, and
// 1048577 are refused with 413.
constexpr qsizetype maxBodyBytes = 1024 * 1024;
constexpr auto loginPath = "/api/mobile/login";

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // A script may use a status outside this list. The status line is still well formed then,
        // for example "HTTP/1.1 418 Status".
        return "Status";
    }
}

ScriptedAnswer jsonAnswer(int status, const QJsonObject& body) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.contentType = QByteArray("application/json");
    answer.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return answer;
}

QString decodeFormPart(QByteArray part) {
    // Plus signs have to become spaces before percent decoding, or an encoded plus would be lost
    // too: "a+b%2Bc" gives "a b+c".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

} // namespace

// Header names are compared without regard to case, and the first match wins. A missing header and
// one with an empty value both give an empty result.
QByteArray ReceivedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QList<std::pair<QString, QString>> ReceivedRequest::formFields() const {
    QList<std::pair<QString, QString>> fields;
    // Splitting an empty body would still give one empty part and so a field without a name, hence
    // the early return.
    if (body.isEmpty())
        return fields;
    for (const QByteArray& part : body.split('&')) {
        // Splits at the first equals sign, so "password=a=b" keeps "a=b" as its value. A part
        // without one becomes a name with an empty value. Order and repeated names are kept.
        const qsizetype equals = part.indexOf('=');
        if (equals < 0)
            fields.append({decodeFormPart(part), QString()});
        else
            fields.append({decodeFormPart(part.first(equals)), decodeFormPart(part.sliced(equals + 1))});
    }
    return fields;
}

// One client connection: reads one request, answers it, closes.
class Connection : public QObject {
public:
    Connection(AccountService* service, QTcpSocket* socket)
        : QObject(service)
        , m_service(service)
        , m_socket(socket) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        // Deletion is deferred because these signals come from the socket, which is a child of
        // this object. Both may fire for one socket; asking twice still deletes once.
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Also a client that refuses the certificate, or gives up waiting.
        connect(socket, &QAbstractSocket::errorOccurred, this, &QObject::deleteLater);
    }

private:
    // Runs whenever bytes arrive, however the request is cut up, and picks up from the buffer, the
    // head's end and the body length remembered between calls.
    void read() {
        if (m_received)
            return; // one request per connection
        m_buffer += m_socket->readAll();
        // The head is looked for and parsed once; later calls go straight on to waiting for the
        // body.
        if (m_headerEnd < 0) {
            m_headerEnd = m_buffer.indexOf("\r\n\r\n");
            if (m_headerEnd < 0) {
                if (m_buffer.size() > maxHeaderBytes)
                    fail(413);
                return;
            }
            if (const int refusal = parseHead(m_buffer.first(m_headerEnd)); refusal != 0) {
                fail(refusal);
                return;
            }
        }
        // Skips the 4 bytes of the blank-line mark: a head of 100 bytes has its body starting at
        // 104.
        const qsizetype bodyStart = m_headerEnd + 4;
        if (m_buffer.size() - bodyStart < m_contentLength)
            return;
        m_request.body = m_buffer.sliced(bodyStart, m_contentLength);
        // Set before the signal goes out, so bytes that arrive while a receiver is at work cannot
        // start a second answer.
        m_received = true;
        if (m_service->m_keepsRequests)
            m_service->m_requests.append(m_request);
        // Sent before the answer is chosen, so a directly connected receiver can still set the
        // script for this very request.
        Q_EMIT m_service->requestReceived();
        const ScriptedAnswer answer = m_service->answerFor(m_request);
        // The password goes as soon as the answer is chosen.
        m_buffer.clear();
        m_request.body.clear();
        // Nothing is sent and the answer count stays as it is; the connection stays open until the
        // client leaves or fails.
        if (answer.silent)
            return;
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, this, [this, answer] { respond(answer); });
        else
            respond(answer);
    }

    // 0 when the head is usable, otherwise the status that refuses it.
    int parseHead(const QByteArray& head) {
        // Splits on line feeds, and trimming takes off the carriage returns. Method, target and
        // headers are stored as they are read, so a refusal further down leaves the earlier ones
        // filled in.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
            return 400;
        m_request.method = requestLine[0];
        m_request.target = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Refuses a line with no colon as well as one that starts with it and so has no name.
            if (colon <= 0)
                return 400;
            m_request.headers.append({line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()});
        }
        // Stays true when no length is given, which means an empty body. For "12a" the conversion
        // clears it, and the request gets 400, as does "-1".
        bool ok = true;
        const QByteArray length = m_request.header("Content-Length");
        m_contentLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
        if (!ok || m_contentLength < 0)
            return 400;
        if (m_contentLength > maxBodyBytes)
            return 413;
        return 0;
    }

    void fail(int status) {
        // Marks the request as done so that further bytes are ignored. A refused request is
        // neither kept nor announced as received, but its answer is counted.
        m_received = true;
        respond(jsonAnswer(status, {{QStringLiteral("message"), QString::fromLatin1(reasonPhrase(status))}}));
    }

    void respond(const ScriptedAnswer& answer) {
        QByteArray response =
            "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
        // Without a content type the header is left out altogether, so a script can test that
        // case.
        if (answer.contentType)
            response += "Content-Type: " + *answer.contentType + "\r\n";
        response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        response += "Connection: close\r\n\r\n";
        response += answer.body;
        m_socket->write(response);
        // Closing waits until the queued bytes are written. Deletion after the disconnect is
        // deferred, so the members used below are still there.
        m_socket->disconnectFromHost();
        // Raised before the signal, so a receiver reading the count sees this answer in it.
        ++m_service->m_answered;
        const QByteArray requestLine =
            m_request.method.isEmpty() ? QByteArray() : m_request.method + ' ' + m_request.target;
        Q_EMIT m_service->answered(answer.status, requestLine);
    }

    AccountService* m_service;
    QTcpSocket* m_socket;
    QByteArray m_buffer;
    // Negative while the end of the head has not been found; afterwards the offset of the
    // blank-line mark.
    qsizetype m_headerEnd = -1;
    qint64 m_contentLength = 0;
    bool m_received = false;
    ReceivedRequest m_request;
};

AccountService::AccountService(QObject* parent)
    : QTcpServer(parent) {}

AccountService::~AccountService() = default;

// Stores what incomingConnection hands to the encrypted sockets. Call it before start, which
// decides by it whether an address beyond loopback is allowed.
void AccountService::useTls(const QList<QSslCertificate>& chain, const QSslKey& key) {
    m_chain = chain;
    m_key = key;
}

bool AccountService::start(const QHostAddress& address, quint16 port, QString* error) {
    if (!usesTls() && !address.isLoopback()) {
        if (error)
            *error = QStringLiteral("plain HTTP is only served on a loopback address, not on %1; give a "
                                    "certificate and key for HTTPS")
                         .arg(address.toString());
        return false;
    }
    if (!listen(address, port)) {
        if (error)
            *error = errorString();
        return false;
    }
    return true;
}

QUrl AccountService::baseUrl() const {
    QUrl url;
    url.setScheme(usesTls() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(serverAddress().toString());
    // The port really bound, so it is also right when start was given 0 and the system picked one.
    // It has a meaning once the server listens.
    url.setPort(serverPort());
    return url;
}

// Throws on keys it does not know, so a misspelt one stops the script instead of quietly giving a
// default answer.
ScriptedAnswer AccountService::parseAnswer(const QJsonObject& answer) {
    static const QStringList known{QStringLiteral("status"), QStringLiteral("contentType"),
                                   QStringLiteral("body"),   QStringLiteral("bodyHex"),
                                   QStringLiteral("json"),   QStringLiteral("delayMs"),
                                   QStringLiteral("silent")};
    for (auto it = answer.begin(); it != answer.end(); ++it)
        if (!known.contains(it.key()))
            throw std::invalid_argument("unknown key in a scripted answer: " + it.key().toStdString());
    ScriptedAnswer result;
    // The default also applies when the value is not a number: a status written as the text "404"
    // gives 200.
    result.status = answer.value(QStringLiteral("status")).toInt(200);
    if (answer.contains(QStringLiteral("contentType")))
        result.contentType = answer.value(QStringLiteral("contentType")).toString().toUtf8();
    // Counts how many of the three body forms are present. None is fine and leaves the body empty.
    const int bodies = int(answer.contains(QStringLiteral("body"))) +
                       int(answer.contains(QStringLiteral("bodyHex"))) +
                       int(answer.contains(QStringLiteral("json")));
    if (bodies > 1)
        throw std::invalid_argument("a scripted answer has one of body, bodyHex and json");
    if (answer.contains(QStringLiteral("body")))
        result.body = answer.value(QStringLiteral("body")).toString().toUtf8();
    // Allows bytes that are not valid text: "48690a" becomes "Hi" and a line feed.
    if (answer.contains(QStringLiteral("bodyHex")))
        result.body = QByteArray::fromHex(answer.value(QStringLiteral("bodyHex")).toString().toLatin1());
    if (answer.contains(QStringLiteral("json"))) {
        const QJsonValue json = answer.value(QStringLiteral("json"));
        // A document takes only objects and arrays; other values are written by hand.
        if (json.isObject())
            result.body = QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
        else if (json.isArray())
            result.body = QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
        else {
            // Wraps the value in an array and cuts off the brackets: the text x is written as
            // ["x"] and becomes "x" with its quotes, and null stays null.
            const QByteArray wrapped = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
            result.body = wrapped.sliced(1, wrapped.size() - 2);
        }
    }
    result.delayMs = answer.value(QStringLiteral("delayMs")).toInt(0);
    result.silent = answer.value(QStringLiteral("silent")).toBool(false);
    return result;
}

void AccountService::setScript(const QJsonArray& answers) {
    // Built aside first, so a bad entry throws while the old script and position are still in
    // place. An empty array brings back the demo answers.
    QList<ScriptedAnswer> script;
    for (const QJsonValue& answer : answers) {
        if (!answer.isObject())
            throw std::invalid_argument("a scripted answer must be a JSON object");
        script.append(parseAnswer(answer.toObject()));
    }
    m_script = script;
    m_next = 0;
}

ScriptedAnswer AccountService::answerFor(const ReceivedRequest& request) {
    if (m_script.isEmpty())
        return demoAnswer(request);
    // The last answer repeats once the script is used up: with two answers, three requests get the
    // first, the second and the second again.
    const ScriptedAnswer answer = m_script[qMin(m_next, m_script.size() - 1)];
    ++m_next;
    return answer;
}

ScriptedAnswer AccountService::demoAnswer(const ReceivedRequest& request) const {
    // Drops the query, so "/api/mobile/login?x=1" still counts as the login path. An unknown path
    // is answered with 404 whatever the method.
    const QByteArray path = request.target.split('?').first();
    if (path != loginPath)
        return jsonAnswer(404, {{QStringLiteral("message"), QStringLiteral("ไม่พบหน้านี้ (Not Found)")}});
    if (request.method != "POST")
        return jsonAnswer(405, {{QStringLiteral("message"), QStringLiteral("ใช้ POST เท่านั้น")}});
    QString email;
    QString password;
    // If a name is repeated the last value counts, and a missing one stays empty. The email is
    // then compared without regard to case, the password exactly.
    for (const auto& [name, value] : request.formFields()) {
        if (name == u"email")
            email = value;
        else if (name == u"password")
            password = value;
    }
    if (email.compare(m_demo.email, Qt::CaseInsensitive) != 0 || password != m_demo.password)
        return jsonAnswer(401, {{QStringLiteral("message"), QStringLiteral("อีเมลหรือรหัสผ่านไม่ถูกต้อง")}});
    // Left unfilled because the next line overwrites it whole: 32 bytes are 8 numbers of 4 bytes.
    // In hex the token has 64 characters. A new length must remain a multiple of 4.
    QByteArray token(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(token.data()), token.size() / 4);
    return jsonAnswer(200, {{QStringLiteral("token"), QString::fromLatin1(token.toHex())},
                            {QStringLiteral("user"),
                             QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("name"), m_demo.name}}}});
}

// Replaces the base class handling, so sockets go straight to a Connection and do not enter the
// server's queue of pending connections.
void AccountService::incomingConnection(qintptr descriptor) {
    if (!usesTls()) {
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            // No Connection owns the socket yet at this point, so it has to be deleted by hand.
            delete socket;
            return;
        }
        new Connection(this, socket);
        return;
    }
    auto* socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The handshake presents this chain and key, so both have to be set before encryption starts.
    socket->setLocalCertificateChain(m_chain);
    socket->setPrivateKey(m_key);
    // Made before encryption starts, so that its error handler is already connected if the
    // handshake fails.
    new Connection(this, socket);
    socket->startServerEncryption();
}

} // namespace ruvanta::accounts
