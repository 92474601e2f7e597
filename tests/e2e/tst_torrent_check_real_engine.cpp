// Torrents that mktorrent makes in its image: a source tag, and the check of
// a torrent against its files on what the real tool hashed.

#include <libtorrent/torrent_info.hpp>

#include "media_checks.h"
#include "screens/torrent_screen_state.h"
#include "services/bencode.h"
#include "task_wait.h"
#include "test_services.h"
#include "tools/mktorrent_tool.h"
#include "torrent/torrent_check.h"
#include "torrent_maker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace ruvanta::torrentCheck;

namespace {

const QString announceUrl =
    QStringLiteral("https://tracker.example/announce.php?passkey=12345678901234567890/");

// Throws BencodeError when the file cannot be opened, so a torrent that was not written ends the
// test as an exception and not as an empty document whose keys all look absent.
BValue decodeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BencodeError("cannot open " + path.toStdString());
    return BencodeDecoder::decode(file.readAll());
}

// Takes the v1 hash from libtorrent and not from BencodeDecoder, so the hash does not rest on the
// application's own parser. The 20 bytes are copied by length, since a hash may hold a zero byte,
// and come back as 40 hex digits. The path constructor throws on a torrent that libtorrent cannot
// parse.
QString infoHash(const QString& torrent) {
    const lt::torrent_info info(torrent.toStdString());
    const lt::sha1_hash hash = info.info_hashes().v1;
    return QString::fromLatin1(QByteArray(hash.data(), int(hash.size())).toHex());
}

// Both parts count: no bad piece overall, and the Complete state on every file. std::all_of is
// true for an empty list, so a report that names no files would pass too; compare the number of
// files as well where that matters.
bool allComplete(const Report& report) {
    return report.badPieces == 0 &&
           std::all_of(report.files.begin(), report.files.end(),
                       [](const FileReport& f) { return f.state == FileState::Complete; });
}

} // namespace

// Each test writes files of known sizes into its own folder below m_dir, lets the real mktorrent
// hash them through makeTorrent, then runs check() on the torrent and the files. The services and
// the temporary folder are shared by the whole run, so a new test needs a folder name of its own.
class TorrentCheckRealEngineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> m_services;
    QTemporaryDir m_dir;

    // mktorrent on `target` (a file or folder in `folder`); empty when it worked.
    QString makeTorrent(const QString& folder, const QString& target, const QString& output,
                        const QString& exponent, const QString& source) {
        // The exponent is the power of two of the piece length, passed as text: "18" gives 262144
        // bytes (256 KiB) and "16" gives 65536 bytes (64 KiB). The tests work out piece numbers
        // from these values.
        mktorrentTool::Params params{folder, target, output, announceUrl, exponent, true};
        params.source = source;
        const CollectedResult made = awaitTask(m_services->engine->collectedRun(mktorrentTool::run(params)));
        // A failure is returned as text and not checked here, because a QVERIFY in a helper would
        // leave only the helper and the test would run on without a torrent.
        if (made.exitCode != 0)
            return QStringLiteral("mktorrent failed (%1): %2").arg(made.exitCode).arg(made.errorOutput);
        return {};
    }

