/*
 * Talks to qBittorrent or Transmission over their web interfaces, to test a login or to hand over
 * a finished torrent and see it through the client's own check. Each call builds one session
 * object for the chosen client; the session hides the two protocols behind the same steps, and its
 * login must come first because later requests use what it stored. Answers pass through one shared
 * sending routine that keeps transport faults apart from HTTP refusals. The hand-over looks for
 * the torrent before adding it, polls until the data is confirmed, and takes its own addition back
 * after a reported failure or a stop.
 */
#include "seed/web_torrent_client.h"

#include "seed/seed_rules.h"
#include "services/app_error.h"
#include "services/credential_store.h"
#include "services/http_text.h"
#include "services/reply_release.h"
#include "services/signal_wait.h"

#include <QCoro/QCoroNetworkReply>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

namespace ruvanta::seed {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

// What a client says of one torrent.
struct TorrentState {
    // For Transmission this is the name statusWord() gives to a number; qBittorrent sends the word
    // itself.
    QString word;          // the client's own word for its state
    double progress = 0;   // 0..1 of the data present and checked
    bool checking = false; // checking, or about to
    QString error;         // the client's words for a fault of its own, empty when none
    QString savePath;      // where the client looks for the data
};

// How an add ended short of an exception. Transmission sets at most one of the two flags, while
// qBittorrent sets only `refused`, even for a duplicate, so a caller has to look at both and ask
// find() which it was.
struct Added {
    bool duplicate = false;
    bool refused = false;
    QString words; // the client's answer, as it said it
};

// One decimal, dropped when it is zero: 0.5 gives "50.0" and then "50 %", 0.1234 gives "12.3 %".
// The C locale keeps the decimal sign a point, which the ".0" test relies on.
QString percentText(double fraction) {
    QString text = QLocale::c().toString(fraction * 100, 'f', 1);
    if (text.endsWith(u".0"_s))
        text.chop(2);
    return text + u" %"_s;
}

// A session with one client for one call: its login lives here and goes with it.
class ClientSession {
public:
    // The parameter is moved from by the time `m_base` is built, so the address is read from
    // `m_setup`; that works because members are initialised in the order they are declared, and
    // `m_setup` stands before `m_base`.
    ClientSession(QNetworkAccessManager* network, ClientSetup setup, QString password, milliseconds limit)
        : m_network(network)
        , m_setup(std::move(setup))
        , m_password(std::move(password))
        , m_limit(limit)
        , m_base(clientUrl(m_setup.address)) {}
    // Sessions are held and destroyed through a pointer to this base.
    virtual ~ClientSession() = default;

