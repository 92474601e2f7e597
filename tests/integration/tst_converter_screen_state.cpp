#include "fake_engine.h"
#include "screens/converter_screen_state.h"
#include "task_wait.h"
#include "test_services.h"
#include "tool_chunks.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

const QString sep = QStringLiteral("-----------------------------------------");

} // namespace

class ConverterScreenStateTest : public QObject {
    Q_OBJECT
private slots:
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
        QTest::newRow("only the last extension") << "/v/a.b.mkv"
                                                 << "MP4"
                                                 << "/v"
                                                 << "a.b.mkv"
                                                 << "a.b_converted.mp4";
        QTest::newRow("same format, new file") << "/v/clip.mp4"
                                               << "MP4"
                                               << "/v"
                                               << "clip.mp4"
                                               << "clip_converted.mp4";
        QTest::newRow("webm") << "/v/movie.mkv"
                              << "WEBM"
                              << "/v"
                              << "movie.mkv"
                              << "movie_converted.webm";
        QTest::newRow("no extension") << "/v/README"
                                      << "MKV"
                                      << "/v"
                                      << "README"
                                      << "README_converted.mkv";
        QTest::newRow("blanks and Thai") << "/v/หนัง ดี/ตัวอย่าง 1.mp4"
                                         << "MKV"
                                         << "/v/หนัง ดี"
                                         << "ตัวอย่าง 1.mp4"
                                         << "ตัวอย่าง 1_converted.mkv";
    }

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

    void theTwelveArguments() {
        QCOMPARE(converter::conversionArguments({"/v/my clips", "movie.mkv", "movie_converted.mp4"}),
                 (QStringList{"run", "--rm", "-v", "/v/my clips:/data", "zandrivo/my-ffmpeg", "ffmpeg", "-y",
                              "-i", "movie.mkv", "-c", "copy", "movie_converted.mp4"}));
        // A name that begins with "-" is never read as an option.
        const QStringList dashed = converter::conversionArguments(
            converter::conversionNames(QStringLiteral("/v/-f.mkv"), QStringLiteral("MP4")));
        QCOMPARE(dashed.size(), 12);
        QCOMPARE(dashed[8], QStringLiteral("./-f.mkv"));
        QCOMPARE(dashed[11], QStringLiteral("./-f_converted.mp4"));
        // Nor is one with a colon read as a protocol.
        const QStringList colon = converter::conversionArguments(
            converter::conversionNames(QStringLiteral("/v/part1:intro.mkv"), QStringLiteral("MP4")));
        QCOMPARE(colon[8], QStringLiteral("./part1:intro.mkv"));
        QCOMPARE(colon[11], QStringLiteral("./part1:intro_converted.mp4"));
    }

    void progressRows_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<ToolChunks>("chunks");
        QTest::addColumn<QStringList>("after");
        const QString f1 = QStringLiteral("frame=  10 fps=0.0 size=  256kB time=00:00:01");
        const QString f2 = QStringLiteral("frame=  20 fps=0.0 size=  512kB time=00:00:02");
        const QString s1 = QStringLiteral("size=    1024kB time=00:00:03");
        const QString s2 = QStringLiteral("size=    2048kB time=00:00:04");
        QTest::newRow("frame rows fold into one")
            << QStringList{"Input #0"} << ToolChunks{errChunk(f1 + "\n" + f2)} << QStringList{"Input #0", f2};
        QTest::newRow("a frame row after another line is appended")
            << QStringList{"x"} << ToolChunks{errChunk(f1)} << QStringList{"x", f1};
        QTest::newRow("size replaces frame, not size")
            << QStringList{f1} << ToolChunks{errChunk(s1 + "\n" + s2)} << QStringList{s1, s2};
        QTest::newRow("frame after size is appended")
            << QStringList{s1} << ToolChunks{errChunk(f1)} << QStringList{s1, f1};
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
    }

    void progressRows() {
        QFETCH(QStringList, before);
        QFETCH(ToolChunks, chunks);
        QFETCH(QStringList, after);
        QCOMPARE(afterChunks(before, chunks, {}, converter::errorRule()), after);
    }

    void noFileChosen() {
        TestServices services;
        ConverterScreenState state;
        state.logLines()->append(QStringLiteral("earlier"));
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state._startConversion());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(0).toString(), QStringLiteral("กรุณาเลือกไฟล์วิดีโอต้นฉบับก่อน"));
        QCOMPARE(state.log().lines(), QStringList{"earlier"});
    }

    void theFileDialogAsksForVideos() {
        TestServices services;
        ConverterScreenState state;
        services.fileDialogs->answers = {{QStringLiteral("/v/a.mkv")}, {}};
        awaitTask(state._pickFile());
        awaitTask(state._pickFile()); // cancelled: the choice stays
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(QStringLiteral("/v/a.mkv")));
        const auto& filter = services.fileDialogs->calls.first().filter;
        QVERIFY(filter);
        QCOMPARE(filter->name, QStringLiteral("Video files"));
        QCOMPARE(filter->extensions, (QStringList{"mp4", "mkv", "webm", "avi", "mov", "ts"}));
    }

    void aSuccessfulRemux() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 0,
                                        {FakeEngine::err("Input #0, matroska\n"),
                                         FakeEngine::err("frame=  1 size=1kB\n"),
                                         FakeEngine::err("frame=  9 size=9kB\n"), FakeEngine::out("  \n")})});
        ConverterScreenState state;
        const QString source = fake.workFolder() + QStringLiteral("/a.b.mkv");
        services.fileDialogs->answers = {{source}};
        awaitTask(state._pickFile());
        state.setTargetFormat(QStringLiteral("WEBM"));
        awaitTask(state._startConversion());
        QTRY_COMPARE(state.log().lines().size(), 7);
        const QStringList lines = state.log().lines();
        QCOMPARE(lines.mid(0, 3),
                 (QStringList{"🚀 เริ่มระบบแปลงนามสกุลไฟล์วิดีโอ (Remux)...", "📁 ตำแหน่งไฟล์: " + fake.workFolder(),
                              "🔄 กำลังแปลง: a.b.mkv ➡️ a.b_converted.webm"}));
        QVERIFY(lines.contains(QStringLiteral("frame=  9 size=9kB")));
        QVERIFY(!lines.contains(QStringLiteral("frame=  1 size=1kB")));
        QVERIFY(!lines.contains(QString())); // white space alone on standard output has no row
        QCOMPARE(lines.mid(lines.indexOf(sep), 2),
                 (QStringList{sep, "🎉 แปลงไฟล์สำเร็จ! ไฟล์ใหม่ถูกบันทึกไว้ที่เดียวกับไฟล์ต้นฉบับ"}));
        QCOMPARE(fake.invocations().first().args,
                 converter::conversionArguments({fake.workFolder(), "a.b.mkv", "a.b_converted.webm"}));
        QVERIFY(!state.isBusy());
    }

    void aFailedRemuxKeepsTheChoices() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"run"}, 1, {FakeEngine::err("Could not write header\n")})});
        ConverterScreenState state;
        services.fileDialogs->answers = {{QStringLiteral("/v/movie.mkv")}};
        awaitTask(state._pickFile());
        state.setTargetFormat(QStringLiteral("MKV"));
        awaitTask(state._startConversion());
        const QStringList lines = state.log().lines();
        QCOMPARE(lines.last(),
                 QStringLiteral("⚠️ เกิดข้อผิดพลาด (Exit Code: 1)"));
        QVERIFY(!lines.contains(sep));
        QVERIFY(!state.isBusy());
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(QStringLiteral("/v/movie.mkv")));
        QCOMPARE(state.targetFormat(), QStringLiteral("MKV"));
    }

    void whenDockerCannotStart() {
        TestServices services;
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

    void leavingThePageLetsTheRemuxFinish() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule(
            {"run"}, 0,
            {FakeEngine::err("frame=1\n"), FakeEngine::sleepMs(300),
             FakeEngine::write(QStringLiteral("/data/movie_converted.mp4"), QStringLiteral("remuxed")),
             FakeEngine::err("frame=2\n")})});
        auto* state = new ConverterScreenState;
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/movie.mkv")}};
        awaitTask(state->_pickFile());
        auto run = state->_startConversion();
        QTRY_VERIFY(state->log().lines().contains(QStringLiteral("frame=1")));
        delete state;
        QTRY_VERIFY(QFile::exists(fake.workFolder() + QStringLiteral("/movie_converted.mp4")));
        QTRY_COMPARE(services.engine->runningCount(), 0);
    }
};

QTEST_GUILESS_MAIN(ConverterScreenStateTest)
#include "tst_converter_screen_state.moc"
