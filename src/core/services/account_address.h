#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ruvanta {

// Where the account service is: the build's host over HTTPS, or for
// development and tests the base address in RUVANTA_ACCOUNT_URL. Plain HTTP
// is accepted only to this computer, so a password never crosses a network
// in the clear.
class AccountAddress {
public:
    static constexpr const char* overrideVariable = "RUVANTA_ACCOUNT_URL";

    // From the build setting and the environment as they are now.
    static AccountAddress current();
    // `overrideUrl` empty or absent means the build's host.
    static AccountAddress resolve(const QString& buildHost, const std::optional<QString>& overrideUrl);

    // The host shown to the user, also for an address that is refused.
    QString host() const { return m_base.host(); }
    // The login endpoint; throws AppException when the address is refused.
    QUrl loginUrl() const;

private:
    QUrl m_base;
    QString m_problem;
};

// 127.0.0.0/8, ::1 (also IPv4-mapped) and the name localhost.
bool isLoopbackHost(const QString& host);

} // namespace ruvanta