private slots:
    // A machine without an engine skips the whole run, while an engine without the mktorrent image
    // fails it, as the image is something the developer can build.
    void initTestCase() {
        m_services = std::make_unique<TestServices>();
        if (const auto reason = whyNoEngine(*m_services->engine))
            QSKIP(qPrintable(*reason));
        const QStringList missing =
            missingImages(*m_services->engine, {QStringLiteral("zandrivo/my-mktorrent")});
        QVERIFY2(missing.isEmpty(),
                 qPrintable(missing.join(u", ") + QStringLiteral(" not built; run scripts/engine")));
        QVERIFY(m_dir.isValid());
    }

    // m_dir is declared after m_services and would be destroyed first; the reset here ends the
    // services while the folder still exists.
    void cleanupTestCase() { m_services.reset(); }

    // The same file with and without a source: the tag sits in the info
    // dictionary, so the info hash differs, and both check out whole.
    void aSourceChangesTheInfoHash() {
        // The colon and the comma are separators in Docker's volume and mount options, so this
        // folder name shows whether the path reaches the container in one piece.
        const QString folder = m_dir.filePath(QStringLiteral("แหล่ง: 'a', \"b\""));
        const QString name = QStringLiteral("หนัง ทดสอบ, 1.mkv");
        // 3146505 bytes in 256 KiB pieces: 12 full ones and a 13th of only 777 bytes, so the short
        // last piece is checked too.
        QVERIFY(writeRandomFile(QDir(folder).filePath(name), 3 * 1024 * 1024 + 777, 5));
        QString failure =
            makeTorrent(folder, name, QStringLiteral("plain.torrent"), QStringLiteral("18"), {});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString source = QStringLiteral("[แหล่ง] \"ทดสอบ\", x");
        // Two spaces before the tag and one after it; the comparison with the bare `source` below
        // holds only if they are trimmed on the way into the torrent.
        failure = makeTorrent(folder, name, QStringLiteral("tagged.torrent"), QStringLiteral("18"),
                              QStringLiteral("  ") + source + QStringLiteral(" "));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const QString plain = QDir(folder).filePath(QStringLiteral("plain.torrent"));
        const QString tagged = QDir(folder).filePath(QStringLiteral("tagged.torrent"));
        const BValue plainDoc = decodeFile(plain);
        const BValue taggedDoc = decodeFile(tagged);
        QVERIFY(plainDoc.find("info") && taggedDoc.find("info"));
        // Without a source the key must be absent altogether: an empty string under it would
        // already change the info hash.
        QVERIFY(!plainDoc.find("info")->find("source"));
        const BValue* tag = taggedDoc.find("info")->find("source");
        QVERIFY(tag);
        QCOMPARE(QString::fromUtf8(tag->bytes), source);
        QVERIFY(infoHash(plain) != infoHash(tagged));
        // Equal piece hashes show that the payload was hashed alike both times, so the differing
        // info hash comes from the info dictionary's other keys.
        QCOMPARE(plainDoc.find("info")->find("pieces")->bytes, taggedDoc.find("info")->find("pieces")->bytes);

        TorrentChecker checker;
        for (const QString& torrent : {plain, tagged}) {
            // For a torrent of a single file the content path is the file itself; for a folder, as
            // in the tests below, it is the torrent's top folder.
            const std::optional<Report> report =
                awaitTask(check(&checker, torrent, QDir(folder).filePath(name)));
            QVERIFY(report);
            QVERIFY(allComplete(*report));
            QCOMPARE(report->files.size(), 1);
            QCOMPARE(report->files[0].path, name);
        }
    }

    // What mktorrent hashed of a folder of three files, pieces running across
    // their ends: whole, then one byte flipped, then one file gone.
    void aFolderMadeByMktorrent() {
        const QString parent = m_dir.filePath(QStringLiteral("folder, torrent"));
        const QString name = QStringLiteral("ชุด: 'สาม', \"ไฟล์\"");
        const QString content = QDir(parent).filePath(name);
        const QStringList paths{QStringLiteral("a: ตอน 1.mkv"), QStringLiteral("b, \"two\".mkv"),
                                QStringLiteral("sub dir/c's.srt")};
        // The sizes are 3146061, 2098485 and 1050909 bytes. None is a multiple of 262144, so each
        // file that has another after it shares its last piece with that one, whichever order
        // mktorrent picks.
        for (int i = 0; i < paths.size(); ++i)
            QVERIFY(writeRandomFile(QDir(content).filePath(paths[i]), (3 - i) * 1024 * 1024 + 1000 * i + 333,
                                    11 + i));
        const QString failure =
            makeTorrent(parent, name, QStringLiteral("set.torrent"), QStringLiteral("18"), {});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString torrent = QDir(parent).filePath(QStringLiteral("set.torrent"));

        TorrentChecker checker;
        std::optional<Report> report = awaitTask(check(&checker, torrent, content));
        QVERIFY(report);
        QVERIFY(allComplete(*report));
        QCOMPARE(report->files.size(), 3);

        // Where mktorrent put b, from the torrent itself.
        const BValue doc = decodeFile(torrent);
        const BValue* files = doc.find("info")->find("files");
        QVERIFY(files);
        // -1 means not found, since 0 is a valid offset when b comes first.
        qint64 offset = 0, bOffset = -1;
        for (const BValue& file : files->list) {
            QStringList parts;
            for (const BValue& part : file.find("path")->list)
                parts.append(QString::fromUtf8(part.bytes));
            // Compared before the length is added, so bOffset is the sum of the files listed ahead
            // of b. If a alone precedes it, that is 3146061.
            if (parts.join(u'/') == paths[1])
                bOffset = offset;
            offset += file.find("length")->integer;
        }
        QVERIFY(bOffset >= 0);
        QVERIFY(QStringList({report->files[0].path, report->files[1].path, report->files[2].path})
                    .contains(paths[2]));

        // Byte 1048581 of b lies more than one piece length from either end of the file, so the
        // piece around it holds bytes of b alone. That is why exactly one piece goes bad and the
        // neighbours stay complete.
        const qint64 at = 1024 * 1024 + 5;
        flipByte(QDir(content).filePath(paths[1]), at);
        // A check that fails inside flipByte returns only from flipByte, so the test has to ask
        // and leave by itself.
        if (QTest::currentTestFailed())
            return;
        report = awaitTask(check(&checker, torrent, content));
        QVERIFY(report);
        QCOMPARE(report->badPieces, 1);
        for (const FileReport& file : report->files) {
            const bool isB = file.path == paths[1];
            QVERIFY(file.state == (isB ? FileState::Damaged : FileState::Complete));
            // Payload offset divided by piece length. With a ahead of b: (3146061 + 1048581) /
            // 262144 = 16. Undamaged files report -1.
            QCOMPARE(file.firstBadPiece, isB ? int((bOffset + at) / (256 * 1024)) : -1);
        }

        // The flipped byte in b is still there, so this last report is read only for the state of
        // the removed file.
        QVERIFY(QFile::remove(QDir(content).filePath(paths[2])));
        report = awaitTask(check(&checker, torrent, content));
        QVERIFY(report);
        for (const FileReport& file : report->files)
            if (file.path == paths[2])
                QVERIFY(file.state == FileState::Missing);
    }

    // Three small files that mktorrent hashed into shared pieces: a byte of the
    // second flipped, the third moved away. The pieces the second shares with
    // the third cannot be checked, so it is never called complete.
    void aFileBesideAMissingOneIsNeverComplete() {
        const QString parent = m_dir.filePath(QStringLiteral("small, set"));
        const QString name = QStringLiteral("ชุด เล็ก");
        const QString content = QDir(parent).filePath(name);
        const QStringList paths{QStringLiteral("01.bin"), QStringLiteral("02.bin"), QStringLiteral("03.bin")};
        const QList<qint64> sizes{100000, 60000, 50000}; // in 64 KiB pieces: 0-1, 1-2, 2-3
        for (int i = 0; i < paths.size(); ++i)
            QVERIFY(writeRandomFile(QDir(content).filePath(paths[i]), sizes[i], 31 + i));
        const QString failure =
            makeTorrent(parent, name, QStringLiteral("small.torrent"), QStringLiteral("16"), {});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString torrent = QDir(parent).filePath(QStringLiteral("small.torrent"));
        TorrentChecker checker;
        std::optional<Report> report = awaitTask(check(&checker, torrent, content));
        QVERIFY(report);
        QVERIFY(allComplete(*report));

        // The first 31072 bytes of 02 lie in piece 1 and the flip at 40000 is past them, so piece
        // 1 still matches and 01 stays complete.
        flipByte(QDir(content).filePath(paths[1]), 40000); // payload byte 140000: piece 2, shared with 03
        QVERIFY(QFile::rename(QDir(content).filePath(paths[2]), QDir(parent).filePath(paths[2])));
        report = awaitTask(check(&checker, torrent, content));
        QVERIFY(report);
        QCOMPARE(report->files.size(), 3);
        QStringList lines;
        for (const FileReport& file : report->files)
            lines << torrent::checkLine(file);
        // The closing 2 is the index of the piece and not a count: piece 2 is the only one that 02
        // shares with the missing file.
        const QString unverified = QStringLiteral("⚠️ ตรวจไม่ครบ: 02.bin (ชิ้นที่ตรวจไม่ได้เพราะใช้ร่วมกับไฟล์ที่ขาด: 2)");
        QCOMPARE(lines, (QStringList{QStringLiteral("✅ ครบ: 01.bin"), unverified,
                                     QStringLiteral("❓ ไม่พบหรือไม่ครบ: 03.bin")}));
        // Pieces 2 and 3 both need bytes of the missing 03 and both count as bad; 0 and 1 still
        // match.
        QCOMPARE(report->badPieces, 2);
    }
};

QTEST_GUILESS_MAIN(TorrentCheckRealEngineTest)
#include "tst_torrent_check_real_engine.moc"
