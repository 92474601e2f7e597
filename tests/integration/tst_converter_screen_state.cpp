/*
 * Checks how a picked video is remuxed into another container, from the plain functions that build
 * names, stream plans and progress rows up to the page state driven against a fake engine. A page
 * test gives the fake engine its rules and queues the file dialog's answers, then picks a file,
 * may set the format, and starts the conversion. The rules must stand before the pick, because the
 * pick already calls the engine to probe the streams. Afterwards the tests read the log, the job's
 * state, the files in the work folder and the recorded engine calls. Those calls are kept in
 * order, so their number shows whether a start probed again or used the streams already read.
 */
#include "fake_engine.h"
#include "held_target.h"
#include "screens/converter_screen_state.h"
#include "task_wait.h"
#include "test_files.h"
#include "test_services.h"
#include "tool_chunks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// The log line that comes just before the success message. Tests of failed runs check that it is
// absent, so it serves as the mark of a clean finish and must match the page's text exactly.
const QString sep = QStringLiteral("-----------------------------------------");

// What the default answer of probeRule should be read as. The two must be changed together, since
// expected commands are built from this list while the page builds its own from the JSON.
const QList<ffmpegTool::SourceStream> twoStreams{{0, "video", "h264", false}, {1, "audio", "aac", false}};

// ffprobe's answer: a video with one video and one audio stream, unless told.
QJsonObject probeRule(const QString& json = QStringLiteral(
                          R"({"streams": [{"index": 0, "codec_type": "video", "codec_name": "h264"},
                                          {"index": 1, "codec_type": "audio", "codec_name": "aac"}]})")) {
    // The probe and the conversion are both "run" calls to the engine, so the first argument
    // cannot tell them apart. The "contains" entry narrows this rule to calls that name ffprobe,
    // and the tests list it ahead of the plain "run" rule that answers the conversion.
    QJsonObject rule = FakeEngine::rule({"run"}, 0, {FakeEngine::out(json)});
    rule.insert("contains", QJsonArray{"ffprobe"});
    return rule;
}

// `probeRule(json)` that answers only after `ms` milliseconds.
QJsonObject slowProbeRule(int ms, const QString& json = {}) {
    // An empty json must not be passed on: it would replace the default answer of probeRule with
    // an empty text instead of choosing the two standard streams.
    QJsonObject rule = json.isEmpty() ? probeRule() : probeRule(json);
    // The delay has to be the first step, so that nothing is printed before it has passed. The
    // steps of the finished rule are then copied behind it in their old order.
    QJsonArray steps{FakeEngine::sleepMs(ms)};
    for (const QJsonValue& step : rule.value("steps").toArray())
        steps.append(step);
    // Replaces only the steps; the exit code and the ffprobe condition set by probeRule stay as
    // they were.
    rule.insert("steps", steps);
    return rule;
}

// A Thai dub beside the English track and SubRip subtitles.
const QString dubbedProbe =
    QStringLiteral(R"({"streams": [{"index": 0, "codec_type": "video", "codec_name": "h264"},
                                                  {"index": 1, "codec_type": "audio", "codec_name": "aac"},
                                                  {"index": 2, "codec_type": "audio", "codec_name": "ac3"},
                                                  {"index": 3, "codec_type": "subtitle", "codec_name": "subrip"}]})");
// The parsed form of dubbedProbe, entry for entry. A test that answers with that JSON compares the
// conversion with the plan for this list, so an edit to one needs the same edit to the other.
const QList<ffmpegTool::SourceStream> dubbedStreams{{0, "video", "h264", false},
                                                    {1, "audio", "aac", false},
                                                    {2, "audio", "ac3", false},
                                                    {3, "subtitle", "subrip", false}};

// Shown in place of the stream summary when the pick's probe fails. It says that the tracks could
// not be read and that another try follows when the conversion starts, which
// aFailedPickProbeIsTriedAgainAtTheStart then checks.
const QString failedProbeNote = QStringLiteral("อ่านแทร็กในไฟล์ไม่ได้ จะลองอีกครั้งเมื่อเริ่มแปลง");

} // namespace

