// The rules of handing a torrent over: where the client finds a folder, the
// info hash it knows the torrent by, and what each answer of a client means.

#include <libtorrent/torrent_info.hpp>

#include "seed/seed_rules.h"
#include "services/app_error.h"
#include "torrent_maker.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::seed;
using namespace ruvanta::testing;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<ruvanta::seed::Fault>)

namespace {

QString libtorrentHash(const QString& torrent) {
    const lt::torrent_info info(torrent.toStdString());
    const lt::sha1_hash hash = info.info_hashes().v1;
    return QString::fromLatin1(QByteArray(hash.data(), int(hash.size())).toHex());
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

WebAnswer answer(int status, const QByteArray& body, const QByteArray& authenticate = {}) {
    WebAnswer made;
    made.status = status;
    made.body = body;
    if (!authenticate.isEmpty())
        made.headers.append({"WWW-Authenticate", authenticate});
    return made;
}

WebAnswer failed(QNetworkReply::NetworkError error) {
    WebAnswer made;
    made.transport = error;
    made.transportText = u"transport"_s;
    return made;
}

} // namespace

class SeedRulesTest : public QObject {
    Q_OBJECT

private slots:
    void mapsALocalFolderToTheClients_data() {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("localFolder");
        QTest::addColumn<QString>("clientFolder");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> none;
        QTest::newRow("below") << u"/media/films/ชุด, 'a'"_s << u"/media/films"_s << u"/srv/data"_s
                               << std::optional(u"/srv/data/ชุด, 'a'"_s);
        QTest::newRow("trailing slashes") << u"/media/films/a"_s << u"/media/films/"_s << u"/srv/data/"_s
                                          << std::optional(u"/srv/data/a"_s);
        QTest::newRow("the folder itself")
            << u"/media/films"_s << u"/media/films"_s << u"/srv/data"_s << std::optional(u"/srv/data"_s);
        QTest::newRow("not on a component")
            << u"/media/films2/a"_s << u"/media/films"_s << u"/srv/data"_s << none;
        QTest::newRow("outside") << u"/home/u/a"_s << u"/media/films"_s << u"/srv/data"_s << none;
        QTest::newRow("doubled slashes") << u"/media//films///a/b"_s << u"/media/films"_s << u"/srv/data"_s
                                         << std::optional(u"/srv/data/a/b"_s);
        QTest::newRow("root") << u"/x/y"_s << u"/"_s << u"/srv"_s << std::optional(u"/srv/x/y"_s);
        QTest::newRow("Windows to a seedbox") << u"D:\\Films\\ชุด\\ตอน 1"_s << u"D:\\Films"_s
                                              << u"/mnt/films"_s << std::optional(u"/mnt/films/ชุด/ตอน 1"_s);
        QTest::newRow("both slash kinds")
            << u"D:/Films\\a"_s << u"D:\\Films\\"_s << u"/mnt/films"_s << std::optional(u"/mnt/films/a"_s);
        QTest::newRow("to a Windows share")
            << u"/home/u/vids/a/b"_s << u"/home/u/vids"_s << u"\\\\nas\\share\\vids"_s
            << std::optional(u"\\\\nas\\share\\vids\\a\\b"_s);
        QTest::newRow("to a drive root")
            << u"/home/u/vids/a"_s << u"/home/u/vids"_s << u"E:\\"_s << std::optional(u"E:\\a"_s);
        QTest::newRow("no mapping") << u"/media/films/a"_s << QString() << QString()
                                    << std::optional(u"/media/films/a"_s);
        QTest::newRow("half a mapping")
            << u"/media/films/a"_s << u"/media"_s << u" "_s << std::optional(u"/media/films/a"_s);
    }
    void mapsALocalFolderToTheClients() {
        QFETCH(QString, local);
        QFETCH(QString, localFolder);
        QFETCH(QString, clientFolder);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(clientPath(local, localFolder, clientFolder), expected);
    }

