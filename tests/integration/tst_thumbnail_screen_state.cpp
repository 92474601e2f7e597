/*
 * Checks the page that turns a video into a contact sheet, first through its free functions in
 * `thumbnail`, then through the page state run against a fake engine. A page test makes its
 * services and the fake, sets the rules for the tool, queues an answer for the file dialog and
 * waits for `_pickFile()`, since the run starts from the picked path. It then waits for
 * `_generateThumbnail()` and compares the status text, the sheet's path and the command the fake
 * recorded. `/data` in a rule stands for the folder of the picked video, so the sheet named there
 * has to bear the name the page derives from the video.
 */
#include "fake_engine.h"
#include "screens/thumbnail_screen_state.h"
#include "services/snack_bar.h"
#include "task_wait.h"
#include "test_services.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

using OptionalInt = std::optional<qint64>;

// The value of the drop-down's item "กำหนดเอง".
const QString custom = QStringLiteral("custom");

// A sheet run whose tool writes `text` as the sheet of `video` in the mounted folder.
QJsonObject sheetWritten(const QString& sheetName, const QString& text) {
    // The rule answers `run` with exit code 0. For `movie.mp4` the name has to be
    // `movie_thumb.jpg`; under another name the page would look for a sheet that is not there.
    return FakeEngine::rule({"run"}, 0, {FakeEngine::write(QStringLiteral("/data/") + sheetName, text)});
}

// A file that cannot be opened reads as empty, so compare the result with text that is not empty,
// or a missing file passes too.
QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QTest stores the values of a column by their meta type. The macro has to stand at global scope,
// hence its place after the unnamed namespace and before the class that uses the type.
Q_DECLARE_METATYPE(OptionalInt)

