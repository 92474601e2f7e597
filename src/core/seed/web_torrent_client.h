#pragma once

#include "seed/torrent_client.h"

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace ruvanta {
class CredentialStore;
}

namespace ruvanta::seed {

// qBittorrent over its Web API v2 and Transmission over its RPC, on one
// long-lived network manager. The login's cookie and Transmission's session
// id live in memory for one call only; nothing of them reaches a log.
class WebTorrentClient : public TorrentClient {
public:
    struct Options {
        // How long one request may take.
        std::chrono::milliseconds requestLimit{15000};
        // How often the client is asked while the application waits on it.
        std::chrono::milliseconds pollInterval{250};
        // How long a torrent just added may stay unknown to the client.
        std::chrono::milliseconds knownLimit{30000};
        // How long a torrent must stay below 100 % with no check running or
        // due before it counts as incomplete (a check may start a little late).
        std::chrono::milliseconds settleTime{3000};
        // How long a check may go without moving before it counts as stuck.
        std::chrono::milliseconds stallLimit{std::chrono::minutes(10)};
    };

    // Where a hand-over finds the setup and the password: looked up at each
    // call, as the application's services are registered after this one.
    struct Stores {
        std::function<const Preferences&()> preferences;
        std::function<CredentialStore&()> credentials;
    };

    explicit WebTorrentClient(Stores stores);
    WebTorrentClient(Stores stores, Options options);
    ~WebTorrentClient() override;

    QCoro::Task<QString> testConnection(ClientSetup setup, QString password) override;
    QCoro::Task<Job::Outcome> handOver(Job* job, HandOverRequest request) override;

private:
    QNetworkAccessManager& network();

    Stores m_stores;
    Options m_options;
    // Made on first use: the client is registered before the application object exists.
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace ruvanta::seed
