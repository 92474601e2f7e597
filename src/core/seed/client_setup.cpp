/*
 * Carries a ClientSetup to and from the preferences, one key per setting. Loading gives each
 * missing key a default, so a first start yields a complete setup with no client chosen, and
 * saving writes every key again. The client kind goes through a word in both directions; no
 * password is among the keys.
 */
#include "seed/torrent_client.h"

#include "services/preferences.h"

namespace ruvanta::seed {

namespace {

// These names are the stored format: renaming one makes settings already saved under it read as
// the default.
constexpr QLatin1StringView kindKey{"torrentClient/kind"};
constexpr QLatin1StringView addressKey{"torrentClient/address"};
constexpr QLatin1StringView userKey{"torrentClient/userName"};
constexpr QLatin1StringView localFolderKey{"torrentClient/localFolder"};
constexpr QLatin1StringView clientFolderKey{"torrentClient/clientFolder"};
constexpr QLatin1StringView categoryKey{"torrentClient/category"};
constexpr QLatin1StringView tagsKey{"torrentClient/tags"};
constexpr QLatin1StringView checkKey{"torrentClient/letClientCheck"};
constexpr QLatin1StringView pausedKey{"torrentClient/startPaused"};

} // namespace

// Stored as words, so that a later kind never changes what an older one reads as.
QString kindWord(ClientKind kind) {
    // Without a default label the compiler can warn when a new kind is not handled here.
    switch (kind) {
    case ClientKind::QBittorrent:
        return QStringLiteral("qbittorrent");
    case ClientKind::Transmission:
        return QStringLiteral("transmission");
    case ClientKind::None:
        break;
    }
    return QStringLiteral("none");
}

// Compares with kindWord's own output, so the two directions cannot drift apart. A new kind must
// be added to this list, or it is saved but read back as None, as is every unknown word.
ClientKind kindOfWord(QStringView word) {
    for (const ClientKind kind : {ClientKind::QBittorrent, ClientKind::Transmission})
        if (word == kindWord(kind))
            return kind;
    return ClientKind::None;
}

ClientSetup loadSetup(const Preferences& preferences) {
    ClientSetup setup;
    setup.kind = kindOfWord(preferences.string(kindKey).value_or(QString()));
    setup.address = preferences.string(addressKey).value_or(QString());
    setup.userName = preferences.string(userKey).value_or(QString());
    setup.localFolder = preferences.string(localFolderKey).value_or(QString());
    setup.clientFolder = preferences.string(clientFolderKey).value_or(QString());
    setup.category = preferences.string(categoryKey).value_or(QString());
    setup.tags = preferences.string(tagsKey).value_or(QString());
    // The default applies only when the key is missing; a stored false stays false.
    setup.letClientCheck = preferences.boolean(checkKey).value_or(true);
    setup.startPaused = preferences.boolean(pausedKey).value_or(false);
    return setup;
}

void saveSetup(Preferences& preferences, const ClientSetup& setup) {
    // Nothing set up was stored as an empty word from the start.
    preferences.setString(kindKey, setup.kind == ClientKind::None ? QString() : kindWord(setup.kind));
    preferences.setString(addressKey, setup.address);
    preferences.setString(userKey, setup.userName);
    preferences.setString(localFolderKey, setup.localFolder);
    preferences.setString(clientFolderKey, setup.clientFolder);
    preferences.setString(categoryKey, setup.category);
    preferences.setString(tagsKey, setup.tags);
    preferences.setBool(checkKey, setup.letClientCheck);
    preferences.setBool(pausedKey, setup.startPaused);
}

} // namespace ruvanta::seed
