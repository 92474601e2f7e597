/*
 * Checks how a torrent gets made: choosing the piece length, building the mktorrent command line,
 * and writing the announce URL into the result. The command carries a fixed announce address,
 * while the caller's URL travels apart from the arguments and is put into the finished file
 * afterwards. The tests follow that order, first over pure functions fed from tables, then over a
 * file on disk whose contents, permissions and neighbours are compared. Failures matter as much as
 * results: malformed torrents must throw, and a torrent that can't be finished must disappear
 * without its URL showing in the error.
 */
#include "services/app_error.h"
#include "services/bencode.h"
#include "task_wait.h"
#include "tools/mktorrent_tool.h"
#include "tools/piece_size.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// The units are 64-bit so that products stay exact: 2000 * 16 * MiB is 33,554,432,000, far beyond
// what a 32-bit int holds.
constexpr qint64 KiB = qint64(1) << 10;
constexpr qint64 MiB = qint64(1) << 20;
constexpr qint64 GiB = qint64(1) << 30;
constexpr qint64 TiB = qint64(1) << 40;

// ASCII only, so its size() is also its length in UTF-8 bytes, which the expected torrents below
// rely on. The word "passkey" is what later checks search for in arguments and error text.
const QString url = QStringLiteral("https://t.example/announce.php?passkey=12345678901234567890/");

} // namespace

