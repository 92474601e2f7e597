/*
 * Runs the batch page's state on temporary folders with a fake in place of docker, and compares
 * log rows, files on disk and command lines. toolRule() and allToolsWork() script the fake before
 * a batch; choose() types the URL and answers the file dialog; awaiting _startBatchProcess() then
 * takes the videos one after another through folder, move, thumbnail, torrent and poster, with the
 * kit and the hand-over to a client as optional steps. Afterwards toolCalls() and runsWith() read
 * back what was called. A failure ends one video and the next goes on, while a stop ends the whole
 * batch. Choices and the stored URL pass from one page to the next through TestServices.
 */
#include "fake_engine.h"
#include "fake_torrent_client.h"
#include "kit_rules.h"
#include "screens/batch_screen_state.h"
#include "screens/main_layout_state.h"
#include "screens/torrent_screen_state.h"
#include "services/bencode.h"
#include "task_wait.h"
#include "test_files.h"
#include "test_services.h"
#include "tools/ffmpeg_tool.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace Qt::StringLiterals;

namespace {

const QString url = QStringLiteral("https://t.example/announce.php?passkey=12345678901234567890/");
// What mktorrent is told in its place: the URL never reaches a command line.
const QString placeholder = QStringLiteral("http://announce.invalid/announce");
// From here to endLine stand the exact rows the batch writes. The cases compare whole lists of
// rows, so a change of one character in the page's texts has to be made here too.
const QString sep = QStringLiteral("-----------------------------------------");
const QString startLine = QStringLiteral("🚀 เริ่มกระบวนการ Auto Batch Processing...");
const QString moveLine = QStringLiteral("🚚 ย้ายไฟล์วิดีโอเข้าโฟลเดอร์เรียบร้อย");
const QString thumbLine =
    QStringLiteral("🖼️ กำลังดึงระบบและสร้าง Thumbnail "
                   "(อาจใช้เวลา "
                   "1-2 "
                   "นาทีในครั้งแรก)...");
const QString torrentLine = QStringLiteral("📦 กำลังสร้างไฟล์ .torrent...");
const QString posterLine = QStringLiteral("🎬 กำลังสุ่มดึงภาพ Poster...");
const QString endLine = QStringLiteral("🎉 ประมวลผล Auto Batch เสร็จสมบูรณ์ทุกเรื่องแล้ว!");

// The images of the three tools, in the order the batch runs them later: thumbnail, torrent,
// poster.
const QString vcsi = QStringLiteral("zandrivo/my-vcsi");
const QString mktorrent = QStringLiteral("zandrivo/my-mktorrent");
const QString ffmpeg = QStringLiteral("zandrivo/my-ffmpeg");

// A tool run of the image that names `output`: it writes that file into the
// mounted folder unless told not to, and ends with `exitCode`.
QJsonObject toolRule(const QString& image, const QString& output, int exitCode = 0, bool writes = true,
                     QJsonArray steps = {}) {
    // A run that fails writes nothing. The torrent has to be a real one, because the batch opens
    // it afterwards to put the URL in; the pictures just hold the name of the image, which later
    // shows who wrote them.
    if (writes && exitCode == 0)
        steps.append(image == mktorrent ? FakeEngine::writeTorrent(QStringLiteral("/data/") + output)
                                        : FakeEngine::write(QStringLiteral("/data/") + output, image));
    QJsonObject rule = FakeEngine::rule({QStringLiteral("run")}, exitCode, steps);
    // Image and output name together pick out one tool of one video, so that each can be given its
    // own result.
    rule.insert(QStringLiteral("contains"), QJsonArray{image, output});
    return rule;
}

// Every duration probe finds a video of five minutes.
QJsonObject probeRule(const QString& seconds = QStringLiteral("300.000000")) {
    QJsonObject rule = FakeEngine::rule({QStringLiteral("run")}, 0, {FakeEngine::out(seconds + u'\n')});
    // Posters and duration probes use the same image; the word ffprobe keeps this rule from
    // answering a poster run.
    rule.insert(QStringLiteral("contains"), QJsonArray{ffmpeg, QStringLiteral("ffprobe")});
    return rule;
}

// Every tool of the videos of these titles succeeds.
QJsonArray allToolsWork(const QStringList& titles, QJsonArray rules = {}) {
    // The probe rule goes first, then the rules passed in, then the generated ones. Rules passed
    // in therefore come before a working rule for the same output, which is how a case makes one
    // tool of an otherwise working video hang.
    rules.prepend(probeRule());
    for (const QString& title : titles)
        for (const auto& rule :
             {toolRule(vcsi, title + "_thumb.jpg"), toolRule(mktorrent, title + ".torrent"),
              toolRule(ffmpeg, title + "_poster.jpg")})
            rules.append(rule);
    return rules;
}

QStringList imageAndToolArguments(const ToolRun& run) {
    return QStringList{run.image} + run.arguments;
}

// The tool runs, without the duration probes before the posters.
QList<ToolRun> toolCalls(const FakeEngine& fake) {
    // A probe is told by its first argument, ffprobe. Leaving probes out keeps the counts simple:
    // three runs for each video that succeeds.
    QList<ToolRun> runs;
    for (const auto& call : fake.invocations())
        if (const ToolRun run = toolRunOf(call.args); run.arguments.value(0) != QLatin1String("ffprobe"))
            runs.append(run);
    return runs;
}

QStringList imagesCalled(const FakeEngine& fake) {
    QStringList images;
    for (const ToolRun& run : toolCalls(fake))
        images.append(run.image);
    return images;
}

// A video of `bytes` bytes that takes no disk; the fake tools never read it.
bool sparseVideo(const QString& path, qint64 bytes) {
    // The file is made empty and then stretched, so its size reads as `bytes` while file systems
    // with sparse files allocate next to nothing. The piece length is chosen from that size alone.
    return writeFile(path, {}) && QFile(path).resize(bytes);
}

// How many tool runs had all these arguments.
qsizetype runsWith(const FakeEngine& fake, const QStringList& arguments) {
    // Held in a local so that begin() and end() belong to the same list. Arguments are compared
    // whole: "json" does not match an argument that merely contains it.
    const QList<Invocation> calls = fake.invocations();
    return std::count_if(calls.begin(), calls.end(), [&](const Invocation& call) {
        return std::all_of(arguments.begin(), arguments.end(),
                           [&](const QString& argument) { return call.args.contains(argument); });
    });
}

// The argument after `option` of a tool run, or none.
std::optional<QString> optionValue(const ToolRun& run, const QString& option) {
    const qsizetype at = run.arguments.indexOf(option);
    // An option in the last place has no value and gives none, like an option that is absent.
    return at >= 0 && at + 1 < run.arguments.size() ? std::optional(run.arguments.at(at + 1)) : std::nullopt;
}

// The rows one successful video writes, heading included. Pass newFolder = false when the folder
// existed before, as the batch then leaves out the row about making it.
QStringList linesFor(const QString& position, const QString& title, bool newFolder = true) {
    QStringList lines{sep, "⏳ [" + position + "] กำลังจัดการเรื่อง: " + title};
    if (newFolder)
        lines.append("📁 สร้างโฟลเดอร์: " + title + " สำเร็จ");
    return lines + QStringList{moveLine, thumbLine, torrentLine, posterLine, "✅ เสร็จสิ้นเรื่อง: " + title};
}

} // namespace

// A qBittorrent set up in the preferences, and the fake that stands in for it.
FakeTorrentClient* setUpClient(TestServices& services) {
    return setUpFakeClient(*services.preferences, seed::ClientKind::QBittorrent,
                           QStringLiteral("http://127.0.0.1:8080"));
}

// The slots that run a batch build TestServices before the page, because the page reads its
// remembered choices from there, and set up the fake or PATH before the start. Pages that must see
// what an earlier one stored are built after it, often with the earlier one in a block of its own.
class BatchScreenStateTest : public QObject {
    Q_OBJECT

