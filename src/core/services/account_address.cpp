/*
 * Builds the address of the account service and refuses unsuitable ones. resolve() does not throw
 * on a bad address: it records the problem in the object, and loginUrl() throws it later, so
 * host() can still be shown. current() only gathers the build's host and the environment variable
 * and passes both to resolve().
 */
#include "account_address.h"

#include "app_error.h"

#include <QHostAddress>

#ifndef RUVANTA_ACCOUNT_HOST
#define RUVANTA_ACCOUNT_HOST "accounts.quorvane.example"
#endif

namespace ruvanta {

namespace {

constexpr QStringView loginPath = u"/api/mobile/login";

// The given text for a refusal, without anything up to its last '@': that may
// be a user part with a password, even where the text is no URL with a host
// ("admin:pw@host" reads as scheme "admin"). Hiding too much is harmless.
QString withoutUserPart(const QString& given) {
    const qsizetype at = given.lastIndexOf(u'@');
    if (at < 0)
        return given;
    const qsizetype schemeEnd = given.indexOf(u"://");
    const qsizetype keep = schemeEnd >= 0 && schemeEnd < at ? schemeEnd + 3 : 0;
    return given.left(keep) + given.mid(at + 1);
}

} // namespace

bool isLoopbackHost(const QString& host) {
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    // Parses literal addresses only and looks nothing up, so a host name other than localhost
    // gives a null address and is not loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

AccountAddress AccountAddress::current() {
    std::optional<QString> overrideUrl;
    if (qEnvironmentVariableIsSet(overrideVariable))
        overrideUrl = qEnvironmentVariable(overrideVariable);
    return resolve(QStringLiteral(RUVANTA_ACCOUNT_HOST), overrideUrl);
}

AccountAddress AccountAddress::resolve(const QString& buildHost, const std::optional<QString>& overrideUrl) {
    AccountAddress address;
    const QString given = overrideUrl.value_or(QString()).trimmed();
    // A variable that is set but blank counts as absent.
    if (given.isEmpty()) {
        address.m_base = QUrl(QStringLiteral("https://") + buildHost, QUrl::StrictMode);
        if (!address.m_base.isValid() || address.m_base.host().isEmpty())
            address.m_problem =
                QStringLiteral("the account service host \"%1\" is not a valid host name").arg(buildHost);
        return address;
    }

    const QString variable = QString::fromLatin1(overrideVariable);
    address.m_base = QUrl(given, QUrl::StrictMode);
    const QUrl& base = address.m_base;
    const QString scheme = base.scheme().toLower();
    const QString shown = withoutUserPart(given);
    // The order matters: the last check names only the host, after user parts have been refused.
    // Both values go into one arg() call, so a "%1" inside the address is not replaced.
    if (!base.isValid() || base.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        address.m_problem =
            QStringLiteral("%1 must be an https:// address (or http:// to this computer), not \"%2\"")
                .arg(variable, shown);
    else if (!base.userInfo().isEmpty() || base.hasQuery() || base.hasFragment())
        address.m_problem =
            QStringLiteral("%1 must be a base address without user, query or fragment, not \"%2\"")
                .arg(variable, shown);
    else if (scheme == u"http" && !isLoopbackHost(base.host()))
        address.m_problem =
            QStringLiteral("%1 uses plain http:// to %2, which is not this computer; use https://")
                .arg(variable, base.host());
    return address;
}

QUrl AccountAddress::loginUrl() const {
    if (!m_problem.isEmpty())
        throw AppException(m_problem);
    QUrl url = m_base;
    QString path = url.path();
    // A base path "/base/" gives "/base/api/mobile/login", without a double slash.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + loginPath.toString());
    return url;
}

} // namespace ruvanta
