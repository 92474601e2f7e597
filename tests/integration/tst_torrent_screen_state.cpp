/*
 * Drives the torrent page through its three jobs: making a `.torrent` with mktorrent, checking
 * files against a torrent, and handing a new torrent to a client program. Hashing runs against a
 * fake engine whose rules say what the tool prints and writes, the check reads real files in a
 * temporary folder, and the hand-over talks to a fake client. A test queues answers for the file
 * dialogs, calls the page's tasks in the order a user would, and then compares log rows, job
 * states and the files left on disk. The tracker's URL runs through many of them: it may reach the
 * credential store and the finished torrent, but no command line. Services are made before the
 * page, because the page reads its stored values when it is constructed.
 */
#include "fake_engine.h"
#include "fake_torrent_client.h"
#include "screens/main_layout_state.h"
#include "screens/torrent_screen_state.h"
#include "services/bencode.h"
#include "task_wait.h"
#include "test_files.h"
#include "test_services.h"
#include "tool_chunks.h"
#include "tools/mktorrent_tool.h"
#include "torrent_maker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace Qt::StringLiterals;

namespace {

// Tests look for parts of this text in command lines and log rows, so a change here has to be
// followed there, or those searches would pass without looking for anything real.
const QString url = QStringLiteral("https://t.example/announce.php?passkey=12345678901234567890/");
// What mktorrent is told in its place: the URL never reaches a command line.
const QString placeholder = QStringLiteral("http://announce.invalid/announce");
// The log rows below are compared in full, marks included, so they have to follow the page's
// wording letter by letter.
const QString startLine = QStringLiteral("🚀 กำลังเตรียมไฟล์และระบบเพื่อสร้าง .torrent...");
// Appears for private torrents alone; the public run in
// `aCleanNameIsNotRenamedAndAPublicFailureSaysItsCode` expects a log without it.
const QString privateLine = QStringLiteral("🔒 เปิดใช้งาน Private Tracker mode (-p)");
// Written after the rename and right before the tool starts, so a log without it belongs to a run
// that was turned away earlier.
const QString hashingLine = QStringLiteral("⚙️ กำลังเริ่ม Hashing...");
// Stands for a torrent that is complete with its announce URL, not just for exit code 0.
const QString doneLine = QStringLiteral("🎉 สร้างไฟล์ .torrent เสร็จสมบูรณ์!");

// A set of three files, one in a subfolder, their ends inside pieces of 16 KiB:
// the first in pieces 0-6, the second 6-10, the third 10-13; 14 pieces in all.
const QString setName = QStringLiteral("ชุด: 'ทดสอบ', \"หนึ่ง\"");
// The sizes add up to 220001 bytes, which is 13.4 pieces of 16384 and so 14 pieces. The first file
// ends at byte 99999, in piece 6, and the second at byte 169999, in piece 10. The rows of
// `aCheckTellsEachFile` rest on these numbers.
const QList<FixtureFile> setFiles{
    {QStringLiteral("ตอน 1: เริ่ม.bin"), 100000},
    {QStringLiteral("sub, 'x'/b \"q\".bin"), 70000},
    {QStringLiteral("c's, end.txt"), 50001},
};
// Another length would move the ends of the files to other pieces and change the piece numbers and
// counts expected from a check.
constexpr int setPieceLength = 16 * 1024;

// The set in `parent`, and beside it its torrent, named as mktorrent names it.
bool writeSet(const QString& parent) {
    // The content folder and its torrent share a name, which is what lets the page find one from
    // the other.
    const QString content = QDir(parent).filePath(setName);
    // The seeds 11, 12 and 13 give the files different bytes. It stops at the first file that
    // cannot be written.
    for (qsizetype i = 0; i < setFiles.size(); ++i)
        if (!writeRandomFile(QDir(content).filePath(setFiles[i].path), setFiles[i].size, quint32(11 + i)))
            return false;
    // Version 1 hashes the files as one continuous stream, so a piece can hold the end of one file
    // and the start of the next. Version 2 begins each file with a piece of its own, and the
    // shared pieces would be gone.
    makeTorrent(parent, setName, setFiles, setPieceLength, lt::create_torrent::v1_only,
                content + QStringLiteral(".torrent"));
    // `makeTorrent()` tells of a failure through QTest, so the state of the current test is turned
    // into this function's result.
    return !QTest::currentTestFailed();
}

// The two rows with which a check opens its log: the torrent by its bare name, the content by its
// full path.
QStringList checkStartLines(const QString& torrentName, const QString& content) {
    return {QStringLiteral("🔎 กำลังตรวจไฟล์กับ ") + torrentName, QStringLiteral("📁 ") + content};
}

// One message for whichever of the two paths is missing.
const QString checkAskLine = QStringLiteral("กรุณาเลือกไฟล์ .torrent และไฟล์หรือโฟลเดอร์ที่จะตรวจ");

// A Transmission set up in the preferences, and the fake that stands in for it.
FakeTorrentClient* setUpClient(TestServices& services) {
    // Returns the fake so that a test can set delays and failures and read what was handed over.
    // The tests call it before they make the page and do not delete the pointer.
    return setUpFakeClient(*services.preferences, seed::ClientKind::Transmission,
                           QStringLiteral("http://127.0.0.1:9091"));
}

// The tool name under which the hand-over stands in the job list; the notices about its end are
// built from the same words.
const QString handOverTool = QStringLiteral("ส่งให้โปรแกรม Torrent");

} // namespace