    // Logs in and reads the version: what to show of the client.
    virtual QCoro::Task<QString> connect() = 0;
    // Empty means the client answered and does not hold the torrent; a failed request or an
    // unusable answer throws instead, so the two cannot be confused.
    virtual QCoro::Task<std::optional<TorrentState>> find(QString hash) = 0;
    // A refusal by the client comes back in the result, so that the caller can still find out
    // whether the torrent was already there.
    virtual QCoro::Task<Added> add(QByteArray torrent, QString fileName, QString savePath) = 0;
    // Only asks for the check and returns once the client has taken the request; the outcome shows
    // in later find() calls.
    virtual QCoro::Task<> verify(QString hash) = 0;
    // Takes the torrent off the client's list. Both sessions state outright that the data files
    // stay.
    virtual QCoro::Task<> remove(QString hash) = 0;

protected:
    // The one way out to the network for both clients. It returns an answer for timeouts and HTTP
    // errors too, and leaves the judgement to the caller. The arguments are taken by value because
    // the coroutine goes on after the caller's temporaries may be gone.
    QCoro::Task<WebAnswer> send(QNetworkRequest request, QByteArray verb, QByteArray body) {
        // A redirect would carry the password elsewhere; the login stays out of any jar.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        // The network manager is shared by all sessions, so credentials it might remember from
        // another request must not be put into this one.
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        QNetworkReply* reply = m_network->sendCustomRequest(request, verb, body);
        const ReplyRelease release(reply);
        WebAnswer answer;
        const bool finished = co_await qCoro(reply).waitForFinished(m_limit);
        if (!finished) {
            // Ends the request itself, not just the wait for it. The limit is shown in seconds
            // with its fraction: 1500 ms reads as 1.5.
            reply->abort();
            answer.transport = QNetworkReply::TimeoutError;
            answer.transportText = u"ไม่มีคำตอบภายใน %1 วินาที"_s.arg(m_limit.count() / 1000.0);
            co_return answer;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = int(reply->error());
        // Qt numbers network and proxy errors below 200 and errors that come from an HTTP status
        // from 201 up. A refused connection (1) therefore ends here, while a 403 (201) or a 409
        // (206) goes on as a real answer with its headers and body, which the login checks and
        // Transmission's handshake need.
        if (((code > 0 && code < 200) || reply->error() == QNetworkReply::ProtocolFailure) ||
            !status.isValid()) {
            // A reply without a status can still report no error; it is recorded as a protocol
            // failure so that it does not pass for a success.
            answer.transport =
                reply->error() == QNetworkReply::NoError ? QNetworkReply::ProtocolFailure : reply->error();
            answer.transportText = reply->errorString();
            co_return answer;
        }
        answer.status = status.toInt();
        answer.headers = reply->rawHeaderPairs();
        answer.body = reply->readAll();
        co_return answer;
    }

    [[noreturn]] void fail(Fault fault, const QString& detail) const {
        throw AppError(faultText(fault, m_setup.kind, m_setup.address, detail));
    }

    // The answer's words for a message: the transport's, or the status and body.
    static QString detailOf(const WebAnswer& answer) {
        if (!answer.answered())
            return answer.transportText;
        const QString excerpt = answerExcerpt(answer.body);
        const QString status = u"HTTP "_s + QString::number(answer.status);
        return excerpt.isEmpty() ? status : status + u": "_s + excerpt;
    }

    // An answer that is no success where one was due.
    [[noreturn]] void unexpected(const WebAnswer& answer) const {
        // The transport comes first: without an HTTP answer there is no status or body worth
        // quoting.
        if (const auto fault = transportFault(answer))
            fail(*fault, answer.transportText);
        throw AppError(clientName(m_setup.kind) + u" ตอบไม่ตรงที่คาด ("_s + detailOf(answer) + u')');
    }

    // Not owned; it has to outlive the session.
    QNetworkAccessManager* m_network;
    ClientSetup m_setup;
    QString m_password;
    milliseconds m_limit;
    QUrl m_base;
};

// Transmission's calls' arguments, made outside the coroutines (GCC 12 fails
// on braced lists inside them).
QJsonObject sessionFields() {
    return QJsonObject{{u"fields"_s, QJsonArray{u"version"_s, u"rpc-version"_s}}};
}

// Transmission applies a call without `ids` to every torrent it holds, so each call that reads,
// labels, checks or removes one torrent builds its arguments from here.
QJsonObject withIds(const QString& hash) {
    return QJsonObject{{u"ids"_s, QJsonArray{hash}}};
}

// Transmission returns just the fields asked for, and an absent one reads as 0 or an empty text in
// find(). A new field used there has to be added to this list too.
QJsonObject torrentGet(const QString& hash) {
    QJsonObject arguments = withIds(hash);
    arguments.insert(u"fields"_s,
                     QJsonArray{u"hashString"_s, u"percentDone"_s, u"status"_s, u"error"_s, u"errorString"_s,
                                u"haveValid"_s, u"sizeWhenDone"_s, u"downloadDir"_s});
    return arguments;
}

// The position in the list is Transmission's status number: 4 gives "downloading". A number
// outside the list, such as 9, is shown as "9".
QString statusWord(int status) {
    static const QStringList words{u"stopped"_s,     u"check pending"_s, u"checking"_s, u"download pending"_s,
                                   u"downloading"_s, u"seed pending"_s,  u"seeding"_s};
    return status >= 0 && status < words.size() ? words[status] : QString::number(status);
}

// States in which the progress figure is not final yet. Some are no check at all (allocating,
// moving, fetching metadata), but handOver() must wait through them as well instead of judging the
// data incomplete.
bool qbittorrentChecking(const QString& state) {
    static const QStringList busy{
        u"checkingUP"_s, u"checkingDL"_s, u"checkingResumeData"_s, u"queuedForChecking"_s, u"allocating"_s,
        u"metaDL"_s,     u"moving"_s};
    return busy.contains(state);
}

// Speaks qBittorrent's Web API with form posts and plain GETs. The login is a cookie that
// connect() stores and requestFor() adds to each later request, so connect() has to run before the
// other calls.
class QBittorrentSession : public ClientSession {
public:
    using ClientSession::ClientSession;

