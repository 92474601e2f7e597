#pragma once

#include "engine/job.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ruvanta {

class Preferences;

namespace seed {

// The torrent clients a finished torrent can be handed to.
enum class ClientKind { None, QBittorrent, Transmission };

// The client the user set up once. The preferences keep all of it but the
// password, which only the credential store holds (under `passwordKey`).
struct ClientSetup {
    ClientKind kind = ClientKind::None; // None: nothing is handed over
    QString address;                    // "http://127.0.0.1:8080"; never with a user part
    QString userName;
    // A client on a seedbox or NAS sees the same disk under another path:
    // a path under `localFolder` is handed over under `clientFolder`.
    QString localFolder;
    QString clientFolder;
    QString category;           // qBittorrent's category, empty for none
    QString tags;               // comma-separated: qBittorrent's tags, Transmission's labels
    bool letClientCheck = true; // false: the client trusts the data without checking
    bool startPaused = false;

    bool operator==(const ClientSetup&) const = default;
};

inline constexpr QStringView passwordKey = u"torrent-client-password";

// A kind as the preferences and the setup form name it: "qbittorrent",
// "transmission", "none"; an unknown word is None.
QString kindWord(ClientKind kind);
ClientKind kindOfWord(QStringView word);

// The setup as the preferences hold it; ClientKind::None when nothing was set up.
ClientSetup loadSetup(const Preferences& preferences);
// Throws AppError when the preferences cannot keep it.
void saveSetup(Preferences& preferences, const ClientSetup& setup);

// One finished torrent and the folder that holds what it describes, as this
// machine sees them.
struct HandOverRequest {
    QString torrentPath;
    QString contentFolder;
};

// The user's torrent client, reached over its web interface. A service, so
// that the pages' tests put a fake in its place.
class TorrentClient {
public:
    virtual ~TorrentClient() = default;
    // Logs in with `password` and reads the client's version: gives what to
    // show ("qBittorrent v4.5.2"); throws AppError telling in Thai what is
    // wrong (unreachable, refused credentials, banned, not a client of that
    // kind, an unsupported version).
    virtual QCoro::Task<QString> testConnection(ClientSetup setup, QString password) = 0;
    // Hands one torrent to the client set up in the preferences (its password
    // from the credential store), telling each step and the client's answers
    // in `job`'s log; waits until the client knows it and, when it checks,
    // until all pieces are there. A torrent the client already has is done,
    // not failed. Throws AppError with the client's words on failure.
    virtual QCoro::Task<Job::Outcome> handOver(Job* job, HandOverRequest request) = 0;
};

} // namespace seed
} // namespace ruvanta
