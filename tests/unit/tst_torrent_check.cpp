// The check of a torrent against its files, on torrents that libtorrent makes
// from files written here: what libtorrent hashed is the reference.

#include <libtorrent/torrent_info.hpp>

#include "task_wait.h"
#include "torrent/torrent_check.h"
#include "torrent/torrent_file.h"
#include "torrent_maker.h"

#include "services/app_error.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace ruvanta::torrentCheck;

namespace {

constexpr qint64 MiB = qint64(1) << 20;

// Three files with blanks, Thai, ":" "," and quotes in their names, one in a
// subfolder, large enough that two threads share the work, their ends inside pieces.
const QString folderName = QStringLiteral("ชุด: 'ทดสอบ', \"หนึ่ง\"");
// The sizes are 21071520, 9507184 and 7390033 bytes, 37968737 in all, which makes 580 pieces of 64
// KiB. The first two files meet inside piece 321, the last two inside piece 466. The cases below
// lean on this: a new size must keep both meeting points off a piece boundary.
const QList<FixtureFile> fixtureFiles{
    {QStringLiteral("ตอน 1: เริ่ม.bin"), 20 * MiB + 100000},
    {QStringLiteral("sub dir, 'x'/b \"q\".bin"), 9 * MiB + 70000},
    {QStringLiteral("c's, end.txt"), 7 * MiB + 50001},
};
constexpr int pieceLength = 64 * 1024;

// Where each file begins in the payload, in this order and without padding.
qint64 offsetOf(int file) {
    qint64 offset = 0;
    // Sums the sizes of the files before this one, so a file's own size is left out. With file
    // equal to 3, one past the last index, the result is the length of the whole payload.
    for (int i = 0; i < file; ++i)
        offset += fixtureFiles[i].size;
    return offset;
}

// Copies depth first and stops at the first entry that fails, leaving what was copied so far.
// QFile::copy does not overwrite, so a target that already holds these files makes the result
// false: every copy needs a folder of its own.
bool copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Puts a whole report into text for the failure messages, so that one wrong field is shown
// together with the state of the other files. A first bad piece of -1 is printed as it stands and
// means none.
QString describe(const Report& report) {
    QStringList lines{QStringLiteral("%1 pieces, %2 bad").arg(report.pieces).arg(report.badPieces)};
    for (const FileReport& file : report.files) {
        QStringList unchecked;
        for (const int piece : file.uncheckedPieces)
            unchecked << QString::number(piece);
        // Each arg() fills the lowest-numbered marker still in the text, including text put in by
        // an earlier arg(). A path with %2 in it would therefore be filled too; the fixture names
        // hold no percent sign.
        lines.append(QStringLiteral("%1 (%2): %3 %4, unchecked [%5]")
                         .arg(file.path)
                         .arg(file.size)
                         .arg(file.state == FileState::Complete  ? "complete"
                              : file.state == FileState::Missing ? "missing"
                              : file.state == FileState::Damaged ? "damaged"
                                                                 : "unverified")
                         .arg(file.firstBadPiece)
                         .arg(unchecked.join(u',')));
    }
    return lines.join(u'\n');
}

// Runs one check to its end with a checker of its own. An empty result means the run was stopped,
// which nobody asks for here, so it becomes an exception instead of a report with no files that a
// test might misread.
Report checked(const QString& torrent, const QString& content) {
    TorrentChecker checker;
    const std::optional<Report> report = awaitTask(check(&checker, torrent, content));
    if (!report)
        throw AppError(QStringLiteral("the check stopped by itself"));
    return *report;
}

} // namespace