    // Works in three steps that each may throw: log in and take the cookie, read the Web API
    // version to see that this is a supported qBittorrent, then read the program version for the
    // text shown.
    QCoro::Task<QString> connect() override {
        const FormFields login{{u"username"_s, m_setup.userName}, {u"password"_s, m_password}};
        const WebAnswer answer = co_await post(u"auth/login"_s, formEncode(login));
        if (const auto fault = loginFault(ClientKind::QBittorrent, answer))
            fail(*fault, detailOf(answer));
        for (const auto& [name, value] : answer.headers) {
            // HTTP header names have no fixed letter case. All Set-Cookie headers are gone
            // through, since the session cookie may not be the first.
            if (name.compare("Set-Cookie", Qt::CaseInsensitive) != 0)
                continue;
            for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(value))
                if (cookie.name() == "SID")
                    m_sid = cookie.value();
        }
        const WebAnswer api = co_await get(u"app/webapiVersion"_s);
        // When the failed answer matches no known login fault, something other than qBittorrent is
        // taken to be at that address.
        if (api.status != 200)
            fail(loginFault(ClientKind::QBittorrent, api).value_or(Fault::NotThatClient), detailOf(api));
        const QString apiVersion = QString::fromUtf8(api.body).trimmed();
        // Three outcomes: empty when the text gives no verdict, which counts as another program;
        // false for a version that is not supported; true to go on.
        const std::optional<bool> supported = qbittorrentApiSupported(apiVersion);
        if (!supported)
            fail(Fault::NotThatClient, detailOf(api));
        if (!*supported)
            fail(Fault::UnsupportedVersion, u"Web API "_s + apiVersion);
        const WebAnswer version = co_await get(u"app/version"_s);
        if (version.status != 200)
            unexpected(version);
        co_return u"qBittorrent "_s + answerExcerpt(version.body) + u" (Web API "_s + apiVersion + u')';
    }

    QCoro::Task<std::optional<TorrentState>> find(QString hash) override {
        const WebAnswer answer = co_await get(u"torrents/info?hashes="_s + hash);
        if (answer.status != 200)
            unexpected(answer);
        const QJsonDocument document = QJsonDocument::fromJson(answer.body);
        if (!document.isArray())
            unexpected(answer);
        for (const QJsonValue& item : document.array()) {
            const QJsonObject torrent = item.toObject();
            // The hash is compared again although the request already names it, so an entry for
            // another torrent is never reported as this one. Hex digits may come in either case.
            if (torrent.value(u"hash"_s).toString().compare(hash, Qt::CaseInsensitive) != 0)
                continue;
            TorrentState state;
            state.word = torrent.value(u"state"_s).toString();
            state.progress = torrent.value(u"progress"_s).toDouble();
            state.checking = qbittorrentChecking(state.word);
            // There is no separate error text in what is read here, so the state word itself
            // becomes the error, and a filled `error` makes handOver() give up at once.
            if (state.word == u"missingFiles"_s || state.word == u"error"_s)
                state.error = state.word;
            state.savePath = torrent.value(u"save_path"_s).toString();
            co_return state;
        }
        co_return std::nullopt;
    }

    // Builds the multipart body by hand: the torrent file first, then one part per option. `field`
    // refers to the local `body` and `boundary`, so it may be used only while both live in this
    // frame.
    QCoro::Task<Added> add(QByteArray torrent, QString fileName, QString savePath) override {
        // A boundary must not occur in the data it separates. The torrent is arbitrary bytes, so
        // 32 random hex digits make a clash practically impossible.
        const QByteArray boundary = "ruvanta-" + QUuid::createUuid().toByteArray(QUuid::Id128);
        QByteArray body;
        const auto field = [&body, &boundary](const QByteArray& name, const QString& value) {
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                    value.toUtf8() + "\r\n";
        };
        // The file's own name goes nowhere: qBittorrent takes the torrent's name from inside it.
        Q_UNUSED(fileName)
        body += "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"torrents\"; filename=\"upload.torrent\"\r\n"
                "Content-Type: application/x-bittorrent\r\n\r\n" +
                torrent + "\r\n";
        field("savepath", savePath);
        // Automatic management would move the torrent to its category's folder.
        field("autoTMM", u"false"_s);
        // Keeps the folder structure written in the torrent. With an added or removed top folder
        // the client would look for the existing files in the wrong place.
        field("contentLayout", u"Original"_s);
        // The option is the reverse of the setting: letting the client check means skip_checking
        // is "false".
        field("skip_checking", m_setup.letClientCheck ? u"false"_s : u"true"_s);
        field("paused", m_setup.startPaused ? u"true"_s : u"false"_s);
        if (!m_setup.category.trimmed().isEmpty())
            field("category", m_setup.category.trimmed());
        if (!m_setup.tags.trimmed().isEmpty())
            field("tags", m_setup.tags.trimmed());
        // The two extra dashes after the boundary mark the end of the whole body; the parts before
        // it carry none there.
        body += "--" + boundary + "--\r\n";
        QNetworkRequest request = requestFor(u"torrents/add"_s);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "multipart/form-data; boundary=" + boundary);
        const WebAnswer answer = co_await send(request, "POST", body);
        // Only a missing answer throws here. An HTTP refusal goes back to the caller, because it
        // may be about a torrent the client already has.
        if (!answer.answered())
            unexpected(answer);
        Added added;
        added.words = answer.status == 200 ? answerExcerpt(answer.body) : detailOf(answer);
        // qBittorrent tells a duplicate and any other refusal alike: the caller asks again.
        added.refused = answer.status != 200 || answer.body.trimmed() != "Ok.";
        co_return added;
    }

