/*
 * Posts a form and returns the HTTP status, content type and body, whatever the status is. The
 * network manager is made at the first request and shared by later ones. A request without an
 * answer in time, or one whose transport broke, ends in an AppError instead.
 */
#include "network_account_client.h"

#include "services/app_error.h"
#include "services/http_text.h"
#include "services/reply_release.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace {

// Whole seconds read as seconds: 60000 ms gives "60 s", 1500 ms gives "1500 ms".
QString limitText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return u"%1 s"_s.arg(limit.count() / 1000);
    return u"%1 ms"_s.arg(limit.count());
}

// Errors of the transport itself, as opposed to an HTTP status that Qt also
// reports as an error (400, 401, 500, ...): with these the answer cannot be trusted.
bool isTransportError(QNetworkReply::NetworkError error) {
    // Qt numbers connection and proxy errors below 200 and those derived from an HTTP status above
    // it: a 401 arrives as 204 and passes as an answer. ProtocolFailure lies outside that range,
    // so it is named here.
    const int code = int(error);
    return (code > 0 && code < 200) || error == QNetworkReply::ProtocolFailure;
}

} // namespace

NetworkAccountClient::NetworkAccountClient()
    : NetworkAccountClient(Options{}) {}

NetworkAccountClient::NetworkAccountClient(Options options)
    : m_options(std::move(options)) {}

NetworkAccountClient::~NetworkAccountClient() = default;

QNetworkAccessManager& NetworkAccountClient::network() {
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

QCoro::Task<HttpAnswer> NetworkAccountClient::postForm(QUrl url, FormFields fields) {
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded; charset=utf-8");
    // A redirect would carry the password elsewhere: it counts as a failure status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (url.scheme() == u"https") {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // The given list replaces the default authorities for this request; verification of the
        // peer stays on either way.
        if (m_options.trustedAuthorities)
            tls.setCaCertificates(*m_options.trustedAuthorities);
        request.setSslConfiguration(tls);
    }

    const auto limit = m_options.limit;
    QNetworkReply* reply = network().post(request, formEncode(fields));
    const ReplyRelease release(reply);
    const bool finished = co_await qCoro(reply).waitForFinished(limit);
    if (!finished) {
        // The reply is still running after the timeout, so its transfer is stopped before the
        // error leaves the coroutine.
        reply->abort();
        throw AppError(u"no answer from %1 within %2"_s.arg(url.host(), limitText(limit)));
    }

    // No status attribute means that no HTTP response came, so there is nothing to hand to the
    // caller.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(reply->error()) || !status.isValid())
        throw AppError(reply->errorString());

    // Statuses such as 302 or 401 also get here; judging them is left to the caller.
    HttpAnswer answer;
    answer.status = status.toInt();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.body = reply->readAll();
    co_return answer;
}

} // namespace ruvanta