class ThumbnailScreenStateTest : public QObject {
    Q_OBJECT
private slots:
    // Pairs a typed text with the number read from it. Decimal numbers cover the whole signed
    // 64-bit range, and whatever is not wholly a number gives no value instead of a part of it.
    void integerReading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalInt>("value");
        // An empty optional is not the same as 0: the row "zero" expects a value, the row "empty"
        // expects none, and the page puts its defaults in place of the latter alone.
        const OptionalInt none;
        QTest::newRow("digits") << "5" << OptionalInt(5);
        QTest::newRow("blanks around") << " \t5 \n" << OptionalInt(5);
        QTest::newRow("Unicode blanks and a byte-order mark") << "\u00A0\uFEFF12\u3000" << OptionalInt(12);
        QTest::newRow("plus") << "+7" << OptionalInt(7);
        QTest::newRow("minus") << "-3" << OptionalInt(-3);
        QTest::newRow("zero") << "0" << OptionalInt(0);
        QTest::newRow("leading zeros") << "007" << OptionalInt(7);
        QTest::newRow("hexadecimal") << "0x1F" << OptionalInt(31);
        QTest::newRow("hexadecimal, capitals") << "0XfF" << OptionalInt(255);
        // The sign stands before the prefix: 0x10 is 16, and the minus makes it -16.
        QTest::newRow("negative hexadecimal") << "-0x10" << OptionalInt(-16);
        QTest::newRow("largest") << "9223372036854775807" << OptionalInt(std::numeric_limits<qint64>::max());
        // The smallest value has no positive counterpart in 64 bits. Reading the digits first and
        // negating afterwards would overflow on this row.
        QTest::newRow("smallest") << "-9223372036854775808"
                                  << OptionalInt(std::numeric_limits<qint64>::min());
        QTest::newRow("largest hexadecimal")
            << "0x7fffffffffffffff" << OptionalInt(std::numeric_limits<qint64>::max());
        // One more than the largest value: it has to give nothing, not wrap round to the smallest.
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << none;
        QTest::newRow("below 64 bits") << "-9223372036854775809" << none;
        // This is 2^63, whose bits are those of the smallest signed value. Reading it by its bits
        // would turn a huge width into a negative one.
        QTest::newRow("hexadecimal beyond 63 bits") << "0x8000000000000000" << none;
        QTest::newRow("far beyond") << "123456789012345678901234567890" << none;
        QTest::newRow("empty") << "" << none;
        QTest::newRow("blanks only") << "   " << none;
        QTest::newRow("letters") << "abc" << none;
        QTest::newRow("letters after digits") << "12px" << none;
        QTest::newRow("decimal point") << "4.0" << none;
        QTest::newRow("sign alone") << "-" << none;
        QTest::newRow("two signs") << "+-4" << none;
        QTest::newRow("0x alone") << "0x" << none;
        // Neither 31 nor 1: hexadecimal needs its prefix, and reading does not stop at the first
        // letter.
        QTest::newRow("hexadecimal letters without 0x") << "1F" << none;
        QTest::newRow("blank inside") << "1 2" << none;
        // Unicode counts these as decimal digits, as it does the full-width ones below, so a test
        // such as `QChar::isDigit()` would let them through. The reader takes ASCII digits alone.
        QTest::newRow("Thai digits") << "๔" << none;
        QTest::newRow("full-width digits") << "４" << none;
    }
    // Comparing the optionals as a whole checks both whether there is a value and which one it is.
    void integerReading() {
        QFETCH(QString, text);
        QFETCH(OptionalInt, value);
        QCOMPARE(thumbnail::readInteger(text), value);
    }

    // The rows give the page's raw inputs and the full list expected from them: folder, image,
    // video, and the options for grid, width and output.
    void theTwelveArguments_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("customWidth");
        QTest::addColumn<QStringList>("arguments");
        // The folder stands first although the tool is not given it as an argument: it is the host
        // folder of the run, put into the list so that one comparison covers everything.
        const auto expected = [](const QString& folder, const QString& video, const QString& grid,
                                 const QString& width, const QString& sheet) {
            return QStringList{folder, "zandrivo/my-vcsi", video, "-g", grid, "-w", width, "-o", sheet};
        };
        QTest::newRow("initial values")
            << "/v/movie.mkv"
            << "4"
            << "4"
            << "1024"
            << "1024" << expected("/v", "movie.mkv", "4x4", "1024", "movie_thumb.jpg");
        // The grid is written from the number read, not from the text typed: " 5 " becomes `5x3`.
        QTest::newRow("blanks around a digit")
            << "/v/movie.mkv"
            << " 5 "
            << "3"
            << "1920"
            << "1024" << expected("/v", "movie.mkv", "5x3", "1920", "movie_thumb.jpg");
        // Columns and rows fall back separately, both to 4, whether the field is empty or holds
        // letters.
        QTest::newRow("empty and letters give the defaults")
            << "/v/movie.mkv"
            << ""
            << "abc"
            << "2048"
            << "1024" << expected("/v", "movie.mkv", "4x4", "2048", "movie_thumb.jpg");
        // `0x-2` is a grid of 0 columns and -2 rows, not a hexadecimal number. The page passes
        // such values on and leaves the verdict to the tool.
        QTest::newRow("zero and negative pass unchanged")
            << "/v/movie.mkv"
            << "0"
            << "-2"
            << "4096"
            << "1024" << expected("/v", "movie.mkv", "0x-2", "4096", "movie_thumb.jpg");
        // 0x6 is read as 6 and reaches the tool in decimal, so the grid is `6x4`.
        QTest::newRow("hexadecimal columns")
            << "/v/movie.mkv"
            << "0x6"
            << "4"
            << "1024"
            << "1024" << expected("/v", "movie.mkv", "6x4", "1024", "movie_thumb.jpg");
        QTest::newRow("custom width")
            << "/v/movie.mkv"
            << "4"
            << "4" << custom << " 3000 " << expected("/v", "movie.mkv", "4x4", "3000", "movie_thumb.jpg");
        // With nothing typed, the custom width falls back to 1024, the same width the page starts
        // with.
        QTest::newRow("custom width empty")
            << "/v/movie.mkv"
            << "4"
            << "4" << custom << "" << expected("/v", "movie.mkv", "4x4", "1024", "movie_thumb.jpg");
        QTest::newRow("custom text unused while a fixed width is chosen")
            << "/v/movie.mkv"
            << "4"
            << "4"
            << "1920"
            << "777" << expected("/v", "movie.mkv", "4x4", "1920", "movie_thumb.jpg");
        // The sheet's name is the stem up to the last dot plus `_thumb.jpg`: `clip.part1.mp4`
        // gives `clip.part1_thumb.jpg`.
        QTest::newRow("only the last extension gives way")
            << "/v/clip.part1.mp4"
            << "4"
            << "4"
            << "1024"
            << "1024" << expected("/v", "clip.part1.mp4", "4x4", "1024", "clip.part1_thumb.jpg");
        // The arguments travel as a list, so blanks need no quotes; quotes added here would become
        // part of the name.
        QTest::newRow("blanks and Thai stay one argument")
            << "/v/หนัง ดี/ตัวอย่าง 1.mp4"
            << "4"
            << "4"
            << "1024"
            << "1024" << expected("/v/หนัง ดี", "ตัวอย่าง 1.mp4", "4x4", "1024", "ตัวอย่าง 1_thumb.jpg");
        // Without `./` the tool would take `-x.mp4` for options. The output needs the prefix as
        // well, because its name begins with the same dash.
        QTest::newRow("a name that begins with a dash")
            << "/v/-x.mp4"
            << "4"
            << "4"
            << "1024"
            << "1024" << expected("/v", "./-x.mp4", "4x4", "1024", "./-x_thumb.jpg");
    }
    void theTwelveArguments() {
        QFETCH(QString, video);
        QFETCH(QString, columns);
        QFETCH(QString, rows);
        QFETCH(QString, width);
        QFETCH(QString, customWidth);
        QFETCH(QStringList, arguments);
        // Both steps are plain functions of their arguments, so this test needs neither services
        // nor a page.
        const ToolRun run = thumbnail::sheetRun(thumbnail::sheetNames(video),
                                                thumbnail::readRequest(columns, rows, width, customWidth));
        QCOMPARE((QStringList{run.hostFolder, run.image} + run.arguments), arguments);
    }

    // The limit of 16384 is inclusive and applies to the width after reading. The rows tell apart
    // what the page refuses and what it leaves to the tool.
    void theWidthLimit_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("customWidth");
        QTest::addColumn<qint64>("width"); // as the page reads it
        QTest::addColumn<bool>("refused");
        QTest::newRow("the limit") << custom << "16384" << qint64(16384) << false;
        QTest::newRow("one more") << custom << "16385" << qint64(16385) << true;
        QTest::newRow("the width that ran for minutes") << custom << "30000" << qint64(30000) << true;
        QTest::newRow("blanks around") << custom << " 16385\t" << qint64(16385) << true;
        // 0x4000 is 4 times 4096, that is 16384, so it is still within the limit.
        QTest::newRow("hexadecimal at the limit") << custom << "0x4000" << qint64(16384) << false;
        QTest::newRow("hexadecimal beyond") << custom << "0x4001" << qint64(16385) << true;
        QTest::newRow("largest 64-bit")
            << custom << "9223372036854775807" << std::numeric_limits<qint64>::max() << true;
        // Twenty nines do not fit 64 bits, so the text gives no number and the default of 1024
        // takes its place. The run goes ahead and is not refused.
        QTest::newRow("beyond 64 bits reads as the default")
            << custom << "99999999999999999999" << qint64(1024) << false;
        // The limit looks at the width in force. With 4096 chosen, the 30000 left in the hidden
        // field does not matter.
        QTest::newRow("custom text unused by a fixed choice") << "4096"
                                                              << "30000" << qint64(4096) << false;
        // The page checks no lower bound: 0 and the negative width below reach the tool as they
        // are.
        QTest::newRow("zero is the tool's to refuse") << custom << "0" << qint64(0) << false;
        QTest::newRow("negative is the tool's to refuse") << custom << "-20000" << qint64(-20000) << false;
    }
    void theWidthLimit() {
        QFETCH(QString, option);
        QFETCH(QString, customWidth);
        QFETCH(qint64, width);
        QFETCH(bool, refused);
        TestServices services;
        FakeEngine fake;
        // The rule is there for the refused rows too: a run started by mistake would succeed and
        // be counted, and the comparison with 0 would catch it.
        fake.setRules({sheetWritten(QStringLiteral("movie_thumb.jpg"), QStringLiteral("sheet"))});
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        ThumbnailScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/movie.mp4")}};
        awaitTask(state._pickFile());
        state.setCustomWidthInput(customWidth);
        state.setSelectedWidth(option);
        // The task runs up to its first wait before the call returns. By then the width has been
        // judged, and an accepted run has marked the page as busy.
        auto run = state._generateThumbnail();
        QCOMPARE(state.isBusy(), !refused); // a refused width never starts a run
        awaitTask(std::move(run));
        QVERIFY(!state.isBusy());
        if (refused) {
            QCOMPARE(fake.invocations().size(), 0);
            QCOMPARE(shown.size(), 1);
            // The message gives the width as read: for " 16385\t" it says 16385, without the
            // blanks.
            QCOMPARE(shown.first().first().toString(),
                     QStringLiteral("ความกว้างรวมของภาพต้องไม่เกิน 16384 px (ระบุไว้ %1 px)").arg(width));
            // A refusal leaves the text of the picked file on the status line, so the user can
            // correct the width and start again.
            QCOMPARE(state.statusText(), QStringLiteral("เตรียมพร้อม:\nmovie.mp4"));
            QCOMPARE(state.thumbnailPath(), std::nullopt);
        } else {
            QCOMPARE(shown.size(), 0);
            QCOMPARE(fake.invocations().size(), 1);
            const QStringList args = fake.invocations().first().args;
            // The value right after `-w` is decimal whatever was typed; 0x4000 arrives as 16384.
            QCOMPARE(args.at(args.indexOf(QStringLiteral("-w")) + 1), QString::number(width));
        }
    }

    void theWidthDropDown() {
        ThumbnailScreenState state;
        // The extra parentheses keep the commas inside the braces from splitting the arguments of
        // the macro. The pairs hold the value first and the label second, and their order is the
        // order shown.
        QCOMPARE(state.widthChoices(), (ChoiceList{{"1024", "1024 px"},
                                                   {"1920", "1920 px"},
                                                   {"2048", "2048 px"},
                                                   {"4096", "4096 px"},
                                                   {custom, QStringLiteral("กำหนดเอง")}}));
        QVERIFY(!state.isCustomWidth());
        state.setCustomWidthInput(QStringLiteral("3000"));
        state.setSelectedWidth(custom);
        QVERIFY(state.isCustomWidth());
        state.setSelectedWidth(QStringLiteral("1920"));
        QVERIFY(!state.isCustomWidth());
        // The setter ignores what is not one of the values, so the choice stays at 1920.
        state.setSelectedWidth(QStringLiteral("1920 px")); // a label, not a value
        QCOMPARE(state.selectedWidth(), QStringLiteral("1920"));
        // This is the label of the custom item; its value is "custom", so this too changes
        // nothing.
        state.setSelectedWidth(QStringLiteral("กำหนดเอง"));
        QVERIFY(!state.isCustomWidth());
        QCOMPARE(state.customWidthInput(), QStringLiteral("3000")); // kept for the next time it shows
    }

    void pickingAVideo() {
        TestServices services;
        ThumbnailScreenState state;
        QCOMPARE(state.statusText(), QStringLiteral("กรุณาเลือกไฟล์วิดีโอเพื่อเริ่มต้น"));
        // The dialog takes its answers in order, one for each call: first a path, then an empty
        // answer, which means cancelled.
        services.fileDialogs->answers = {{QStringLiteral("/v/my clip.mp4")}, {}};
        awaitTask(state._pickFile());
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(QStringLiteral("/v/my clip.mp4")));
        QCOMPARE(state.statusText(), QStringLiteral("เตรียมพร้อม:\nmy clip.mp4"));
        // A reference into the list of recorded calls. Use it up before the next pick, because
        // another recorded call may move the items.
        const auto& filter = services.fileDialogs->calls.first().filter;
        // Tested first, since reading the name of an absent filter below would be undefined.
        QVERIFY(filter);
        QCOMPARE(filter->name, QStringLiteral("Video Files"));
        QCOMPARE(filter->extensions, (QStringList{"mkv", "mp4", "avi", "webm", "mov", "ts"}));

        // A value typed before the cancelled dialog shows that cancelling resets no input either.
        state.setColumnsInput(QStringLiteral("9"));
        awaitTask(state._pickFile()); // cancelled: nothing changes
        QCOMPARE(state.selectedFilePath(), std::optional<QString>(QStringLiteral("/v/my clip.mp4")));
        QCOMPARE(state.statusText(), QStringLiteral("เตรียมพร้อม:\nmy clip.mp4"));
        QCOMPARE(state.columnsInput(), QStringLiteral("9"));
    }

    void withoutAVideoNothingRuns() {
        TestServices services;
        FakeEngine fake;
        // With this rule a run would be recorded, so the 0 compared below says that the page
        // stopped by itself.
        fake.setRules({FakeEngine::rule({"run"}, 0)});
        ThumbnailScreenState state;
        awaitTask(state._generateThumbnail());
        QCOMPARE(fake.invocations().size(), 0);
        QCOMPARE(state.statusText(), QStringLiteral("กรุณาเลือกไฟล์วิดีโอเพื่อเริ่มต้น"));
    }

    void aSheetIsMadeAndShown() {
        TestServices services;
        FakeEngine fake;
        // The 300 ms keep the tool running while the test looks at the busy page and changes an
        // input.
        fake.setRules({FakeEngine::rule(
            {"run"}, 0,
            {FakeEngine::sleepMs(300), FakeEngine::write(QStringLiteral("/data/a.b_thumb.jpg"), "sheet")})});
        ThumbnailScreenState state;
        const QString video = fake.workFolder() + QStringLiteral("/a.b.mp4");
        services.fileDialogs->answers = {{video}};
        awaitTask(state._pickFile());
        state.setColumnsInput(QStringLiteral("3"));
        state.setRowsInput(QStringLiteral("2"));
        state.setSelectedWidth(QStringLiteral("1920"));

        auto run = state._generateThumbnail();
        QVERIFY(state.isBusy());
        // The running text names the grid and the width the run was started with, which ties it to
        // the inputs set above.
        QCOMPARE(state.statusText(), QStringLiteral("กำลังสร้าง Thumbnail แบบ 3x2 (ความกว้างรูปรวม 1920 px)..."));
        state.setColumnsInput(QStringLiteral("7")); // read at the start: this run keeps 3
        awaitTask(std::move(run));

        QVERIFY(!state.isBusy());
        QCOMPARE(state.statusText(), QStringLiteral("สร้างเสร็จสมบูรณ์! (รูปกว้างรวม 1920 px)"));
        const QString sheet = fake.workFolder() + QStringLiteral("/a.b_thumb.jpg");
        QCOMPARE(state.thumbnailPath(), std::optional<QString>(sheet));
        // Compared through the local file, not as a whole address: the page gives a rewritten
        // sheet another address with the same path, as `aRewrittenSheetGetsANewAddress` shows.
        QCOMPARE(state.thumbnailSource().toLocalFile(), sheet);
        QCOMPARE(fake.invocations().size(), 1);
        // The expected command has 3 columns although the field holds 7 by now. Building it with
        // `sheetRun()` leaves the details of the arguments to `theTwelveArguments`.
        QCOMPARE(toolRunOf(fake.invocations().first().args),
                 commandPart(thumbnail::sheetRun(thumbnail::sheetNames(video), {3, 2, 1920})));

        // Picking a video again clears the shown sheet.
        services.fileDialogs->answers = {{video}};
        // The same video is picked, yet the sheet goes: picking clears it without comparing paths.
        awaitTask(state._pickFile());
        QCOMPARE(state.thumbnailPath(), std::nullopt);
        QVERIFY(state.thumbnailSource().isEmpty());
    }

    void aFailureKeepsTheEarlierSheet() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({sheetWritten(QStringLiteral("movie_thumb.jpg"), QStringLiteral("first"))});
        ThumbnailScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/movie.mp4")}};
        awaitTask(state._pickFile());
        awaitTask(state._generateThumbnail());
        const std::optional<QString> first = state.thumbnailPath();
        // Without this check the comparison after the failed run would also pass if neither run
        // had made a sheet.
        QVERIFY(first);

        // New rules replace the earlier ones, so the second run of the same page meets a tool that
        // fails with code 1.
        fake.setRules(
            {FakeEngine::rule({"run"}, 1, {FakeEngine::err("vcsi: cannot read a frame at 7.8 s\n")})});
        awaitTask(state._generateThumbnail());
        // The tool's error output follows the heading unchanged, including its final line break.
        QCOMPARE(state.statusText(),
                 QStringLiteral("เกิดข้อผิดพลาดจาก Docker:\nvcsi: cannot read a frame at 7.8 s\n"));
        QCOMPARE(state.thumbnailPath(), first);
        QVERIFY(!state.thumbnailSource().isEmpty());
        QVERIFY(!state.isBusy());
    }

    void aRewrittenSheetGetsANewAddress() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({sheetWritten(QStringLiteral("movie_thumb.jpg"), QStringLiteral("first"))});
        ThumbnailScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/movie.mp4")}};
        awaitTask(state._pickFile());
        awaitTask(state._generateThumbnail());
        // A copy taken before the second run, for comparing the two addresses afterwards.
        const QUrl first = state.thumbnailSource();

        fake.setRules({sheetWritten(QStringLiteral("movie_thumb.jpg"), QStringLiteral("second"))});
        awaitTask(state._generateThumbnail());
        // Proves that the second run did write the file, so the new address stands for new
        // content.
        QCOMPARE(fileText(state.thumbnailPath().value()), QByteArray("second"));
        QCOMPARE(state.thumbnailSource().toLocalFile(), first.toLocalFile());
        QVERIFY(state.thumbnailSource() != first); // the view reads the file again

        // A sheet removed afterwards is not shown; the success text stays.
        QVERIFY(QFile::remove(state.thumbnailPath().value()));
        // No event is handled between the removal and this line: the page looks for the file when
        // it is asked for the address.
        QVERIFY(state.thumbnailSource().isEmpty());
        QCOMPARE(state.statusText(), QStringLiteral("สร้างเสร็จสมบูรณ์! (รูปกว้างรวม 1024 px)"));
    }

    void dockerIsFoundThroughTheEnginesFolders() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({sheetWritten(QStringLiteral("movie_thumb.jpg"), QStringLiteral("sheet"))});
        // The engine gets the fake's folder to search, which is what lets the run succeed with the
        // search path emptied below.
        services.useEngineFolders({fake.folder()});
        ScopedPath noDocker("/nonexistent"); // `docker` only in the engine's folder

        ThumbnailScreenState state;
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/movie.mp4")}};
        awaitTask(state._pickFile());
        awaitTask(state._generateThumbnail());
        QCOMPARE(state.statusText(), QStringLiteral("สร้างเสร็จสมบูรณ์! (รูปกว้างรวม 1024 px)"));
        QCOMPARE(fake.invocations().size(), 1);

        // Nowhere at all: the system error, and still no sheet.
        services.useEngineFolders({});
        // Another video is picked so that the earlier sheet is cleared. Otherwise the empty path
        // at the end would not show that the failed start made none.
        services.fileDialogs->answers = {{QStringLiteral("/v/other.mp4")}};
        awaitTask(state._pickFile());
        awaitTask(state._generateThumbnail());
        // Just the beginning is compared, because the rest is the wording of the system's error.
        QVERIFY2(state.statusText().startsWith(QStringLiteral("เกิดข้อผิดพลาดในระบบ: ProcessException: ")),
                 qPrintable(state.statusText()));
        QVERIFY(!state.isBusy());
        QCOMPARE(state.thumbnailPath(), std::nullopt);
    }

    void leavingThePageLetsTheSheetBeWritten() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(
            {FakeEngine::rule({"run"}, 0,
                              {FakeEngine::sleepMs(300),
                               FakeEngine::write(QStringLiteral("/data/movie_thumb.jpg"), "sheet")})});
        // Made on the heap so that the test can end the page's life in the middle of a run.
        auto* state = new ThumbnailScreenState;
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/movie.mp4")}};
        awaitTask(state->_pickFile());
        auto run = state->_generateThumbnail();
        // Wait until the engine counts the run. Deleting the page earlier could test a run that
        // had not started.
        QTRY_COMPARE(services.engine->runningCount(), 1);
        delete state;
        // The tool writes the sheet after a sleep of 300 ms, well after the page was deleted, so
        // the file shows that the run went on without it.
        QTRY_VERIFY(QFile::exists(fake.workFolder() + QStringLiteral("/movie_thumb.jpg")));
        // The engine has to be finished before `fake` and `services` go out of scope, or the run
        // would outlive what it uses.
        QTRY_COMPARE(services.engine->runningCount(), 0);
    }
};

// Gives the tests an event loop without a display. The include below is needed because the class
// with `Q_OBJECT` is defined in this source file.
QTEST_GUILESS_MAIN(ThumbnailScreenStateTest)
#include "tst_thumbnail_screen_state.moc"
