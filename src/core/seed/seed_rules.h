#pragma once

#include "seed/torrent_client.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <optional>

namespace ruvanta::seed {

// What a client's name is in messages: "qBittorrent", "Transmission".
QString clientName(ClientKind kind);

// The client's address as a URL: "http://" when the user left the scheme
// out, no user part, query or trailing slash. Empty when it is no address.
QUrl clientUrl(const QString& address);

// `address` as it may be shown: clientUrl's text; what is no address, as
// typed after its last "@", so that a password typed into it never shows.
QString shownAddress(const QString& address);

// Where the client finds `localPath`: under `clientFolder` when the path lies
// under `localFolder` (on a whole component, either slash kind), else nothing.
// Without a mapping every path is the client's as is.
std::optional<QString> clientPath(const QString& localPath, const QString& localFolder,
                                  const QString& clientFolder);

// The v1 info hash (SHA-1 of the bencoded info dictionary as written), in
// lower-case hex. Throws AppError when the bytes are no torrent.
QString infoHash(const QByteArray& torrent);

// What went wrong reaching a client, as a person can act on it.
enum class Fault {
    Unreachable,        // no such host, no route
    Refused,            // nothing listens on that port
    TimedOut,           // no answer in time
    WrongCredentials,   // user name or password refused
    Banned,             // too many wrong passwords
    NotAllowed,         // the client refuses this machine (whitelist, host check)
    NotThatClient,      // something answers, but not that kind of client
    UnsupportedVersion, // that client, too old
};

// An answer as it came, or the transport's failure.
struct WebAnswer {
    QNetworkReply::NetworkError transport = QNetworkReply::NoError; // transport errors only
    QString transportText;
    int status = 0; // 0 when no HTTP answer came
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const;
    bool answered() const { return status != 0; }
};

// The fault a failed transport stands for; nothing when an HTTP answer came.
std::optional<Fault> transportFault(const WebAnswer& answer);
// The fault the answer to a login (qBittorrent's auth/login, Transmission's
// first session-get) stands for; nothing when it let the user in.
std::optional<Fault> loginFault(ClientKind kind, const WebAnswer& answer);

// The oldest versions handed over to: qBittorrent's Web API 2.7 (contentLayout,
// qBittorrent 4.3.2) and Transmission's RPC 15 (Transmission 2.80).
inline constexpr int minimumQBittorrentApi[] = {2, 7};
inline constexpr int minimumTransmissionRpc = 15;
// Whether qBittorrent's Web API version text ("2.8.19") is new enough;
// nothing when it is no version.
std::optional<bool> qbittorrentApiSupported(const QString& version);

// The message for `fault`: what is wrong and what to do, with the client's
// own words (`detail`) where they help. `address` is shown as shownAddress.
QString faultText(Fault fault, ClientKind kind, const QString& address, const QString& detail);

// A short excerpt of an answer for a message: one line, at most 120 characters.
QString answerExcerpt(const QByteArray& body);

} // namespace ruvanta::seed
