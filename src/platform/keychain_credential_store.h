#pragma once

#include "services/credential_store.h"

#include <QHash>

#include <chrono>
#include <memory>

namespace ruvanta {

// The operating system's own secret storage through QtKeychain: Credential
// Manager on Windows, Keychain on macOS, the Secret Service elsewhere. Never
// falls back to a plain file.
//
// A keyring may ask the user first (on Linux the first store creates a keyring
// behind a prompt), so the limit does not end a call while the keyring still
// answers: it is asked again at every limit. A call gives up only when the
// keyring does not answer; a write that still completes after that is undone,
// so no secret stays behind a reported failure.
class KeychainCredentialStore : public CredentialStore {
public:
    static constexpr std::chrono::milliseconds defaultLimit{10000};

    // Keys are stored as "SERVICE/KEY": Windows' store knows no services and
    // keys credentials by their name alone.
    explicit KeychainCredentialStore(QString serviceName = QStringLiteral("Ruvanta"),
                                     std::chrono::milliseconds limit = defaultLimit);

    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    // Removing a key that holds nothing succeeds.
    QCoro::Task<> remove(QString key) override;

    // The name a key is stored under.
    QString storedKey(const QString& key) const { return m_serviceName + u'/' + key; }
    QString serviceName() const { return m_serviceName; }

private:
    QString m_serviceName;
    std::chrono::milliseconds m_limit;
    // Writes started per key: a late write is undone only while no later one was started.
    std::shared_ptr<QHash<QString, quint64>> m_writes = std::make_shared<QHash<QString, quint64>>();
};

} // namespace ruvanta
