// Handing a written .torrent to a real torrent client on the loopback address
// (qbittorrent-nox, transmission-daemon, each started here with a throwaway
// profile): the time from the call until the client knows the torrent, each
// round and the median (goal: at most 1 s); and, beside it, until the
// client's own check found all of a small video's pieces.
//
//   bench_hand_over [rounds] [MiB]

#include "bench_support.h"
#include "local_torrent_clients.h"
#include "seed/seed_rules.h"
#include "seed/web_torrent_client.h"
#include "services/bencode.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace ruvanta;
using namespace ruvanta::bench;
using ruvanta::testing::LocalTorrentClient;

namespace {

// writeTorrent() both cuts the file by this constant and records it in the torrent, so the hashes
// and the declared piece length stay in step. A file of 8 MiB gives 32 pieces, and so 32 SHA-1
// hashes of 20 bytes, 640 bytes in all.
constexpr qint64 pieceLength = 256 * 1024;

BValue bytesValue(const QByteArray& bytes) {
    return BValue::fromBytes(bytes);
}

// Only the number is set; the kind stays as BValue initialises it, whereas the dictionaries below
// set theirs.
BValue integerValue(qint64 value) {
    BValue made;
    made.integer = value;
    return made;
}

// A v1 torrent of the one file at `path`, its pieces hashed here; false when it cannot be written.
bool writeTorrent(const QString& path, const QString& torrentPath) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray pieces;
    // The last read may return less than a full piece and is hashed at its real length, as the v1
    // format wants. The hashes are joined as raw bytes without separators.
    while (!file.atEnd())
        pieces += QCryptographicHash::hash(file.read(pieceLength), QCryptographicHash::Sha1);
    BValue info;
    info.kind = BValue::Kind::Dictionary;
    info.dictionary = {{"length", integerValue(file.size())},
                       {"name", bytesValue(QFileInfo(path).fileName().toUtf8())},
                       {"piece length", integerValue(pieceLength)},
                       {"pieces", bytesValue(pieces)},
                       {"private", integerValue(1)}};
    BValue document;
    document.kind = BValue::Kind::Dictionary;
    // The .example domain is reserved, so the announce reaches no real tracker.
    document.dictionary = {{"announce", bytesValue("https://tracker.example/announce")}, {"info", info}};
    QFile out(torrentPath);
    return out.open(QIODevice::WriteOnly) && out.write(encodeBencode(document)) > 0;
}

// Both lists grow together, once per round in which both passes succeeded, so they have the same
// length.
struct Figures {
    std::vector<double> knownMs;
    std::vector<double> checkedMs;
};

// One round: a video-sized file of its own (so a new info hash), its torrent,
// then the hand-over timed.
std::optional<double> round(seed::WebTorrentClient& client, const QString& folder, int number,
                            qint64 mebibytes, bool check) {
    // The suffix gives the checked pass its own file: round 3 makes "round 3.bin" and "round
    // 3c.bin". The name is part of the info dictionary, so the two info hashes differ.
    const QString name = QStringLiteral("round %1%2.bin").arg(number).arg(check ? "c" : "");
    const QString video = QDir(folder).filePath(name);
    QFile file(video);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    // The fill byte differs too: round 3 fills with 3, its checked pass with 103.
    QByteArray block(1 << 20, char(number + (check ? 100 : 0)));
    for (qint64 i = 0; i < mebibytes; ++i) {
        // A block holds four pieces of 256 KiB. Changing its first byte makes the first of the
        // four differ from block to block; the other three keep the plain fill.
        block[0] = char(i);
        file.write(block);
    }
    // Closing writes out what QFile still buffers, before writeTorrent() opens the same path to
    // hash it.
    file.close();
    const QString torrent = video + QStringLiteral(".torrent");
    if (!writeTorrent(video, torrent))
        return std::nullopt;
    // Loaded, changed and saved again, so that the connection details main() stored for the
    // running client survive and only the check setting differs between passes.
    seed::ClientSetup setup = seed::loadSetup(services().preferences.get());
    setup.letClientCheck = check;
    seed::saveSetup(services().preferences.get(), setup);

    Job job(number, {});
    // The clock starts after the video, the torrent and the setup are written: only the hand-over
    // is timed.
    QElapsedTimer clock;
    clock.start();
    try {
        // waitFor() runs an event loop until the task ends and rethrows what the task threw, hence
        // the catch below.
        const Job::Outcome outcome = QCoro::waitFor(client.handOver(&job, {torrent, folder}));
        if (outcome != Job::Outcome::Done)
            return std::nullopt;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "hand-over failed: %s\n", error.what());
        return std::nullopt;
    }
    return seconds(clock) * 1000;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is no number converts to 0 and is raised to 1, so "abc" runs one round; the
    // default of 5 applies only when the argument is absent.
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    const qint64 mebibytes = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 8;
    services().credentialStore.set(std::make_unique<MemoryCredentialStore>());
    services().preferences.set(std::make_unique<MemoryPreferences>());
    const QString password = QStringLiteral("bench-password");
    QCoro::waitFor(services().credentialStore.get().write(seed::passwordKey.toString(), password));

    int ran = 0;
    for (const seed::ClientKind kind : {seed::ClientKind::QBittorrent, seed::ClientKind::Transmission}) {
        // A client that cannot be started here is passed over and the other kind still gets its
        // turn.
        if (const auto missing = LocalTorrentClient::whyMissing(kind)) {
            std::printf("%s: skipped, %s\n", qPrintable(seed::clientName(kind)), qPrintable(*missing));
            continue;
        }
        LocalTorrentClient local(kind, QStringLiteral("bench"), password);
        if (const QString failure = local.start(); !failure.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(failure));
            return 1;
        }
        // Replaces the setup left by the previous kind; round() builds on what is stored here.
        seed::saveSetup(services().preferences.get(), local.setup());
        seed::WebTorrentClient client(
            {[]() -> const Preferences& { return services().preferences.get(); },
             []() -> CredentialStore& { return services().credentialStore.get(); }});
        QTemporaryDir dir;
        Figures figures;
        for (int i = 1; i <= rounds; ++i) {
            // The unchecked pass goes first, and the checked one runs even if it failed, so the
            // log printed below covers both.
            const auto known = round(client, dir.path(), i, mebibytes, false);
            const auto checked = round(client, dir.path(), i, mebibytes, true);
            if (!known || !checked) {
                std::fprintf(stderr, "%s: round %d failed\n%s\n", qPrintable(seed::clientName(kind)), i,
                             qPrintable(local.log()));
                return 1;
            }
            figures.knownMs.push_back(*known);
            figures.checkedMs.push_back(*checked);
            std::printf("%s round %d: known after %.0f ms; checked to 100 %% (%lld MiB) after %.0f ms\n",
                        qPrintable(seed::clientName(kind)), i, *known, static_cast<long long>(mebibytes),
                        *checked);
        }
        std::printf("%s: median until known %.0f ms (goal: at most 1000 ms); until checked %.0f ms\n",
                    qPrintable(seed::clientName(kind)), median(figures.knownMs), median(figures.checkedMs));
        ++ran;
    }
    services().reset();
    // 77 tells "both clients were skipped" apart from the 1 returned for a failure.
    return ran > 0 ? 0 : 77;
}