    QCoro::Task<> verify(QString hash) override {
        const FormFields fields{{u"hashes"_s, hash}};
        const WebAnswer answer = co_await post(u"torrents/recheck"_s, formEncode(fields));
        if (answer.status != 200)
            unexpected(answer);
    }

    QCoro::Task<> remove(QString hash) override {
        const FormFields fields{{u"hashes"_s, hash}, {u"deleteFiles"_s, u"false"_s}};
        const WebAnswer answer = co_await post(u"torrents/delete"_s, formEncode(fields));
        if (answer.status != 200)
            unexpected(answer);
    }

private:
    // Appends the API path to the address's own path, so a client served under a subfolder is
    // reached too. With a base path of "/qbt", "torrents/info?hashes=ab" becomes the path
    // "/qbt/api/v2/torrents/info" and the query "hashes=ab". The query is set apart because
    // setPath() would encode the question mark as part of the path.
    QNetworkRequest requestFor(const QString& path) const {
        QUrl url = m_base;
        const qsizetype query = path.indexOf(u'?');
        // Without a question mark `query` is -1, and left(-1) gives the whole text.
        url.setPath(m_base.path() + u"/api/v2/"_s + path.left(query));
        if (query >= 0)
            url.setQuery(path.mid(query + 1));
        QNetworkRequest request(url);
        // qBittorrent refuses a request whose Origin or Referer names another host.
        const QString origin = m_base.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        request.setRawHeader("Origin", origin.toUtf8());
        request.setRawHeader("Referer", (m_base.toString(QUrl::RemoveUserInfo) + u'/').toUtf8());
        if (!m_sid.isEmpty())
            request.setRawHeader("Cookie", "SID=" + m_sid);
        return request;
    }

    QCoro::Task<WebAnswer> get(QString path) { co_return co_await send(requestFor(path), "GET", {}); }

    QCoro::Task<WebAnswer> post(QString path, QByteArray form) {
        QNetworkRequest request = requestFor(path);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          "application/x-www-form-urlencoded; charset=utf-8");
        co_return co_await send(request, "POST", form);
    }

    // Empty until connect() finds an SID cookie; while it is empty no Cookie header is sent.
    QByteArray m_sid;
};

// Speaks Transmission's RPC: each call is a JSON object posted to one address, and its outcome is
// in the answer's `result` or `arguments` rather than in the HTTP status. The session id may be
// renewed at any call.
class TransmissionSession : public ClientSession {
public:
    using ClientSession::ClientSession;