class MktorrentToolTest : public QObject {
    Q_OBJECT
private slots:
    // The expected rule is the smallest exponent from 18 to 24 that gives at most 2,000 pieces, or
    // 24 when none does. For 3 GiB, exponent 20 would give 3,072 pieces, so 21 is chosen with
    // 1,536.
    void theAutomaticPieceLength_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("exponent");
        QTest::addColumn<qint64>("pieces");
        // Zero bytes make zero pieces, but an exponent is still needed, so the lowest one is
        // returned.
        QTest::newRow("nothing") << qint64(0) << 18 << qint64(0);
        QTest::newRow("one byte") << qint64(1) << 18 << qint64(1);
        QTest::newRow("100 MiB: too small for 1,000") << 100 * MiB << 18 << qint64(400);
        QTest::newRow("3 GiB") << 3 * GiB << 21 << qint64(1536);
        QTest::newRow("60 GiB: too large for 2,000") << 60 * GiB << 24 << qint64(3840);
        QTest::newRow("1 TiB") << TiB << 24 << qint64(65536);
        QTest::newRow("exactly 1,000 of 256 KiB") << 1000 * 256 * KiB << 18 << qint64(1000);
        QTest::newRow("exactly 2,000 of 256 KiB") << 2000 * 256 * KiB << 18 << qint64(2000);
        // The extra byte needs a piece of its own: 1,000 full pieces of 512 KiB and one more make
        // 1,001. Addition binds tighter than <<, so the sum fills the bytes column and 19 goes to
        // the exponent column.
        QTest::newRow("a byte over 2,000 of 256 KiB") << 2000 * 256 * KiB + 1 << 19 << qint64(1001);
        // 1,000 of 1 MiB are 2,000 of 512 KiB: the smaller piece.
        QTest::newRow("exactly 1,000 of 1 MiB") << 1000 * MiB << 19 << qint64(2000);
        QTest::newRow("a byte over 1,000 of 1 MiB") << 1000 * MiB + 1 << 20 << qint64(1001);
        QTest::newRow("exactly 2,000 of 1 MiB") << 2000 * MiB << 20 << qint64(2000);
        QTest::newRow("a byte over 2,000 of 1 MiB") << 2000 * MiB + 1 << 21 << qint64(1001);
        QTest::newRow("a byte over 2,000 of 8 MiB") << 2000 * 8 * MiB + 1 << 24 << qint64(1001);
        QTest::newRow("exactly 2,000 of 16 MiB") << 2000 * 16 * MiB << 24 << qint64(2000);
        // 16 MiB is the upper end, so past it the count grows over 2,000 instead of the piece.
        QTest::newRow("a byte over 2,000 of 16 MiB") << 2000 * 16 * MiB + 1 << 24 << qint64(2001);
    }
    void theAutomaticPieceLength() {
        QFETCH(qint64, bytes);
        QFETCH(int, exponent);
        QFETCH(qint64, pieces);
        QCOMPARE(pieceSize::autoExponent(bytes), exponent);
        QCOMPARE(pieceSize::pieceCount(bytes, exponent), pieces);
    }

    // Between the two ends every size gets 1,000 to 2,000 pieces, and the
    // next smaller piece would give more than 2,000.
    void betweenTheEndsAlwaysOneToTwoThousandPieces() {
        // The fixed seed gives the same sizes on every run, so a failing size can be reproduced.
        QRandomGenerator random(20240611);
        // Below low even 256 KiB pieces number fewer than 1,000, and above high even 16 MiB pieces
        // number more than 2,000. The promise of 1,000 to 2,000 holds only between them.
        const qint64 low = 1000 * 256 * KiB, high = 2000 * 16 * MiB;
        for (int i = 0; i < 20000; ++i) {
            // bounded() excludes its upper limit, so the + 1 lets high itself be drawn. The span
            // doesn't fit in 32 bits, hence the quint64 argument.
            const qint64 bytes = low + qint64(random.bounded(quint64(high - low + 1)));
            const int exponent = pieceSize::autoExponent(bytes);
            const qint64 pieces = pieceSize::pieceCount(bytes, exponent);
            QVERIFY2(exponent >= 18 && exponent <= 24, qPrintable(QString::number(bytes)));
            QVERIFY2(pieces >= 1000 && pieces <= 2000, qPrintable(QString::number(bytes)));
            // At 18 there is no smaller piece to compare with.
            if (exponent > 18)
                QVERIFY2(pieceSize::pieceCount(bytes, exponent - 1) > 2000,
                         qPrintable(QString::number(bytes)));
        }
    }

    // label() describes the exponent it is given, not the automatic one: 3 GiB at 19 reads 6,144
    // pieces although the automatic choice is 21. Counts get a comma every three digits, so 999
    // has none and 4,194,304 has two.
    void theLabels_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("exponent");
        QTest::addColumn<QString>("label");
        QTest::newRow("3 GiB in 2 MiB") << 3 * GiB << 21 << QStringLiteral("2 MiB · 1,536 ชิ้น");
        QTest::newRow("100 MiB in 256 KiB") << 100 * MiB << 18 << QStringLiteral("256 KiB · 400 ชิ้น");
        QTest::newRow("3 GiB in 512 KiB") << 3 * GiB << 19 << QStringLiteral("512 KiB · 6,144 ชิ้น");
        QTest::newRow("3 GiB in 1 MiB") << 3 * GiB << 20 << QStringLiteral("1 MiB · 3,072 ชิ้น");
        QTest::newRow("1 TiB in 256 KiB") << TiB << 18 << QStringLiteral("256 KiB · 4,194,304 ชิ้น");
        QTest::newRow("60 GiB in 8 MiB") << 60 * GiB << 23 << QStringLiteral("8 MiB · 7,680 ชิ้น");
        QTest::newRow("60 GiB in 16 MiB") << 60 * GiB << 24 << QStringLiteral("16 MiB · 3,840 ชิ้น");
        QTest::newRow("nothing") << qint64(0) << 18 << QStringLiteral("256 KiB · 0 ชิ้น");
        QTest::newRow("999 pieces, no comma") << 999 * 4 * MiB << 22 << QStringLiteral("4 MiB · 999 ชิ้น");
    }
    void theLabels() {
        QFETCH(qint64, bytes);
        QFETCH(int, exponent);
        QFETCH(QString, label);
        QCOMPARE(pieceSize::label(bytes, exponent), label);
    }

    // The drop-down's items: the label alone until a payload is known, then what
    // the item gives; the length is said once, by the label of a fixed item.
    void theChoicesLabels_data() {
        QTest::addColumn<QString>("value");
        // An empty optional means no payload is known, which differs from a payload of zero bytes:
        // the first shows no count, the second shows 0 pieces.
        QTest::addColumn<std::optional<qint64>>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("exponent");
        const std::optional<qint64> none;
        QTest::newRow("fixed, no payload") << "18" << none << "18 (256 KB)" << 18;
        // With nothing to measure, the automatic item shows its name alone, yet exponentFor()
        // still has to give an exponent. The test passes 0 bytes there and gets 18.
        QTest::newRow("automatic, no payload") << "auto" << none << "อัตโนมัติ" << 18;
        QTest::newRow("fixed, 3 GiB") << "18" << std::optional(3 * GiB) << "18 (256 KB) · 12,288 ชิ้น" << 18;
        QTest::newRow("fixed, 3 GiB in 4 MiB")
            << "22" << std::optional(3 * GiB) << "22 (4 MB) · 768 ชิ้น" << 22;
        QTest::newRow("automatic, 3 GiB")
            << "auto" << std::optional(3 * GiB) << "อัตโนมัติ · 2 MiB · 1,536 ชิ้น" << 21;
        QTest::newRow("automatic, empty file")
            << "auto" << std::optional(qint64(0)) << "อัตโนมัติ · 256 KiB · 0 ชิ้น" << 18;
    }
    void theChoicesLabels() {
        QFETCH(QString, value);
        QFETCH(std::optional<qint64>, bytes);
        QFETCH(int, exponent);
        const pieceSize::Choice* choice = pieceSize::choiceOf(value);
        // choiceOf() gives null for a value it doesn't know; stopping here keeps the lines below
        // from dereferencing it.
        QVERIFY(choice);
        QTEST(choice->shownLabel(bytes), "shown");
        QCOMPARE(choice->exponentFor(bytes.value_or(0)), exponent);
    }

    // Every fixed item's label names the length its value gives, and its
    // value is what mktorrent's -l takes.
    void everyFixedLabelNamesItsLength() {
        int fixed = 0;
        for (const pieceSize::Choice& choice : pieceSize::choices()) {
            // The item without an exponent is the automatic one, so its value must be the shared
            // autoValue and the length checks don't apply.
            if (!choice.exponent) {
                QCOMPARE(choice.value, pieceSize::autoValue.toString());
                continue;
            }
            ++fixed;
            QCOMPARE(choice.value, QString::number(*choice.exponent));
            QString length = pieceSize::lengthText(*choice.exponent); // "256 KiB"
            // Item labels write KB and MB where lengthText() writes KiB and MiB. For exponent 18,
            // "256 KiB" becomes "256 KB" and the whole label "18 (256 KB)".
            length.replace(QStringLiteral("iB"), QStringLiteral("B"));
            QCOMPARE(choice.label, choice.value + QStringLiteral(" (") + length + u')');
        }
        // Without the count the loop would also pass over a list that had lost its fixed items.
        QCOMPARE(fixed, 5);
        // Lookup goes by value; the text of a label must not find an item.
        QVERIFY(!pieceSize::choiceOf(QStringLiteral("18 (256 KB)")));
    }

    // A source goes after the piece length, trimmed; a blank one is left out.
    void theSourceArgument_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("exponent");
        QTest::addColumn<QStringList>("arguments");
        // The part common to all rows. The announce here is the fixed address, not the URL in
        // Params, and the content and output are bare names without the folder.
        const QStringList tail{"-a", "http://announce.invalid/announce", "-o", "A_B.torrent", "A_B.mkv"};
        QTest::newRow("none") << QString() << "18" << QStringList{"-p", "-l", "18"} + tail;
        QTest::newRow("blanks only") << " \t "
                                     << "18" << QStringList{"-p", "-l", "18"} + tail;
        QTest::newRow("trimmed") << "  PTT "
                                 << "23" << QStringList{"-p", "-l", "23", "-s", "PTT"} + tail;
        // The source is a single list element, so no shell splits it and its spaces, quotes and
        // commas need no escaping.
        QTest::newRow("Thai, blanks, quotes and commas kept whole")
            << "[แหล่ง] \"ทดสอบ\", 'x'"
            << "24" << QStringList{"-p", "-l", "24", "-s", "[แหล่ง] \"ทดสอบ\", 'x'"} + tail;
        // mktorrent's option takes the next argument whatever it begins with.
        QTest::newRow("a leading dash") << "-x"
                                        << "20" << QStringList{"-p", "-l", "20", "-s", "-x"} + tail;
    }
    void theSourceArgument() {
        QFETCH(QString, source);
        QFETCH(QString, exponent);
        QFETCH(QStringList, arguments);
        mktorrentTool::Params params{QStringLiteral("/v/my films"),
                                     QStringLiteral("A_B.mkv"),
                                     QStringLiteral("A_B.torrent"),
                                     url,
                                     exponent,
                                     true};
        params.source = source;
        const ToolRun run = mktorrentTool::run(params);
        QCOMPARE(run.image, QStringLiteral("zandrivo/my-mktorrent"));
        QCOMPARE(run.arguments, arguments);
        // The URL must be handed over as a secret, because the arguments checked above and below
        // may not contain it.
        QCOMPARE(run.secrets, QStringList{url});
        QVERIFY(!run.arguments.join(u' ').contains(QStringLiteral("passkey")));
    }

    // The real announce goes in afterwards, as mktorrent writes `-a URL`; the
    // rest, the info dictionary above all, stays byte for byte.
    void theAnnounceWrittenIn_data() {
        QTest::addColumn<QByteArray>("made");
        QTest::addColumn<QString>("announce");
        QTest::addColumn<QByteArray>("finished");
        // Each number before a colon is a byte count, so changing a string here means changing its
        // number too. A torrent's info hash is computed over these bytes, so one altered byte
        // would make it a different torrent.
        const QByteArray info("4:infod6:lengthi5e4:name5:A.mkv12:piece lengthi262144e6:pieces20:"
                              "ZZZZZZZZZZZZZZZZZZZZ7:privatei1ee");
        // The last "e" closes the outer dictionary that each expected value opens with "d".
        const QByteArray tail("10:created by13:mktorrent 1.113:creation datei1700000000e" + info + "e");
        const QByteArray placeholder("d8:announce32:http://announce.invalid/announce" + tail);
        QTest::newRow("one tracker") << placeholder << url
                                     << "d8:announce" + QByteArray::number(url.size()) + ":" + url.toUtf8() +
                                            tail;
        // Empty entries between commas are dropped, and the first URL also becomes the plain
        // announce. Lengths count UTF-8 bytes: the Thai letter takes three, so the last URL is 12
        // long, not 10. Its literal ends right after \x81 because a following "ee" would be read
        // as more hex digits.
        QTest::newRow("commas: one tier of several, as mktorrent reads them")
            << placeholder << QStringLiteral("http://a/x,udp://b:80,,http://c/ก")
            << QByteArray("d8:announce10:http://a/x13:announce-listll10:http://a/x10:udp://b:800:12:http://c/"
                          "\xe0\xb8\x81"
                          "ee") +
                   tail;
        // With a single URL no announce-list is written, and the old one must not survive, or
        // clients would still be sent to its trackers.
        QTest::newRow("an announce list there before goes")
            << QByteArray("d8:announce3:x/a13:announce-listll3:x/a3:y/bee" + tail) << url
            << "d8:announce" + QByteArray::number(url.size()) + ":" + url.toUtf8() + tail;
        // Bencoded dictionaries keep their keys sorted, so the new announce goes before comment.
        QTest::newRow("no announce before; keys stay in order")
            << QByteArray("d7:comment2:hi" + info + "8:url-list5:w/x/ye") << QStringLiteral("u")
            << QByteArray("d8:announce1:u7:comment2:hi" + info + "8:url-list5:w/x/ye");
        // A URL with a line break (a two-line field) is passed as it is.
        QTest::newRow("a line break kept")
            << placeholder << QStringLiteral("a\nb") << QByteArray("d8:announce3:a\nb" + tail);
    }
    void theAnnounceWrittenIn() {
        QFETCH(QByteArray, made);
        QFETCH(QString, announce);
        QFETCH(QByteArray, finished);
        QCOMPARE(mktorrentTool::withAnnounce(made, announce), finished);
    }

    // Each row breaks a different requirement: some input at all, strings as long as they declare
    // ("6:len" promises six bytes and has three), an info key, and a dictionary as the outermost
    // value.
    void notATorrentIsRefused_data() {
        QTest::addColumn<QByteArray>("made");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray(
            "d8:announce32:http://announce.invalid/announce4:infod6:len");
        QTest::newRow("no info") << QByteArray("d8:announce1:xe");
        QTest::newRow("a list") << QByteArray("l4:infoe");
    }
    void notATorrentIsRefused() {
        QFETCH(QByteArray, made);
        QVERIFY_THROWS_EXCEPTION(BencodeError, mktorrentTool::withAnnounce(made, url));
    }

    // The file is replaced whole, keeping its permissions; one that cannot be
    // finished goes, since it would announce to the placeholder.
    void theTorrentFileFinished() {
        QTemporaryDir dir;
        const mktorrentTool::Params params{dir.path(), QStringLiteral("A.mkv"), QStringLiteral("A.torrent"),
                                           url,        QStringLiteral("18"),    true};
        const QString path = dir.filePath(QStringLiteral("A.torrent"));
        const QByteArray made("d8:announce32:http://announce.invalid/announce4:infod6:lengthi1eee");
        {
            // The inner scope closes the file, so its buffered bytes are on disk before the
            // permissions are set and writeAnnounce() reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(made);
        }
        // Readable by group and others, so a replacement created with owner-only access would fail
        // the comparison below.
        const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(path, permissions));
        awaitTask(mktorrentTool::writeAnnounce(params));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mktorrentTool::withAnnounce(made, url));
        // Qt also reports bits for the current user, which depend on who runs the test. The mask
        // keeps only the owner, group and other digits.
        const QFileDevice::Permissions ownerGroupOther(0x7077);
        QCOMPARE(QFile::permissions(path) & ownerGroupOther, permissions);
        // Hidden files are listed too, so a temporary file left beside the torrent would fail
        // this.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"A.torrent"});

        // remove() closes the file before deleting it, so the handle opened above is no obstacle.
        QVERIFY(file.remove());
        // Opening for writing creates the file, and the temporary QFile closes it at the end of
        // the statement.
        QVERIFY(QFile(path).open(QIODevice::WriteOnly)); // empty: mktorrent did not finish it
        try {
            awaitTask(mktorrentTool::writeAnnounce(params));
            QFAIL("an empty torrent was finished");
        } catch (const AppError& error) {
            // Only the start is compared, since the reason after the colon can vary.
            QVERIFY2(
                error.description().startsWith(QStringLiteral("เขียน Announce URL ลงใน A.torrent ไม่ได้: ")),
                qPrintable(error.description()));
            QVERIFY(!error.description().contains(QStringLiteral("passkey")));
        }
        // The unfinished torrent itself must be gone, along with any temporary file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(mktorrentTool::writeAnnounce(params))); // none at all
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(MktorrentToolTest)
#include "tst_mktorrent_tool.moc"