// The class has no fields and no common set-up: a slot builds what it needs and tears it down at
// its end. Slots ending in `_data` supply the rows for the slot of the same name.
class TorrentScreenStateTest : public QObject {
    Q_OBJECT
private slots:
    // Rows for cleaning a name. In the stem, blanks become underscores, characters other than
    // ASCII letters, digits, underscore and dash are dropped, and runs of underscores shrink to
    // one. The extension is left alone, and the torrent takes the cleaned stem.
    void safeNames_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("newFileName");
        QTest::addColumn<QString>("outputName");
        // The fake clock reads 1700000000123.
        QTest::newRow("blanks and brackets") << "My Movie (2024).mkv"
                                             << "My_Movie_2024.mkv"
                                             << "My_Movie_2024.torrent";
        // The last dot starts the extension. The dots before it are dropped and not replaced:
        // `My.Movie.2024` becomes `MyMovie2024`.
        QTest::newRow("inner dots belong to the stem") << "My.Movie.2024.mkv"
                                                       << "MyMovie2024.mkv"
                                                       << "MyMovie2024.torrent";
        // The dash is kept and the blanks around it become underscores, so no run arises that
        // could be squeezed.
        QTest::newRow("dash between blanks") << "a - b.mp4"
                                             << "a_-_b.mp4"
                                             << "a_-_b.torrent";
        // Two blanks first give two underscores, which then shrink to one.
        QTest::newRow("two blanks squeeze") << "x  y.mkv"
                                            << "x_y.mkv"
                                            << "x_y.torrent";
        // Nothing of the stem is left, so the name is made of `file_` and the clock value handed
        // in.
        QTest::newRow("only Thai letters") << "หนังไทย.mp4"
                                           << "file_1700000000123.mp4"
                                           << "file_1700000000123.torrent";
        // The Thai letters go, the blank becomes an underscore and the digit stays. That is enough
        // of a name, so no clock value is used.
        QTest::newRow("Thai and a digit") << "หนัง 1.mp4"
                                          << "_1.mp4"
                                          << "_1.torrent";
        // A lone underscore counts as nothing left, unlike `_1` in the row above.
        QTest::newRow("only an underscore left") << "_.mkv"
                                                 << "file_1700000000123.mkv"
                                                 << "file_1700000000123.torrent";
        // There is no extension after the last dot, so none is added; a trailing dot would be a
        // name Windows cannot keep.
        QTest::newRow("only dots: no trailing dot") << "..."
                                                    << "file_1700000000123"
                                                    << "file_1700000000123.torrent";
        // Windows reserves CON whatever extension follows, so the stem gets an underscore in
        // front, and the torrent's name with it.
        QTest::newRow("a device name of Windows") << "con.mkv"
                                                  << "_con.mkv"
                                                  << "_con.torrent";
        // The numbered ports are reserved as well, and a name without extension is tested in the
        // same way.
        QTest::newRow("a numbered device without extension") << "LPT3"
                                                             << "_LPT3"
                                                             << "_LPT3.torrent";
        // The dash is a permitted character here. Keeping such a name from being read as an option
        // is the task of the argument list, tested in `argumentLists`.
        QTest::newRow("leading dash stays") << "-rf (1).mkv"
                                            << "-rf_1.mkv"
                                            << "-rf_1.torrent";
        QTest::newRow("no extension") << "Home Video"
                                      << "Home_Video"
                                      << "Home_Video.torrent";
        QTest::newRow("extension kept as is") << "Film.MKV"
                                              << "Film.MKV"
                                              << "Film.torrent";
        // The blank in the extension survives, because cleaning covers the stem alone.
        QTest::newRow("extension not cleaned") << "a b.m k"
                                               << "a_b.m k"
                                               << "a_b.torrent";
        QTest::newRow("already clean") << "Clean_Name-1.mkv"
                                       << "Clean_Name-1.mkv"
                                       << "Clean_Name-1.torrent";
        // The order matters: runs shrink to one, but an underscore at either end is not trimmed
        // away.
        QTest::newRow("runs of underscores, ends kept") << "__x__y__.mkv"
                                                        << "_x_y_.mkv"
                                                        << "_x_y_.torrent";
        // The emoji and the Thai digits vanish while the blanks beside them stay as underscores,
        // which gives `_Film_`.
        QTest::newRow("emoji and Thai digits go") << "🎬 Film ๒๐.mkv"
                                                  << "_Film_.mkv"
                                                  << "_Film_.torrent";
        // Were the leading dot taken as the start of an extension, the stem would be empty and the
        // name would fall back to the clock value. It is dropped like other dots instead.
        QTest::newRow("leading dot starts no extension") << ".hidden clip"
                                                         << "hidden_clip"
                                                         << "hidden_clip.torrent";
    }
    // The clock value is an argument, so the fallback names are the same in each run of the test.
    void safeNames() {
        QFETCH(QString, fileName);
        QFETCH(QString, newFileName);
        QFETCH(QString, outputName);
        const torrent::Names names =
            torrent::hashingNames(QStringLiteral("/v/my films/") + fileName, 1700000000123);
        // The folder keeps its blank: the file alone is renamed, not the path that leads to it.
        QCOMPARE(names.folder, QStringLiteral("/v/my films"));
        QCOMPARE(names.fileName, fileName);
        QCOMPARE(names.newFileName, newFileName);
        QCOMPARE(names.outputName, outputName);
    }

    // Expected command lines for mktorrent. They name the placeholder although the test hands in
    // the real URL.
    void argumentLists_data() {
        QTest::addColumn<bool>("isPrivate");
        QTest::addColumn<QString>("exponent");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        // The image comes first, so the comparison also notices a run that would start another
        // one.
        const QStringList head{"zandrivo/my-mktorrent"};
        QTest::newRow("private, 13 items")
            << true << "18"
            << "A_B.torrent"
            << "A_B.mkv"
            << head + QStringList{"-p", "-l", "18", "-a", placeholder, "-o", "A_B.torrent", "A_B.mkv"};
        // Without the private flag `-p` is left out altogether, and the rest keeps its order.
        QTest::newRow("public, 12 items")
            << false << "22"
            << "A_B.torrent"
            << "A_B.mkv" << head + QStringList{"-l", "22", "-a", placeholder, "-o", "A_B.torrent", "A_B.mkv"};
        // Both names get `./` in front, or mktorrent would read `-rf.mkv` as a group of options.
        QTest::newRow("a name that begins with a dash is no option")
            << true << "20"
            << "-rf.torrent"
            << "-rf.mkv"
            << head + QStringList{"-p", "-l", "20", "-a", placeholder, "-o", "./-rf.torrent", "./-rf.mkv"};
    }
    void argumentLists() {
        QFETCH(bool, isPrivate);
        QFETCH(QString, exponent);
        QFETCH(QString, output);
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        // The real URL goes in here and has to come out in `secrets`, not in `arguments`.
        const ToolRun run =
            mktorrentTool::run({QStringLiteral("/v/my films"), file, output, url, exponent, isPrivate});
        QCOMPARE(QStringList{run.image} + run.arguments, expected);
        QCOMPARE(run.hostFolder, QStringLiteral("/v/my films"));
        // The run carries the URL apart from the command line, so that code which reports the run
        // can know what must not be shown.
        QCOMPARE(run.secrets, QStringList{url});
        // The full path on the host of the file a stopped run may leave half-written. It is built
        // from the plain name: `-rf.torrent` has no `./` here.
        QCOMPARE(run.partialOutputs, QStringList{"/v/my films/" + output});
    }

    // The rows give pieces of output as they arrive and the log rows that have to result. The "x"
    // in front is a row from before the tool began.
    void theToolsOutput_data() {
        QTest::addColumn<ToolChunks>("chunks");
        QTest::addColumn<QStringList>("after");
        // mktorrent redraws its count after a carriage return, one chunk per report, and
        // ends it with a line feed: one 6 GiB file once gave a row per chunk.
        ToolChunks hashing{outChunk("mktorrent 1.1 (c) 2007, 2009 Emil Renner Berthing\n\n")};
        // 166 chunks, all beginning with a carriage return: each one replaces the text of the open
        // row, so the count of the last remains.
        for (int piece = 1; piece <= 166; ++piece)
            hashing.append(outChunk(QStringLiteral("\rHashed %1 of 166 pieces.").arg(piece)));
        // The leading line feed closes the row of the count; without it the next text would join
        // that row.
        hashing.append(outChunk("\nWriting metainfo file... done.\n"));
        QTest::newRow("the redrawn count is one row")
            << hashing
            << QStringList{"x", "mktorrent 1.1 (c) 2007, 2009 Emil Renner Berthing",
                           "Hashed 166 of 166 pieces.", "Writing metainfo file... done."};
        // Rows of blanks are dropped, but the indentation of other rows stays. The carriage return
        // sets the row back to its start, so the indented "Hashed 1" goes as a whole and "Hashed
        // 5" stands without blanks.
        QTest::newRow("non-blank lines, untrimmed; a redraw within a chunk")
            << ToolChunks{outChunk(
                   "  mktorrent 1.1\n\n   \n  Hashed 1 of 5 pieces.\rHashed 5 of 5 pieces.\n")}
            << QStringList{"x", "  mktorrent 1.1", "Hashed 5 of 5 pieces."};
        // One chunk holds two lines, and the mark belongs to the row, not to the chunk.
        QTest::newRow("each error row is marked")
            << ToolChunks{errChunk("a\nb\n")}
            << QStringList{"x", "ℹ️ Info/Error: a", "ℹ️ Info/Error: b"};
        // The row stays open until its line feed, so the second chunk is added to the marked text
        // and gets no mark of its own.
        QTest::newRow("an error line cut in two is marked once")
            << ToolChunks{errChunk("mktorrent: cannot "), errChunk("create file\n")}
            << QStringList{"x", "ℹ️ Info/Error: mktorrent: cannot create file"};
        // Normal and error output have an open row each. The count goes on in its row while the
        // warning is put together in the next, and the rows stand in the order in which they
        // began.
        QTest::newRow("the count keeps its row while errors come between")
            << ToolChunks{outChunk("\rHashed 1 of 2 pieces."), errChunk("warning: "),
                          outChunk("\rHashed 2 of 2 pieces."), errChunk("slow disk\n"), outChunk("\n")}
            << QStringList{"x", "Hashed 2 of 2 pieces.", "ℹ️ Info/Error: warning: slow disk"};
    }

    void theToolsOutput() {
        QFETCH(ToolChunks, chunks);
        QFETCH(QStringList, after);
        // The row "x" has to survive: the first carriage return may clear the tool's own row, not
        // one written before the tool.
        QCOMPARE(afterChunks({"x"}, chunks, {}, mktorrentTool::grammar().error), after);
    }

    void thePieceSizeChoices() {
        TestServices services;
        TorrentScreenState state;
        // The page starts with 18, that is 2^18 bytes or 256 KB, and with a private torrent, the
        // choice that adds `-p`.
        QCOMPARE(state.pieceSizeExponent(), QStringLiteral("18"));
        QVERIFY(state.isPrivate());
        QCOMPARE(state.pieceSizeChoices(), (ChoiceList{{"18", "18 (256 KB)"},
                                                       {"19", "19 (512 KB)"},
                                                       {"20", "20 (1 MB)"},
                                                       {"21", "21 (2 MB)"},
                                                       {"22", "22 (4 MB)"},
                                                       {"auto", "อัตโนมัติ"}}));
        state.setPieceSizeExponent(QStringLiteral("21"));
        QCOMPARE(state.pieceSizeExponent(), QStringLiteral("21"));
        // A value that is not on offer is ignored, not stored, so mktorrent is not given a length
        // the page does not show.
        state.setPieceSizeExponent(QStringLiteral("30"));        // not offered
        state.setPieceSizeExponent(QStringLiteral("21 (2 MB)")); // a label, not a value
        QCOMPARE(state.pieceSizeExponent(), QStringLiteral("21"));
    }

    // Once a file is chosen, every choice tells the pieces it gives; automatic
    // picks the length for 1,000 to 2,000 of them.
    void theChoicesCountThePiecesOfTheChosenFile() {
        TestServices services;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("หนัง, ภาค: 1.mkv"));
        QFile sparse(file);
        // The cast comes before the shift, because 3 shifted by 30 bits does not fit an `int`.
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(3) << 30)); // 3 GiB, no disk used
        sparse.close();
        TorrentScreenState state;
        services.fileDialogs->answers = {{file}};
        // With 3 GiB, pieces of 256 KiB give 12,288, and every further exponent halves that.
        // Automatic settles on 2 MiB with 1,536 pieces: 1 MiB would give 3,072, too many, and 4
        // MiB only 768, too few.
        awaitTask(state._pickFile());
        // A fixed choice names its length in its own label: only the count is added.
        QCOMPARE(state.pieceSizeChoices(), (ChoiceList{{"18", "18 (256 KB) · 12,288 ชิ้น"},
                                                       {"19", "19 (512 KB) · 6,144 ชิ้น"},
                                                       {"20", "20 (1 MB) · 3,072 ชิ้น"},
                                                       {"21", "21 (2 MB) · 1,536 ชิ้น"},
                                                       {"22", "22 (4 MB) · 768 ชิ้น"},
                                                       {"auto", "อัตโนมัติ · 2 MiB · 1,536 ชิ้น"}}));
        // Picking a file changes the labels but not the choice itself.
        QCOMPARE(state.pieceSizeExponent(), QStringLiteral("18"));
        state.setPieceSizeExponent(QStringLiteral("auto"));
        QCOMPARE(state.pieceSizeExponent(), QStringLiteral("auto"));
    }

    // Automatic gives mktorrent the length for the file's size; the source tag
    // goes to mktorrent as -s and is there again on the next visit.
    void automaticLengthAndSourceReachMktorrent() {
        // The services outlive the first page, so what it stored is what the second one finds.
        TestServices services;
        FakeEngine fake;
        // The rule writes no torrent; this test looks at the log row about the piece size and at
        // the command, not at the outcome.
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        const QString file = fake.workFolder() + QStringLiteral("/Clean.mkv");
        QFile sparse(file);
        // 60 GiB in pieces of 16 MiB are 3,840, above the usual range: the length does not grow
        // beyond 16 MiB to bring the count down.
        QVERIFY(sparse.open(QIODevice::WriteOnly) &&
                sparse.resize(qint64(60) << 30)); // 60 GiB: the largest pieces, 16 MiB
        sparse.close();
        {
            // The block ends the first page before the second is made, as leaving and returning
            // does.
            TorrentScreenState state;
            QCOMPARE(state.sourceTag(), QString());
            state.announceUrlField()->setText(url);
            state.setPieceSizeExponent(QStringLiteral("auto"));
            // The blanks are trimmed before the tag is used and stored: the command and the next
            // visit both hold `RVT`.
            state.setSourceTag(QStringLiteral("  RVT  "));
            services.fileDialogs->answers = {{file}};
            awaitTask(state._pickFile());
            awaitTask(state._startHashing());
            QVERIFY(state.log().lines().contains(
                QStringLiteral("🧩 Piece size อัตโนมัติ: 16 MiB · 3,840 ชิ้น")));
            // "auto" has been turned into the exponent by now: 2^24 bytes are 16 MiB, so mktorrent
            // is given 24.
            QCOMPARE(toolRunOf(fake.invocations().first().args),
                     commandPart(mktorrentTool::run(
                         {fake.workFolder(), "Clean.mkv", "Clean.torrent", url, "24", true, "RVT"})));
        }
        TorrentScreenState again;
        QCOMPARE(again.sourceTag(), QStringLiteral("RVT"));
        QCOMPARE(again.pieceSizeExponent(), QStringLiteral("18")); // the page starts as it always did
    }

    // The URL is checked before the file: the first row lacks both and expects the message about
    // the URL. The ideographic space U+3000 counts as a blank.
    void checksComeFirstAndTouchNothing_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("message");
        QTest::newRow("blanks only, no file") << " \t\n\u3000" << false << "กรุณากรอก Announce URL";
        QTest::newRow("blanks only, a file") << "   " << true << "กรุณากรอก Announce URL";
        QTest::newRow("no file") << url << false << "กรุณาเลือกไฟล์ต้นฉบับ";
    }
    void checksComeFirstAndTouchNothing() {
        QFETCH(QString, field);
        QFETCH(bool, withFile);
        QFETCH(QString, message);
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        TorrentScreenState state;
        // A row from before shows that a refused start does not clear the log.
        state.statusLog()->lines()->append(QStringLiteral("earlier"));
        state.announceUrlField()->setText(field);
        if (withFile) {
            // This file does not exist on disk. The checks look at what was entered and come
            // before anything touches the file.
            services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/a b.mkv")}};
            awaitTask(state._pickFile());
        }
        // Attached after the pick, so that the one message counted below can come from the start
        // alone.
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state._startHashing());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(0).toString(), message);
        QCOMPARE(shown.first().at(1).toInt(), 4000);
        QCOMPARE(state.log().lines(), QStringList{"earlier"});
        // The URL is stored for later visits once the checks have passed, so a refused start
        // leaves the store empty.
        QVERIFY(services.credentialStore->secrets.isEmpty());
        QVERIFY(fake.invocations().isEmpty());
        QVERIFY(!state.isBusy());
    }

    void theFileDialogHasNoFilter() {
        TestServices services;
        TorrentScreenState state;
        state.statusLog()->lines()->append(QStringLiteral("earlier"));
        // One path and one empty answer, which stands for a cancelled dialog.
        services.fileDialogs->answers = {{QStringLiteral("/v/a b.iso")}, {}};
        awaitTask(state._pickFile());
        awaitTask(state._pickFile()); // cancelled: the choice stays
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(QStringLiteral("/v/a b.iso")));
        QCOMPARE(state.selectedFileName(), QStringLiteral("a b.iso"));
        QCOMPARE(services.fileDialogs->calls.first().kind, QStringLiteral("openFile"));
        // A torrent can be made of any kind of file, so the dialog must not hide some of them.
        QVERIFY(!services.fileDialogs->calls.first().filter);
        QCOMPARE(state.log().lines(), QStringList{"earlier"});
    }

    // Stop mid-hash: the container goes, the half-written .torrent goes, the
    // source stays, and the log says who ended it.
    void stoppingMidHashLeavesNoTorrent() {
        TestServices services;
        FakeEngine fake;
        // The tool reports progress, writes the start of a torrent and then hangs, so nothing but
        // the stop can end the run.
        fake.setRules({FakeEngine::rule(
            {"run"}, 0,
            {FakeEngine::out("\rHashed 1 of 300 pieces."),
             FakeEngine::write(QStringLiteral("/data/movie.torrent"), QStringLiteral("d8:ann")),
             FakeEngine::hang()})});
        const QString source = fake.workFolder() + QStringLiteral("/movie.mkv");
        // Known content, to be compared after the stop: clearing up must remove the output and
        // leave the source.
        QVERIFY(writeFile(source, "movie bytes"));
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{source}};
        awaitTask(state._pickFile());
        auto run = state._startHashing();
        // Stopping before the half-written file exists would prove nothing about its removal. The
        // next line waits for the count "1 of 300" to reach the page as well.
        QTRY_VERIFY(QFile::exists(fake.workFolder() + QStringLiteral("/movie.torrent")));
        QTRY_VERIFY(state.runProgress()->determinate());
        // Fetched once and used after the run has ended: the job stays readable when it is over.
        Job* job = state.job();
        QVERIFY(job && job->running());

        state.stop();
        // `stop()` makes a request. The state changes to stopped later, when the container is
        // gone.
        QVERIFY(job->stopRequested());
        awaitTask(std::move(run));
        // Stopped once the container is gone and its half-written file with it.
        QTRY_COMPARE(job->state(), Job::State::Stopped);
        QCOMPARE(state.log().lines().last(), QStringLiteral("⏹ หยุดโดยผู้ใช้"));
        // The end of the container after a stop is not reported as a failure of the tool, so no
        // warning row may appear.
        QVERIFY(!state.log().lines().join(u'\n').contains(QStringLiteral("⚠️")));
        QVERIFY(!QFile::exists(fake.workFolder() + QStringLiteral("/movie.torrent")));
        QCOMPARE(readFile(source), QByteArray("movie bytes"));
        QVERIFY(!state.isBusy());
        QVERIFY(!state.runProgress()->active());
        // Neither a container nor a running job may be left behind, or the user could not start
        // the same file again.
        QCOMPARE(services.engine->liveContainers(), QStringList());
        QCOMPARE(services.jobs->runningCount(), 0);
    }

    // A stop that comes as mktorrent ends: the tool has written the torrent
    // and exited 0, and the engine has not heard of it yet. The torrent stays
    // and the job is done, as the log says.
    void aStopAsTheTorrentIsWrittenKeepsIt() {
        TestServices services;
        FakeEngine fake;
        const QString torrent = fake.workFolder() + QStringLiteral("/movie.torrent");
        // The tool writes a whole torrent and ends at once, without sleeping, so its end comes
        // while the test keeps the event loop still.
        fake.setRules({FakeEngine::rule(
            {"run"}, 0,
            {FakeEngine::writeTorrent(QStringLiteral("/data/movie.torrent"), QStringLiteral("movie.mkv")),
             FakeEngine::out("Writing metainfo file... done.\n")})});
        const QString source = fake.workFolder() + QStringLiteral("/movie.mkv");
        QVERIFY(writeFile(source, "movie bytes"));
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{source}};
        awaitTask(state._pickFile());
        auto run = state._startHashing();
        // Needs the event loop, since the container has to be started first. From here to the stop
        // no events are handled.
        QTRY_VERIFY(!services.engine->liveContainers().isEmpty());
        // No event is handled meanwhile: the engine does not know the tool ended.
        const QString containers = fake.workFolder() + QStringLiteral("/../containers");
        // An upper bound of ten seconds, so that a tool which does not end cannot hang the test in
        // the loop below.
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() &&
               !(QFile::exists(torrent) && QDir(containers).entryList(QDir::Files).isEmpty()))
            QThread::msleep(10);
        // Some more time for the tool's process to end after its entry in the folder is gone.
        QThread::msleep(100);
        Job* job = state.job();
        // The file is written and the tool is over, yet the job still counts as running: this is
        // the gap in which the stop has to arrive.
        QVERIFY(job && job->running());

        state.stop();
        awaitTask(std::move(run));
        QTRY_VERIFY(!job->running());
        // The result decides, not the request: a stop that comes too late must neither mark the
        // job as stopped nor delete the finished torrent.
        QCOMPARE(job->state(), Job::State::Done);
        // Whole, with the tracker's announce written in.
        QVERIFY(readFile(torrent).contains(url.toUtf8()));
        QVERIFY(state.log().lines().contains(u"📁 บันทึกไฟล์ไว้ที่: "_s + torrent));
        QVERIFY(!state.log().lines().contains(QStringLiteral("⏹ หยุดโดยผู้ใช้")));
    }

    // A fresh visit of the page sees the job an earlier visit left running,
    // and cannot start it a second time on the same file.
    void aFreshPageShowsTheRunningJobAndRefusesItTwice() {
        TestServices services;
        FakeEngine fake;
        // The tool hangs, so the job is sure to be running when the second page opens.
        fake.setRules({FakeEngine::rule({"run"}, 0, {FakeEngine::hang()})});
        const QString source = fake.workFolder() + QStringLiteral("/movie.mkv");
        QVERIFY(writeFile(source, "movie bytes"));
        // Held by a smart pointer so that the page can be ended while its job goes on.
        auto first = std::make_unique<TorrentScreenState>();
        first->announceUrlField()->setText(url);
        services.fileDialogs->answers = {{source}};
        awaitTask(first->_pickFile());
        auto run = first->_startHashing();
        QTRY_COMPARE(services.engine->liveContainers().size(), 1);
        // The page that started a job does not list it as an earlier one.
        QCOMPARE(first->earlierJob(), nullptr);
        first.reset();

        TorrentScreenState fresh;
        // The job's rows are not copied into the new page, which is idle and has no job of its
        // own; the running job is reached through `earlierJob()`.
        QVERIFY(fresh.log().lines().isEmpty());
        QVERIFY(!fresh.isBusy());
        QVERIFY(fresh.job() == nullptr);
        Job* earlier = fresh.earlierJob();
        QVERIFY(earlier && earlier->running());
        QCOMPARE(earlier->input(), QStringLiteral("movie.mkv"));

        fresh.announceUrlField()->setText(url);
        // The same path as before, which is what makes the second start the same job.
        services.fileDialogs->answers = {{source}};
        awaitTask(fresh._pickFile());
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(fresh._startHashing());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().first().toString(), QStringLiteral("งานนี้ยังทำอยู่ รอให้เสร็จหรือหยุดได้ที่แผงงาน"));
        // The refusal adds nothing to the list and gives the page no job, so its state stays that
        // of a page where nothing was started.
        QCOMPARE(services.jobs->count(), 1);
        QVERIFY(fresh.job() == nullptr);

        // Watched from before the stop: the banner is tied to this signal and would stay on screen
        // if the end of the job were not announced.
        QSignalSpy bannerChanges(&fresh, &ToolPageState::jobChanged);
        earlier->stop(); // from the jobs panel
        // The task belongs to the first page, which is gone, and still has to come to its end.
        awaitTask(std::move(run));
        QTRY_COMPARE(earlier->state(), Job::State::Stopped);
        QVERIFY(fresh.earlierJob() == nullptr);
        QVERIFY(bannerChanges.count() >= 1);
    }

    void aRunRenamesTheFileAndReportsTheTorrent() {
        TestServices services;
        FakeEngine fake;
        // The pauses split the output into three pieces, with the error between two counts. That
        // tests the row of the count and gives the exact number of times the log is asked to
        // follow.
        fake.setRules({FakeEngine::rule(
            {"run"}, 0,
            {FakeEngine::out("mktorrent 1.1 (c) 2007, 2009 Emil Renner Berthing\n\n\rHashed 1 of 3 pieces."),
             FakeEngine::sleepMs(150), FakeEngine::err("warning: 1 piece\n"), FakeEngine::sleepMs(150),
             FakeEngine::writeTorrent(QStringLiteral("/data/My_Movie_2024.torrent"),
                                      QStringLiteral("My_Movie_2024.mkv")),
             FakeEngine::out("\rHashed 3 of 3 pieces.\nWriting metainfo file... done.\n")})});
        const QString original = fake.workFolder() + QStringLiteral("/My Movie (2024).mkv");
        QVERIFY(writeFile(original, "movie bytes"));
        TorrentScreenState state;
        state.statusLog()->lines()->append(QStringLiteral("an earlier run"));
        // A byte-order mark and blanks around the URL, as pasting can bring them. Store, command
        // and torrent have to hold the URL without them.
        state.announceUrlField()->setText(QStringLiteral("\uFEFF  ") + url + QStringLiteral(" \n"));
        services.fileDialogs->answers = {{original}};
        awaitTask(state._pickFile());
        // Watches requests to scroll, to be compared with the three pieces of tool output.
        QSignalSpy follows(state.statusLog()->scroll(), &LogScroll::scrollToBottomRequested);

        awaitTask(state._startHashing());

        const QString renamed = fake.workFolder() + QStringLiteral("/My_Movie_2024.mkv");
        QVERIFY(!QFile::exists(original));
        QCOMPARE(readFile(renamed), QByteArray("movie bytes"));
        // The choice follows the rename. If it kept the old path, the next run would look for a
        // file that no longer exists.
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(renamed));
        QCOMPARE(state.selectedFileName(), QStringLiteral("My_Movie_2024.mkv"));
        // The row "an earlier run" is missing because an accepted run begins with an empty log.
        // "Hashed 3 of 3" stands before the warning although it came later, since the count keeps
        // the row it began in.
        QCOMPARE(
            state.log().lines(),
            (QStringList{startLine,
                         "✏️ เปลี่ยนชื่อไฟล์อัตโนมัติ: "
                         "My_Movie_2024.mkv",
                         privateLine, hashingLine, "mktorrent 1.1 (c) 2007, 2009 Emil Renner Berthing",
                         "Hashed 3 of 3 pieces.", "ℹ️ Info/Error: warning: 1 piece",
                         "Writing metainfo file... done.", doneLine,
                         "📁 บันทึกไฟล์ไว้ที่: " + fake.workFolder() + "/My_Movie_2024.torrent"}));
        // Only the tool's pieces make the log follow, never the page's own lines.
        QCOMPARE(follows.count(), 3);
        QCOMPARE(fake.invocations().size(), 1);
        // The expected command is built from the cleaned names, so the tool has to be given the
        // file as it is called after the rename.
        QCOMPARE(toolRunOf(fake.invocations().first().args),
                 commandPart(mktorrentTool::run(
                     {fake.workFolder(), "My_Movie_2024.mkv", "My_Movie_2024.torrent", url, "18", true})));
        // The URL identifies the user to the tracker, so it belongs in the credential store; the
        // next line makes sure that the plain preferences do not hold it too.
        QCOMPARE(services.credentialStore->secrets.value(QStringLiteral("savedAnnounceUrl")), url);
        QVERIFY(!services.preferences->contains(QStringLiteral("savedAnnounceUrl")));
        QVERIFY(!state.isBusy());
        QVERIFY(state.hasSelectedFile()); // the same file can be run again at once
        // The passkey reached no command line; the torrent announces to the URL all the same.
        QVERIFY2(!fake.invocations().first().args.join(u' ').contains(QStringLiteral("12345678901234567890")),
                 qPrintable(fake.invocations().first().args.join(u' ')));
        // The finished file is decoded instead of searched as text, which also shows that writing
        // in the URL left it a valid torrent.
        const BValue torrent =
            BencodeDecoder::decode(readFile(fake.workFolder() + QStringLiteral("/My_Movie_2024.torrent")));
        // The placeholder given to mktorrent has been replaced with the real URL, without the
        // blanks typed around it.
        QCOMPARE(torrent.find("announce")->bytes, url.toUtf8());
        // The announce entry lies outside `info`, the part that identifies a torrent, so replacing
        // it must leave the name in there as it was.
        QCOMPARE(torrent.find("info")->find("name")->bytes, QByteArray("My_Movie_2024.mkv"));
    }

    // mktorrent ended with 0 but its torrent cannot be read: the run failed,
    // and no torrent announcing to the placeholder is left.
    void aTorrentThatCannotBeFinishedFailsTheRun() {
        TestServices services;
        FakeEngine fake;
        // The tool ends with code 0 but its file breaks off after the first key, so the URL cannot
        // be written into it.
        fake.setRules({FakeEngine::rule(
            {"run"}, 0,
            {FakeEngine::write(QStringLiteral("/data/Clean.torrent"), QStringLiteral("d8:announce"))})});
        QVERIFY(writeFile(fake.workFolder() + QStringLiteral("/Clean.mkv")));
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/Clean.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        const QString last = state.log().lines().last();
        // The text names the step that failed and the file. What follows is the reader's own
        // message, so the rest is not compared.
        QVERIFY2(last.startsWith(
                     QStringLiteral("❌ ไม่สามารถรัน Docker ได้: เขียน Announce URL ลงใน Clean.torrent ไม่ได้: ")),
                 qPrintable(last));
        QVERIFY(!state.log().lines().contains(doneLine));
        // The broken file has to go: left in place, it could be taken for the result of the run.
        QVERIFY(!QFile::exists(fake.workFolder() + QStringLiteral("/Clean.torrent")));
        QVERIFY(!state.isBusy());
    }

    // Docker turns CR LF in a mount into LF: such a folder is refused before
    // the file is renamed or anything runs.
    void aFolderWithALineBreakIsRefusedUntouched() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        const QString folder = fake.workFolder() + QStringLiteral("/two\r\nlines");
        // The blank in the name would normally lead to a rename. That the name is unchanged below
        // shows that the folder was refused first.
        QVERIFY(writeFile(folder + QStringLiteral("/My Movie.mkv")));
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{folder + QStringLiteral("/My Movie.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        const QString last = state.log().lines().last();
        QVERIFY2(last.startsWith(QStringLiteral("❌ ไม่สามารถรัน Docker ได้: โฟลเดอร์ \"")) &&
                     last.contains(QStringLiteral("(CR LF)")),
                 qPrintable(last));
        // Lists the whole folder, so a renamed copy or a stray torrent would be noticed as well.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"My Movie.mkv"});
        QVERIFY(fake.invocations().isEmpty());
        QVERIFY(!state.isBusy());
    }

    void aCleanNameIsNotRenamedAndAPublicFailureSaysItsCode() {
        TestServices services;
        FakeEngine fake;
        // The tool's own complaint arrives as error output, together with exit code 2.
        fake.setRules(
            {FakeEngine::rule({"run"}, 2, {FakeEngine::err("mktorrent: cannot create file: exists\n")})});
        const QString file = fake.workFolder() + QStringLiteral("/Clean_Name-1.mkv");
        QVERIFY(writeFile(file));
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        state.setPrivate(false);
        state.setPieceSizeExponent(QStringLiteral("20"));
        services.fileDialogs->answers = {{file}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        // There is no row about a rename, because the name was clean, and none about a private
        // tracker. The tool's message comes before the row with its exit code.
        QCOMPARE(
            state.log().lines(),
            (QStringList{startLine, hashingLine, "ℹ️ Info/Error: mktorrent: cannot create file: exists",
                         "⚠️ เกิดข้อผิดพลาด (Exit Code: 2)"}));
        // The last argument, false, stands for the public torrent, and 20 is the length chosen
        // above.
        QCOMPARE(toolRunOf(fake.invocations().first().args),
                 commandPart(mktorrentTool::run(
                     {fake.workFolder(), "Clean_Name-1.mkv", "Clean_Name-1.torrent", url, "20", false})));
        QVERIFY(QFile::exists(file));
        QVERIFY(!state.isBusy());
    }

    void aFailedRunKeepsTheNewName() {
        TestServices services;
        FakeEngine fake;
        // No output at all, so the last row of the log can come from the page alone.
        fake.setRules({FakeEngine::rule({"run"}, 1)});
        QVERIFY(writeFile(fake.workFolder() + QStringLiteral("/a b.mkv")));
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/a b.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        QCOMPARE(state.log().lines().last(),
                 QStringLiteral("⚠️ เกิดข้อผิดพลาด (Exit Code: 1)"));
        // The rename happens before the tool runs and is not undone when it fails, so file and
        // choice agree on `a_b.mkv` and the next run needs no rename.
        QVERIFY(QFile::exists(fake.workFolder() + QStringLiteral("/a_b.mkv")));
        QCOMPARE(state.selectedFileName(), QStringLiteral("a_b.mkv"));
    }

    void theRenameNeverReplacesAFile() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        // Cleaning `a b.mkv` gives `a_b.mkv`, which is taken by the other file below.
        const QString original = fake.workFolder() + QStringLiteral("/a b.mkv");
        const QString taken = fake.workFolder() + QStringLiteral("/a_b.mkv");
        QVERIFY(writeFile(original, "the picked one"));
        QVERIFY(writeFile(taken, "another film"));
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{original}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        const QStringList lines = state.log().lines();
        // The start row and the error: the run ends at the rename, before the row about hashing.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), startLine);
        QVERIFY2(lines.last().startsWith(QStringLiteral("❌ ไม่สามารถรัน Docker ได้: ")) &&
                     lines.last().contains(QStringLiteral("already exists")),
                 qPrintable(lines.last()));
        // Both contents are compared, since a rename that replaces its target would lose a film
        // without any error.
        QCOMPARE(readFile(original), QByteArray("the picked one"));
        QCOMPARE(readFile(taken), QByteArray("another film"));
        // The choice moves to the new name after a successful rename, not before, so here it still
        // points to an existing file.
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(original));
        QVERIFY(fake.invocations().isEmpty());
        QVERIFY(!state.isBusy());
    }

    // Docker Desktop cannot mount a network share: the page says so before
    // anything runs, and the file keeps the name it has.
    void aNetworkShareIsRefusedBeforeAnythingRuns() {
        TestServices services;
        FakeEngine fake;
        // The host is set to Windows because the rule concerns Docker Desktop; the fake stays
        // reachable so that a run started by mistake would be recorded.
        services.useEngineFolders({fake.folder()}, HostKind::Windows);
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        const QString source = QStringLiteral("//nas/media/my film: cut.mkv"); // a name the page would clean
        services.fileDialogs->answers = {{source}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        // The path is shown with backslashes, as Windows writes it, although the dialog gave it
        // with slashes.
        const QString last = state.log().lines().last();
        QVERIFY2(last.startsWith(QStringLiteral("❌ ไม่สามารถรัน Docker ได้: โฟลเดอร์ \"\\\\nas\\media\" "
                                                "อยู่บนไดรฟ์เครือข่าย ซึ่ง Docker Desktop เมานต์ไม่ได้")),
                 qPrintable(last));
        // The name holds blanks and a colon and would be cleaned, so the missing row shows that
        // the share was refused before the rename.
        QVERIFY(!state.log().lines().join(u'\n').contains(QStringLiteral("เปลี่ยนชื่อไฟล์อัตโนมัติ")));
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(source));
        QVERIFY(fake.invocations().isEmpty());
        QVERIFY(!state.isBusy());
    }

    void aMissingFileCannotBeRenamed() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        // The blank matters: the run tries to rename the file to `gone_away.mkv` and fails there.
        // A missing file with a clean name would get past that step.
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/gone away.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        QVERIFY2(state.log().lines().last().startsWith(QStringLiteral("❌ ไม่สามารถรัน Docker ได้: Cannot move")),
                 qPrintable(state.log().lines().last()));
        // The failed move ends the run, so the tool is not started on a file that is not there.
        QVERIFY(fake.invocations().isEmpty());
        QVERIFY(!state.isBusy());
    }

    void whenDockerCannotStart() {
        TestServices services;
        // The search path belongs to the whole process, so it has to be put back for the tests
        // that follow.
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        // A failing check returns from the method at once; the guard restores the path in that
        // case too.
        auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        // This file does not exist, but its clean name needs no rename, so the run gets as far as
        // starting docker.
        services.fileDialogs->answers = {{QStringLiteral("/v/Clean.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        // What follows is the system's own wording together with the command line, which the next
        // check looks into.
        QVERIFY(state.log().lines().last().startsWith(
            QStringLiteral("❌ ไม่สามารถรัน Docker ได้: ProcessException: ")));
        // The command line is shown: the tracker's passkey was never on it.
        QVERIFY2(state.log().lines().last().contains(QStringLiteral("-a http://announce.invalid/announce")),
                 qPrintable(state.log().lines().last()));
        // Looks through the whole log, not just the last row.
        QVERIFY(state.log().lines().filter(QStringLiteral("passkey")).isEmpty());
        QVERIFY(!state.isBusy());
        // The default was stored before the run began, and stays.
        QCOMPARE(services.credentialStore->secrets.value(QStringLiteral("savedAnnounceUrl")), url);
    }

    void aStoreThatFailsDoesNotStopTheRun() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::writeTorrent(QStringLiteral("/data/Clean.torrent"))})});
        // From here on the store refuses to save, as a locked keyring does.
        services.credentialStore->fails = true;
        QVERIFY(writeFile(fake.workFolder() + QStringLiteral("/Clean.mkv")));
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/Clean.mkv")}};
        awaitTask(state._pickFile());
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state._startHashing());
        // The user is told once that the URL will not be remembered; the torrent itself does not
        // depend on that.
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(0).toString(),
                 QStringLiteral("⚠️ ไม่สามารถจำ Announce URL "
                                "เป็นค่าเริ่มต้นได้: "
                                "the keyring is locked"));
        QCOMPARE(fake.invocations().size(), 1);
        // The last two rows are those of a successful run, so the failure to store has not
        // coloured the outcome.
        QCOMPARE(state.log().lines().mid(state.log().lines().size() - 2),
                 (QStringList{doneLine, "📁 บันทึกไฟล์ไว้ที่: " + fake.workFolder() + "/Clean.torrent"}));
    }

    void theStoredDefaultFillsTheFieldWhenThePageOpens() {
        TestServices services;
        {
            // With nothing stored yet, the field starts with the placeholder. The block ends this
            // page before the store is filled, since a page reads the store when it opens.
            TorrentScreenState state;
            QCOMPARE(state.announceUrlField()->text(), announce::placeholderUrl.toString());
        }
        services.credentialStore->secrets.insert(QStringLiteral("savedAnnounceUrl"),
                                                 QStringLiteral(" kept as is "));
        TorrentScreenState state;
        // The blanks stay in the field: a stored text is shown as it is, and trimming happens when
        // a run starts.
        QCOMPARE(state.announceUrlField()->text(), QStringLiteral(" kept as is "));
    }

    // The set checked after one of its files was spoiled: each file gets its
    // line, the sum its own, and damage found is a check that did its work.
    void aCheckTellsEachFile_data() {
        using Spoil = std::function<void(const QString&)>;
        // The damage is a function, because the set it works on does not exist until the row is
        // run.
        QTest::addColumn<Spoil>("spoil"); // given the set's folder
        QTest::addColumn<QStringList>("fileLines");
        QTest::addColumn<QString>("summary");
        // Copies with short names, captured by value in the functions below: those are called
        // after this method has returned.
        const QString a = setFiles[0].path, b = setFiles[1].path, c = setFiles[2].path;
        const auto in = [](const QString& content, const QString& file) {
            return QDir(content).filePath(file);
        };
        // The base case: an untouched set gives three complete files and no warning.
        QTest::newRow("all intact") << Spoil([](const QString&) {})
                                    << QStringList{"✅ ครบ: " + a, "✅ ครบ: " + b, "✅ ครบ: " + c}
                                    << "🎉 ไฟล์ครบและถูกต้องทุกชิ้น (14 ชิ้น)";
        // 100000 + 30000 lies in piece 7 (114688..131071), the second file's own.
        QTest::newRow("a byte of the second file flipped")
            << Spoil([=](const QString& content) { flipByte(in(content, b), 30000); })
            << QStringList{"✅ ครบ: " + a, "❌ เสียหาย: " + b + " (ชิ้นแรกที่ไม่ตรง: 7)", "✅ ครบ: " + c}
            << "⚠️ พบชิ้นที่ไม่ตรง 1 จาก 14 ชิ้น";
        // Piece 6 holds the end of the first file and the start of the second.
        QTest::newRow("a byte of a piece two files share")
            << Spoil([=](const QString& content) { flipByte(in(content, a), 99990); })
            << QStringList{"❌ เสียหาย: " + a + " (ชิ้นแรกที่ไม่ตรง: 6)", "❌ เสียหาย: " + b + " (ชิ้นแรกที่ไม่ตรง: 6)",
                           "✅ ครบ: " + c}
            << "⚠️ พบชิ้นที่ไม่ตรง 1 จาก 14 ชิ้น";
        // Piece 10 holds the end of the second file and the start of the third: with the
        // third gone it cannot be checked, so the second is never called complete.
        QTest::newRow("the third file missing")
            << Spoil([=](const QString& content) { QVERIFY(QFile::remove(in(content, c))); })
            << QStringList{"✅ ครบ: " + a,
                           "⚠️ ตรวจไม่ครบ: " + b +
                               " (ชิ้นที่ตรวจไม่ได้เพราะใช้ร่วมกับไฟล์ที่ขาด: 10)",
                           "❓ ไม่พบหรือไม่ครบ: " + c}
            << "⚠️ พบชิ้นที่ไม่ตรง 4 จาก 14 ชิ้น";
        // The cut file counts as missing altogether: its pieces 0 to 6 make the 7, although the
        // bytes of pieces 0 to 2 are still there. The second file shares piece 6 and so cannot be
        // called complete, while the third shares nothing with the first.
        QTest::newRow("the first file cut short")
            << Spoil([=](const QString& content) {
                   QFile file(in(content, a));
                   QVERIFY(file.resize(50000));
               })
            << QStringList{"❓ ไม่พบหรือไม่ครบ: " + a,
                           "⚠️ ตรวจไม่ครบ: " + b +
                               " (ชิ้นที่ตรวจไม่ได้เพราะใช้ร่วมกับไฟล์ที่ขาด: 6)",
                           "✅ ครบ: " + c}
            << "⚠️ พบชิ้นที่ไม่ตรง 7 จาก 14 ชิ้น";
    }
    void aCheckTellsEachFile() {
        // The type is written out, because the short name `Spoil` is local to the method with the
        // rows. Both have to name the same type, or the value cannot be fetched.
        QFETCH(std::function<void(const QString&)>, spoil);
        QFETCH(QStringList, fileLines);
        QFETCH(QString, summary);
        TestServices services;
        QTemporaryDir dir;
        // A new set for each row, so the damage of one row does not reach the next.
        QVERIFY(writeSet(dir.path()));
        const QString content = QDir(dir.path()).filePath(setName);
        const QString torrent = content + QStringLiteral(".torrent");
        // Done after the torrent was made: spoiled earlier, the damage would be hashed into the
        // torrent and count as correct.
        spoil(content);
        TorrentScreenState state;
        services.fileDialogs->answers = {{torrent}};
        awaitTask(state._pickCheckTorrent());
        QCOMPARE(state.checkTorrentPath(), torrent);
        QCOMPARE(state.checkContentPath(), content); // the folder beside it, named alike

        awaitTask(state._startCheck());

        Job* job = state.job();
        QVERIFY(job);
        QCOMPARE(job->state(), Job::State::Done);
        QCOMPARE(job->input(), setName + QStringLiteral(".torrent"));
        // The whole log is compared: the opening rows, the files in the order of the torrent, then
        // the sum. A row too many fails as well.
        QCOMPARE(state.log().lines(),
                 checkStartLines(setName + ".torrent", content) + fileLines + QStringList{summary});
        QVERIFY(!state.isBusy());
        // The progress ends with the check, whatever the check has found.
        QVERIFY(!state.runProgress()->active());
        QCOMPARE(services.jobs->runningCount(), 0);
    }

    // A .torrent picked: its file or folder, named alike beside it, is taken
    // as what to check, unless the user chose that already.
    void pickingTheTorrentFindsWhatLiesBesideIt_data() {
        // Each row names the torrent and what lies beside it, and what the page should take as
        // content, if anything.
        QTest::addColumn<QString>("torrentName");
        QTest::addColumn<QString>("folderBeside"); // made beside the torrent; none when empty
        QTest::addColumn<QString>("fileBeside");
        QTest::addColumn<bool>("chosenBefore");
        QTest::addColumn<QString>("found"); // the content path's name, none when empty
        // Cutting `.torrent` from the name leaves the name of the folder.
        QTest::newRow("a folder named as the torrent")
            << setName + ".torrent" << setName << "" << false << setName;
        // The extension of the film is part of the torrent's name, so cutting the ending leaves
        // the full file name.
        QTest::newRow("a file, as mktorrent names its torrent")
            << "หนัง, ภาค: 1.mkv.torrent"
            << ""
            << "หนัง, ภาค: 1.mkv" << false << "หนัง, ภาค: 1.mkv";
        // `....torrent` without its ending is `...`, an ordinary name and no reference to another
        // folder.
        QTest::newRow("a folder of dots") << "....torrent"
                                          << "..."
                                          << "" << false << "...";
        QTest::newRow("nothing beside it") << "alone.torrent"
                                           << ""
                                           << "" << false << "";
        // ".." and "." name folders that hold the torrent, never its content.
        QTest::newRow("dots alone: the parent is no content") << "...torrent"
                                                              << ""
                                                              << "" << false << "";
        // Cutting the ending leaves an empty name, which joined to the folder would mean the
        // folder itself.
        QTest::newRow("a hidden name: the torrent is not its own content") << ".torrent"
                                                                           << ""
                                                                           << "" << false << "";
        // A folder with the right name lies beside the torrent, and still the earlier choice wins.
        QTest::newRow("a choice made before stays")
            << setName + ".torrent" << setName << "" << true << "chosen";
    }
    void pickingTheTorrentFindsWhatLiesBesideIt() {
        QFETCH(QString, torrentName);
        QFETCH(QString, folderBeside);
        QFETCH(QString, fileBeside);
        QFETCH(bool, chosenBefore);
        QFETCH(QString, found);
        TestServices services;
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("torrents"));
        const QString torrent = QDir(folder).filePath(torrentName);
        // These bytes are no complete torrent, so the name of the file alone has to lead to the
        // content.
        QVERIFY(writeFile(torrent, "d8:announce"));
        if (!folderBeside.isEmpty())
            QVERIFY(QDir().mkpath(QDir(folder).filePath(folderBeside)));
        if (!fileBeside.isEmpty())
            QVERIFY(writeFile(QDir(folder).filePath(fileBeside)));
        // This path is not created on disk; the page takes over what the dialog returned.
        const QString chosen = dir.filePath(QStringLiteral("chosen"));
        TorrentScreenState state;
        if (chosenBefore) {
            services.fileDialogs->answers = {{chosen}};
            awaitTask(state._pickCheckContent(true));
        }
        // Added to the list instead of replacing it; in the row with an earlier choice the first
        // answer has been used by then.
        services.fileDialogs->answers.append({torrent});
        awaitTask(state._pickCheckTorrent());
        QCOMPARE(state.checkTorrentPath(), torrent);
        // `found` holds a bare name: empty means no content, otherwise it is looked up beside the
        // torrent, except that an earlier choice lies elsewhere and has its own path.
        const QString expected = found.isEmpty() ? QString()
                                 : chosenBefore  ? chosen
                                                 : QDir(folder).filePath(found);
        QCOMPARE(state.checkContentPath(), expected);
        // The last call is the torrent's dialog; in one row a folder dialog comes before it.
        const auto& call = services.fileDialogs->calls.last();
        QCOMPARE(call.kind, QStringLiteral("openFile"));
        QVERIFY(call.filter);
        QCOMPARE(call.filter->name, QStringLiteral("Torrent Files"));
        QCOMPARE(call.filter->extensions, QStringList{"torrent"});
        // Picking prepares a check but does not start one.
        QCOMPARE(services.jobs->count(), 0);
    }

    // This application's torrent of one file is named after the file's stem
    // ("Clean.torrent" of "Clean.mkv"); the name it holds finds the file.
    void pickingATorrentOfOneFileFindsItByTheNameItHolds() {
        TestServices services;
        QTemporaryDir dir;
        const QString video = dir.filePath(QStringLiteral("หนัง_ภาค1.mkv"));
        QVERIFY(writeFile(video));
        // A decoy: `หนัง_ภาค1` is the torrent's name without its ending, so a search by file name
        // alone would take this file.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("หนัง_ภาค1")))); // what the stem alone would pick
        const QString torrent = dir.filePath(QStringLiteral("หนัง_ภาค1.torrent"));
        // Just the name stored in the torrent counts here. Nothing is hashed, so its size and
        // pieces need not fit the film.
        makeUnmatchedTorrent(QStringLiteral("หนัง_ภาค1.mkv"), 5, 16384, torrent);
        TorrentScreenState state;
        services.fileDialogs->answers = {{torrent}};
        awaitTask(state._pickCheckTorrent());
        QCOMPARE(state.checkContentPath(), video);
    }

    // A file or a folder, each from its own dialog; a cancelled dialog keeps the choice.
    void pickingWhatToCheck() {
        TestServices services;
        TorrentScreenState state;
        // Five answers for the five picks below: a folder, a cancel, a file and two cancels.
        services.fileDialogs->answers = {{"/v/ชุด: 'a', \"b\""}, {}, {"/v/one, \"x\".mkv"}, {}, {}};
        awaitTask(state._pickCheckContent(true));
        QCOMPARE(state.checkContentPath(), QStringLiteral("/v/ชุด: 'a', \"b\""));
        awaitTask(state._pickCheckContent(false));
        QCOMPARE(state.checkContentPath(), QStringLiteral("/v/ชุด: 'a', \"b\""));
        awaitTask(state._pickCheckContent(false));
        QCOMPARE(state.checkContentPath(), QStringLiteral("/v/one, \"x\".mkv"));
        // Cancelling the folder dialog keeps a choice that came from the file dialog: both fill
        // the same path.
        awaitTask(state._pickCheckContent(true));
        awaitTask(state._pickCheckTorrent());
        QCOMPARE(state.checkContentPath(), QStringLiteral("/v/one, \"x\".mkv"));
        QCOMPARE(state.checkTorrentPath(), QString());
        QStringList kinds;
        for (const auto& call : services.fileDialogs->calls)
            kinds.append(call.kind);
        // `true` asks for a folder and `false` for a file, in the order of the calls above; the
        // last is the dialog for the torrent.
        QCOMPARE(kinds, (QStringList{"chooseFolder", "openFile", "openFile", "chooseFolder", "openFile"}));
        QVERIFY(!services.fileDialogs->calls[1].filter); // any file: a one-file torrent names any kind
    }

    // The fourth combination, with both paths given, is what `aCheckTellsEachFile` runs.
    void aCheckNeedsBothPaths_data() {
        QTest::addColumn<bool>("withTorrent");
        QTest::addColumn<bool>("withContent");
        QTest::newRow("neither") << false << false;
        QTest::newRow("only the torrent") << true << false;
        QTest::newRow("only what to check") << false << true;
    }
    void aCheckNeedsBothPaths() {
        QFETCH(bool, withTorrent);
        QFETCH(bool, withContent);
        TestServices services;
        QTemporaryDir dir;
        QVERIFY(writeSet(dir.path()));
        const QString content = QDir(dir.path()).filePath(setName);
        TorrentScreenState state;
        // A torrent with nothing it describes beside it, so that the content stays unchosen.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
        // Neither the name of this file nor the one stored in it is found in the new folder, so
        // picking it leaves the content path empty.
        const QString torrent = dir.filePath(QStringLiteral("elsewhere/elsewhere.torrent"));
        QVERIFY(QFile::copy(content + QStringLiteral(".torrent"), torrent));
        if (withTorrent) {
            services.fileDialogs->answers = {{torrent}};
            awaitTask(state._pickCheckTorrent());
        }
        if (withContent) {
            services.fileDialogs->answers = {{content}};
            awaitTask(state._pickCheckContent(true));
        }
        // Attached after the picks, so the single message comes from the start.
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state._startCheck());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().first().toString(), checkAskLine);
        // A refused start leaves no trace: no job in the list, none on the page and no row in the
        // log.
        QCOMPARE(services.jobs->count(), 0);
        QVERIFY(state.job() == nullptr);
        QVERIFY(state.log().lines().isEmpty());
        QVERIFY(!state.isBusy());
    }

    // Contents that fail at different depths: no bytes, bytes that are no bencoding, a valid
    // dictionary that lacks the part a check needs, and a file that is gone.
    void aTorrentThatCannotBeReadFailsTheJob_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("goneAfterPicking");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not a torrent") << QByteArray("hello, world") << false;
        QTest::newRow("a dictionary without info") << QByteArray("d8:announce3:urle") << false;
        // Picking has accepted the path, so the loss comes to light when the check opens the file.
        QTest::newRow("gone since it was picked") << QByteArray("d8:announce3:urle") << true;
    }
    void aTorrentThatCannotBeReadFailsTheJob() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, goneAfterPicking);
        TestServices services;
        QTemporaryDir dir;
        QVERIFY(writeSet(dir.path()));
        const QString content = QDir(dir.path()).filePath(setName);
        const QString torrent = dir.filePath(QStringLiteral("เสีย: \"x\", y.torrent"));
        QVERIFY(writeFile(torrent, bytes));
        TorrentScreenState state;
        // Both answers are queued at once, and the picks below use them in this order.
        services.fileDialogs->answers = {{torrent}, {content}};
        awaitTask(state._pickCheckTorrent());
        // Nothing beside the torrent bears its name, so the content is chosen by hand; otherwise
        // the check would be refused before it read anything.
        awaitTask(state._pickCheckContent(true));
        if (goneAfterPicking)
            QVERIFY(QFile::remove(torrent));

        awaitTask(state._startCheck());

        Job* job = state.job();
        QVERIFY(job);
        // A torrent that cannot be read fails the job, unlike damaged content, which ends as done.
        QCOMPARE(job->state(), Job::State::Failed);
        const QStringList lines = state.log().lines();
        // Two opening rows and the error: no file is mentioned, since without the torrent none is
        // known.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.mid(0, 2), checkStartLines("เสีย: \"x\", y.torrent", content));
        QVERIFY2(lines.last().startsWith(QStringLiteral("❌ อ่านไฟล์ .torrent ไม่ได้: ")),
                 qPrintable(lines.last()));
        QVERIFY(!state.isBusy());
        QVERIFY(!state.runProgress()->active());
    }

    // A stop right after the start: the job ends stopped, its last line says
    // who ended it, and no verdict on the files is given.
    void aStopDuringTheCheck() {
        TestServices services;
        QTemporaryDir dir;
        const QString name = QStringLiteral("ใหญ่, \"big\": 1.bin");
        const QString file = dir.filePath(name);
        {
            // The block closes the file before the check reads it.
            QFile sparse(file);
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            // The size gives the check enough work that it is still going on when the stop
            // arrives.
            QVERIFY(sparse.resize(qint64(2) << 30)); // 2 GiB, no disk used, read and hashed in full
        }
        const QString torrent = file + QStringLiteral(".torrent");
        // 2 GiB in pieces of 4 MiB are 512. Their hashes need not match the file, because a
        // stopped check passes no verdict.
        makeUnmatchedTorrent(name, qint64(2) << 30, 4 << 20, torrent);
        // The helper reports a failure through QTest without ending this method, so the test has
        // to return by itself.
        if (QTest::currentTestFailed())
            return;
        TorrentScreenState state;
        services.fileDialogs->answers = {{torrent}};
        awaitTask(state._pickCheckTorrent());
        // The torrent is called like the file plus its ending, so the pick has found the content
        // and no second dialog is needed.
        QCOMPARE(state.checkContentPath(), file);

        // The call returns at its first wait with the job already running, so the stop comes at
        // the earliest moment a user could send it.
        auto run = state._startCheck();
        Job* job = state.job();
        QVERIFY(job && job->running());
        state.stop();
        QVERIFY(job->stopRequested());
        awaitTask(std::move(run));

        // Waits, because the state may change a little later than the page's task ends.
        QTRY_COMPARE(job->state(), Job::State::Stopped);
        // The stop row directly follows the opening rows; a file row or a sum here would be a
        // verdict on content that was not read in full.
        QCOMPARE(state.log().lines(),
                 checkStartLines(name + ".torrent", file) +
                     QStringList{QStringLiteral("⏹ หยุดโดยผู้ใช้")});
        QVERIFY(!state.isBusy());
        QVERIFY(!state.runProgress()->active());
        QCOMPARE(services.jobs->runningCount(), 0);
    }

    void leavingThePageLetsTheToolFinish() {
        TestServices services;
        FakeEngine fake;
        // The first row tells the test that the tool is at work; the torrent follows 300 ms later,
        // when the page is gone.
        fake.setRules({FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::out("Hashed 1 of 2 pieces.\n"), FakeEngine::sleepMs(300),
                                         FakeEngine::writeTorrent(QStringLiteral("/data/Clean.torrent")),
                                         FakeEngine::out("Hashed 2 of 2 pieces.\n")})});
        QVERIFY(writeFile(fake.workFolder() + QStringLiteral("/Clean.mkv")));
        auto* state = new TorrentScreenState;
        // Becomes null when the page is destroyed, which makes the deletion visible below.
        QPointer<TorrentScreenState> guard = state;
        state->announceUrlField()->setText(url);
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/Clean.mkv")}};
        awaitTask(state->_pickFile());
        auto run = state->_startHashing();
        // Waits for output to reach the page's own log, so the page is deleted while it is
        // receiving rows.
        QTRY_VERIFY(state->log().lines().contains(QStringLiteral("Hashed 1 of 2 pieces.")));
        delete state;
        QVERIFY(!guard);
        // The torrent appears after the deletion: the run belongs to the engine and does not end
        // with the page.
        QTRY_VERIFY(QFile::exists(fake.workFolder() + QStringLiteral("/Clean.torrent")));
        // The engine has to be idle before the fake and the services are destroyed at the end of
        // the method.
        QTRY_COMPARE(services.engine->runningCount(), 0);
        // Lets the event loop run on, so that an event still meant for the deleted page would
        // arrive within this test and not in the next one.
        QTest::qWait(100);
    }

    // The hand-over waits for both: a client set up, and a torrent made by this visit of the page.
    void handingOverNeedsAClientAndATorrentMadeHere_data() {
        // All four combinations, of which just the last may offer the hand-over.
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<bool>("made");
        QTest::newRow("neither") << false << false;
        QTest::newRow("a client, no torrent yet") << true << false;
        QTest::newRow("a torrent, no client") << false << true;
        QTest::newRow("both") << true << true;
    }
    void handingOverNeedsAClientAndATorrentMadeHere() {
        QFETCH(bool, setUp);
        QFETCH(bool, made);
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule(
            {"run"}, 0,
            {FakeEngine::writeTorrent(QStringLiteral("/data/Clean.torrent"), QStringLiteral("Clean.mkv"))})});
        QVERIFY(writeFile(fake.workFolder() + QStringLiteral("/Clean.mkv")));
        // Null in the rows without a client; the check at the end takes that into account.
        FakeTorrentClient* client = setUp ? setUpClient(services) : nullptr;
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/Clean.mkv")}};
        awaitTask(state._pickFile());
        // A client and a picked file are not enough: the torrent has to be made first.
        QVERIFY(!state.canHandOver());
        if (made)
            awaitTask(state._startHashing());
        QCOMPARE(state.canHandOver(), setUp && made);
        QCOMPARE(state.madeTorrentName(), made ? QStringLiteral("Clean.torrent") : QString());
        // The number depends on whether the row made a torrent, so the hand-over is judged by the
        // difference.
        const int jobs = services.jobs->count();
        // Called in all rows, also where the page does not offer it: the method has to refuse by
        // itself and add no job.
        awaitTask(state._handOver());
        QCOMPARE(services.jobs->count(), jobs + (setUp && made ? 1 : 0));
        if (client)
            QCOMPARE(client->handedOver.size(), made ? 1 : 0);
    }

    // The hand-over is a job of the page: the panel lists it with its outcome,
    // the page's log shows its rows after the hashing's, and the client is
    // pointed at the folder that holds the renamed file.
    void theHandOverIsAJobOfThePage_data() {
        // A refusal is given as the client's own words, which have to appear in the log unchanged.
        QTest::addColumn<QString>("failure"); // the client's words; empty: it takes the torrent
        QTest::addColumn<Job::State>("ended");
        QTest::newRow("taken") << QString() << Job::State::Done;
        QTest::newRow("refused") << QStringLiteral(
                                        "Transmission ตรวจแล้วพบข้อมูลไม่ครบ (0%): /srv/x/My_Movie.mkv")
                                 << Job::State::Failed;
    }
    void theHandOverIsAJobOfThePage() {
        QFETCH(QString, failure);
        QFETCH(Job::State, ended);
        TestServices services;
        FakeEngine fake;
        const QString hashed = QStringLiteral("Hashed 1 of 1 pieces.");
        fake.setRules({FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::out(hashed + u'\n'),
                                         FakeEngine::writeTorrent(QStringLiteral("/data/My_Movie.torrent"),
                                                                  QStringLiteral("My_Movie.mkv"))})});
        // A folder with a comma, a quote and a blank has to reach the client as it is; the fake's
        // `/data` stands for this folder during the run.
        const QString folder = fake.workFolder() + QStringLiteral("/ชุด, 'x'");
        QVERIFY(writeFile(folder + QStringLiteral("/My Movie.mkv")));
        FakeTorrentClient* client = setUpClient(services);
        // Holds the hand-over for a moment, so that the running state can be examined before it
        // ends.
        client->holdMs = 100;
        // The fake looks up failures by the torrent's file name, which is the cleaned one.
        if (!failure.isEmpty())
            client->failures.insert(QStringLiteral("My_Movie.torrent"), failure);
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{folder + QStringLiteral("/My Movie.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        // Remembered because the page's current job changes with the hand-over.
        Job* hashing = state.job();

        auto run = state._handOver();
        QVERIFY(state.isBusy());
        // While one hand-over is running a second must not be offered, or the client would get the
        // same torrent twice.
        QVERIFY(!state.canHandOver());
        Job* job = state.job();
        // A new job and not a continuation of the hashing, so it has its own state and its own
        // log.
        QVERIFY(job != hashing);
        QCOMPARE(job->tool(), handOverTool);
        QCOMPARE(job->input(), QStringLiteral("My_Movie.torrent"));
        QCOMPARE(job->state(), Job::State::Running);
        QCOMPARE(services.jobs->runningCount(), 1);
        awaitTask(std::move(run));

        QCOMPARE(job->state(), ended);
        QCOMPARE(client->handedOver.size(), 1);
        QCOMPARE(client->handedOver[0].request.torrentPath, folder + QStringLiteral("/My_Movie.torrent"));
        // The client is given the folder, not the film: it looks there for the name held in the
        // torrent, which is the name after the rename.
        QCOMPARE(client->handedOver[0].request.contentFolder, folder);
        // The rows beginning with `client:` come from the fake client; the first row is the page's
        // own.
        QStringList told{
            QStringLiteral("🤝 กำลังส่ง My_Movie.torrent ให้ Transmission..."),
            QStringLiteral("client: My_Movie.torrent in ") + folder};
        told.append(failure.isEmpty() ? QStringLiteral("client: seeding") : QStringLiteral("❌ ") + failure);
        // The job's own log holds its rows alone, without those of the hashing before it.
        QCOMPARE(job->log()->lines(), told);
        // The page shows the hashing, then the hand-over.
        const QStringList shown = state.log().lines();
        // Just the end is compared, since the rows of the hashing stand before it.
        QCOMPARE(shown.mid(shown.size() - told.size()), told);
        QVERIFY(shown.contains(doneLine));
        // The hashing's rows keep their kinds once the page shows the next job after them.
        QVERIFY(shown.contains(hashed));
        // Looked up by its position in the page's log. Adding the next job's rows must not turn a
        // tool row into one of the page's.
        QCOMPARE(state.log().rowKind(int(shown.indexOf(hashed))), LogModel::RowKind::Tool);
        QCOMPARE(MainLayoutState::noticeOf(*job).title, failure.isEmpty()
                                                            ? QStringLiteral("✅ ส่งให้โปรแกรม Torrent เสร็จแล้ว")
                                                            : QStringLiteral("❌ ส่งให้โปรแกรม Torrent ล้มเหลว"));
        // Holds after success as well as after a refusal: the torrent made here stays on offer
        // until a new run begins.
        QVERIFY(state.canHandOver()); // it can be tried again
    }

    void aStopEndsTheHandOver() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::writeTorrent(QStringLiteral("/data/Clean.torrent"))})});
        QVERIFY(writeFile(fake.workFolder() + QStringLiteral("/Clean.mkv")));
        FakeTorrentClient* client = setUpClient(services);
        // The client would take a minute, so a test that ends sooner has been ended by the stop.
        client->holdMs = 60000;
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/Clean.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        auto run = state._handOver();
        // Wait until the client has the request, so the stop meets a hand-over under way and not
        // one about to begin.
        QTRY_COMPARE(client->handedOver.size(), 1);
        state.stop();
        awaitTask(std::move(run));
        // Stopped and not failed: the end was asked for by the user.
        QCOMPARE(state.job()->state(), Job::State::Stopped);
        QVERIFY(!state.isBusy());
        QCOMPARE(services.jobs->runningCount(), 0);
    }

    // A new run forgets the torrent made before it; one that fails leaves none to hand over.
    void aFailedRunLeavesNothingToHandOver() {
        TestServices services;
        FakeEngine fake;
        // The first run succeeds and gives the page a torrent that the second run has to make it
        // forget.
        fake.setRules({FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::writeTorrent(QStringLiteral("/data/Clean.torrent"))})});
        QVERIFY(writeFile(fake.workFolder() + QStringLiteral("/Clean.mkv")));
        setUpClient(services);
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/Clean.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startHashing());
        QVERIFY(state.canHandOver());
        fake.setRules({FakeEngine::rule({"run"}, 1)});
        // With the first file removed, nothing on disk can be mistaken for a result of the second
        // run.
        QVERIFY(QFile::remove(fake.workFolder() + QStringLiteral("/Clean.torrent")));
        awaitTask(state._startHashing());
        QCOMPARE(state.job()->state(), Job::State::Failed);
        // If the page kept the earlier torrent on offer, the user could hand over a file that is
        // no longer there.
        QVERIFY(!state.canHandOver());
    }
};

// The tests wait on an event loop but draw nothing, so the application is made without a display.
// The moc include has to follow because the class is defined in this source file.
QTEST_GUILESS_MAIN(TorrentScreenStateTest)
#include "tst_torrent_screen_state.moc"