    // A page with these videos chosen and the URL typed.
    static void choose(BatchScreenState& state, TestServices& services, const QStringList& videos) {
        // Writes the usual URL each time it is called, so a case that wants another one sets it
        // after choose(), not before.
        state.announceUrlField()->setText(url);
        // One dialog answer that holds all the videos; it replaces whatever answers were left from
        // an earlier call.
        services.fileDialogs->answers = {videos};
        awaitTask(state._pickFiles());
    }

private slots:
    void namesOfAVideo_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("videoFolder");
        QTest::newRow("a blank stays") << "/rips/My Movie.mkv"
                                       << "My Movie.mkv"
                                       << "My Movie"
                                       << "/rips/My Movie";
        // The folder is made beside the video as it lies now. Picked again from the folder of the
        // first batch, it gets another folder inside that one.
        QTest::newRow("a second batch nests") << "/rips/My Movie/My Movie.mkv"
                                              << "My Movie.mkv"
                                              << "My Movie"
                                              << "/rips/My Movie/My Movie";
        QTest::newRow("Thai and punctuation stay") << "/r/หนัง (2024) ภาค 1.mp4"
                                                   << "หนัง (2024) ภาค 1.mp4"
                                                   << "หนัง (2024) ภาค 1"
                                                   << "/r/หนัง (2024) ภาค 1";
        // The cut is at the last dot, so "a.b.webm" keeps "a.b".
        QTest::newRow("only the last extension goes") << "/r/a.b.webm"
                                                      << "a.b.webm"
                                                      << "a.b"
                                                      << "/r/a.b";
        // A dot in the first place starts no extension, so the title is the whole name. The folder
        // then has the same path as the video, and a batch cannot make it.
        QTest::newRow("a leading dot starts none") << "/r/.clip"
                                                   << ".clip"
                                                   << ".clip"
                                                   << "/r/.clip";
    }
    void namesOfAVideo() {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QFETCH(QString, videoFolder);
        // The number is a time, used to build a title when the name leaves no usable one. None of
        // these rows needs it, so any value would do.
        const batch::Names names = batch::videoNames(path, 1700000000123);
        QCOMPARE(names.fileName, fileName);
        QCOMPARE(names.title, title);
        QCOMPARE(names.videoFolder, videoFolder);
        QCOMPARE(names.thumbnailName(), title + "_thumb.jpg");
        QCOMPARE(names.torrentName(), title + ".torrent");
        QCOMPARE(names.posterName(), title + "_poster.jpg");
    }

    void argumentLists_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("thumbnail");
        QTest::addColumn<QStringList>("torrent");
        QTest::addColumn<QStringList>("poster");
        QTest::newRow("My Movie.mkv")
            << "/r/My Movie.mkv"
            << QStringList{"zandrivo/my-vcsi",  "My Movie.mkv", "-g", "4x4", "-w", "1024", "-o",
                           "My Movie_thumb.jpg"}
            << QStringList{"zandrivo/my-mktorrent", "-p",          "-l", "18", "-a", placeholder, "-o",
                           "My Movie.torrent",      "My Movie.mkv"}
            << imageAndToolArguments(
                   ffmpegTool::still("/r/My Movie", "My Movie.mkv", 120.0, "My Movie_poster.jpg"));
        // A name that begins with a dash would be read as an option, so it is passed as
        // "./-x.mp4", and the outputs get the same prefix. The title itself stays "-x", as the
        // folder shows.
        QTest::newRow("a title that begins with a dash")
            << "/r/-x.mp4"
            << QStringList{"zandrivo/my-vcsi", "./-x.mp4", "-g", "4x4", "-w", "1024", "-o", "./-x_thumb.jpg"}
            << QStringList{"zandrivo/my-mktorrent", "-p",      "-l", "18", "-a", placeholder, "-o",
                           "./-x.torrent",          "./-x.mp4"}
            << imageAndToolArguments(ffmpegTool::still("/r/-x", "-x.mp4", 120.0, "-x_poster.jpg"));
    }
    void argumentLists() {
        QFETCH(QString, path);
        QFETCH(QStringList, thumbnail);
        QFETCH(QStringList, torrent);
        QFETCH(QStringList, poster);
        const batch::Names names = batch::videoNames(path, 1);
        // Every tool works in the video's own folder.
        const auto imageAndArguments = [&](const ToolRun& run) {
            // Puts the mounted folder, its path in the container and the image in front of the
            // arguments, so one comparison covers the whole call.
            return QStringList{run.hostFolder, run.containerFolder, run.image} + run.arguments;
        };
        const QStringList where{names.videoFolder, QStringLiteral("/data")};
        thumbnail = where + thumbnail;
        torrent = where + torrent;
        poster = where + poster;
        QCOMPARE(imageAndArguments(batch::thumbnailRun(names)), thumbnail);
        // The exponent 18 stands for pieces of 2^18 bytes, 256 KiB. The URL goes in, yet the
        // arguments expected here hold the placeholder.
        QCOMPARE(imageAndArguments(batch::torrentRun(names, QStringLiteral("18"), url)), torrent);
        QCOMPARE(imageAndArguments(batch::posterRun(names, 300.0)), poster);
        // The real URL travels beside the arguments as a secret of the run, so that it can be
        // blotted out if the tool's output names it.
        QCOMPARE(batch::torrentRun(names, QStringLiteral("18"), url).secrets, QStringList{url});
    }

    // Two minutes in lies past the end of a shorter video: its middle is taken.
    void thePosterMoment_data() {
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<QString>("moment");
        QTest::newRow("five minutes") << std::optional<double>(300.0) << "120.0";
        // The limit belongs to the long videos: exactly 120 seconds still takes the moment at 120.
        QTest::newRow("exactly two minutes") << std::optional<double>(120.0) << "120.0";
        // Below two minutes half the length is used: 119.5 / 2 = 59.75, which lies inside the
        // video where 120 would not.
        QTest::newRow("just under") << std::optional<double>(119.5) << "59.75";
        QTest::newRow("ten seconds") << std::optional<double>(10.0) << "5.0";
        // A probe that gives no length does not fail the poster; it falls back to two minutes.
        QTest::newRow("unknown") << std::optional<double>() << "120.0";
    }
    void thePosterMoment() {
        QFETCH(std::optional<double>, duration);
        QFETCH(QString, moment);
        const ToolRun run = batch::posterRun(batch::videoNames("/r/a.mkv", 1), duration);
        // The moment is the argument right after -ss. Without that option indexOf() gives -1 and
        // the first argument is compared instead, which matches none of the rows.
        QCOMPARE(run.arguments.value(run.arguments.indexOf("-ss") + 1), moment);
    }

    void pickingVideos() {
        TestServices services;
        BatchScreenState state;
        QCOMPARE(state.log().kind(), LogModel::Kind::Batch);
        // Two dialogs: the first returns two videos, the second nothing, as when it is cancelled.
        // The single log row below shows that the cancelled one neither cleared the choice nor
        // wrote a row.
        services.fileDialogs->answers = {{"/r/a.mkv", "/r/b.mp4"}, {}};
        awaitTask(state._pickFiles());
        awaitTask(state._pickFiles()); // cancelled: nothing changes
        QCOMPARE(state.selectedFilePaths(), (QStringList{"/r/a.mkv", "/r/b.mp4"}));
        QCOMPARE(state.log().lines(), QStringList{"📂 เลือกไฟล์เตรียมประมวลผลทั้งหมด 2 เรื่อง"});
        const auto& call = services.fileDialogs->calls.first();
        QCOMPARE(call.kind, QStringLiteral("openFiles"));
        QCOMPARE(call.filter->name, QStringLiteral("Video Files"));
        QCOMPARE(call.filter->extensions, (QStringList{"mkv", "mp4", "avi", "webm", "mov", "ts"}));
    }

    void nothingHappensWithoutVideosOrUrl() {
        TestServices services;
        FakeEngine fake;
        // Any run would succeed, so the empty list of calls at the end means that nothing was
        // started, not that something failed.
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        BatchScreenState state;
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state._startBatchProcess()); // no video: not a word
        QCOMPARE(shown.count(), 0);
        choose(state, services, {fake.workFolder() + "/a.mkv"});
        // Blanks alone count as no URL. The check comes before the URL is stored, so an earlier
        // default would not be overwritten with blanks.
        state.announceUrlField()->setText(QStringLiteral(" \t\n"));
        awaitTask(state._startBatchProcess());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(0).toString(), QStringLiteral("กรุณาใส่ Announce URL"));
        QCOMPARE(state.log().count(), 1); // only the pick line
        QVERIFY(services.credentialStore->secrets.isEmpty());
        QVERIFY(fake.invocations().isEmpty());
        QVERIFY(!state.isBusy());
    }

    void twoVideosEachIntoTheirOwnFolder() {
        TestServices services;
        FakeEngine fake;
        const QString rips = fake.workFolder() + "/rips";
        fake.setRules(allToolsWork({"My Movie", "หนัง ไทย"}));
        QVERIFY(writeFile(rips + "/My Movie.mkv", "first"));
        QVERIFY(writeFile(rips + "/หนัง ไทย.mp4", "second"));
        QDir().mkpath(rips + "/หนัง ไทย"); // exists already: reused, no folder line
        BatchScreenState state;
        // Rows that are already on the page stay; a new batch appends to them.
        state.statusLog()->lines()->append(QStringLiteral("an earlier batch"));
        choose(state, services, {rips + "/My Movie.mkv", rips + "/หนัง ไทย.mp4"});
        // Typed with blanks around it: the stored default and the torrent command below are
        // compared with the trimmed URL.
        state.announceUrlField()->setText(" " + url + "\n");
        // Made after the videos are chosen, so it counts the requests of the batch alone: two
        // videos and the end make three.
        QSignalSpy follows(state.statusLog()->scroll(), &LogScroll::scrollToBottomRequested);

        awaitTask(state._startBatchProcess());

        const QStringList expected =
            QStringList{"an earlier batch", "📂 เลือกไฟล์เตรียมประมวลผลทั้งหมด 2 เรื่อง", startLine} +
            linesFor("1/2", "My Movie") + linesFor("2/2", "หนัง ไทย", false) + QStringList{sep, endLine};
        QCOMPARE(state.log().lines(), expected);
        QCOMPARE(follows.count(), 3); // after each video and at the end
        QCOMPARE(readFile(rips + "/My Movie/My Movie.mkv"), QByteArray("first"));
        QCOMPARE(readFile(rips + "/หนัง ไทย/หนัง ไทย.mp4"), QByteArray("second"));
        for (const char* output :
             {"/My Movie/My Movie_thumb.jpg", "/My Movie/My Movie.torrent", "/My Movie/My Movie_poster.jpg",
              "/หนัง ไทย/หนัง ไทย_thumb.jpg", "/หนัง ไทย/หนัง ไทย.torrent", "/หนัง ไทย/หนัง ไทย_poster.jpg"})
            QVERIFY2(QFile::exists(rips + QString::fromUtf8(output)), output);
        const QList<ToolRun> calls = toolCalls(fake);
        // One video is finished before the next begins; the tools of two videos never mix.
        QCOMPARE(imagesCalled(fake), (QStringList{vcsi, mktorrent, ffmpeg, vcsi, mktorrent, ffmpeg}));
        // Index 1 is the torrent of the first video and index 3 the thumbnail of the second.
        // commandPart() is applied to the expected run because a run read back from a command line
        // cannot show the secret URL.
        QCOMPARE(calls[1],
                 commandPart(batch::torrentRun(batch::videoNames(rips + "/My Movie.mkv", 1), "18", url)));
        QCOMPARE(calls[3], commandPart(batch::thumbnailRun(batch::videoNames(rips + "/หนัง ไทย.mp4", 1))));
        QCOMPARE(services.credentialStore->secrets.value(QStringLiteral("savedAnnounceUrl")), url);
        // The choice is cleared when the batch ends, as the paths in it no longer exist after the
        // moves.
        QVERIFY(state.selectedFilePaths().isEmpty());
        QVERIFY(!state.isBusy());
    }

    // The passkey reaches no command line: mktorrent announces to a
    // placeholder, and the torrent it made then announces to the URL.
    void theAnnounceUrlIsWrittenIntoTheTorrent() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"A"}));
        QVERIFY(writeFile(fake.workFolder() + "/A.mkv"));
        BatchScreenState state;
        choose(state, services, {fake.workFolder() + "/A.mkv"});
        awaitTask(state._startBatchProcess());
        QVERIFY(state.log().lines().contains(QStringLiteral("✅ เสร็จสิ้นเรื่อง: A")));
        // Makes sure the loop below has a mktorrent call to look at; over an empty list it would
        // pass without checking anything.
        QVERIFY(runsWith(fake, {mktorrent}) == 1);
        for (const Invocation& call : fake.invocations())
            QVERIFY2(!call.args.join(u' ').contains(QStringLiteral("12345678901234567890")),
                     qPrintable(call.args.join(u' ')));
        // The announce entry lies outside the info dictionary, whose hash identifies a torrent. It
        // can therefore be replaced after the tool ran without making another torrent of it, and
        // the private flag inside info is still 1.
        const BValue torrent = BencodeDecoder::decode(readFile(fake.workFolder() + "/A/A.torrent"));
        QCOMPARE(torrent.find("announce")->bytes, url.toUtf8());
        QCOMPARE(torrent.find("info")->find("private")->integer, 1);
    }

    // A name of 255 bytes (83 Thai letters, three bytes each, and "xy.mkv")
    // leaves no room for "_thumb.jpg": the video fails untouched, saying why,
    // never that a file "already exists"; the next one goes on.
    void aNameTooLongForItsOutputsTouchesNothing() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"B"}));
        // 83 x 3 = 249 bytes, and "xy.mkv" makes 255. Without ".mkv" the title has 251, and
        // "_thumb.jpg" would bring it to 261, over the limit of 255 that common file systems set
        // for one name.
        const QString longName = QString(83, QChar(u'ไ')) + QStringLiteral("xy.mkv");
        QVERIFY(writeFile(fake.workFolder() + u'/' + longName, "long"));
        QVERIFY(writeFile(fake.workFolder() + "/B.mkv"));
        BatchScreenState state;
        choose(state, services, {fake.workFolder() + u'/' + longName, fake.workFolder() + "/B.mkv"});
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        const QString title = longName.chopped(4);
        // indexOf() with an expression wants the whole row to match, hence the ".*" at the end.
        const qsizetype failed = lines.indexOf(QRegularExpression(u"❌ เกิดข้อผิดพลาดกับเรื่อง .*"_s));
        QVERIFY2(failed >= 0, qPrintable(lines.join(u'\n')));
        QVERIFY2(lines[failed].startsWith(u"❌ เกิดข้อผิดพลาดกับเรื่อง "_s + title + u": ชื่อ \""_s),
                 qPrintable(lines[failed]));
        QVERIFY2(lines[failed].contains(u"ยาวเกินกว่าที่ระบบไฟล์รับได้"_s), qPrintable(lines[failed]));
        QVERIFY(!lines[failed].contains(u"already exists"_s));
        // The failure comes straight after the heading: no row about a folder and none about a
        // move stands between them, so the names were checked before anything on disk changed.
        QCOMPARE(lines.mid(failed - 2, 2), (QStringList{sep, u"⏳ [1/2] กำลังจัดการเรื่อง: "_s + title}));
        QCOMPARE(readFile(fake.workFolder() + u'/' + longName), QByteArray("long"));
        QVERIFY(!QFileInfo::exists(fake.workFolder() + u'/' + title));
        QCOMPARE(imagesCalled(fake), (QStringList{vcsi, mktorrent, ffmpeg})); // B's alone
        QVERIFY(lines.contains(u"✅ เสร็จสิ้นเรื่อง: B"_s));
    }

    // Docker turns CR LF in a mount into LF: a video in such a folder fails
    // before its folder is made or it is moved; the next one goes on.
    void aFolderWithALineBreakIsRefusedUntouched() {
        TestServices services;
        FakeEngine fake;
        // A has working rules as well, so its failure can only come from the refusal and not from
        // a tool the fake does not know.
        fake.setRules(allToolsWork({"A", "B"}));
        const QString broken = fake.workFolder() + "/two\r\nlines";
        QVERIFY(writeFile(broken + "/A.mkv", "a"));
        QVERIFY(writeFile(fake.workFolder() + "/B.mkv"));
        BatchScreenState state;
        choose(state, services, {broken + "/A.mkv", fake.workFolder() + "/B.mkv"});
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        const qsizetype failed = lines.indexOf(QRegularExpression(u"❌ เกิดข้อผิดพลาดกับเรื่อง A: .*"_s));
        QVERIFY2(failed >= 0, qPrintable(lines.join(u'\n')));
        QVERIFY2(lines[failed].contains(u"(CR LF)"_s), qPrintable(lines[failed]));
        QCOMPARE(lines.mid(failed - 2, 2), (QStringList{sep, u"⏳ [1/2] กำลังจัดการเรื่อง: A"_s}));
        // The video is the one entry in its folder: no folder was made for it and it was not
        // moved.
        QCOMPARE(QDir(broken).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"A.mkv"});
        QCOMPARE(imagesCalled(fake), (QStringList{vcsi, mktorrent, ffmpeg})); // B's alone
        QVERIFY(lines.contains(u"✅ เสร็จสิ้นเรื่อง: B"_s));
    }

    void aToolThatFailsStopsOnlyItsVideo_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("made"); // what the failed video's folder holds
        // The move comes before the first tool, so the video is in its folder in all three rows,
        // and each later row adds what the tools before the failing one had made. These files are
        // kept after a failure. The lists are sorted by name, where the dot comes before the
        // underscore.
        QTest::newRow("thumbnail") << vcsi << "VCSI Error: " << QStringList{"A.mkv"};
        QTest::newRow("torrent") << mktorrent << "MkTorrent Error: " << QStringList{"A.mkv", "A_thumb.jpg"};
        QTest::newRow("poster") << ffmpeg
                                << "FFmpeg Error: " << QStringList{"A.mkv", "A.torrent", "A_thumb.jpg"};
    }
    void aToolThatFailsStopsOnlyItsVideo() {
        QFETCH(QString, failing);
        QFETCH(QString, message);
        QFETCH(QStringList, made);
        TestServices services;
        FakeEngine fake;
        const QString stderrText = QStringLiteral("tool: it broke\nsecond line\n");
        const QString description = "Exception: " + message + stderrText;
        QJsonArray rules;
        const QStringList outputs{"A_thumb.jpg", "A.torrent", "A_poster.jpg"};
        const QStringList images{vcsi, mktorrent, ffmpeg};
        // Images and outputs are matched by index. The failing tool writes to its error stream and
        // ends with 1; the other two work.
        for (int i = 0; i < 3; ++i)
            rules.append(images[i] == failing
                             ? toolRule(images[i], outputs[i], 1, false, {FakeEngine::err(stderrText)})
                             : toolRule(images[i], outputs[i]));
        fake.setRules(allToolsWork({"B", "C"}, rules));
        for (const char* name : {"/A.mkv", "/B.mkv", "/C.mkv"})
            QVERIFY(writeFile(fake.workFolder() + name));
        BatchScreenState state;
        choose(state, services,
               {fake.workFolder() + "/A.mkv", fake.workFolder() + "/B.mkv", fake.workFolder() + "/C.mkv"});
        awaitTask(state._startBatchProcess());

        const QStringList lines = state.log().lines();
        // The tool's whole error text, second line and final line break included, is kept in one
        // row.
        const QString failure = "❌ เกิดข้อผิดพลาดกับเรื่อง A: " + description;
        QCOMPARE(lines.count(failure), 1);
        QCOMPARE(state.log().rowKind(int(lines.indexOf(failure))), LogModel::RowKind::Failure);
        QVERIFY(!lines.contains(QStringLiteral("✅ เสร็จสิ้นเรื่อง: A")));
        QVERIFY(lines.contains(QStringLiteral("✅ เสร็จสิ้นเรื่อง: B")));
        QVERIFY(lines.contains(QStringLiteral("✅ เสร็จสิ้นเรื่อง: C")));
        QCOMPARE(state.log().rowKind(int(lines.indexOf(QStringLiteral("✅ เสร็จสิ้นเรื่อง: B")))),
                 LogModel::RowKind::Success);
        QCOMPARE(lines.last(), endLine);
        QCOMPARE(QDir(fake.workFolder() + "/A").entryList(QDir::Files, QDir::Name), made);
        // A's runs equal the entries in its folder: the video itself counts in place of the run
        // that failed. With a failing torrent that is 2, and B and C add 3 each, so 8 in all.
        QCOMPARE(toolCalls(fake).size(), made.size() + 6);
        QCOMPARE(state.job()->state(), Job::State::DoneWithErrors);
    }

    // A batch is done only when every video was; the jobs panel and the
    // desktop notice say so from the outcome.
    void aBatchWithFailedVideosIsNotDone_data() {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<Job::State>("ended");
        QTest::addColumn<QString>("notice");
        QTest::newRow("every video failed")
            << QStringList{"A", "B"} << Job::State::Failed << "❌ Auto Batch ล้มเหลว";
        QTest::newRow("one of two failed") << QStringList{"B"} << Job::State::DoneWithErrors
                                           << "⚠️ Auto Batch "
                                              "เสร็จแต่มีบางรายการผิดพลาด";
        QTest::newRow("none failed") << QStringList{} << Job::State::Done << "✅ Auto Batch เสร็จแล้ว";
    }
    void aBatchWithFailedVideosIsNotDone() {
        QFETCH(QStringList, failing);
        QFETCH(Job::State, ended);
        QFETCH(QString, notice);
        TestServices services;
        FakeEngine fake;
        QJsonArray rules;
        QStringList working;
        for (const QString& title : {QStringLiteral("A"), QStringLiteral("B")}) {
            QVERIFY(writeFile(fake.workFolder() + "/" + title + ".mkv"));
            // A failing video breaks at its first tool, which is enough to count it as failed; the
            // others get a full set of working rules.
            if (failing.contains(title))
                rules.append(toolRule(vcsi, title + "_thumb.jpg", 1, false, {FakeEngine::err("broke\n")}));
            else
                working.append(title);
        }
        fake.setRules(allToolsWork(working, rules));
        BatchScreenState state;
        choose(state, services, {fake.workFolder() + "/A.mkv", fake.workFolder() + "/B.mkv"});
        awaitTask(state._startBatchProcess());
        // The job ends as Failed when no video succeeded, as DoneWithErrors when some did, and as
        // Done when none failed. The title of the notice follows from that state.
        QCOMPARE(state.job()->state(), ended);
        QCOMPARE(MainLayoutState::noticeOf(*state.job()).title, notice);
    }

    // Each batch's job holds its own rows; the page shows the visit's rows together.
    void eachBatchJobLogsItsOwnRows() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"A", "B"}));
        QVERIFY(writeFile(fake.workFolder() + "/A.mkv"));
        QVERIFY(writeFile(fake.workFolder() + "/B.mkv"));
        const QString picked = QStringLiteral("📂 เลือกไฟล์เตรียมประมวลผลทั้งหมด 1 เรื่อง");
        BatchScreenState state;
        choose(state, services, {fake.workFolder() + "/A.mkv"});
        awaitTask(state._startBatchProcess());
        // A QPointer turns null if its job is deleted. The check below therefore also shows that
        // the first job is still there after the second has started, as its log is read
        // afterwards.
        const QPointer<Job> first = state.job();
        choose(state, services, {fake.workFolder() + "/B.mkv"});
        awaitTask(state._startBatchProcess());
        const QPointer<Job> second = state.job();
        QVERIFY(first && second && first != second);

        const QStringList firstRows =
            QStringList{startLine} + linesFor("1/1", "A") + QStringList{sep, endLine};
        const QStringList secondRows =
            QStringList{startLine} + linesFor("1/1", "B") + QStringList{sep, endLine};
        QCOMPARE(first->log()->lines(), firstRows);
        QCOMPARE(second->log()->lines(), secondRows);
        // The row about picking files belongs to the page and not to a job, because it is written
        // before the batch starts; the page's log joins both kinds in the order of time.
        QCOMPARE(state.log().lines(), QStringList{picked} + firstRows + QStringList{picked} + secondRows);
        // Looked up in the joined log, so the kind of a row has to carry over from the job's log,
        // at a different index, to the page's.
        const int done = int(state.log().lines().lastIndexOf(QStringLiteral("✅ เสร็จสิ้นเรื่อง: B")));
        QCOMPARE(state.log().rowKind(done), LogModel::RowKind::Success);
    }

    void anExitCodeOfZeroWithoutTheFileIsAFailure() {
        TestServices services;
        FakeEngine fake;
        // ffmpeg seeking past the end of a short video: exit 0, nothing written.
        fake.setRules({toolRule(vcsi, "short_thumb.jpg"), toolRule(mktorrent, "short.torrent"),
                       toolRule(ffmpeg, "short_poster.jpg", 0, false,
                                {FakeEngine::err(
                                    "ffmpeg version 5.1\nOutput file is empty, nothing was encoded\n\n")})});
        QVERIFY(writeFile(fake.workFolder() + "/short.mp4"));
        BatchScreenState state;
        choose(state, services, {fake.workFolder() + "/short.mp4"});
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        // The last two rows are the separator and the closing line, so the third from the end
        // tells how the last video went. The reason in brackets is the last line of the error
        // output that is not blank.
        QCOMPARE(lines.mid(lines.size() - 3, 1),
                 QStringList{"❌ เกิดข้อผิดพลาดกับเรื่อง short: Exception: FFmpeg Error: exit code 0 but "
                             "short_poster.jpg was not written (Output file is empty, nothing was encoded)"});
        QVERIFY(!lines.contains(QStringLiteral("✅ เสร็จสิ้นเรื่อง: short")));
    }

    void twoVideosOfOneTitleNeverWriteOverEachOther() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"A"}));
        // Both files have the title A, so they share one folder and would use the same output
        // names.
        QVERIFY(writeFile(fake.workFolder() + "/A.mkv", "the mkv"));
        QVERIFY(writeFile(fake.workFolder() + "/A.mp4", "the mp4"));
        BatchScreenState state;
        choose(state, services, {fake.workFolder() + "/A.mkv", fake.workFolder() + "/A.mp4"});
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        QVERIFY(lines.contains(QStringLiteral("✅ เสร็จสิ้นเรื่อง: A")));
        // The move of the second video succeeds, as A.mp4 is a free name in the folder. It fails
        // one step later, when its thumbnail would land on the one already there.
        QCOMPARE(lines.mid(lines.size() - 3, 1),
                 QStringList{"❌ เกิดข้อผิดพลาดกับเรื่อง A: Exception: A_thumb.jpg already exists; nothing was "
                             "written over it"});
        // The second video moved in beside the first; the first one's outputs are whole.
        QCOMPARE(QDir(fake.workFolder() + "/A").entryList(QDir::Files, QDir::Name),
                 (QStringList{"A.mkv", "A.mp4", "A.torrent", "A_poster.jpg", "A_thumb.jpg"}));
        // The fake writes the same bytes for either video, so this alone would not show an
        // overwrite. The count of three runs below does: no tool was started for the second video.
        QCOMPARE(readFile(fake.workFolder() + "/A/A_thumb.jpg"), vcsi.toUtf8());
        QCOMPARE(toolCalls(fake).size(), 3);
    }

    void aMoveNeverReplacesAFile() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"A"}));
        QVERIFY(writeFile(fake.workFolder() + "/A.mkv", "the picked one"));
        // The folder exists with a file of the same name in it. A plain rename would replace that
        // file on some systems, and the earlier video would be lost.
        QVERIFY(writeFile(fake.workFolder() + "/A/A.mkv", "already in the folder"));
        BatchScreenState state;
        choose(state, services, {fake.workFolder() + "/A.mkv"});
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        const QString failure = lines.value(lines.size() - 3);
        QVERIFY2(failure.startsWith(QStringLiteral("❌ เกิดข้อผิดพลาดกับเรื่อง A: Cannot move")) &&
                     failure.contains(QStringLiteral("already exists")),
                 qPrintable(failure));
        QVERIFY(!lines.contains(moveLine));
        QCOMPARE(readFile(fake.workFolder() + "/A.mkv"), QByteArray("the picked one"));
        QCOMPARE(readFile(fake.workFolder() + "/A/A.mkv"), QByteArray("already in the folder"));
        // Not even the duration probe runs: a video that could not be moved ends before its tools.
        QVERIFY(fake.invocations().isEmpty());
    }

    void aFolderThatCannotBeMadeAndAVideoThatIsGone() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"C"}));
        QVERIFY(writeFile(fake.workFolder() + "/C.mkv"));
        BatchScreenState state;
        // The first one lies in a folder that is not there; the second one is gone.
        choose(state, services,
               {fake.workFolder() + "/nowhere/A.mkv", fake.workFolder() + "/B.mkv",
                fake.workFolder() + "/C.mkv"});
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        // The parent folder is missing and is not made along the way, so A fails at its folder and
        // leaves nothing behind.
        const qsizetype first = lines.indexOf(QStringLiteral("⏳ [1/3] กำลังจัดการเรื่อง: A"));
        QVERIFY2(lines.value(first + 1).startsWith(
                     QStringLiteral("❌ เกิดข้อผิดพลาดกับเรื่อง A: Cannot create the folder")),
                 qPrintable(lines.value(first + 1)));
        // For B the folder comes first and works, and the move then finds no source. That is why
        // its row about the folder is followed by a failure.
        const qsizetype second = lines.indexOf(QStringLiteral("⏳ [2/3] กำลังจัดการเรื่อง: B"));
        QCOMPARE(lines.value(second + 1), QStringLiteral("📁 สร้างโฟลเดอร์: B สำเร็จ"));
        QVERIFY2(lines.value(second + 2).startsWith(QStringLiteral("❌ เกิดข้อผิดพลาดกับเรื่อง B: Cannot move")),
                 qPrintable(lines.value(second + 2)));
        QVERIFY(QFileInfo(fake.workFolder() + "/B").isDir()); // the new empty folder stays
        QVERIFY(lines.contains(QStringLiteral("✅ เสร็จสิ้นเรื่อง: C")));
        QCOMPARE(lines.last(), endLine);
        // The three runs are C's; the two failed videos never reached a tool.
        QCOMPARE(toolCalls(fake).size(), 3);
    }

    // A title Windows refuses, or one that would name the chosen folder itself
    // or its parent: each video still gets a folder of its own inside the chosen one.
    void oddTitlesStillGetAFolderOfTheirOwn() {
        TestServices services;
        // A fixed time makes the fallback title predictable: video_42.
        services.clock->now = 42;
        FakeEngine fake;
        const QString rips = fake.workFolder() + "/rips";
        // "...mkv" without its extension is "..", the parent folder, so the title is made from the
        // time. CON is a device name on Windows and gets an underscore in front. In "Part: 1? A|B"
        // the colon, the question mark and the bar each become an underscore.
        fake.setRules(allToolsWork({"video_42", "_CON", "Part_ 1_ A_B"}));
        for (const char* name : {"/...mkv", "/CON.mkv", "/Part: 1? A|B.mkv"})
            QVERIFY(writeFile(rips + QString::fromUtf8(name)));
        BatchScreenState state;
        choose(state, services, {rips + "/...mkv", rips + "/CON.mkv", rips + "/Part: 1? A|B.mkv"});
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        for (const char* title : {"video_42", "_CON", "Part_ 1_ A_B"})
            QVERIFY2(lines.contains("✅ เสร็จสิ้นเรื่อง: " + QString::fromUtf8(title)),
                     qPrintable(lines.join(u'\n')));
        // The title is changed for the folder and the outputs, while the video keeps its own file
        // name inside.
        QCOMPARE(readFile(rips + "/video_42/...mkv"), QByteArray("video"));
        QVERIFY(QFile::exists(rips + "/video_42/video_42_poster.jpg"));
        QVERIFY(QFile::exists(rips + "/_CON/CON.mkv"));
        QVERIFY(QFile::exists(rips + "/Part_ 1_ A_B/Part: 1? A|B.mkv"));
        // Nothing landed beside the chosen folder, nor loose inside it.
        QCOMPARE(QDir(fake.workFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"rips"});
        // Hidden entries are listed as well, because a file named "...mkv" begins with a dot and
        // would otherwise go unnoticed if it had stayed here.
        QCOMPARE(QDir(rips).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void thePasskeyNeverShows() {
        TestServices services;
        const QString secretUrl = QStringLiteral("https://t.example/announce?passkey=S3CRET0123456789");
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("A.mkv")));
        QVERIFY(writeFile(dir.filePath("B.mkv")));
        FakeEngine fake;
        // The tool itself names the URL when it fails.
        QJsonArray rules{toolRule(vcsi, "B_thumb.jpg"),
                         toolRule(mktorrent, "B.torrent", 1, false,
                                  {FakeEngine::err("bad announce " + secretUrl + "\n")})};
        // No title is listed, so beside the probe rule there are just the two rules above: B gets
        // its thumbnail and then fails at the torrent.
        fake.setRules(allToolsWork({}, rules));
        BatchScreenState state;
        choose(state, services, {dir.filePath("A.mkv")});
        // After choose(), which types the usual URL. The same is done again before the second
        // batch.
        state.announceUrlField()->setText(secretUrl);
        {
            // docker cannot start: the command line is in the error.
            const QByteArray savedPath = qgetenv("PATH");
            // With this PATH no docker can be found, so starting the process fails. The guard puts
            // the old value back at the end of the block, also when a check returns early, because
            // the second batch needs the fake again.
            qputenv("PATH", "/nonexistent");
            auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });
            awaitTask(state._startBatchProcess());
        }
        choose(state, services, {dir.filePath("B.mkv")});
        state.announceUrlField()->setText(secretUrl);
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        // Exactly one row for each of the two failures. Without these counts the last check could
        // pass because nothing had been logged at all.
        QVERIFY(lines.filter(QStringLiteral("ProcessException")).size() == 1);
        // The host stays readable, so the user can still tell which tracker it was; everything
        // after it is replaced by ***.
        QVERIFY(lines.filter(QStringLiteral("bad announce https://t.example/***")).size() == 1);
        QVERIFY2(lines.filter(QStringLiteral("S3CRET")).isEmpty(), qPrintable(lines.join(u'\n')));
    }

    void aFileWhereTheFolderShouldBe() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"A"}));
        QVERIFY(writeFile(fake.workFolder() + "/A")); // a video without extension: its title is its own name
        BatchScreenState state;
        // The folder to make has the very path of the video, so it cannot be made, and the video
        // must come out of it unchanged.
        choose(state, services, {fake.workFolder() + "/A"});
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        QVERIFY2(
            lines.value(lines.size() - 3).startsWith(QStringLiteral("❌ เกิดข้อผิดพลาดกับเรื่อง A: Cannot create")),
            qPrintable(lines.value(lines.size() - 3)));
        QCOMPARE(readFile(fake.workFolder() + "/A"), QByteArray("video"));
    }

    void aStoreThatFailsDoesNotStopTheBatch() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"A"}));
        QVERIFY(writeFile(fake.workFolder() + "/A.mkv"));
        // The store fails both when the page reads its default and when the batch saves the URL.
        // The spy is made later, just before the batch, so the single message counted below is
        // about saving.
        services.credentialStore->fails = true;
        BatchScreenState state;
        choose(state, services, {fake.workFolder() + "/A.mkv"});
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state._startBatchProcess());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(0).toString(),
                 QStringLiteral("⚠️ ไม่สามารถจำ Announce URL "
                                "เป็นค่าเริ่มต้นได้: "
                                "the keyring is locked"));
        // Remembering the URL is a convenience: the batch uses the typed one and finishes.
        QVERIFY(state.log().lines().contains(QStringLiteral("✅ เสร็จสิ้นเรื่อง: A")));
    }

    void whenDockerCannotStartEachVideoSaysSo() {
        TestServices services;
        const QByteArray savedPath = qgetenv("PATH");
        // Takes docker away for the whole case; the guard restores PATH when the slot returns, for
        // the cases after it.
        qputenv("PATH", "/nonexistent");
        auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("A.mkv")));
        QVERIFY(writeFile(dir.filePath("B.mkv")));
        BatchScreenState state;
        choose(state, services, {dir.filePath("A.mkv"), dir.filePath("B.mkv")});
        awaitTask(state._startBatchProcess());
        const QStringList lines = state.log().lines();
        // Each video tries and reports on its own, with one row apiece. The batch does not give up
        // after the first, and it still writes its closing line.
        for (const char* title : {"A", "B"})
            QCOMPARE(
                lines.filter(QStringLiteral("❌ เกิดข้อผิดพลาดกับเรื่อง %1: ProcessException: ").arg(title)).size(),
                1);
        QCOMPARE(lines.last(), endLine);
        // The move comes before the first tool and is not undone when that tool cannot start.
        QVERIFY(QFile::exists(dir.filePath("A/A.mkv")));
    }

    // Off at first; switched on or off, the next visit of the page starts so.
    // The torrent page keeps a choice of its own.
    void theAutomaticLengthIsRemembered() {
        TestServices services;
        {
            // Each block is one visit of the page. Leaving the block destroys the state, so the
            // next one can know the choice only from the preferences.
            BatchScreenState state;
            QVERIFY(!state.autoPieceSize());
            QCOMPARE(state.pieceSizeExponent(), QStringLiteral("18"));
            QSignalSpy changed(&state, &BatchScreenState::changed);
            state.setAutoPieceSize(true);
            QVERIFY(state.autoPieceSize());
            QCOMPARE(state.pieceSizeExponent(), QStringLiteral("auto"));
            QCOMPARE(changed.count(), 1);
            state.setAutoPieceSize(true); // no change: nothing stored again
        }
        // The journal has a line for each write. One line after two calls shows that setting the
        // same value again writes nothing.
        QCOMPARE(services.storeJournal.filter(QStringLiteral("batchAutoPieceSize")),
                 QStringList{"bool batchAutoPieceSize=true"});
        {
            BatchScreenState again;
            QVERIFY(again.autoPieceSize());
            QCOMPARE(again.pieceSizeExponent(), QStringLiteral("auto"));
            TorrentScreenState torrentPage;
            // The torrent page still gives the fixed 18 while the batch page is set to automatic,
            // so the two choices do not share a key.
            QCOMPARE(torrentPage.pieceSizeExponent(), QStringLiteral("18"));
            again.setAutoPieceSize(false);
            QCOMPARE(again.pieceSizeExponent(), QStringLiteral("18"));
        }
        BatchScreenState third;
        QVERIFY(!third.autoPieceSize());
        QCOMPARE(third.pieceSizeExponent(), QStringLiteral("18"));
    }

    // Four videos of different sizes in one batch: the fixed length for all,
    // or each video's own; the source tag goes to mktorrent as -s and is what
    // both torrent pages show next time.
    void theTorrentOfEachVideo_data() {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("sourceTag");
        QTest::addColumn<QString>("source"); // as mktorrent gets it
        QTest::addColumn<QStringList>("exponents");
        // 200 MiB: 800 pieces of 256 KiB; 600 MiB: 1,200 of 512 KiB; 3 GiB: 1,536 of 2 MiB;
        // 60 GiB: 3,840 of 16 MiB, the largest.
        QTest::newRow("256 KiB for every video, as at first") << false << ""
                                                              << "" << QStringList{"18", "18", "18", "18"};
        // The exponents stand for 256 KiB, 512 KiB, 2 MiB and 16 MiB. 600 MiB in pieces of 256 KiB
        // would be 2,400 pieces, and 3 GiB in pieces of 1 MiB 3,072, so both move on to a longer
        // piece. 60 GiB stops at 24 although that still leaves 3,840.
        QTest::newRow("automatic: each video by its own size") << true << ""
                                                               << "" << QStringList{"18", "19", "21", "24"};
        // The blanks around the tag are dropped before it is stored and before it reaches
        // mktorrent.
        QTest::newRow("a source tag, trimmed") << true << "  RVT  "
                                               << "RVT" << QStringList{"18", "19", "21", "24"};
        QTest::newRow("a source tag with the fixed length")
            << false << "ทดสอบ-1"
            << "ทดสอบ-1" << QStringList{"18", "18", "18", "18"};
    }
    void theTorrentOfEachVideo() {
        QFETCH(bool, automatic);
        QFETCH(QString, sourceTag);
        QFETCH(QString, source);
        QFETCH(QStringList, exponents);
        TestServices services;
        FakeEngine fake;
        const QString rips = fake.workFolder() + "/rips";
        const QStringList names{"Small clip.mkv", "หนัง, ภาค 1.mp4", "Film 'x'.mkv", "Big.2024.mkv"};
        // The shifts by 20 and 30 give MiB and GiB. The numbers are made 64 bits wide first,
        // because 60 << 30 does not fit into an int.
        const QList<qint64> sizes{qint64(200) << 20, qint64(600) << 20, qint64(3) << 30, qint64(60) << 30};
        QStringList videos;
        for (qsizetype i = 0; i < names.size(); ++i) {
            videos.append(rips + u'/' + names[i]);
            QVERIFY(sparseVideo(videos.last(), sizes[i]));
        }
        fake.setRules(allToolsWork({"Small clip", "หนัง, ภาค 1", "Film 'x'", "Big.2024"}));
        {
            BatchScreenState state;
            state.setAutoPieceSize(automatic);
            state.setSourceTag(sourceTag);
            choose(state, services, videos);
            awaitTask(state._startBatchProcess());
            QCOMPARE(state.log().lines().last(), endLine);
        }
        QList<ToolRun> torrents;
        // One torrent run for each video, in the order they were chosen, so index i below is the
        // same video in all the lists.
        for (const ToolRun& run : toolCalls(fake))
            if (run.image == mktorrent)
                torrents.append(run);
        QCOMPARE(torrents.size(), videos.size());
        for (qsizetype i = 0; i < videos.size(); ++i) {
            QCOMPARE(optionValue(torrents[i], "-l"), std::optional(exponents[i]));
            // Without a tag the option itself is absent; an empty value after -s would be a source
            // tag of its own.
            QCOMPARE(optionValue(torrents[i], "-s"), source.isEmpty() ? std::nullopt : std::optional(source));
            // The whole run is compared as well, so the length and the tag change nothing else in
            // the command.
            QCOMPARE(torrents[i], commandPart(batch::torrentRun(batch::videoNames(videos[i], 1), exponents[i],
                                                                url, source)));
        }
        // The next visit of either torrent page starts with it.
        BatchScreenState again;
        QCOMPARE(again.sourceTag(), source);
        QCOMPARE(again.autoPieceSize(), automatic);
        TorrentScreenState torrentPage;
        QCOMPARE(torrentPage.sourceTag(), source);
    }

    // The kit's steps make their files in each video's folder beside what the
    // batch makes; with none on, no kit tool runs at all. The bar keeps
    // telling which video is under way while the kit reports how far it is.
    void theKitOfEachVideo_data() {
        QTest::addColumn<bool>("mediaInfo");
        QTest::addColumn<bool>("description");
        QTest::addColumn<QStringList>("kitFiles"); // after the title
        QTest::addColumn<int>("reports");          // mediainfo runs, one video's
        QTest::addColumn<int>("streamProbes");
        QTest::newRow("no kit step, as at first") << false << false << QStringList{} << 0 << 0;
        QTest::newRow("media info and description")
            << true << true << QStringList{"_description.txt", "_mediainfo.txt"} << 1 << 1;
        QTest::newRow("media info alone") << true << false << QStringList{"_mediainfo.txt"} << 1 << 0;
        // The shipped template holds the report: mediainfo runs, its file is not kept.
        QTest::newRow("the description alone") << false << true << QStringList{"_description.txt"} << 1 << 1;
    }
    void theKitOfEachVideo() {
        QFETCH(bool, mediaInfo);
        QFETCH(bool, description);
        QFETCH(QStringList, kitFiles);
        QFETCH(int, reports);
        QFETCH(int, streamProbes);
        TestServices services;
        FakeEngine fake;
        // One name for all of a video's outputs, the kit's too, though Windows refuses its own.
        const QStringList names{"หนัง: 'ภาค 1', ตอนจบ?.mkv", "Clip.2024.mp4"};
        const QStringList titles{"หนัง_ 'ภาค 1', ตอนจบ_", "Clip.2024"};
        // The kit's rules stand before the batch's. The probe rule from allToolsWork() asks for no
        // more than the image and the word ffprobe, so in front it would answer the kit's stream
        // probes with a bare number of seconds.
        QJsonArray rules = kitMediaRules(names[1], kitMediaRules(names[0]));
        for (const auto& rule : allToolsWork(titles))
            rules.append(rule);
        fake.setRules(rules);
        QStringList videos;
        for (const QString& name : names) {
            videos.append(fake.workFolder() + u'/' + name);
            QVERIFY(writeFile(videos.last(), "the video"));
        }
        BatchScreenState state;
        QVERIFY(!state.kitSteps()->any());
        state.kitSteps()->setMediaInfo(mediaInfo);
        state.kitSteps()->setDescription(description);
        QStringList barTexts;
        QPointer<Job> watched;
        QObject recorder; // goes first: nothing is recorded once the test is over
        // The job exists only once the batch has started, so the recorder waits for it. jobChanged
        // may come more than once for the same job; comparing with `watched` keeps it from being
        // connected twice.
        connect(&state, &ToolPageState::jobChanged, &recorder, [&] {
            if (!state.job() || state.job() == watched)
                return;
            watched = state.job();
            connect(watched->progress(), &RunProgress::changed, &recorder, [&] {
                // Keeps each different text once while the bar is active. The cases look for
                // certain texts and not for how often they came, which depends on timing.
                if (watched->progress()->active() && !barTexts.contains(watched->progress()->text()))
                    barTexts.append(watched->progress()->text());
            });
        });
        choose(state, services, videos);
        awaitTask(state._startBatchProcess());

        QCOMPARE(state.job()->state(), Job::State::Done);
        const QStringList lines = state.log().lines();
        QCOMPARE(lines.last(), endLine);
        for (const QString& title : titles)
            QVERIFY2(lines.contains("✅ เสร็จสิ้นเรื่อง: " + title), qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.filter(QStringLiteral("❌")).isEmpty(), qPrintable(lines.join(u'\n')));
        // The row about the kit comes once for each video, or not at all when no step is on.
        QCOMPARE(lines.count(
                     QStringLiteral("🧰 กำลังสร้างชุดอัปโหลด...")),
                 kitFiles.isEmpty() ? 0 : 2);
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const QString folder = fake.workFolder() + u'/' + titles[i];
            // The video keeps its own name while everything made for it carries the title, so for
            // the first video the two differ.
            QStringList expected{names[i], titles[i] + ".torrent", titles[i] + "_poster.jpg",
                                 titles[i] + "_thumb.jpg"};
            for (const QString& kitFile : kitFiles)
                expected.append(titles[i] + kitFile);
            QStringList made = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            // Both lists are sorted the same way, as a directory listing may order Thai names and
            // punctuation differently.
            expected.sort();
            made.sort();
            QCOMPARE(made, expected);
            const QByteArray completeName =
                ("Complete name                            : " + names[i]).toUtf8();
            if (mediaInfo) {
                const QByteArray report = readFile(folder + u'/' + titles[i] + "_mediainfo.txt");
                // The tool sees the video under /data inside its container. The report has to give
                // the plain file name, for that path means nothing to anyone who reads it.
                QVERIFY2(report.contains(completeName) && !report.contains("/data"), report.constData());
            }
            if (description) {
                const QByteArray text = readFile(folder + u'/' + titles[i] + "_description.txt");
                QVERIFY2(text.startsWith(("[center][size=5][b]" + titles[i] + "[/b]").toUtf8()),
                         text.constData());
                QVERIFY2(text.contains("1280x720") && text.contains(completeName), text.constData());
            }
            QCOMPARE(readFile(folder + u'/' + names[i]), QByteArray("the video"));
        }
        // The column counts the runs of one video and there are two. The description alone also
        // needs one, because it quotes the report.
        QCOMPARE(runsWith(fake, {"mediainfo"}), 2 * reports);
        QCOMPARE(runsWith(fake, {"ffprobe", "json"}), 2 * streamProbes);
        // The probe before each poster is told apart by its own argument. It runs once for each
        // video whether the kit is on or not.
        QCOMPARE(runsWith(fake, {"ffprobe", "format=duration"}), 2); // the posters' own probes
        QVERIFY(!barTexts.isEmpty());
        // The kit reports progress of its own, but each text must still begin with the position in
        // the batch, or the user would lose sight of which video is under way.
        for (const QString& text : barTexts)
            QVERIFY2(text.startsWith(QStringLiteral("รายการ ")), qPrintable(barTexts.join(u'\n')));
        QVERIFY2(barTexts.contains(QStringLiteral("รายการ 2 จาก 2")), qPrintable(barTexts.join(u'\n')));
        // The percentage is added by the kit's progress, so it is expected only in rows where a
        // kit step is on.
        if (!kitFiles.isEmpty())
            QVERIFY2(barTexts.contains(QStringLiteral("รายการ 2 จาก 2 · 100%")),
                     qPrintable(barTexts.join(u'\n')));
    }

    void stoppingDuringTheSecondVideo_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("writtenBefore");
        // Each row lets B get one tool further; writtenBefore lists what the finished tools left,
        // which a stop must not remove.
        QTest::newRow("thumbnail") << vcsi << "B_thumb.jpg" << QStringList{};
        QTest::newRow("torrent") << mktorrent << "B.torrent" << QStringList{"B_thumb.jpg"};
        QTest::newRow("poster") << ffmpeg << "B_poster.jpg" << QStringList{"B_thumb.jpg", "B.torrent"};
    }

    // A stop ends the step under way and drops what it half wrote; the video
    // already moved stays where it is and the log says where; the next video
    // is never touched.
    void stoppingDuringTheSecondVideo() {
        QFETCH(QString, image);
        QFETCH(QString, output);
        QFETCH(QStringList, writtenBefore);
        TestServices services;
        FakeEngine fake;
        // The tool writes half a file and then hangs. The half file tells the test that the run is
        // truly under way, and the hang makes sure it cannot finish before the stop.
        QJsonObject hanging = FakeEngine::rule(
            {QStringLiteral("run")}, 0,
            {FakeEngine::write(QStringLiteral("/data/") + output, "half"), FakeEngine::hang()});
        hanging.insert(QStringLiteral("contains"), QJsonArray{image, output});
        // Passed in as a given rule, the hanging one stands before B's working rule for the same
        // output.
        fake.setRules(allToolsWork({"A", "B"}, {hanging}));
        const QString folder = fake.workFolder();
        for (const char* name : {"/A.mkv", "/B.mkv", "/C.mkv"})
            QVERIFY(writeFile(folder + name, name));
        BatchScreenState state;
        choose(state, services, {folder + "/A.mkv", folder + "/B.mkv", folder + "/C.mkv"});
        auto run = state._startBatchProcess();
        // Waiting for the file and not for a log row: the row is written before the tool has
        // started, and a stop then would test something else.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/B/" + output), 10000);
        QCOMPARE(state.runProgress()->text(), QStringLiteral("รายการ 2 จาก 3"));

        state.stop();
        // The task ends only after the stop has been worked through, so the files and the log can
        // be examined from here on.
        awaitTask(std::move(run));

        Job* job = services.jobs->at(0);
        QTRY_COMPARE(job->state(), Job::State::Stopped);
        const QStringList lines = state.log().lines();
        QCOMPARE(lines.last(), QStringLiteral("⏹ หยุดโดยผู้ใช้"));
        // The place of the moved video is written before the last row, so the user can find a file
        // that is no longer where it was picked.
        QCOMPARE(lines.at(lines.size() - 2), "📁 วิดีโอของเรื่องนี้อยู่ที่: " + folder + "/B/B.mkv");
        QVERIFY(lines.filter(QStringLiteral("❌")).isEmpty());
        QVERIFY(!lines.contains(endLine));
        for (const char* made : {"/A/A_thumb.jpg", "/A/A.torrent", "/A/A_poster.jpg"})
            QVERIFY2(QFile::exists(folder + made), made);
        QVERIFY(!QFile::exists(folder + "/B/" + output));
        for (const QString& made : writtenBefore)
            QVERIFY2(QFile::exists(folder + "/B/" + made), qPrintable(made));
        // Each video was filled with its own name, so the contents show that B was moved whole and
        // C was left as it was.
        QCOMPARE(readFile(folder + "/B/B.mkv"), QByteArray("/B.mkv"));
        QCOMPARE(readFile(folder + "/C.mkv"), QByteArray("/C.mkv"));
        QVERIFY(!QDir(folder + "/C").exists());
        // A stop has to end the container too, not just the docker command that started it.
        QCOMPARE(services.engine->liveContainers(), QStringList());
        QVERIFY(!state.isBusy());
    }

    void leavingThePageLeavesTheBatchRunningAsAJob() {
        TestServices services;
        FakeEngine fake;
        // The thumbnail of A takes 400 ms, which leaves time to destroy the page while a tool is
        // running.
        QJsonArray rules{toolRule(vcsi, "A_thumb.jpg", 0, true, {FakeEngine::sleepMs(400)}),
                         toolRule(mktorrent, "A.torrent"), toolRule(ffmpeg, "A_poster.jpg")};
        fake.setRules(allToolsWork({"B"}, rules));
        QVERIFY(writeFile(fake.workFolder() + "/A.mkv"));
        QVERIFY(writeFile(fake.workFolder() + "/B.mkv"));
        // Made with new so that the page can be deleted in the middle of the run; the guard then
        // proves that it is gone.
        auto* state = new BatchScreenState;
        QPointer<BatchScreenState> guard = state;
        choose(*state, services, {fake.workFolder() + "/A.mkv", fake.workFolder() + "/B.mkv"});
        auto run = state->_startBatchProcess();
        QTRY_VERIFY(state->log().lines().contains(thumbLine));
        delete state;
        QVERIFY(!guard);
        // The job belongs to the list of jobs and not to the page, so the rest of the batch, its
        // state and its log are reached through it.
        Job* job = services.jobs->at(0);
        QTRY_COMPARE_WITH_TIMEOUT(job->state(), Job::State::Done, 10000);
        QVERIFY(QFile::exists(fake.workFolder() + "/A/A_poster.jpg"));
        // B had not begun when the page went, so the job must also start later videos without it.
        QVERIFY(QFile::exists(fake.workFolder() + "/B/B_poster.jpg"));
        QCOMPARE(job->log()->lines().last(), endLine);
    }

    // Handing each torrent to the client is off until the user turns it on,
    // then remembered for the next visit; off or without a client set up, nothing is handed over.
    void theHandOverStepIsOffUntilChosen_data() {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<int>("handedOver");
        QTest::newRow("off by default") << false << true << 0;
        QTest::newRow("on without a client") << true << false << 0;
        QTest::newRow("on with a client") << true << true << 1;
    }
    void theHandOverStepIsOffUntilChosen() {
        QFETCH(bool, chosen);
        QFETCH(bool, setUp);
        QFETCH(int, handedOver);
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"A"}));
        QVERIFY(writeFile(fake.workFolder() + "/A.mkv"));
        auto client = std::make_unique<FakeTorrentClient>();
        // Taken before the pointer is moved away, so the row without a client can still ask this
        // fake whether anything reached it.
        FakeTorrentClient* unset = client.get();
        ruvanta::services().torrentClient.set(std::move(client));
        FakeTorrentClient* used = setUp ? setUpClient(services) : unset;
        {
            // The first visit makes the choice and ends; the second must find it again. The state
            // that runs the batch never has the option set by hand.
            BatchScreenState first;
            QVERIFY(!first.handOverEach());
            first.setHandOverEach(chosen);
        }
        BatchScreenState state;
        QCOMPARE(state.handOverEach(), chosen);
        QCOMPARE(state.clientSetup()->isSetUp(), setUp);
        choose(state, services, {fake.workFolder() + "/A.mkv"});
        awaitTask(state._startBatchProcess());
        // Turned on without a client, the step is skipped and not counted as a failure: the job
        // still ends as Done.
        QCOMPARE(state.job()->state(), Job::State::Done);
        QCOMPARE(used->handedOver.size(), handedOver);
    }

    // On: after each video's files are made, its torrent goes to the client,
    // pointed at the video's own folder, in the batch's order and job; the
    // client's words are in the job's log.
    void eachTorrentIsHandedOverInTurn() {
        TestServices services;
        FakeEngine fake;
        // A folder name with a comma, quotes, a blank and Thai letters must reach the client
        // unchanged, as it is compared letter by letter below.
        const QString rips = fake.workFolder() + "/rips, 'ไทย'";
        fake.setRules(allToolsWork({"My Movie", "หนัง, ภาค 1"}));
        QVERIFY(writeFile(rips + "/My Movie.mkv"));
        QVERIFY(writeFile(rips + "/หนัง, ภาค 1.mp4"));
        FakeTorrentClient* client = setUpClient(services);
        BatchScreenState state;
        state.setHandOverEach(true);
        choose(state, services, {rips + "/My Movie.mkv", rips + "/หนัง, ภาค 1.mp4"});
        awaitTask(state._startBatchProcess());

        QCOMPARE(state.job()->state(), Job::State::Done);
        QCOMPARE(client->handedOver.size(), 2);
        QCOMPARE(client->handedOver[0].request.torrentPath, rips + "/My Movie/My Movie.torrent");
        QCOMPARE(client->handedOver[0].request.contentFolder, rips + "/My Movie");
        QCOMPARE(client->handedOver[1].request.torrentPath, rips + "/หนัง, ภาค 1/หนัง, ภาค 1.torrent");
        QCOMPARE(client->handedOver[1].request.contentFolder, rips + "/หนัง, ภาค 1");
        // The fake noted at the moment of the call whether the file was there, so this shows that
        // each torrent was written before it was handed over.
        QVERIFY(client->handedOver[0].torrentExisted && client->handedOver[1].torrentExisted);
        const QStringList lines = state.job()->log()->lines();
        const qsizetype handing =
            lines.indexOf("🤝 กำลังส่ง My Movie.torrent ให้ qBittorrent...");
        QVERIFY2(handing > lines.indexOf(posterLine), qPrintable(lines.join(u'\n')));
        // The client's two rows stand between the announcement and the row of success, so a video
        // counts as finished only after the client has answered.
        QCOMPARE(lines.mid(handing + 1, 3), (QStringList{"client: My Movie.torrent in " + rips + "/My Movie",
                                                         "client: seeding", "✅ เสร็จสิ้นเรื่อง: My Movie"}));
        QVERIFY(lines.contains(
            "🤝 กำลังส่ง หนัง, ภาค 1.torrent ให้ qBittorrent..."));
    }

    // A client that refuses one torrent fails that video alone: the batch goes
    // on and ends done with errors; the refused video keeps what was made.
    void aRefusedHandOverFailsOnlyItsVideo_data() {
        QTest::addColumn<bool>("thrown");
        QTest::newRow("the client's words") << true;
        QTest::newRow("a failure only reported") << false;
    }
    void aRefusedHandOverFailsOnlyItsVideo() {
        QFETCH(bool, thrown);
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"A", "B"}));
        QVERIFY(writeFile(fake.workFolder() + "/A.mkv"));
        QVERIFY(writeFile(fake.workFolder() + "/B.mkv"));
        FakeTorrentClient* client = setUpClient(services);
        const QString words = QStringLiteral("โปรแกรม Torrent ไม่พบไฟล์ที่ /srv/A (ตรวจพบ 0%)");
        // A client can refuse in two ways. A thrown error brings its own words into the row; an
        // outcome that is merely Failed has none, so the batch writes a sentence that names the
        // torrent and the client.
        if (thrown)
            client->failures.insert(QStringLiteral("A.torrent"), words);
        else
            client->reported.insert(QStringLiteral("A.torrent"), Job::Outcome::Failed);
        BatchScreenState state;
        state.setHandOverEach(true);
        choose(state, services, {fake.workFolder() + "/A.mkv", fake.workFolder() + "/B.mkv"});
        awaitTask(state._startBatchProcess());

        QCOMPARE(state.job()->state(), Job::State::DoneWithErrors);
        // The refused torrent counts as a call too: the fake notes A before it fails it, and B
        // follows.
        QCOMPARE(client->handedOver.size(), 2);
        const QStringList lines = state.job()->log()->lines();
        const QString failure = "❌ เกิดข้อผิดพลาดกับเรื่อง A: " +
                                (thrown ? words : QStringLiteral("ส่ง A.torrent ให้ qBittorrent ไม่สำเร็จ"));
        QVERIFY2(lines.contains(failure), qPrintable(lines.join(u'\n')));
        QVERIFY(!lines.contains("✅ เสร็จสิ้นเรื่อง: A"));
        QVERIFY(lines.contains("✅ เสร็จสิ้นเรื่อง: B"));
        QVERIFY(QFile::exists(fake.workFolder() + "/A/A_poster.jpg"));
    }

    // A stop while the client takes the torrent stops the batch there.
    void aStopDuringAHandOver() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(allToolsWork({"A", "B"}));
        QVERIFY(writeFile(fake.workFolder() + "/A.mkv"));
        QVERIFY(writeFile(fake.workFolder() + "/B.mkv"));
        FakeTorrentClient* client = setUpClient(services);
        // Held for a minute, much longer than the wait below, so that the stop ends the hand-over
        // and not its normal finish.
        client->holdMs = 60000;
        BatchScreenState state;
        state.setHandOverEach(true);
        choose(state, services, {fake.workFolder() + "/A.mkv", fake.workFolder() + "/B.mkv"});
        auto run = state._startBatchProcess();
        // Once the client has noted the call, the stop is certain to fall into the hand-over of A.
        QTRY_COMPARE(client->handedOver.size(), 1);
        state.stop();
        awaitTask(std::move(run));
        QCOMPARE(state.job()->state(), Job::State::Stopped);
        QCOMPARE(client->handedOver.size(), 1);
        // B was not even moved: after the stop the batch looks at no further video.
        QVERIFY(!QFile::exists(fake.workFolder() + "/B/B.mkv"));
    }
};

QTEST_GUILESS_MAIN(BatchScreenStateTest)
#include "tst_batch_screen_state.moc"