    QCoro::Task<QString> connect() override {
        const QJsonObject answer = co_await rpc(u"session-get"_s, sessionFields());
        const QJsonObject arguments = answer.value(u"arguments"_s).toObject();
        // Any JSON service could answer with an object; the RPC version is what shows that this
        // one is Transmission.
        if (!arguments.contains(u"rpc-version"_s))
            fail(Fault::NotThatClient, answerExcerpt(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
        // Kept beyond this check: add() decides by it whether labels can be set, which is why
        // connect() has to come first.
        m_rpcVersion = arguments.value(u"rpc-version"_s).toInt();
        const QString version = arguments.value(u"version"_s).toString();
        if (m_rpcVersion < minimumTransmissionRpc)
            fail(Fault::UnsupportedVersion, version + u", RPC "_s + QString::number(m_rpcVersion));
        co_return u"Transmission "_s + version + u" (RPC "_s + QString::number(m_rpcVersion) + u')';
    }

    QCoro::Task<std::optional<TorrentState>> find(QString hash) override {
        const QJsonObject answer = co_await rpc(u"torrent-get"_s, torrentGet(hash));
        if (answer.value(u"result"_s).toString() != u"success"_s)
            throw AppError(u"Transmission ตอบ: "_s + answer.value(u"result"_s).toString());
        for (const QJsonValue& item :
             answer.value(u"arguments"_s).toObject().value(u"torrents"_s).toArray()) {
            const QJsonObject torrent = item.toObject();
            if (torrent.value(u"hashString"_s).toString().compare(hash, Qt::CaseInsensitive) != 0)
                continue;
            const int status = torrent.value(u"status"_s).toInt();
            TorrentState state;
            state.word = statusWord(status);
            const double size = torrent.value(u"sizeWhenDone"_s).toDouble();
            // Only what a check found counts: percentDone alone says nothing before one.
            state.progress = size > 0 ? torrent.value(u"haveValid"_s).toDouble() / size : 0;
            // 1 is "check pending" and 2 "checking" in statusWord(); a queued check counts as a
            // running one.
            state.checking = status == 1 || status == 2;
            // 1 and 2 are the tracker's warnings and errors; 3 is the client's own.
            if (torrent.value(u"error"_s).toInt() == 3)
                state.error = torrent.value(u"errorString"_s).toString();
            state.savePath = torrent.value(u"downloadDir"_s).toString();
            co_return state;
        }
        co_return std::nullopt;
    }

    // Adds the torrent and then, in a second call, sets its labels. Trouble reported for the
    // labels goes into `words` only and does not turn the accepted torrent into a refused one.
    QCoro::Task<Added> add(QByteArray torrent, QString fileName, QString savePath) override {
        Q_UNUSED(fileName)
        QJsonObject arguments;
        // JSON cannot carry raw bytes, so the file travels as base64, which is plain ASCII.
        arguments.insert(u"metainfo"_s, QString::fromLatin1(torrent.toBase64()));
        arguments.insert(u"download-dir"_s, savePath);
        arguments.insert(u"paused"_s, m_setup.startPaused);
        const QJsonObject answer = co_await rpc(u"torrent-add"_s, arguments);
        const QJsonObject said = answer.value(u"arguments"_s).toObject();
        Added added;
        added.words = answer.value(u"result"_s).toString();
        // 3.00 answers "duplicate torrent", later ones "success": both name the torrent there.
        added.duplicate = said.contains(u"torrent-duplicate"_s);
        // Judged by which object the answer holds, not by the `result` word, which differs between
        // versions.
        added.refused = !added.duplicate && !said.contains(u"torrent-added"_s);
        // A duplicate leaves here as well, so the labels of a torrent the user already had are not
        // replaced.
        if (added.refused || added.duplicate)
            co_return added;
        const QString tags = m_setup.tags.trimmed();
        if (tags.isEmpty())
            co_return added;
        // Older versions do not know labels. The torrent stays added, and the note reaches the log
        // with the client's words.
        if (m_rpcVersion < 16) {
            added.words += u"; ไม่ได้ติดป้าย (ต้องเป็น RPC 16 ขึ้นไป)"_s;
            co_return added;
        }
        QJsonArray labels;
        // SkipEmptyParts drops pieces of no length, the trim test those made of spaces: "a, ,b"
        // gives the labels "a" and "b".
        for (const QString& tag : tags.split(u',', Qt::SkipEmptyParts))
            if (!tag.trimmed().isEmpty())
                labels.append(tag.trimmed());
        QJsonObject labelled = withIds(hashOf(said));
        labelled.insert(u"labels"_s, labels);
        const QJsonObject set = co_await rpc(u"torrent-set"_s, labelled);
        added.words += u"; labels: "_s + set.value(u"result"_s).toString();
        co_return added;
    }

    QCoro::Task<> verify(QString hash) override {
        const QJsonObject answer = co_await rpc(u"torrent-verify"_s, withIds(hash));
        if (answer.value(u"result"_s).toString() != u"success"_s)
            throw AppError(u"Transmission ตอบ: "_s + answer.value(u"result"_s).toString());
    }

    QCoro::Task<> remove(QString hash) override {
        QJsonObject arguments = withIds(hash);
        arguments.insert(u"delete-local-data"_s, false);
        const QJsonObject answer = co_await rpc(u"torrent-remove"_s, arguments);
        if (answer.value(u"result"_s).toString() != u"success"_s)
            throw AppError(u"Transmission ตอบ: "_s + answer.value(u"result"_s).toString());
    }

private:
    static QString hashOf(const QJsonObject& said) {
        return said.value(u"torrent-added"_s).toObject().value(u"hashString"_s).toString();
    }

    // One call; the session-id handshake (409) is answered once per call.
    QCoro::Task<QJsonObject> rpc(QString method, QJsonObject arguments) {
        QUrl url = m_base;
        // An address with a path of its own is used as it stands; the usual RPC path is filled in
        // only when there is none.
        if (url.path().isEmpty())
            url.setPath(u"/transmission/rpc"_s);
        QJsonObject call;
        call.insert(u"method"_s, method);
        call.insert(u"arguments"_s, arguments);
        const QByteArray body = QJsonDocument(call).toJson(QJsonDocument::Compact);
        WebAnswer answer;
        // With no id yet, the first round gets a 409 that carries one, and the second repeats the
        // same body with it. Later calls start with the stored id and normally need one round. A
        // second 409 ends the loop and is judged below like any other answer, so a client that
        // keeps refusing cannot hold the call.
        for (int round = 0; round < 2; ++round) {
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            // Sent from the start instead of after a 401, and left out when neither a name nor a
            // password is set.
            if (!m_setup.userName.isEmpty() || !m_password.isEmpty())
                request.setRawHeader("Authorization",
                                     "Basic " + (m_setup.userName + u':' + m_password).toUtf8().toBase64());
            if (!m_sessionId.isEmpty())
                request.setRawHeader("X-Transmission-Session-Id", m_sessionId);
            answer = co_await send(request, "POST", body);
            if (answer.status != 409 || answer.header("X-Transmission-Session-Id").isEmpty())
                break;
            m_sessionId = answer.header("X-Transmission-Session-Id");
        }
        if (const auto fault = loginFault(ClientKind::Transmission, answer))
            fail(*fault, detailOf(answer));
        const QJsonDocument document = QJsonDocument::fromJson(answer.body);
        // A body that is no JSON parses to a null document, which is no object either, so a web
        // page at that address ends up here.
        if (!document.isObject())
            fail(Fault::NotThatClient, detailOf(answer));
        co_return document.object();
    }

    QByteArray m_sessionId;
    // 0 until connect() has read it; add() would then skip the labels.
    int m_rpcVersion = 0;
};

// Throws when no client is set up. Callers do this before checkAddress(), so a user without a
// client is told to set one up instead of reading a complaint about the address.
std::unique_ptr<ClientSession> sessionFor(QNetworkAccessManager* network, const ClientSetup& setup,
                                          const QString& password, milliseconds limit) {
    if (setup.kind == ClientKind::QBittorrent)
        return std::make_unique<QBittorrentSession>(network, setup, password, limit);
    if (setup.kind == ClientKind::Transmission)
        return std::make_unique<TransmissionSession>(network, setup, password, limit);
    throw AppError(u"ยังไม่ได้ตั้งค่าโปรแกรมบิททอร์เรนต์ ตั้งค่าได้ในหน้าการตั้งค่า"_s);
}

// Has to run before the first request: a session built from an unusable address already exists by
// then, with an empty base URL.
void checkAddress(const ClientSetup& setup) {
    if (clientUrl(setup.address).isEmpty())
        throw AppError(u"ที่อยู่ของ "_s + clientName(setup.kind) + u" ใช้ไม่ได้: \""_s +
                       shownAddress(setup.address) + u"\" ใส่แบบ http://127.0.0.1:8080"_s);
}

// Waits `interval`, less when the job is asked to stop meanwhile; true when it was.
QCoro::Task<bool> stopDuring(Job* job, milliseconds interval) {
    // A stop asked for before the wait begins would send no further signal, so the flag is read
    // first; otherwise a whole interval would pass unnoticed.
    if (job->stopRequested())
        co_return true;
    co_await waitForSignal(job, &Job::stopAsked, interval);
    co_return job->stopRequested();
}

QString stateText(const TorrentState& state) {
    return state.word + u", "_s + percentText(state.progress);
}

} // namespace

WebTorrentClient::WebTorrentClient(Stores stores)
    : WebTorrentClient(std::move(stores), Options{}) {}

WebTorrentClient::WebTorrentClient(Stores stores, Options options)
    : m_stores(std::move(stores))
    , m_options(options) {}

WebTorrentClient::~WebTorrentClient() = default;

// Created on first use and then shared by all calls, which lets Qt reuse open connections.
QNetworkAccessManager& WebTorrentClient::network() {
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

// Uses the setup and password it is given, not the stored ones, so values can be tried before they
// are saved. The session lives in this coroutine until connect() has finished.
QCoro::Task<QString> WebTorrentClient::testConnection(ClientSetup setup, QString password) {
    const std::unique_ptr<ClientSession> session =
        sessionFor(&network(), setup, password, m_options.requestLimit);
    checkAddress(setup);
    co_return co_await session->connect();
}

// Runs in phases: local checks, login, a look for the torrent, the add, waiting until it is
// listed, waiting for the check. Up to the add there is nothing to undo, so these phases just
// throw or return. After an accepted add, a stop or a recorded failure leaves the loops and goes
// to the removal at the end.
QCoro::Task<Job::Outcome> WebTorrentClient::handOver(Job* job, HandOverRequest request) {
    // A copy taken once: changing the preferences during the long wait does not affect this run.
    const ClientSetup setup = loadSetup(m_stores.preferences());
    const QString name = clientName(setup.kind);
    LogModel* log = job->log();
    // No stored password counts as an empty one, since a client may be set up without a login.
    const std::optional<QString> stored = co_await m_stores.credentials().read(passwordKey.toString());
    const std::unique_ptr<ClientSession> session =
        sessionFor(&network(), setup, stored.value_or(QString()), m_options.requestLimit);
    checkAddress(setup);

    QFile file(request.torrentPath);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"อ่านไฟล์ทอร์เรนต์ "_s + request.torrentPath + u" ไม่ได้: "_s + file.errorString());
    const QByteArray torrent = file.readAll();
    file.close();
    QString hash;
    try {
        // The torrent's identity in every later call. It is worked out here from the file, so the
        // client can be asked about the torrent before it is added.
        hash = infoHash(torrent);
    } catch (const AppError& error) {
        throw AppError(request.torrentPath + u": "_s + error.description());
    }
    QString savePath = request.contentFolder;
    // The setup's folder pair turns this machine's path into the client's: with "/mnt/share"
    // mapped to "/data", "/mnt/share/A" should arrive as "/data/A". A path the pair does not cover
    // is sent unchanged with a warning, as the client may see the same disk.
    if (const auto mapped = clientPath(request.contentFolder, setup.localFolder, setup.clientFolder))
        savePath = *mapped;
    else
        log->append(u"⚠️ "_s + request.contentFolder + u" ไม่อยู่ใต้ "_s + setup.localFolder +
                    u" จึงส่งที่อยู่นี้ให้ "_s + name + u" ตามเดิม"_s);

    log->append(u"🔗 เชื่อมต่อ "_s + name + u" ที่ "_s + shownAddress(setup.address));
    job->follow();
    const QString version = co_await session->connect();
    log->append(u"✅ เชื่อมต่อแล้ว: "_s + version, LogModel::RowKind::Success);
    // Nothing was added yet, so a stop at this point returns without the removal below.
    if (job->stopRequested())
        co_return job->settled(Job::Outcome::Failed);

    const auto alreadyThere = [log, &name](const TorrentState& state) {
        log->append(u"ℹ️ "_s + name + u" มีทอร์เรนต์นี้อยู่แล้ว ("_s + stateText(state) + u", โฟลเดอร์ "_s +
                        state.savePath + u") จึงไม่เพิ่มซ้ำ"_s,
                    LogModel::RowKind::Success);
    };
    // Asked before adding for a second reason: the removal at the end must only ever hit a torrent
    // this call added, not one the user already had.
    if (const std::optional<TorrentState> there = co_await session->find(hash)) {
        alreadyThere(*there);
        co_return Job::Outcome::Done;
    }

    log->append(u"📤 ส่ง "_s + QFileInfo(request.torrentPath).fileName() + u" (info hash "_s + hash +
                u") ให้ "_s + name + u" ที่โฟลเดอร์ "_s + savePath);
    job->follow();
    QElapsedTimer clock;
    // Started before the upload, so the time the add takes counts towards `knownLimit`.
    clock.start();
    const Added added = co_await session->add(torrent, QFileInfo(request.torrentPath).fileName(), savePath);
    log->append(name + u" ตอบ: "_s + added.words);
    if (added.refused || added.duplicate) {
        // qBittorrent answers a duplicate as any refusal: whether it holds the torrent tells them apart.
        if (const std::optional<TorrentState> there = co_await session->find(hash)) {
            alreadyThere(*there);
            co_return Job::Outcome::Done;
        }
        throw AppError(name + u" ไม่รับทอร์เรนต์ "_s + QFileInfo(request.torrentPath).fileName() + u" ("_s +
                       added.words + u')');
    }

    // Until the client knows it.
    std::optional<TorrentState> state = co_await session->find(hash);
    // Either this or `failure` ends the waiting. Both lead to the removal; they differ only in how
    // the call ends after it.
    bool stopped = false;
    QString failure;
    while (!state && failure.isEmpty()) {
        if (clock.elapsed() > m_options.knownLimit.count()) {
            failure = name + u" ยังไม่รู้จักทอร์เรนต์นี้หลังรอ "_s +
                      QString::number(m_options.knownLimit.count() / 1000) + u" วินาที"_s;
        } else if (co_await stopDuring(job, m_options.pollInterval)) {
            stopped = true;
            break;
        } else {
            state = co_await session->find(hash);
        }
    }
    if (state) {
        log->append(u"✅ "_s + name + u" รับทอร์เรนต์แล้ว ("_s + stateText(*state) + u')',
                    LogModel::RowKind::Success);
        job->follow();
    }
    // Without a check the progress proves nothing about the files, so the wait ends as soon as the
    // client lists the torrent.
    if (state && !setup.letClientCheck) {
        log->append(u"ℹ️ ไม่ได้ให้ "_s + name + u" ตรวจไฟล์ จึงไม่ได้ยืนยันว่าข้อมูลครบ"_s);
        co_return Job::Outcome::Done;
    }

    // Until the client's check found every piece, or ended short of that.
    if (state) {
        log->append(u"🔍 รอ "_s + name + u" ตรวจไฟล์ที่ "_s + state->savePath);
        job->follow();
    }
    QElapsedTimer settled; // since the torrent last stood below 100 % with no check running
    QElapsedTimer moved;   // since the check last moved
    moved.start();
    // Starts at the present figure, so the first pass does not take it for movement.
    double lastProgress = state ? state->progress : 0;
    bool checkAsked = false;
    while (!stopped && failure.isEmpty()) {
        // find() came back empty for a torrent that was listed before: it was taken out of the
        // client meanwhile.
        if (!state) {
            failure = name + u" ไม่มีทอร์เรนต์นี้แล้วระหว่างตรวจไฟล์"_s;
            break;
        }
        // Tested before the progress, so a torrent with a fault is not reported as complete.
        if (!state->error.isEmpty()) {
            failure = name + u" แจ้งว่าทอร์เรนต์มีปัญหา: "_s + state->error + u" ("_s + stateText(*state) +
                      u") ที่โฟลเดอร์ "_s + state->savePath;
            break;
        }
        // Both are needed: the figure can already read full while a check is still queued or
        // running.
        if (state->progress >= 1.0 && !state->checking) {
            if (setup.startPaused)
                log->append(u"✅ "_s + name + u" ตรวจไฟล์ครบ 100 % ("_s + state->word + u") หยุดไว้ตามที่ตั้งค่า"_s,
                            LogModel::RowKind::Success);
            else
                log->append(u"🌱 "_s + name + u" ตรวจไฟล์ครบ 100 % กำลังปล่อยไฟล์ (seeding, "_s + state->word +
                                u')',
                            LogModel::RowKind::Success);
            co_return Job::Outcome::Done;
        }
        // A check counts as movement even while its figure stands still, so one waiting in the
        // client's queue does not run into the stall limit.
        if (state->progress != lastProgress || state->checking)
            moved.restart();
        lastProgress = state->progress;
        if (state->checking) {
            // The settling time has to pass without interruption; any check seen in between makes
            // it start over.
            settled.invalidate();
        } else if (!settled.isValid()) {
            settled.start();
        } else if (settled.elapsed() > m_options.settleTime.count()) {
            // A client that never started a check (a paused qBittorrent) is asked once.
            if (!checkAsked && state->progress <= 0) {
                checkAsked = true;
                log->append(u"🔍 ขอให้ "_s + name + u" ตรวจไฟล์"_s);
                co_await session->verify(hash);
                settled.invalidate();
            } else {
                failure = name + u" ตรวจแล้วพบข้อมูลเพียง "_s + percentText(state->progress) + u" ("_s +
                          state->word + u") ที่โฟลเดอร์ "_s + state->savePath +
                          u" ตรวจสอบว่าไฟล์อยู่ในโฟลเดอร์นี้ ชื่อไม่ได้เปลี่ยน และการแมปโฟลเดอร์ถูกต้อง"_s;
                break;
            }
        }
        if (moved.elapsed() > m_options.stallLimit.count()) {
            failure = name + u" ตรวจไฟล์ค้างที่ "_s + percentText(state->progress) + u" ("_s + state->word +
                      u") ที่โฟลเดอร์ "_s + state->savePath;
            break;
        }
        // The stop is looked for between polls, so it takes effect without waiting for the rest of
        // the interval.
        if (co_await stopDuring(job, m_options.pollInterval)) {
            log->append(u"⏹ เลิกรอ "_s + name + u" ตรวจไฟล์ ("_s + stateText(*state) + u')');
            stopped = true;
            break;
        }
        state = co_await session->find(hash);
    }

    // Nothing half done, after a failure or a stop: the torrent this call
    // added goes; the data stays untouched.
    try {
        // Reached only after a stop or a failure, since success returned earlier. An AppError from
        // the removal is just logged, so the first failure remains the one that is reported.
        co_await session->remove(hash);
        log->append(u"🗑️ นำทอร์เรนต์ออกจาก "_s + name +
                    u" แล้ว (ไม่ได้ลบไฟล์ใด)"_s);
    } catch (const AppError& error) {
        log->append(u"⚠️ นำทอร์เรนต์ออกจาก "_s + name + u" ไม่ได้: "_s +
                        error.description(),
                    LogModel::RowKind::Failure);
    }
    if (stopped)
        co_return job->settled(Job::Outcome::Failed);
    throw AppError(failure);
}

} // namespace ruvanta::seed