// initTestCase writes the originals and their torrent once, and the tests then share them. A test
// that spoils files works on a copy, so the originals stay as they were hashed and the tests do
// not depend on their order. Results are read both through the awaited task and through the
// checker's signals.
class TorrentCheckTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_original; // the three files as the torrent was made from them
    // Made from m_original as v1 without pad files, so the files follow each other directly and
    // offsetOf gives their true places in the payload.
    QString m_torrent;

    // A fresh copy of the three files, to spoil as a case likes.
    QString freshCopy(const QString& caseName) {
        // The case name becomes part of the path, which keeps the copies of different cases apart.
        // The torrent's folder name is kept below it, and the returned path is that folder itself,
        // not its parent.
        const QString parent = m_dir.filePath(QStringLiteral("case ") + caseName);
        const QString content = QDir(parent).filePath(folderName);
        if (!copyFolder(m_original, content))
            return {};
        return content;
    }

private slots:
    // Runs before the tests. The torrent is made after the files because its hashes come from
    // their bytes; rewriting a file later would turn the intact cases into damaged ones.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString parent = m_dir.filePath(QStringLiteral("original"));
        m_original = QDir(parent).filePath(folderName);
        for (int i = 0; i < fixtureFiles.size(); ++i)
            QVERIFY(writeRandomFile(QDir(m_original).filePath(fixtureFiles[i].path), fixtureFiles[i].size,
                                    7 + i));
        m_torrent = m_dir.filePath(QStringLiteral("ชุด: หนึ่ง, \"v1\".torrent"));
        makeTorrent(parent, folderName, fixtureFiles, pieceLength, lt::create_torrent::v1_only, m_torrent);
    }

    // Each row holds a function that spoils a fresh copy and the report expected afterwards, with
    // one entry per file in torrent order. The expected pieces are worked out from the sizes and
    // not written as numbers, so they follow a change of the fixture.
    void threeFiles_data() {
        QTest::addColumn<std::function<void(const QString&)>>("spoil");
        QTest::addColumn<QList<FileState>>("states");
        QTest::addColumn<QList<int>>("firstBadPieces");
        QTest::addColumn<int>("badPieces");
        QTest::addColumn<QList<QList<int>>>("unchecked"); // pieces of a file there that could not be checked
        using S = FileState;
        using U = QList<QList<int>>;
        const U none{{}, {}, {}};
        // The row functions run after this function has returned, so they capture this helper by
        // value with [=]. A capture by reference would leave them with a dead local.
        const auto file = [](const QString& content, int i) {
            return QDir(content).filePath(fixtureFiles[i].path);
        };
        // The piece that holds a byte of a file, by integer division of its payload offset. Byte
        // 4000000 of the second file lies at 21071520 + 4000000 = 25071520, which is in piece 382.
        const auto pieceAt = [](int i, qint64 at) { return int((offsetOf(i) + at) / pieceLength); };
        // Rounds up, so a partly filled last piece counts: 37968737 bytes fill 579 pieces and
        // leave 23393 bytes for the 580th, whose index is 579.
        const int pieces = int((offsetOf(3) + pieceLength - 1) / pieceLength);
        // A piece that begins in one file and ends in the next.
        const int sharedAB = pieceAt(1, 0), sharedBC = pieceAt(2, 0);
        // If a file began exactly at a piece, no piece would be shared and the expectations of the
        // shared pieces would be wrong. A failure here leaves the function before a row is added.
        QVERIFY(offsetOf(1) % pieceLength != 0 && offsetOf(2) % pieceLength != 0);

        // The function is wrapped in std::function by hand because a value put into a row must
        // have exactly the type of its column; a bare lambda would not match.
        QTest::newRow("all intact") << std::function<void(const QString&)>([](const QString&) {})
                                    << QList<S>{S::Complete, S::Complete, S::Complete}
                                    << QList<int>{-1, -1, -1} << 0 << none;
        // Far from the ends of b, in the second stretch of pieces: another thread's.
        QTest::newRow("a byte flipped inside the second file")
            << std::function<void(const QString&)>([=](const QString& c) { flipByte(file(c, 1), 4000000); })
            << QList<S>{S::Complete, S::Damaged, S::Complete} << QList<int>{-1, pieceAt(1, 4000000), -1} << 1
            << none;
        // Piece 579 holds just 23393 bytes, all of the third file. The case fails if the checker
        // hashes a full 64 KiB there or leaves out the tail.
        QTest::newRow("the last byte of the last file: a short last piece")
            << std::function<void(const QString&)>(
                   [=](const QString& c) { flipByte(file(c, 2), fixtureFiles[2].size - 1); })
            << QList<S>{S::Complete, S::Complete, S::Damaged} << QList<int>{-1, -1, pieces - 1} << 1 << none;
        // Which of the two holds the fault no hash can tell.
        QTest::newRow("a piece shared by two files counts against both")
            << std::function<void(const QString&)>(
                   [=](const QString& c) { flipByte(file(c, 0), fixtureFiles[0].size - 10); })
            << QList<S>{S::Damaged, S::Damaged, S::Complete} << QList<int>{sharedAB, sharedAB, -1} << 1
            << none;
        // Three flips spoil three different pieces: 0 and 45 in the first file and 481 in the
        // third. The first file has two bad ones but reports the lower.
        QTest::newRow("two files flipped") << std::function<void(const QString&)>([=](const QString& c) {
            flipByte(file(c, 0), 5);
            flipByte(file(c, 0), 3000000);
            flipByte(file(c, 2), 1000000);
        }) << QList<S>{S::Damaged, S::Complete, S::Damaged}
                                           << QList<int>{0, -1, pieceAt(2, 1000000)} << 3 << none;
        // The piece b shares with c cannot be checked: b is not known whole.
        QTest::newRow("the third file deleted") << std::function<void(const QString&)>([=](const QString& c) {
            // The count of bad pieces takes in those that could not be checked: here 466 to 579,
            // which is 114, though no file is called damaged. A failed QVERIFY leaves just this
            // lambda, but still marks the test as failed.
            QVERIFY(QFile::remove(file(c, 2)));
        }) << QList<S>{S::Complete, S::Unverified, S::Missing}
                                                << QList<int>{-1, -1, -1} << pieces - sharedBC
                                                << U{{}, {sharedBC}, {}};
        // A flip in that very piece goes unseen: still never "complete".
        QTest::newRow("the third file deleted, the second flipped where they meet")
            << std::function<void(const QString&)>([=](const QString& c) {
                   // Piece 466 holds the last 38928 bytes of the second file, so a byte three from
                   // its end falls in it.
                   flipByte(file(c, 1), fixtureFiles[1].size - 3);
                   QVERIFY(QFile::remove(file(c, 2)));
               })
            << QList<S>{S::Complete, S::Unverified, S::Missing} << QList<int>{-1, -1, -1} << pieces - sharedBC
            << U{{}, {sharedBC}, {}};
        // A file shorter than the torrent says counts as missing, even with 1000000 bytes still
        // there. Pieces 321 to 466 are then bad, 146 of them, and each neighbour loses the one
        // piece it shares with this file.
        QTest::newRow("the second file cut short")
            << std::function<void(const QString&)>([=](const QString& c) {
                   QFile f(file(c, 1));
                   QVERIFY(f.resize(1000000));
               })
            << QList<S>{S::Unverified, S::Missing, S::Unverified} << QList<int>{-1, -1, -1}
            << sharedBC - sharedAB + 1 << U{{sharedAB}, {}, {sharedBC}};
        // The path exists but is no regular file, so it is reported like an absent one. Pieces 0
        // to 321 are bad, 322 in all, the last of them shared with the second file.
        QTest::newRow("a folder where the first file should be")
            << std::function<void(const QString&)>([=](const QString& c) {
                   QVERIFY(QFile::remove(file(c, 0)));
                   QVERIFY(QDir().mkpath(file(c, 0)));
               })
            << QList<S>{S::Missing, S::Unverified, S::Complete} << QList<int>{-1, -1, -1} << sharedAB + 1
            << U{{}, {sharedAB}, {}};
        // Bytes past the torrent's length are none of its business.
        QTest::newRow("a longer first file") << std::function<void(const QString&)>([=](const QString& c) {
            // The file object goes out of scope when the lambda ends, which flushes and closes it,
            // so the four added bytes are on disk before the check starts.
            QFile f(file(c, 0));
            QVERIFY(f.open(QIODevice::Append));
            f.write("more");
        }) << QList<S>{S::Complete, S::Complete, S::Complete}
                                             << QList<int>{-1, -1, -1} << 0 << none;
    }
    void threeFiles() {
        QFETCH(std::function<void(const QString&)>, spoil);
        QFETCH(QList<FileState>, states);
        QFETCH(QList<int>, firstBadPieces);
        QFETCH(int, badPieces);
        QFETCH(QList<QList<int>>, unchecked);
        const QString content = freshCopy(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(!content.isEmpty());
        // The files must be spoiled before the check starts, since it reads them from disk.
        spoil(content);

        const Report report = checked(m_torrent, content);
        QCOMPARE(report.files.size(), 3);
        QCOMPARE(report.pieces, int((offsetOf(3) + pieceLength - 1) / pieceLength));
        // Compares by index, so the report must list the files in the order of the torrent as well
        // as with the right values.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(report.files[i].path, fixtureFiles[i].path);
            QCOMPARE(report.files[i].size, fixtureFiles[i].size);
            QVERIFY2(report.files[i].state == states[i], qPrintable(describe(report)));
            QVERIFY2(report.files[i].firstBadPiece == firstBadPieces[i], qPrintable(describe(report)));
            QVERIFY2(report.files[i].uncheckedPieces == unchecked[i], qPrintable(describe(report)));
        }
        QVERIFY2(report.badPieces == badPieces, qPrintable(describe(report)));
    }

    // Progress rises to every piece, its total never changing.
    void progressReachesEveryPiece() {
        TorrentChecker checker;
        // The spies are attached before the run starts; signals sent earlier would be lost and the
        // counts below would be wrong.
        QSignalSpy progress(&checker, &TorrentChecker::progress);
        QSignalSpy finished(&checker, &TorrentChecker::finished);
        const std::optional<Report> report = awaitTask(check(&checker, m_torrent, m_original));
        QVERIFY(report);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!progress.isEmpty());
        // Starts below zero so that a first report of 0 pieces done passes the strict comparison.
        // After that an equal or lower count fails, so a repeated report is an error as well.
        int last = -1;
        for (const QList<QVariant>& signal : progress) {
            QCOMPARE(signal[1].toInt(), report->pieces);
            QVERIFY(signal[0].toInt() > last);
            last = signal[0].toInt();
        }
        QCOMPARE(last, report->pieces);
        QVERIFY(!checker.isRunning());
    }

    // Made with pad files: each file begins a piece, the zeros between are on no disk.
    void padFilesAreZerosOnNoDisk() {
        const QString parent = m_dir.filePath(QStringLiteral("padded"));
        const QString content = QDir(parent).filePath(folderName);
        QVERIFY(copyFolder(m_original, content));
        const QString torrent = m_dir.filePath(QStringLiteral("padded.torrent"));
        // The same files as in the shared torrent, but now each starts on a piece boundary. The
        // offsets differ from those of offsetOf, which knows no padding, so they are asked of
        // libtorrent below.
        makeTorrent(parent, folderName, fixtureFiles, pieceLength,
                    lt::create_torrent::v1_only | lt::create_torrent::canonical_files, torrent);
        // Where libtorrent put each file, and that it padded at all.
        const lt::torrent_info info(torrent.toStdString());
        const lt::file_storage& storage = info.files();
        int pads = 0;
        qint64 cOffset = -1;
        for (const lt::file_index_t i : storage.file_range()) {
            pads += storage.pad_file_at(i);
            if (QString::fromStdString(storage.file_path(i)).endsWith(fixtureFiles[2].path))
                cOffset = storage.file_offset(i);
        }
        QVERIFY(pads > 0);
        QVERIFY(cOffset % pieceLength == 0);

        Report report = checked(torrent, content);
        // Three and not more: the pad files of the torrent must not turn up in the report, nor
        // count as missing because the disk does not have them.
        QCOMPARE(report.files.size(), 3);
        QVERIFY2(report.badPieces == 0, qPrintable(describe(report)));
        for (const FileReport& file : report.files)
            QVERIFY2(file.state == FileState::Complete, qPrintable(describe(report)));

        flipByte(QDir(content).filePath(fixtureFiles[2].path), 200000);
        report = checked(torrent, content);
        QCOMPARE(report.badPieces, 1);
        for (const FileReport& file : report.files) {
            // The files are told apart by path, so this test does not depend on the order
            // libtorrent gave them. Byte 200000 lies three whole pieces after the start of the
            // third file, and no neighbour shares that piece.
            const bool isC = file.path == fixtureFiles[2].path;
            QVERIFY2(file.state == (isC ? FileState::Damaged : FileState::Complete),
                     qPrintable(describe(report)));
            QCOMPARE(file.firstBadPiece, isC ? int((cOffset + 200000) / pieceLength) : -1);
        }
    }

    // A one-file torrent names the file itself; a folder in its place is no file.
    void oneFile() {
        const QString parent = m_dir.filePath(QStringLiteral("one, file"));
        const QString name = QStringLiteral("หนัง: 'x', \"y\".mkv");
        const QString path = QDir(parent).filePath(name);
        const qint64 size = 3 * MiB + 12345;
        QVERIFY(writeRandomFile(path, size, 99));
        const QString torrent = m_dir.filePath(QStringLiteral("one.torrent"));
        // An empty list of files together with a size asks for a one-file torrent. The content
        // path given to the check is then the file itself, not the folder around it.
        makeTorrent(parent, name, {}, 256 * 1024, lt::create_torrent::v1_only, torrent, size);

        Report report = checked(torrent, path);
        QCOMPARE(report.files.size(), 1);
        QCOMPARE(report.files[0].path, name);
        QCOMPARE(report.files[0].size, size);
        QVERIFY2(report.files[0].state == FileState::Complete, qPrintable(describe(report)));
        // 3 MiB fill 12 pieces of 256 KiB exactly, and the remaining 12345 bytes make the 13th.
        QCOMPARE(report.pieces, 13);

        // With the folder given in place of the file, nothing can be read, so all 13 pieces count
        // as bad.
        report = checked(torrent, parent);
        QVERIFY2(report.files[0].state == FileState::Missing, qPrintable(describe(report)));
        QCOMPARE(report.badPieces, 13);

        // Offset 524288 is the first byte of piece 2; an error of one in the piece borders would
        // blame piece 1.
        flipByte(path, 2 * 256 * 1024);
        report = checked(torrent, path);
        QVERIFY2(report.files[0].state == FileState::Damaged, qPrintable(describe(report)));
        QCOMPARE(report.files[0].firstBadPiece, 2);
        QCOMPARE(report.badPieces, 1);
    }

    // The reason is a part the message must contain. Rows that leave it empty ask just for the
    // common beginning and some text after it.
    void aTorrentThatCannotBeRead_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray("") << "ไฟล์ว่างเปล่า";
        QTest::newRow("not bencoded") << QByteArray("hello, world") << "";
        QTest::newRow("a dictionary without info") << QByteArray("d8:announce3:urle") << "";
    }
    void aTorrentThatCannotBeRead() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(QStringLiteral("bad: %1.torrent").arg(QTest::currentDataTag()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before the check so that the buffered bytes are in the file when it is read.
        file.close();
        expectUnreadable(path, reason);
    }

    void aTorrentCutShortOrAbsentOrV2Only() {
        QFile whole(m_torrent);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QString cut = m_dir.filePath(QStringLiteral("cut.torrent"));
        QFile cutFile(cut);
        QVERIFY(cutFile.open(QIODevice::WriteOnly));
        // Without its last 200 bytes the outermost bencoded dictionary is never closed, so the
        // data cannot be parsed as a whole.
        cutFile.write(whole.readAll().chopped(200));
        cutFile.close();
        expectUnreadable(cut, {});
        expectUnreadable(m_dir.filePath(QStringLiteral("absent: \"x\".torrent")), {});

        const QString parent = m_dir.filePath(QStringLiteral("original"));
        const QString v2 = m_dir.filePath(QStringLiteral("v2 only.torrent"));
        // Made from the same files, so what differs from the torrent the other tests accept is the
        // format alone.
        makeTorrent(parent, folderName, fixtureFiles, pieceLength, lt::create_torrent::v2_only, v2);
        expectUnreadable(v2, QStringLiteral("v2"));
    }

    // Paths as another client may write them, read before libtorrent cleans
    // them: one that leaves the torrent's folder refuses the whole torrent;
    // odd names that stay inside it are read as ever.
    void pathsThatLeaveTheFolderAreRefused_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QList<QList<QByteArray>>>("paths"); // none: a one-file torrent
        QTest::addColumn<QByteArray>(
            "otherSpelling"); // "path.utf-8", "name.utf-8" or "file tree" goes up too
        QTest::addColumn<QString>("refused");                // the path the message names; empty: read
        using P = QList<QList<QByteArray>>;
        // The expected path is the elements joined with "/", without the torrent's name in front.
        // The first file is harmless, which shows that one bad path is enough.
        QTest::newRow("up from a file")
            << QByteArray("set") << P{{"a.bin"}, {"..", "..", "x.bin"}} << QByteArray() << "../../x.bin";
        QTest::newRow("up inside one element")
            << QByteArray("set") << P{{"sub", "../../x.bin"}} << QByteArray() << "sub/../../x.bin";
        // Backslashes count as separators and drive letters as absolute on every platform, since
        // these rows are not limited to Windows.
        QTest::newRow("up, Windows separators")
            << QByteArray("set") << P{{"..\\..\\x.bin"}} << QByteArray() << "..\\..\\x.bin";
        QTest::newRow("an absolute element")
            << QByteArray("set") << P{{"/etc", "passwd"}} << QByteArray() << "/etc/passwd";
        QTest::newRow("an empty first element")
            << QByteArray("set") << P{{"", "etc", "x"}} << QByteArray() << "/etc/x";
        QTest::newRow("a drive") << QByteArray("set") << P{{"C:", "Windows", "x.dll"}} << QByteArray()
                                 << "C:/Windows/x.dll";
        QTest::newRow("a drive in one element")
            << QByteArray("set") << P{{"c:\\x.dll"}} << QByteArray() << "c:\\x.dll";
        QTest::newRow("a name that goes up") << QByteArray("..") << P{{"a.bin"}} << QByteArray() << "..";
        QTest::newRow("a one-file name that goes up")
            << QByteArray("../x.bin") << P{} << QByteArray() << "../x.bin";
        QTest::newRow("an absolute one-file name")
            << QByteArray("/tmp/x.bin") << P{} << QByteArray() << "/tmp/x.bin";
        // Here and in the next two rows the plain name and path are harmless, so the refusal must
        // come from the other spelling. A reader that looked at the plain keys alone would let
        // them through.
        QTest::newRow("only the UTF-8 spelling goes up")
            << QByteArray("set") << P{{"a.bin"}} << QByteArray("path.utf-8") << "../ก.bin";
        QTest::newRow("only the UTF-8 name goes up")
            << QByteArray("set") << P{{"a.bin"}} << QByteArray("name.utf-8") << "../ก.bin";
        QTest::newRow("a v2 file tree that goes up")
            << QByteArray("set") << P{{"a.bin"}} << QByteArray("file tree") << "..";
        // Being refused takes a whole element of two dots or an absolute start, not dots or colons
        // as such: "..." and "a..b.bin" pass, and so does "C:x", which has no separator after the
        // colon.
        QTest::newRow("dots, a colon, a leading dot stay inside")
            << QByteArray("ชุด: ...") << P{{"...", "a..b.bin"}, {".hidden"}, {"a: ตอน 1.mkv"}, {"C:x"}}
            << QByteArray() << "";
    }
    void pathsThatLeaveTheFolderAreRefused() {
        QFETCH(QByteArray, name);
        QFETCH(QList<QList<QByteArray>>, paths);
        QFETCH(QByteArray, otherSpelling);
        QFETCH(QString, refused);
        const auto list = [](const QList<QByteArray>& elements) {
            lt::entry::list_type entries;
            for (const QByteArray& element : elements)
                entries.emplace_back(element.toStdString());
            return lt::entry(entries);
        };
        // The torrent is put together as raw bencoded entries, so that the bad paths reach the
        // file exactly as the row gives them.
        lt::entry info(lt::entry::dictionary_t);
        info["name"] = name.toStdString();
        info["piece length"] = 16384;
        // One SHA-1 hash of 20 bytes stands for one piece. The lengths here add up to at most 10
        // bytes, below the piece length of 16384, so the number of hashes fits; its value does not
        // matter because nothing is hashed.
        info["pieces"] = std::string(20, 'x');
        if (paths.isEmpty()) {
            info["length"] = 10;
        } else {
            lt::entry::list_type files;
            for (const QList<QByteArray>& path : paths) {
                lt::entry file(lt::entry::dictionary_t);
                // Shares the 10 bytes by integer division: two files get 5 each, four get 2 each.
                file["length"] = 10 / paths.size();
                file["path"] = list(path);
                if (otherSpelling == "path.utf-8")
                    file["path.utf-8"] = list({"..", "ก.bin"});
                files.push_back(file);
            }
            info["files"] = files;
        }
        if (otherSpelling == "name.utf-8")
            info["name.utf-8"] = "../ก.bin";
        // In a v2 tree the names are nested keys, and the empty key under a name holds the
        // properties of the file. The step up is a folder here, and the message names it alone,
        // without the file below it.
        if (otherSpelling == "file tree")
            info["file tree"][".."]["x.bin"][""]["length"] = 10;
        lt::entry torrent(lt::entry::dictionary_t);
        torrent["announce"] = "https://tracker.example/announce";
        torrent["info"] = info;
        std::vector<char> data;
        lt::bencode(std::back_inserter(data), torrent);
        const QString path = m_dir.filePath(QStringLiteral("paths %1.torrent").arg(QTest::currentDataTag()));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(data.data(), qint64(data.size()));
        out.close();

        if (refused.isEmpty()) {
            const TorrentLayout layout = readTorrent(path);
            QCOMPARE(layout.files.size(), paths.size());
            return;
        }
        // Stays empty if readTorrent throws nothing, and the comparison below then fails.
        QString message;
        try {
            readTorrent(path);
        } catch (const AppError& e) {
            message = e.description();
        }
        QCOMPARE(message,
                 QStringLiteral("ไม่รับไฟล์ .torrent นี้: เส้นทาง \"%1\" ชี้ออกนอกโฟลเดอร์ของ torrent").arg(refused));
        // The check says so and reads nothing.
        TorrentChecker checker;
        QSignalSpy progress(&checker, &TorrentChecker::progress);
        try {
            // The content folder merely has to exist; the refusal must come before it is looked
            // at.
            awaitTask(check(&checker, path, QDir::tempPath()));
            QFAIL("the check ran");
        } catch (const AppError& e) {
            QCOMPARE(e.description(), message);
        }
        QVERIFY(progress.isEmpty());
    }

    // A stop soon after the start, and one well into the work: the run ends
    // as stopped, never as finished, before every piece is done.
    void aStopEndsTheRun() {
        const QString parent = m_dir.filePath(QStringLiteral("big"));
        const QString path = QDir(parent).filePath(QStringLiteral("big.bin"));
        QVERIFY(QDir().mkpath(parent));
        // Widened before the shift, because 4 shifted by 30 does not fit an int.
        const qint64 size = qint64(4) << 30;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size)); // sparse: still read and hashed in full
        }
        const QString torrent = m_dir.filePath(QStringLiteral("big.torrent"));
        // 4 GiB in pieces of 16 MiB makes 256 pieces, the number the progress is held against
        // below.
        makeUnmatchedTorrent(QStringLiteral("big.bin"), size, 16 * 1024 * 1024, torrent);
        // A failed check inside a helper returns from that helper alone, so the test has to ask
        // before it goes on without a torrent.
        if (QTest::currentTestFailed())
            return;

        for (const bool wellIn : {false, true}) {
            TorrentChecker checker;
            QSignalSpy progress(&checker, &TorrentChecker::progress);
            QSignalSpy finished(&checker, &TorrentChecker::finished);
            QSignalSpy stopped(&checker, &TorrentChecker::stopped);
            QSignalSpy ended(&checker, &TorrentChecker::ended);
            QVERIFY(checker.start(torrent, path));
            QVERIFY(!checker.start(torrent, path)); // one run at a time
            // Waits until at least one piece is done, so that the second round stops a run that is
            // already hashing.
            if (wellIn)
                QTRY_VERIFY(!progress.isEmpty() && progress.last()[0].toInt() > 0);
            checker.stop();
            // The stop takes effect later, so the test waits for ended, which must come once. By
            // then stopped must have been sent and the checker must count as idle.
            QTRY_COMPARE(ended.count(), 1);
            QCOMPARE(stopped.count(), 1);
            QCOMPARE(finished.count(), 0);
            // An early stop may come before the first report, so no progress at all is accepted.
            QVERIFY(progress.isEmpty() || progress.last()[0].toInt() < 256);
            QVERIFY(!checker.isRunning());
        }

        // Destroyed mid-run: its threads end with it and nothing reaches it after.
        auto* checker = new TorrentChecker;
        QSignalSpy progress(checker, &TorrentChecker::progress);
        QVERIFY(checker->start(torrent, path));
        QTRY_VERIFY(!progress.isEmpty() && progress.last()[0].toInt() > 0);
        delete checker;
        // Runs the event loop a little longer, so that a late call to the deleted checker would
        // show up within this test.
        QTest::qWait(200);
    }

private:
    // Expects the check to fail before it reads content, with the reason given in two ways: as the
    // exception of the awaited task and as one failed signal, both with the same text. The folder
    // passed as content is merely one that exists.
    static void expectUnreadable(const QString& torrent, const QString& reason) {
        TorrentChecker checker;
        QSignalSpy failed(&checker, &TorrentChecker::failed);
        QSignalSpy finished(&checker, &TorrentChecker::finished);
        QString message;
        try {
            awaitTask(check(&checker, torrent, QDir::tempPath()));
        } catch (const AppError& e) {
            message = e.description();
        }
        QVERIFY2(message.startsWith(QStringLiteral("อ่านไฟล์ .torrent ไม่ได้: ")), qPrintable(message));
        // The beginning alone is not enough: some reason must follow it, even where the caller
        // names none.
        QVERIFY2(message.size() > QStringLiteral("อ่านไฟล์ .torrent ไม่ได้: ").size(), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first()[0].toString(), message);
        QCOMPARE(finished.count(), 0);
    }
};

// Gives the tests an event loop without a GUI, which the awaited tasks and the signals need. The
// moc file is included below because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TorrentCheckTest)
#include "tst_torrent_check.moc"
