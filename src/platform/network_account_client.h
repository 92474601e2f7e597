#pragma once

#include "services/account_client.h"

#include <QList>
#include <QSslCertificate>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ruvanta {

// The account client over HTTP(S) with one long-lived network manager.
// Certificates are always checked.
class NetworkAccountClient : public AccountClient {
public:
    static constexpr std::chrono::milliseconds defaultLimit{60000};

    struct Options {
        // How long a request may take before it ends with an error.
        std::chrono::milliseconds limit = defaultLimit;
        // The authorities to trust in place of the system's, for tests with
        // their own certificates.
        std::optional<QList<QSslCertificate>> trustedAuthorities;
    };

    NetworkAccountClient();
    explicit NetworkAccountClient(Options options);
    ~NetworkAccountClient() override;

    QCoro::Task<HttpAnswer> postForm(QUrl url, FormFields fields) override;

private:
    QNetworkAccessManager& network();

    Options m_options;
    // Made on first use: the client is registered before the application object exists.
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace ruvanta