// Qt Test calls each private slot as a test of its own, and a slot ending in _data fills the table
// for the slot of the same name. The page tests build their own services, engine and state, so no
// test depends on what an earlier one left.
class ConverterScreenStateTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a source path and a target format, then the three parts expected from them:
    // the folder, the input name without the folder, and the output name.
    void names_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("mkv to mp4") << "/v/movie.mkv"
                                    << "MP4"
                                    << "/v"
                                    << "movie.mkv"
                                    << "movie_converted.mp4";
        // Only the text after the last dot is replaced: "a.b.mkv" keeps "a.b" as its base and
        // becomes "a.b_converted.mp4", not "a_converted.mp4".
        QTest::newRow("only the last extension") << "/v/a.b.mkv"
                                                 << "MP4"
                                                 << "/v"
                                                 << "a.b.mkv"
                                                 << "a.b_converted.mp4";
        // The added "_converted" keeps the output apart from the source even when the extension
        // does not change. Without it clip.mp4 would be both the input and the output of one run.
        QTest::newRow("same format, new file") << "/v/clip.mp4"
                                               << "MP4"
                                               << "/v"
                                               << "clip.mp4"
                                               << "clip_converted.mp4";
        // The format is given in capitals but the extension comes out in small letters: "WEBM"
        // gives ".webm".
        QTest::newRow("webm") << "/v/movie.mkv"
                              << "WEBM"
                              << "/v"
                              << "movie.mkv"
                              << "movie_converted.webm";
        // With no dot in the name, the whole name is the base and the new extension is simply
        // added.
        QTest::newRow("no extension") << "/v/README"
                                      << "MKV"
                                      << "/v"
                                      << "README"
                                      << "README_converted.mkv";
        // Blanks and Thai letters pass through unchanged in both the folder and the file name;
        // nothing is escaped or replaced at this stage.
        QTest::newRow("blanks and Thai") << "/v/หนัง ดี/ตัวอย่าง 1.mp4"
                                         << "MKV"
                                         << "/v/หนัง ดี"
                                         << "ตัวอย่าง 1.mp4"
                                         << "ตัวอย่าง 1_converted.mkv";
    }

    // Works on the path text alone: the paths under /v need not exist for the names to be derived.
    void names() {
        QFETCH(QString, source);
        QFETCH(QString, format);
        QFETCH(QString, folder);
        QFETCH(QString, input);
        QFETCH(QString, output);
        const converter::Names names = converter::conversionNames(source, format);
        QCOMPARE(names.sourceFolder, folder);
        QCOMPARE(names.inputName, input);
        QCOMPARE(names.outputName, output);
    }

    // Compares the run as a list of separate arguments, so a blank in the folder needs no quoting.
    // The folder is passed on its own as hostFolder, and the arguments name the files relative to
    // it.
    void theRemuxRun() {
        const converter::Names names{"/v/my clips", "movie.mkv", "movie_converted.mp4"};
        // A plan has two parts: the arguments for ffmpeg and the descriptions of streams left out.
        // The second is empty here, as it plays no part in the command.
        const ffmpegTool::StreamPlan plan{{"-map", "0:0", "-c", "copy"}, {}};
        const ToolRun run = converter::conversionRun(names, plan, "movie_converted.partial.mp4");
        QCOMPARE(run.image, QStringLiteral("zandrivo/my-ffmpeg"));
        QCOMPARE(run.hostFolder, QStringLiteral("/v/my clips"));
        // The order matters to ffmpeg: "-i" with the input comes first, the mapping and codec
        // options apply to the output that follows them, and the output name is last. With "-y"
        // ffmpeg overwrites an existing file instead of asking, a question nobody could answer
        // here.
        QCOMPARE(run.arguments, (QStringList{"ffmpeg", "-y", "-i", "movie.mkv", "-map", "0:0", "-c", "copy",
                                             "movie_converted.partial.mp4"}));
        // What a stopped run leaves is half written; the output itself is never named.
        QCOMPARE(run.partialOutputs, QStringList{"/v/my clips/movie_converted.partial.mp4"});
        // A name that begins with "-" is never read as an option, one with a colon never as a protocol.
        const converter::Names dashed = converter::conversionNames(QStringLiteral("/v/-f.mkv"), "MP4");
        // Argument 3 is the input name, after "ffmpeg", "-y" and "-i".
        QCOMPARE(converter::conversionRun(dashed, plan, "-f_converted.partial.mp4").arguments.value(3),
                 QStringLiteral("./-f.mkv"));
        // The partial name is built from the source name, so it begins with "-" as well and needs
        // the same "./" in front.
        QCOMPARE(converter::conversionRun(dashed, plan, "-f_converted.partial.mp4").arguments.last(),
                 QStringLiteral("./-f_converted.partial.mp4"));
        // The probe gets the same treatment as the conversion. Without "./", ffprobe would take
        // "part1" in "part1:intro.mkv" for a protocol.
        QCOMPARE(
            converter::probeRun(converter::conversionNames("/v/part1:intro.mkv", "MP4")).arguments.last(),
            QStringLiteral("./part1:intro.mkv"));
    }

    // A partial name must not belong to a file that is already there, or the run would overwrite
    // it. The first call sees an empty folder and gives the plain name; the second finds that name
    // taken and puts "-2" before the extension.
    void thePartialNameIsFree() {
        QTemporaryDir dir;
        const converter::Names names{dir.path(), "a.mkv", "a_converted.mp4"};
        QCOMPARE(converter::partialName(names), QStringLiteral("a_converted.partial.mp4"));
        // The temporary QFile closes at the end of the statement, but the empty file stays on
        // disk. Its mere existence is what makes the name taken.
        QVERIFY(QFile(dir.filePath("a_converted.partial.mp4")).open(QIODevice::WriteOnly));
        QCOMPARE(converter::partialName(names), QStringLiteral("a_converted.partial-2.mp4"));
    }

    // Reads a whole ffprobe answer, including a "programs" entry that is passed over and streams
    // whose keys come in another order than in the expected list.
    void readingTheStreams() {
        // ffprobe 5.1's answer for a Matroska file with a cover and a font.
        const QString json = QStringLiteral(R"({
    "programs": [],
    "streams": [
        { "index": 0, "codec_name": "h264", "codec_type": "video", "disposition": { "default": 1, "attached_pic": 0 } },
        { "index": 1, "codec_name": "aac", "codec_type": "audio", "disposition": { "default": 1, "attached_pic": 0 } },
        { "index": 2, "codec_name": "ttf", "codec_type": "attachment", "disposition": { "default": 0, "attached_pic": 0 } },
        { "index": 3, "codec_name": "mjpeg", "codec_type": "video", "disposition": { "default": 0, "attached_pic": 1 } }
    ]
})");
        // The last field comes from "attached_pic" in the disposition. Stream 3 has it set to 1,
        // so it is a cover although its type is "video"; the others have 0 and get false.
        QCOMPARE(ffmpegTool::readStreams(json),
                 (QList<ffmpegTool::SourceStream>{{0, "video", "h264", false},
                                                  {1, "audio", "aac", false},
                                                  {2, "attachment", "ttf", false},
                                                  {3, "video", "mjpeg", true}}));
        // Text that is no JSON gives an empty list, not an error. streamPlan has an answer for
        // that case too: its last table row expects a plain copy with no mapping.
        QVERIFY(ffmpegTool::readStreams(QStringLiteral("not json")).isEmpty());
    }

    // Each row gives the source streams and a format, then the exact ffmpeg arguments and the
    // descriptions of the streams the format cannot hold.
    void theStreamPlan_data() {
        using S = ffmpegTool::SourceStream;
        QTest::addColumn<QList<S>>("streams");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("leftOut");
        // A Thai dub beside the English track and SubRip subtitles.
        const QList<S> dubbed{{0, "video", "h264", false},
                              {1, "audio", "aac", false},
                              {2, "audio", "ac3", false},
                              {3, "subtitle", "subrip", false}};
        // Each stream is mapped by its source index, then "-c copy" applies to them all. Rows that
        // need another subtitle codec add their own option after it, because ffmpeg lets the later
        // matching option win.
        const QStringList allMapped{"-map", "0:0", "-map", "0:1", "-map", "0:2", "-map", "0:3", "-c", "copy"};
        QTest::newRow("MKV keeps every track as it is") << dubbed << "MKV" << allMapped << QStringList();
        // "-c:3" names the stream by its place in the output. Nothing is left out here, so the
        // subtitle is number 3 in both the source and the output.
        QTest::newRow("MP4 takes the subtitles as mov_text")
            << dubbed << "MP4" << allMapped + QStringList{"-c:3", "mov_text"} << QStringList();
        QTest::newRow("WEBM takes them as WebVTT")
            << dubbed << "WEBM" << allMapped + QStringList{"-c:3", "webvtt"} << QStringList();
        // Streams of six kinds, with a picture subtitle at index 1. When it is dropped, the
        // streams behind it move up in the output, which is what separates the source index from
        // the output index in the next rows.
        const QList<S> blurayish{{0, "video", "hevc", false},     {1, "subtitle", "hdmv_pgs_subtitle", false},
                                 {2, "audio", "truehd", false},   {3, "subtitle", "ass", false},
                                 {4, "attachment", "ttf", false}, {5, "data", "bin_data", false}};
        // Sources 0, 2 and 3 are kept and become outputs 0, 1 and 2. The "ass" subtitle is
        // therefore mapped as "0:3" but converted with "-c:2"; "-c:3" would match no output
        // stream. The descriptions keep the source indexes 1, 4 and 5.
        QTest::newRow("MP4 leaves out picture subtitles, fonts and data")
            << blurayish << "MP4"
            << QStringList{"-map", "0:0", "-map", "0:2", "-map", "0:3", "-c", "copy", "-c:2", "mov_text"}
            << QStringList{"ซับไตเติลแบบภาพ #1 (hdmv_pgs_subtitle)", "ไฟล์แนบ #4 (ttf)", "ข้อมูล #5 (bin_data)"};
        // Both subtitles are copied as they are, and the font stays as an attachment. Only the
        // data stream at index 5 is left out, so no codec option follows "-c copy".
        QTest::newRow("MKV holds all but data")
            << blurayish << "MKV" << QStringList{"-map", "0:0", "-map", "0:1", "-map", "0:2",
                                                 "-map", "0:3", "-map", "0:4", "-c",   "copy"}
            << QStringList{"ข้อมูล #5 (bin_data)"};
        // A text subtitle in MP4's own format and a cover, to try the way out of MP4 into the
        // other two containers.
        const QList<S> fromMp4{{0, "video", "h264", false},
                               {1, "audio", "aac", false},
                               {2, "subtitle", "mov_text", false},
                               {3, "video", "mjpeg", true}};
        // Here mov_text cannot simply be copied, so output stream 2 is converted to "srt". The
        // cover at index 3 is mapped like any other stream.
        QTest::newRow("mov_text becomes SubRip in MKV")
            << fromMp4 << "MKV" << QStringList{"-map", "0:0", "-map", "0:1",  "-map", "0:2",
                                               "-map", "0:3", "-c",   "copy", "-c:2", "srt"}
            << QStringList();
        // The dropped cover is the last stream, so the subtitle before it keeps its place and
        // "-c:2" still names it.
        QTest::newRow("WEBM holds no cover")
            << fromMp4 << "WEBM"
            << QStringList{"-map", "0:0", "-map", "0:1", "-map", "0:2", "-c", "copy", "-c:2", "webvtt"}
            << QStringList{"ภาพปก #3 (mjpeg)"};
        // Without a stream list there are no "-map" arguments, so ffmpeg picks the streams by its
        // own rules. leftOut is empty as well, because nothing is known to be missing.
        QTest::newRow("nothing known: ffmpeg's own choice")
            << QList<S>() << "MP4" << QStringList{"-c", "copy"} << QStringList();
    }
    // Both parts of the plan are compared, so a stream that is dropped without being reported
    // fails the test just as a wrong argument does.
    void theStreamPlan() {
        QFETCH(QList<ffmpegTool::SourceStream>, streams);
        QFETCH(QString, format);
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, leftOut);
        const ffmpegTool::StreamPlan plan = ffmpegTool::streamPlan(streams, format);
        QCOMPARE(plan.arguments, arguments);
        QCOMPARE(plan.leftOut, leftOut);
    }

    // Each row gives the log lines already there, the chunks that arrive, and the lines expected
    // afterwards. The starting lines matter because a progress row may replace the one before it.
    void progressRows_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<ToolChunks>("chunks");
        QTest::addColumn<QStringList>("after");
        // Two kinds of progress row: f1 and f2 begin with "frame=", s1 and s2 with "size=". The
        // rows below try each order in which one kind can follow the other.
        const QString f1 = QStringLiteral("frame=  10 fps=0.0 size=  256kB time=00:00:01");
        const QString f2 = QStringLiteral("frame=  20 fps=0.0 size=  512kB time=00:00:02");
        const QString s1 = QStringLiteral("size=    1024kB time=00:00:03");
        const QString s2 = QStringLiteral("size=    2048kB time=00:00:04");
        // Both rows arrive in one chunk, yet f2 takes the place of f1. "Input #0" is no progress
        // row and stays.
        QTest::newRow("frame rows fold into one")
            << QStringList{"Input #0"} << ToolChunks{errChunk(f1 + "\n" + f2)} << QStringList{"Input #0", f2};
        // Only the last line can be replaced, and only if it is a progress row. "x" is not, so f1
        // goes below it.
        QTest::newRow("a frame row after another line is appended")
            << QStringList{"x"} << ToolChunks{errChunk(f1)} << QStringList{"x", f1};
        // The rule is not the same both ways: s1 takes the place of the frame row f1, but s2 does
        // not take the place of s1. Three progress rows therefore leave two.
        QTest::newRow("size replaces frame, not size")
            << QStringList{f1} << ToolChunks{errChunk(s1 + "\n" + s2)} << QStringList{s1, s2};
        // A frame row replaces another frame row but not a size row, so both remain.
        QTest::newRow("frame after size is appended")
            << QStringList{s1} << ToolChunks{errChunk(f1)} << QStringList{s1, f1};
        // Pieces that are empty or hold only white space give no row on either stream. One error
        // chunk holding two such pieces and a real line leaves just the real line.
        QTest::newRow("blank pieces dropped")
            << QStringList{} << ToolChunks{errChunk("\n  \nStream mapping:\n"), outChunk(" \n \t\n")}
            << QStringList{"Stream mapping:"};
        // ffmpeg redraws its progress after a carriage return and ends the last report with a line feed.
        QTest::newRow("redrawn progress is one row")
            << QStringList{"x"}
            << ToolChunks{errChunk("Stream mapping:\n  Stream #0:0 -> #0:0 (copy)\n"), errChunk(f1 + "\r"),
                          errChunk(f2 + "\r"), errChunk(f2 + "\n")}
            << QStringList{"x", "Stream mapping:", "  Stream #0:0 -> #0:0 (copy)", f2};
        // Seen from ffmpeg 5: the summary line came in two chunks.
        QTest::newRow("a line cut between chunks is one row")
            << QStringList{f2}
            << ToolChunks{errChunk("\n[out#0/mp4 @ 0x55d0] video:5120kB audio:0kB muxing overhead: "),
                          errChunk("7.40%\n")}
            << QStringList{f2, "[out#0/mp4 @ 0x55d0] video:5120kB audio:0kB muxing overhead: 7.40%"};
        // Standard output rows are trimmed; the error output's are not.
        QTest::newRow("output rows trimmed, also across chunks")
            << QStringList{}
            << ToolChunks{outChunk("  "), outChunk("  some output \n"), errChunk("  kept \n")}
            << QStringList{"some output", "  kept "};
    }

    // The two streams have grammars of their own, and each chunk goes through the one for the
    // stream it came from. That is why trimming and folding can differ between them.
    void progressRows() {
        QFETCH(QStringList, before);
        QFETCH(ToolChunks, chunks);
        QFETCH(QStringList, after);
        const ToolGrammar grammar = ffmpegTool::grammar();
        QCOMPARE(afterChunks(before, chunks, grammar.output, grammar.error), after);
    }

    // Starting without a pick must end in a message alone: exactly one snack bar, and no job
    // output in the log.
    void noFileChosen() {
        TestServices services;
        ConverterScreenState state;
        // A line from before shows whether the log was touched. A start that cleared it or added
        // its header would change this single entry.
        state.statusLog()->lines()->append(QStringLiteral("earlier"));
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state._startConversion());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(0).toString(), QStringLiteral("กรุณาเลือกไฟล์วิดีโอต้นฉบับก่อน"));
        QCOMPARE(state.log().lines(), QStringList{"earlier"});
    }

    // Besides the filter, this checks that a cancelled dialog does not undo an earlier choice.
    void theFileDialogAsksForVideos() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({probeRule()});
        ConverterScreenState state;
        // One answer for each time the dialog opens: first a list with one path, then an empty
        // list, which stands for a cancelled dialog.
        services.fileDialogs->answers = {{QStringLiteral("/v/a.mkv")}, {}};
        awaitTask(state._pickFile());
        awaitTask(state._pickFile()); // cancelled: the choice stays
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(QStringLiteral("/v/a.mkv")));
        const auto& filter = services.fileDialogs->calls.first().filter;
        QVERIFY(filter);
        // Every page offers the same videos.
        QCOMPARE(filter->name, QStringLiteral("Video Files"));
        QCOMPARE(filter->extensions, (QStringList{"mkv", "mp4", "avi", "webm", "mov", "ts"}));
    }

    // Follows one conversion from the pick to the success message, then checks the log, the
    // folding of progress and the two engine calls.
    void aSuccessfulRemux() {
        TestServices services;
        FakeEngine fake;
        // The fake engine writes below /data, the container's view of the work folder. It writes
        // the partial name, since that is what the command asks for; the page puts the file in its
        // final place.
        fake.setRules({probeRule(),
                       FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::err("Input #0, matroska\n"),
                                         FakeEngine::err("frame=  1 size=1kB\n"),
                                         FakeEngine::err("frame=  9 size=9kB\n"), FakeEngine::out("  \n"),
                                         FakeEngine::write("/data/a.b_converted.partial.webm", "remuxed")})});
        ConverterScreenState state;
        const QString source = fake.workFolder() + QStringLiteral("/a.b.mkv");
        QVERIFY(writeFile(source));
        services.fileDialogs->answers = {{source}};
        awaitTask(state._pickFile());
        state.setTargetFormat(QStringLiteral("WEBM"));
        awaitTask(state._startConversion());
        // Seven lines: three of header, the "Input #0" line, one folded frame row, the separator
        // and the success message. The two frame rows count as one and the blank output as none.
        QTRY_COMPARE(state.log().lines().size(), 7);
        const QStringList lines = state.log().lines();
        QCOMPARE(lines.mid(0, 3),
                 (QStringList{"🚀 เริ่มระบบแปลงนามสกุลไฟล์วิดีโอ (Remux)...", "📁 ตำแหน่งไฟล์: " + fake.workFolder(),
                              "🔄 กำลังแปลง: a.b.mkv ➡️ a.b_converted.webm"}));
        // The newer frame row has replaced the older one, so the first must be there and the
        // second gone.
        QVERIFY(lines.contains(QStringLiteral("frame=  9 size=9kB")));
        QVERIFY(!lines.contains(QStringLiteral("frame=  1 size=1kB")));
        QVERIFY(!lines.contains(QString())); // white space alone on standard output has no row
        // The separator and the success message must stand next to each other; taking two lines
        // from the separator on checks both the texts and their order.
        QCOMPARE(lines.mid(lines.indexOf(sep), 2),
                 (QStringList{sep, "🎉 แปลงไฟล์สำเร็จ! ไฟล์ใหม่ถูกบันทึกไว้ที่เดียวกับไฟล์ต้นฉบับ"}));
        const converter::Names names{fake.workFolder(), "a.b.mkv", "a.b_converted.webm"};
        // Call 0 is the probe made at the pick and call 1 the conversion. The expected commands
        // are built with the converter's own functions, whose exact arguments theRemuxRun checks
        // separately.
        QCOMPARE(toolRunOf(fake.invocations().at(0).args), commandPart(converter::probeRun(names)));
        QCOMPARE(toolRunOf(fake.invocations().at(1).args),
                 commandPart(converter::conversionRun(names, ffmpegTool::streamPlan(twoStreams, "WEBM"),
                                                      "a.b_converted.partial.webm")));
        QVERIFY(!state.isBusy());
    }

    // After a failed run the picked file and the chosen format must still be set, so that the user
    // can start again without choosing anew.
    void aFailedRemuxKeepsTheChoices() {
        TestServices services;
        FakeEngine fake;
        // The probe succeeds and only the conversion ends with exit code 1, so the error line in
        // the log comes from the remux.
        fake.setRules(
            {probeRule(), FakeEngine::rule({"run"}, 1, {FakeEngine::err("Could not write header\n")})});
        ConverterScreenState state;
        services.fileDialogs->answers = {{QStringLiteral("/v/movie.mkv")}};
        awaitTask(state._pickFile());
        state.setTargetFormat(QStringLiteral("MKV"));
        awaitTask(state._startConversion());
        const QStringList lines = state.log().lines();
        QCOMPARE(lines.last(),
                 QStringLiteral("⚠️ เกิดข้อผิดพลาด (Exit Code: 1)"));
        // The exit code line takes the place of the separator and the success message; a log with
        // both would report one run as failed and finished.
        QVERIFY(!lines.contains(sep));
        QVERIFY(!state.isBusy());
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(QStringLiteral("/v/movie.mkv")));
        QCOMPARE(state.targetFormat(), QStringLiteral("MKV"));
    }

    // Covers an engine that cannot be started at all, as opposed to one that runs and fails. The
    // log then ends with the reason, and the page must not stay busy.
    void whenDockerCannotStart() {
        TestServices services;
        // PATH belongs to the whole process, so the old value is kept and put back by the scope
        // guard. A failing Qt Test check returns from the function at once, and a plain restore at
        // the end would then be skipped for the tests that follow.
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        auto restore = qScopeGuard([&] { qputenv("PATH", savedPath); });
        ConverterScreenState state;
        services.fileDialogs->answers = {{QStringLiteral("/v/movie.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startConversion());
        QVERIFY(
            state.log().lines().last().startsWith(QStringLiteral("❌ ไม่สามารถรันระบบได้: ProcessException: ")));
        QVERIFY(!state.isBusy());
    }

    // The page's state may go away while ffmpeg runs; the conversion must still finish and the
    // output must still get its final name.
    void leavingThePageLetsTheRemuxFinish() {
        TestServices services;
        FakeEngine fake;
        // The 300 ms pause lies between the first progress row and the writing of the file. The
        // state is deleted inside that pause, so the output can only appear after the page has
        // gone.
        fake.setRules(
            {probeRule(),
             FakeEngine::rule({"run"}, 0,
                              {FakeEngine::err("frame=1\n"), FakeEngine::sleepMs(300),
                               FakeEngine::write(QStringLiteral("/data/movie_converted.partial.mp4"),
                                                 QStringLiteral("remuxed")),
                               FakeEngine::err("frame=2\n")})});
        // Made with new so that the test can delete it in the middle of the run; an object on the
        // stack would live until the end of the function.
        auto* state = new ConverterScreenState;
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/movie.mkv")}};
        awaitTask(state->_pickFile());
        // The task is kept but not awaited, because waiting here would let the conversion end
        // before the page is left.
        auto run = state->_startConversion();
        // Seeing this row proves that the remux itself has started. Deleting any earlier could hit
        // the probe, which is the subject of the next test.
        QTRY_VERIFY(state->log().lines().contains(QStringLiteral("frame=1")));
        delete state;
        QTRY_VERIFY(QFile::exists(fake.workFolder() + QStringLiteral("/movie_converted.mp4")));
        // The end of the engine process is awaited too, so that the fake engine is not taken down
        // while a call still runs.
        QTRY_COMPARE(services.engine->runningCount(), 0);
        // The partial name must be gone: the file was moved to its final name, not copied.
        QVERIFY(!QFile::exists(fake.workFolder() + QStringLiteral("/movie_converted.partial.mp4")));
    }

    // The user pressed start while the picked file's streams are still being
    // probed: leaving the page then does not drop the conversion.
    void leavingDuringTheProbeStillConverts() {
        // Neither the pick nor the start is awaited before the state is deleted, so both are under
        // way when the page goes.
        TestServices services;
        FakeEngine fake;
        // The 300 ms leave time to set the format, press start and delete the state before the
        // probe answers.
        const QJsonObject slowProbe = slowProbeRule(300);
        fake.setRules(
            {slowProbe,
             FakeEngine::rule({"run"}, 0, {FakeEngine::write("/data/clip_converted.partial.mkv", "x")})});
        QVERIFY(writeFile(fake.workFolder() + "/clip.mp4"));
        auto* state = new ConverterScreenState;
        services.fileDialogs->answers = {{fake.workFolder() + "/clip.mp4"}};
        auto pick = state->_pickFile();
        state->setTargetFormat(QStringLiteral("MKV"));
        auto run = state->_startConversion();
        // One recorded call means that the probe has begun and the remux has not, which is the
        // moment the deletion has to hit.
        QTRY_COMPARE(fake.invocations().size(), 1);
        delete state;
        QTRY_VERIFY(QFile::exists(fake.workFolder() + "/clip_converted.mkv"));
        QTRY_COMPARE(services.engine->runningCount(), 0);
        // The conversion took the streams from the probe it waited for.
        QCOMPARE(fake.invocations().size(), 2);
        // The command must carry the mapping for both streams. A conversion that had lost the
        // probe's answer would have only "-c copy" here.
        QCOMPARE(toolRunOf(fake.invocations().at(1).args),
                 commandPart(converter::conversionRun({fake.workFolder(), "clip.mp4", "clip_converted.mkv"},
                                                      ffmpegTool::streamPlan(twoStreams, "MKV"),
                                                      "clip_converted.partial.mkv")));
    }

    // The output appears only after ffmpeg succeeded: a failure leaves the file
    // of that name as it was, and nothing of its own.
    void anOutputIsReplacedOnlyBySuccess_data() {
        // The two rows differ in the exit code and in what the output must hold afterwards: the
        // old content after exit code 1, the new after 0.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("failure") << 1 << QByteArray("the earlier conversion");
        QTest::newRow("success") << 0 << QByteArray("the new one");
    }
    void anOutputIsReplacedOnlyBySuccess() {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        TestServices services;
        FakeEngine fake;
        // The failing run writes its partial file as well, here with "stub". This way the test
        // sees both that the stub does not reach the output and that it is cleared away.
        fake.setRules(
            {probeRule(), FakeEngine::rule({"run"}, exitCode,
                                           {FakeEngine::write("/data/movie_converted.partial.mkv",
                                                              exitCode == 0 ? "the new one" : "stub")})});
        QVERIFY(writeFile(fake.workFolder() + "/movie.mp4"));
        // An output from an earlier conversion is already there, so success has to replace an
        // existing file and failure has to leave it alone.
        QVERIFY(writeFile(fake.workFolder() + "/movie_converted.mkv", "the earlier conversion"));
        ConverterScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + "/movie.mp4"}};
        awaitTask(state._pickFile());
        state.setTargetFormat(QStringLiteral("MKV"));
        awaitTask(state._startConversion());
        QCOMPARE(readFile(fake.workFolder() + "/movie_converted.mkv"), output);
        // In both rows just the source and the output remain. A partial file left behind would
        // show up as a third name.
        QCOMPARE(QDir(fake.workFolder()).entryList(QDir::Files, QDir::Name),
                 (QStringList{"movie.mp4", "movie_converted.mkv"}));
    }

    // A stream the format cannot hold must not vanish silently: the log names it, and the command
    // does not map it.
    void whatTheTargetCannotHoldIsSaid() {
        TestServices services;
        FakeEngine fake;
        // The second stream is a picture subtitle, which MP4 does not take; the format is left at
        // the page's default, MP4.
        fake.setRules(
            {probeRule(R"({"streams": [{"index": 0, "codec_type": "video", "codec_name": "h264"},
                                                 {"index": 1, "codec_type": "subtitle", "codec_name": "hdmv_pgs_subtitle"}]})"),
             FakeEngine::rule({"run"}, 0, {FakeEngine::write("/data/m_converted.partial.mp4", "x")})});
        QVERIFY(writeFile(fake.workFolder() + "/m.mkv"));
        ConverterScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + "/m.mkv"}};
        awaitTask(state._pickFile());
        awaitTask(state._startConversion());
        // Filtering by the sign leaves the notes alone, so this also checks that there is exactly
        // one. The adjacent string pieces form a single line.
        QCOMPARE(
            state.log().lines().filter(QStringLiteral("ℹ️")),
            QStringList{"ℹ️ MP4 เก็บแทร็กเหล่านี้ไม่ได้ "
                        "จึงไม่ได้ใส่: "
                        "ซับไตเติลแบบภาพ "
                        "#1 "
                        "(hdmv_pgs_subtitle)"});
        // Source stream 1 must not be mapped at all; a mapping of it would make the remux ask for
        // the very stream that the note says was left out.
        QVERIFY(!toolRunOf(fake.invocations().at(1).args).arguments.contains(QStringLiteral("0:1")));
    }

    // Video, audio and subtitles are always counted, even at 0. Covers, attachments and data are
    // named only when there are any.
    void theStreamsSummary_data() {
        using S = ffmpegTool::SourceStream;
        QTest::addColumn<QList<S>>("streams");
        QTest::addColumn<QString>("summary");
        QTest::newRow("a Thai dub and subtitles") << QList<S>{{0, "video", "h264", false},
                                                              {1, "audio", "aac", false},
                                                              {2, "audio", "ac3", false},
                                                              {3, "subtitle", "subrip", false}}
                                                  << "วิดีโอ 1 · เสียง 2 · ซับไตเติล 1";
        // No sound is worth seeing before the start.
        QTest::newRow("pictures alone")
            << QList<S>{{0, "video", "hevc", false}} << "วิดีโอ 1 · เสียง 0 · ซับไตเติล 0";
        // Two streams have the type "video", but the one marked as a cover counts as "ภาพปก", so
        // the video count is 1. The two fonts are added up under attachments.
        QTest::newRow("a cover is no video, the rest told when there")
            << QList<S>{{0, "video", "h264", false},     {1, "audio", "aac", false},
                        {2, "attachment", "ttf", false}, {3, "attachment", "ttf", false},
                        {4, "video", "mjpeg", true},     {5, "data", "bin_data", false}}
            << "วิดีโอ 1 · เสียง 1 · ซับไตเติล 0 · ภาพปก 1 · ไฟล์แนบ 2 · ข้อมูล 1";
    }
    // The text is compared whole, so the order of the parts and the dots between them are fixed as
    // well.
    void theStreamsSummary() {
        QFETCH(QList<ffmpegTool::SourceStream>, streams);
        QFETCH(QString, summary);
        QCOMPARE(converter::streamsSummary(streams), summary);
    }

    // The streams are probed at the pick, outside any job, and the start
    // converts without probing the unchanged file again.
    void thePickTellsTheStreamsAndTheStartUsesThem() {
        // Watches the summary text through its three stages: empty before a pick, a waiting note
        // during the probe, and the counts after it.
        TestServices services;
        FakeEngine fake;
        // The slow probe keeps the waiting note on show long enough to be checked; the answer with
        // four streams differs from the default, so the summary cannot match by chance.
        fake.setRules(
            {slowProbeRule(300, dubbedProbe),
             FakeEngine::rule({"run"}, 0, {FakeEngine::write("/data/m_converted.partial.mkv", "x")})});
        QVERIFY(writeFile(fake.workFolder() + "/m.mp4"));
        ConverterScreenState state;
        QCOMPARE(state.streamsText(), QString());
        services.fileDialogs->answers = {{fake.workFolder() + "/m.mp4"}};
        auto pick = state._pickFile();
        // The file counts as selected before its probe has answered, which is why the waiting note
        // can be checked right after this.
        QTRY_VERIFY(state.hasSelectedFile());
        QCOMPARE(state.streamsText(), QStringLiteral("กำลังอ่านแทร็กในไฟล์..."));
        QVERIFY(!state.isBusy()); // the start is not held back
        awaitTask(std::move(pick));
        QCOMPARE(state.streamsText(), QStringLiteral("วิดีโอ 1 · เสียง 2 · ซับไตเติล 1"));
        // The pick's probe is no job: the count stays 0, although one engine call has been made.
        QCOMPARE(services.jobs->count(), 0);
        QCOMPARE(fake.invocations().size(), 1);

        state.setTargetFormat(QStringLiteral("MKV"));
        awaitTask(state._startConversion());
        QCOMPARE(state.job()->state(), Job::State::Done);
        // Two calls in all, the pick's probe and the remux. A third would mean that the start had
        // probed the unchanged file again.
        QCOMPARE(fake.invocations().size(), 2);
        QCOMPARE(toolRunOf(fake.invocations().at(1).args),
                 commandPart(converter::conversionRun({fake.workFolder(), "m.mp4", "m_converted.mkv"},
                                                      ffmpegTool::streamPlan(dubbedStreams, "MKV"),
                                                      "m_converted.partial.mkv")));
        // A conversion into another format uses them again.
        state.setTargetFormat(QStringLiteral("MP4"));
        // Only the command is of interest in this second start: the third call must be a
        // conversion, not an ffprobe call.
        awaitTask(state._startConversion());
        QCOMPARE(fake.invocations().size(), 3);
        QVERIFY(!toolRunOf(fake.invocations().at(2).args).arguments.contains(QStringLiteral("ffprobe")));
    }

    // A file that changed since it was picked is probed again at the start,
    // and that answer is what the page shows and later starts use.
    void aChangedFileIsProbedAgain_data() {
        // Three ways a file can change. Only the first shows in its size; the other two keep size
        // and modification time and have to be noticed by something else.
        QTest::addColumn<QString>("change");
        QTest::newRow("grown") << "grown";
        QTest::newRow("rewritten, same size and time") << "rewritten";
        QTest::newRow("another file put in its place") << "replaced";
    }
    void aChangedFileIsProbedAgain() {
        QFETCH(QString, change);
        TestServices services;
        FakeEngine fake;
        // Kept in a variable because the rules are set twice: the probe's answer changes halfway
        // through the test while the remux stays the same.
        const QJsonObject remux =
            FakeEngine::rule({"run"}, 0, {FakeEngine::write("/data/m_converted.partial.mkv", "x")});
        fake.setRules({probeRule(), remux});
        const QString source = fake.workFolder() + "/m.mp4";
        // "first cut" and "other cut" are both nine bytes long, which is what keeps the size equal
        // in the last two rows.
        QVERIFY(writeFile(source, "first cut"));
        const QDateTime modified = QFileInfo(source).lastModified();
        ConverterScreenState state;
        services.fileDialogs->answers = {{source}};
        awaitTask(state._pickFile());
        QCOMPARE(state.streamsText(), QStringLiteral("วิดีโอ 1 · เสียง 1 · ซับไตเติล 0"));

        QTest::qWait(20); // the file system's clock moves on
        if (change == "grown") {
            QVERIFY(writeFile(source, "first cut, longer"));
        } else {
            // For "rewritten" the source itself gets the new content; for "replaced" a second file
            // is prepared beside it and moved over the source afterwards.
            const QString written = change == "rewritten" ? source : fake.workFolder() + "/other.mp4";
            QVERIFY(writeFile(written, "other cut"));
            QFile file(written);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Puts the old modification time back after the writing, so that neither size nor time
            // gives the change away.
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
            file.close();
            // std::rename replaces an existing target on POSIX systems, while QFile::rename
            // refuses to. The source path then leads to another file.
            if (change == "replaced")
                QVERIFY(std::rename(QFile::encodeName(written).constData(),
                                    QFile::encodeName(source).constData()) == 0);
        }
        // Checks the setup itself: the time may differ only in the "grown" row. If setting it back
        // had no effect, the other two rows would prove nothing.
        QCOMPARE(QFileInfo(source).lastModified() == modified, change != "grown");
        // From here the probe reports four streams instead of two, so the summary and the command
        // show which of the two answers was used.
        fake.setRules({probeRule(dubbedProbe), remux});
        state.setTargetFormat(QStringLiteral("MKV"));
        awaitTask(state._startConversion());
        // The pick's probe, a second probe at the start, and the remux.
        QCOMPARE(fake.invocations().size(), 3);
        // The output name is left empty, since the probe's command depends only on the folder and
        // the input name.
        QCOMPARE(toolRunOf(fake.invocations().at(1).args),
                 commandPart(converter::probeRun({fake.workFolder(), "m.mp4", {}})));
        QCOMPARE(toolRunOf(fake.invocations().at(2).args),
                 commandPart(converter::conversionRun({fake.workFolder(), "m.mp4", "m_converted.mkv"},
                                                      ffmpegTool::streamPlan(dubbedStreams, "MKV"),
                                                      "m_converted.partial.mkv")));
        QCOMPARE(state.streamsText(), QStringLiteral("วิดีโอ 1 · เสียง 2 · ซับไตเติล 1"));
        // That answer stands for the file as it is now.
        awaitTask(state._startConversion());
        // Only one more call, the remux: the second probe's answer is now the remembered one, and
        // the file has not changed since.
        QCOMPARE(fake.invocations().size(), 4);
        QVERIFY(!toolRunOf(fake.invocations().at(3).args).arguments.contains(QStringLiteral("ffprobe")));
    }

    // A file picked while the probe of the one before still ran: only the
    // newest pick's streams are shown and converted, whichever probe ends last.
    void anEarlierPicksProbeIsNotShown() {
        // The first pick's probe is made to end after the second's, the order in which a late
        // answer could overwrite the newer one.
        TestServices services;
        FakeEngine fake;
        // Each probe rule asks for ffprobe and a file name, so the two picks get different
        // answers: four streams after 400 ms for a.mkv, two at once for b.mkv.
        fake.setRules(
            {FakeEngine::containing(slowProbeRule(400, dubbedProbe), {"ffprobe", "a.mkv"}),
             FakeEngine::containing(probeRule(), {"ffprobe", "b.mkv"}),
             FakeEngine::rule({"run"}, 0, {FakeEngine::write("/data/b_converted.partial.mp4", "x")})});
        QVERIFY(writeFile(fake.workFolder() + "/a.mkv"));
        QVERIFY(writeFile(fake.workFolder() + "/b.mkv"));
        ConverterScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + "/a.mkv"}, {fake.workFolder() + "/b.mkv"}};
        auto first = state._pickFile();
        // Waits until the first probe is running; picking b.mkv earlier might reach the engine
        // before it.
        QTRY_COMPARE(fake.invocations().size(), 1);
        awaitTask(state._pickFile());
        QCOMPARE(state.streamsText(), QStringLiteral("วิดีโอ 1 · เสียง 1 · ซับไตเติล 0"));
        // Now the late answer for a.mkv has arrived as well. Had it been accepted, the summary
        // below would count two audio tracks and one subtitle.
        awaitTask(std::move(first));
        QCOMPARE(fake.invocations().size(), 2);
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(fake.workFolder() + "/b.mkv"));
        QCOMPARE(state.streamsText(), QStringLiteral("วิดีโอ 1 · เสียง 1 · ซับไตเติล 0"));
        awaitTask(state._startConversion());
        QCOMPARE(fake.invocations().size(), 3);
        // The start takes the two streams of b.mkv without a further probe; with the list of a.mkv
        // the command would map streams that b.mkv does not have.
        QCOMPARE(toolRunOf(fake.invocations().at(2).args),
                 commandPart(converter::conversionRun({fake.workFolder(), "b.mkv", "b_converted.mp4"},
                                                      ffmpegTool::streamPlan(twoStreams, "MP4"),
                                                      "b_converted.partial.mp4")));
    }

    // The probe at the pick failed: the note says so, and the start probes as it
    // would have, then shows what it found.
    void aFailedPickProbeIsTriedAgainAtTheStart() {
        // The failure happens at the pick only. The rules are changed before the start, so the
        // second probe finds a working engine.
        TestServices services;
        FakeEngine fake;
        // Only ffprobe calls have a rule at this point, because nothing else is expected to run
        // before the start.
        fake.setRules(
            {FakeEngine::containing(FakeEngine::rule({"run"}, 1, {FakeEngine::err("busy\n")}), {"ffprobe"})});
        QVERIFY(writeFile(fake.workFolder() + "/m.mkv"));
        ConverterScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + "/m.mkv"}};
        awaitTask(state._pickFile());
        QCOMPARE(state.streamsText(), failedProbeNote);
        fake.setRules(
            {probeRule(dubbedProbe),
             FakeEngine::rule({"run"}, 0, {FakeEngine::write("/data/m_converted.partial.mp4", "x")})});
        awaitTask(state._startConversion());
        QCOMPARE(state.job()->state(), Job::State::Done);
        // The failed probe, the repeated one and the remux. A failure is not remembered as an
        // answer, otherwise the second call would be missing.
        QCOMPARE(fake.invocations().size(), 3);
        QCOMPARE(state.streamsText(), QStringLiteral("วิดีโอ 1 · เสียง 2 · ซับไตเติล 1"));
        // The error output of the pick's probe does not reach the job's log, which tells only of
        // the run that succeeded.
        QVERIFY(!state.log().lines().contains(QStringLiteral("busy")));
    }

    // A stop while the start waits for the pick's probe ends the job without
    // waiting for that probe, and no remux starts.
    void aStopWhileThePickIsProbed() {
        // Three seconds of probing make the order plain: if the job waited for the probe, it could
        // not be stopped while the waiting note is still on show.
        TestServices services;
        FakeEngine fake;
        fake.setRules({slowProbeRule(3000), FakeEngine::rule({"run"}, 0, {})});
        QVERIFY(writeFile(fake.workFolder() + "/m.mkv"));
        ConverterScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + "/m.mkv"}};
        auto pick = state._pickFile();
        auto run = state._startConversion();
        // The job exists as soon as the start has been called, even though it is still waiting for
        // the pick's probe, so there is something to stop.
        QVERIFY(state.job());
        state.stop();
        QTRY_COMPARE(state.job()->state(), Job::State::Stopped);
        QVERIFY(!state.isBusy());
        // The probe still runs: the stop did not wait for it.
        QCOMPARE(state.streamsText(), QStringLiteral("กำลังอ่านแทร็กในไฟล์..."));
        // The one running call is the pick's probe. It belongs to the pick and not to the job, so
        // the stop leaves it alone.
        QCOMPARE(services.engine->runningCount(), 1);
        // The probe goes on to its end and its answer is still shown, so a later start could use
        // it.
        awaitTask(std::move(pick));
        QCOMPARE(state.streamsText(), QStringLiteral("วิดีโอ 1 · เสียง 1 · ซับไตเติล 0"));
        // Still only the probe. The start must not carry on with the remux once the answer it
        // waited for arrives.
        QCOMPARE(fake.invocations().size(), 1);
    }

    // Without a usable probe there is no plan, so the start ends with the probe's own error
    // instead of converting on a guess.
    void aFailedProbeStartsNoConversion() {
        TestServices services;
        FakeEngine fake;
        // A failing probe written out by hand, as probeRule always answers with exit code 0. There
        // is no rule for a remux, since none may run.
        QJsonObject probe = FakeEngine::rule({"run"}, 1, {FakeEngine::err("m.mkv: Invalid data found\n")});
        probe.insert("contains", QJsonArray{"ffprobe"});
        fake.setRules({probe});
        ConverterScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + "/m.mkv"}};
        awaitTask(state._pickFile());
        QCOMPARE(state.streamsText(), failedProbeNote);
        awaitTask(state._startConversion());
        // The first three lines are the header that every start writes. After them comes the
        // probe's error output with its exit code, in the same form as for a failed remux.
        QCOMPARE(state.log().lines().mid(3),
                 (QStringList{"m.mkv: Invalid data found",
                              "⚠️ เกิดข้อผิดพลาด (Exit Code: 1)"}));
        // The probe at the pick and the one at the start; no remux.
        QCOMPARE(fake.invocations().size(), 2);
        // Counting alone could not tell a second probe from a conversion, so each call is checked
        // by its arguments.
        for (const Invocation& call : fake.invocations())
            QVERIFY(toolRunOf(call.args).arguments.contains(QStringLiteral("ffprobe")));
        QVERIFY(!state.isBusy());
    }

    // A long Thai name (a Thai letter is three bytes): the converter's own
    // names beside it are too long for the file system. That fails the job
    // at once, saying so; nothing is converted and nothing is left.
    void aNameTooLongForTheNamesBesideIt_data() {
        // The source names themselves are allowed by the file system, as they have to be written
        // first. Only the longer names made from them go over the limit.
        QTest::addColumn<QString>("name");
        // 78 letters of three bytes and ".mkv" make 238 bytes. The output name, 234 + 10 for
        // "_converted" + 4 for ".mp4", is 248 and would still fit into 255; the extra 8 of
        // ".partial" make 256, one byte too many.
        QTest::newRow("78 Thai letters: 238 bytes") << QString(78, QChar(u'ก')) + QStringLiteral(".mkv");
        QTest::newRow("255 bytes, the most a name can have")
            << QString(83, QChar(u'ไ')) + QStringLiteral("xy.mkv");
    }
    // The pick and its probe work as usual, since they need only the source's name. The job fails
    // at the start, before the conversion reaches the engine.
    void aNameTooLongForTheNamesBesideIt() {
        QFETCH(QString, name);
        TestServices services;
        FakeEngine fake;
        fake.setRules({probeRule(), FakeEngine::rule({"run"}, 0)});
        const QString source = fake.workFolder() + u'/' + name;
        QVERIFY(writeFile(source));
        ConverterScreenState state;
        services.fileDialogs->answers = {{source}};
        awaitTask(state._pickFile());
        awaitTask(state._startConversion());
        const QString last = state.log().lines().last();
        QVERIFY2(last.startsWith(QStringLiteral("❌ ไม่สามารถรันระบบได้: ชื่อ \"")), qPrintable(last));
        QVERIFY2(last.contains(QStringLiteral("ยาวเกินกว่าที่ระบบไฟล์รับได้")), qPrintable(last));
        QCOMPARE(fake.invocations().size(), 1); // the probe, and no conversion
        QVERIFY(!state.isBusy());
        // Hidden files are listed too, so that a leftover whose name begins with a dot would also
        // be found.
        QCOMPARE(QDir(fake.workFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // A finished conversion whose target is held open a moment (a player,
    // the indexer): let go within the retries, it takes its place and the job
    // is done; held on, it stays under its temporary name, the log says where
    // it is and what to do, and the job is not a clean success.
    void aTargetHeldOpen_data() {
        // How many times the target refuses to be replaced before it is let go; 0 means that it is
        // never released.
        QTest::addColumn<int>("releaseAfter");
        QTest::newRow("let go") << 3;
        QTest::newRow("held on") << 0;
    }
    void aTargetHeldOpen() {
        QFETCH(int, releaseAfter);
        TestServices services;
        FakeEngine fake;
        fake.setRules({probeRule(), FakeEngine::rule({"run"}, 0,
                                                     {FakeEngine::write("/data/movie_converted.partial.mkv",
                                                                        "the new one")})});
        QVERIFY(writeFile(fake.workFolder() + "/movie.mp4"));
        const QString target = fake.workFolder() + "/movie_converted.mkv";
        const QString partial = fake.workFolder() + "/movie_converted.partial.mkv";
        // Must stand before the conversion ends, and is checked at once: if the target were not
        // really held, both rows would pass through the ordinary way.
        const HeldTarget held(target, releaseAfter);
        QVERIFY(held.held());
        ConverterScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + "/movie.mp4"}};
        awaitTask(state._pickFile());
        state.setTargetFormat(QStringLiteral("MKV"));
        awaitTask(state._startConversion());
        const QStringList lines = state.log().lines();
        QVERIFY(state.job());
        if (releaseAfter > 0) {
            // Three refusals, then success: the job went on trying exactly until the target was
            // free.
            QCOMPARE(held.refusals(), releaseAfter);
            QCOMPARE(readFile(target), QByteArray("the new one"));
            QVERIFY(!QFile::exists(partial));
            QCOMPARE(lines.last(), QStringLiteral("🎉 แปลงไฟล์สำเร็จ! ไฟล์ใหม่ถูกบันทึกไว้ที่เดียวกับไฟล์ต้นฉบับ"));
            QCOMPARE(state.job()->state(), Job::State::Done);
        } else {
            // The finished content is kept under the partial name. Unlike after a failed run, this
            // file must not be deleted, as it is the only copy of the result.
            QCOMPARE(readFile(partial), QByteArray("the new one"));
            // The held target is a folder of that name, and it is still there: the job did not
            // remove it to make room.
            QVERIFY(QFileInfo(target).isDir());
            const QString told = lines.last();
            // The message has to give the target and the reason, the path where the finished file
            // lies, and the name to give it by hand. Without the second path the user could not
            // find the result.
            QVERIFY2(told.startsWith(QStringLiteral("⚠️ วางไฟล์ที่เสร็จแล้วแทน \"%1\" ไม่ได้: "
                                                    "มีโปรแกรมอื่นเปิดไฟล์อยู่")
                                         .arg(target)) &&
                         told.contains(QStringLiteral("ไฟล์ที่เสร็จแล้วเก็บไว้ที่ \"%1\"").arg(partial)) &&
                         told.contains(QStringLiteral("เปลี่ยนชื่อไฟล์ที่เก็บไว้เป็น \"movie_converted.mkv\"")),
                     qPrintable(told));
            QVERIFY(!lines.contains(sep));
            // The conversion itself worked but its file is not in place, so the job is neither
            // Done nor Failed.
            QCOMPARE(state.job()->state(), Job::State::DoneWithErrors);
        }
        QVERIFY(!state.isBusy());
    }

    // Docker Desktop cannot mount a network share: the engine of a Windows
    // host refuses it with the reason before any container starts, at the
    // pick's probe and at the start.
    void aNetworkShareIsRefusedBeforeAnythingRuns() {
        TestServices services;
        FakeEngine fake;
        // Makes the engine behave as on a Windows host, whatever system the test runs on. The
        // refusal depends on the kind of host.
        services.useEngineFolders({fake.folder()}, HostKind::Windows);
        fake.setRules({probeRule(), FakeEngine::rule({"run"}, 0)});
        ConverterScreenState state;
        services.fileDialogs->answers = {{QStringLiteral("//nas/หนัง/m.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startConversion());
        const QString last = state.log().lines().last();
        // The dialog gave the path with forward slashes, but the message shows the share the
        // Windows way, \\nas\หนัง; the doubled backslashes are only the C++ spelling.
        QVERIFY2(
            last.startsWith(QStringLiteral("❌ ไม่สามารถรันระบบได้: โฟลเดอร์ \"\\\\nas\\หนัง\" อยู่บนไดรฟ์เครือข่าย")),
            qPrintable(last));
        // Not even the probe reached the engine, so the refusal comes before a process is started,
        // both at the pick and at the start.
        QVERIFY(fake.invocations().isEmpty());
        QCOMPARE(state.job()->state(), Job::State::Failed);
        QVERIFY(!state.isBusy());
    }

    // Docker turns CR LF in a mount into LF: such a folder is refused before
    // anything runs.
    void aFolderWithALineBreakIsRefused() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({probeRule(), FakeEngine::rule({"run"}, 0)});
        // The name holds a real carriage return and line feed. The folder is created on disk, so
        // the refusal is due to its name and not to a missing file.
        const QString folder = fake.workFolder() + QStringLiteral("/two\r\nlines");
        QVERIFY(writeFile(folder + QStringLiteral("/m.mkv")));
        ConverterScreenState state;
        services.fileDialogs->answers = {{folder + QStringLiteral("/m.mkv")}};
        awaitTask(state._pickFile());
        awaitTask(state._startConversion());
        const QString last = state.log().lines().last();
        QVERIFY2(last.startsWith(QStringLiteral("❌ ไม่สามารถรันระบบได้: โฟลเดอร์ \"")), qPrintable(last));
        // The message writes the break as the visible characters \r\n, which keeps it on one log
        // line and lets the user see what is wrong with the name.
        QVERIFY2(last.contains(QStringLiteral("two\\r\\nlines")) && last.contains(QStringLiteral("(CR LF)")),
                 qPrintable(last));
        QVERIFY(fake.invocations().isEmpty());
        QVERIFY(!state.isBusy());
        // The source is still the only file, so the refused start left nothing beside it.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"m.mkv"});
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// declared in a .cpp file, which is why the generated .moc file has to be included at the end,
// after the class.
QTEST_GUILESS_MAIN(ConverterScreenStateTest)
#include "tst_converter_screen_state.moc"