    // The hash is the one libtorrent reads from the same file, for one file and a folder.
    void theInfoHashIsTheOneClientsKnow() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(writeRandomFile(dir.filePath(u"หนัง, 1.mkv"_s), 300000, 7));
        const QString single = dir.filePath(u"single.torrent"_s);
        makeTorrent(dir.path(), u"หนัง, 1.mkv"_s, {}, 65536, lt::create_torrent::v1_only, single, 300000);
        const QList<FixtureFile> files{{u"a.mkv"_s, 100000}, {u"sub/b.srt"_s, 5000}};
        for (const FixtureFile& file : files)
            QVERIFY(writeRandomFile(dir.filePath(u"ชุด/"_s + file.path), file.size, 9));
        const QString folder = dir.filePath(u"folder.torrent"_s);
        makeTorrent(dir.path(), u"ชุด"_s, files, 16384, lt::create_torrent::v1_only, folder);
        for (const QString& torrent : {single, folder})
            QCOMPARE(infoHash(fileBytes(torrent)), libtorrentHash(torrent));
        QVERIFY(infoHash(fileBytes(single)) != infoHash(fileBytes(folder)));
    }

    void whatIsNoTorrentHasNoHash_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not bencode") << QByteArray("<html>");
        QTest::newRow("no info") << QByteArray("d8:announce3:abce");
        QTest::newRow("info not a dictionary") << QByteArray("d4:info3:abce");
        QTest::newRow("cut short") << QByteArray("d4:infod4:name1:a");
    }
    void whatIsNoTorrentHasNoHash() {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(AppError, infoHash(bytes));
    }

    void anAddressIsShownWithoutItsUserPart_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user and password")
            << u"http://admin:s3cret@10.0.0.5:8080/"_s << u"http://10.0.0.5:8080"_s;
        QTest::newRow("no scheme") << u"nas.local:9091"_s << u"http://nas.local:9091"_s;
        QTest::newRow("no scheme, user") << u"admin:s3cret@nas.local:9091"_s << u"http://nas.local:9091"_s;
        QTest::newRow("path kept") << u"https://box.example/qbt/"_s << u"https://box.example/qbt"_s;
        QTest::newRow("none") << u"  "_s << QString();
        QTest::newRow("no address, a password in it") << u"admin:s3cret@"_s << QString();
        QTest::newRow("no host") << u"http://admin:s3cret@:80"_s << u":80"_s;
    }
    void anAddressIsShownWithoutItsUserPart() {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(shownAddress(address), shown);
    }

    // What each answer to a login means, as qBittorrent 4.5 and Transmission 3 and 4 give them.
    void answersMapToFaults_data() {
        QTest::addColumn<ClientKind>("kind");
        QTest::addColumn<WebAnswer>("reply");
        QTest::addColumn<std::optional<Fault>>("fault");
        const auto q = ClientKind::QBittorrent, t = ClientKind::Transmission;
        const std::optional<Fault> in;
        QTest::newRow("qBittorrent lets in") << q << answer(200, "Ok.") << in;
        QTest::newRow("qBittorrent: wrong password")
            << q << answer(200, "Fails.") << std::optional(Fault::WrongCredentials);
        QTest::newRow("qBittorrent: banned")
            << q
            << answer(403, "Your IP address has been banned after too many failed authentication attempts.")
            << std::optional(Fault::Banned);
        QTest::newRow("qBittorrent: forbidden")
            << q << answer(403, "Forbidden") << std::optional(Fault::WrongCredentials);
        QTest::newRow("qBittorrent: host check")
            << q << answer(401, "Unauthorized") << std::optional(Fault::NotAllowed);
        QTest::newRow("qBittorrent kind, Transmission there")
            << q << answer(401, "<h1>401: Unauthorized</h1>", "Basic realm=\"Transmission\"")
            << std::optional(Fault::NotThatClient);
        QTest::newRow("qBittorrent: no API v2")
            << q << answer(404, "Not Found") << std::optional(Fault::NotThatClient);
        QTest::newRow("qBittorrent: a web page")
            << q << answer(200, "<html></html>") << std::optional(Fault::NotThatClient);
        QTest::newRow("refused") << q << failed(QNetworkReply::ConnectionRefusedError)
                                 << std::optional(Fault::Refused);
        QTest::newRow("no such host")
            << q << failed(QNetworkReply::HostNotFoundError) << std::optional(Fault::Unreachable);
        QTest::newRow("no answer in time")
            << t << failed(QNetworkReply::TimeoutError) << std::optional(Fault::TimedOut);
        QTest::newRow("not HTTP") << t << failed(QNetworkReply::ProtocolFailure)
                                  << std::optional(Fault::NotThatClient);
        QTest::newRow("Transmission lets in")
            << t << answer(200, R"({"arguments":{},"result":"success"})") << in;
        QTest::newRow("Transmission: wrong password")
            << t << answer(401, "<h1>401: Unauthorized</h1>") << std::optional(Fault::WrongCredentials);
        QTest::newRow("Transmission: whitelist")
            << t << answer(403, "<h1>403: Forbidden</h1><p>Unauthorized IP Address.</p>")
            << std::optional(Fault::NotAllowed);
        QTest::newRow("Transmission 4: too many tries")
            << t
            << answer(403, "<h1>403: Forbidden</h1><p>Too many unsuccessful login attempts. Please restart "
                           "transmission-daemon.</p>")
            << std::optional(Fault::Banned);
        QTest::newRow("Transmission kind, qBittorrent there")
            << t << answer(200, "Ok.") << std::optional(Fault::NotThatClient);
        QTest::newRow("Transmission kind, nothing at the path")
            << t << answer(404, "Not Found") << std::optional(Fault::NotThatClient);
    }
    void answersMapToFaults() {
        QFETCH(ClientKind, kind);
        QFETCH(WebAnswer, reply);
        QFETCH(std::optional<Fault>, fault);
        QCOMPARE(loginFault(kind, reply), fault);
    }

    void apiVersions_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<std::optional<bool>>("supported");
        QTest::newRow("4.5.2") << u"2.8.19"_s << std::optional(true);
        QTest::newRow("the oldest") << u"2.7"_s << std::optional(true);
        QTest::newRow("before contentLayout") << u"2.6.2"_s << std::optional(false);
        QTest::newRow("1.x") << u"1.9"_s << std::optional(false);
        QTest::newRow("a later major") << u"3.0.1"_s << std::optional(true);
        QTest::newRow("no version") << u"<html>"_s << std::optional<bool>();
    }
    void apiVersions() {
        QFETCH(QString, version);
        QFETCH(std::optional<bool>, supported);
        QCOMPARE(qbittorrentApiSupported(version), supported);
    }

    // Each fault has its own text, naming the client and carrying its words;
    // an address's user part never shows.
    void everyFaultIsToldApart() {
        const QList<Fault> faults{
            Fault::Unreachable, Fault::Refused,    Fault::TimedOut,      Fault::WrongCredentials,
            Fault::Banned,      Fault::NotAllowed, Fault::NotThatClient, Fault::UnsupportedVersion};
        for (const ClientKind kind : {ClientKind::QBittorrent, ClientKind::Transmission}) {
            QSet<QString> texts;
            for (const Fault fault : faults) {
                const QString text = faultText(fault, kind, u"http://admin:s3cret@nas:8080"_s, u"ถ้อยคำ"_s);
                QVERIFY2(text.contains(u"ถ้อยคำ"_s), qPrintable(text));
                QVERIFY2(!text.contains(u"s3cret"_s) && !text.contains(u"admin"_s), qPrintable(text));
                QVERIFY2(text.contains(clientName(kind)) || text.contains(u"http://nas:8080"_s),
                         qPrintable(text));
                texts.insert(text);
            }
            QCOMPARE(texts.size(), faults.size());
        }
    }
};

QTEST_GUILESS_MAIN(SeedRulesTest)
#include "tst_seed_rules.moc"
