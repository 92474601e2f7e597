/*
 * Takes the poster page's state from picking a video through probing its length, grabbing frames
 * and choosing one to saving the captured preview as a PNG. A FakeEngine stands in for the
 * container engine: it answers calls by rules and records them, so the cases can read back the
 * order and the moments of the grabs. Random draws and dialog answers are queued in TestServices.
 * Rules, draws and answers must therefore be in place before the coroutine that uses them is
 * started. Pure helpers for arguments, durations and file names are checked directly, without an
 * engine.
 */
#include "fake_engine.h"
#include "screens/poster_screen_state.h"
#include "tools/ffmpeg_tool.h"
#include "services/capture_source.h"
#include "task_wait.h"
#include "test_services.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <cmath>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// A length of 100 seconds keeps the expected moments easy to work out by hand.
const QString probeOutput = QStringLiteral("100.000000\n");
const QString closingText = QStringLiteral("ดึงภาพสุ่ม 16 ภาพเสร็จเรียบร้อยแล้ว! คลิกที่ภาพเพื่อเลือกเป็นโปสเตอร์");

// The path is relative to the video's folder. The same string selects a rule and is expected as
// the last argument of a grab, so both sides change together.
QString frameArgument(int number) {
    return QStringLiteral(".ruvanta_frames/frame_%1.jpg").arg(number);
}

// The probe answers `duration`; every grab writes its frame through the mount.
QJsonArray extractionRules(const QString& duration, const QJsonArray& failing = {}) {
    QJsonArray rules;
    // Special rules go in first because the first matching rule answers: a failing grab 3 would
    // otherwise be hidden by the ordinary rule for frame 3.
    for (const auto& rule : failing)
        rules.append(rule);
    QJsonObject probe = FakeEngine::rule({"run"}, 0, {FakeEngine::out(duration)});
    // Narrows the rule to calls that have ffprobe as an argument. With "run" alone it would answer
    // the grabs as well.
    probe.insert(QStringLiteral("contains"), QJsonArray{QStringLiteral("ffprobe")});
    rules.append(probe);
    // Frames are numbered from 1, as in their file names.
    for (int number = 1; number <= poster::frameCount; ++number) {
        // The fake writes to the path as seen inside the container, under /data/. The content is
        // only a marker, since no case decodes a frame.
        QJsonObject grab = FakeEngine::rule(
            {"run"}, 0, {FakeEngine::write(QStringLiteral("/data/") + frameArgument(number), "jpeg")});
        grab.insert(QStringLiteral("contains"), QJsonArray{frameArgument(number)});
        rules.append(grab);
    }
    return rules;
}

// Grab `number` fails with `error` on its error output and exit code 1.
QJsonObject failingGrab(int number, const QString& error) {
    QJsonObject rule = FakeEngine::rule({"run"}, 1, {FakeEngine::err(error)});
    rule.insert(QStringLiteral("contains"), QJsonArray{frameArgument(number)});
    return rule;
}

QList<Invocation> grabsOf(const FakeEngine& fake) {
    QList<Invocation> grabs;
    for (const auto& call : fake.invocations())
        if (call.args.contains(QStringLiteral("ffmpeg")))
            grabs.append(call);
    return grabs;
}

// The moment of a recorded grab, read back from its arguments.
double momentOf(const Invocation& grab) {
    // Needs a call that has "-ss". Without it indexOf gives -1 and the first argument would be
    // read as the moment.
    return grab.args.at(grab.args.indexOf(QStringLiteral("-ss")) + 1).toDouble();
}

// Stands for the poster preview on screen.
class FakeBoundary : public QObject, public CaptureSource {
public:
    QCoro::Task<QImage> captureImage() override {
        // The count shows whether the preview was captured at all, and that it was even when the
        // dialog is cancelled.
        ++captures;
        // The copy leaves the member filled, which the case that saves twice relies on when it
        // scales the same image.
        co_return QImage(image); // QCoro 0.8 moves from an lvalue given to co_return
    }
    QImage image;
    int captures = 0;
};

// An uneven size and a single flat colour make the saved file easy to recognise after it is loaded
// back.
QImage smallPicture() {
    QImage image(32, 18, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

// The two helpers bring a state to the point where a case begins: pickedState has a video, and
// chosenFrame has frames, a choice and a preview as well. Each case owns its services, engine and
// boundary on the stack and declares them before the state, so they outlive it.
class PosterScreenStateTest : public QObject {
    Q_OBJECT

    // A state with a video picked in the fake engine's folder.
    std::unique_ptr<PosterScreenState> pickedState(TestServices& services, const FakeEngine& fake,
                                                   const QString& video = QStringLiteral("movie.mp4")) {
        auto state = std::make_unique<PosterScreenState>();
        // The folder must exist because the frame folder, the posters and some of the cases' own
        // files are made inside it. The video itself is never created; only its path matters here.
        QDir().mkpath(fake.workFolder());
        // The answer is queued before _pickVideo, which takes it in place of a user's choice.
        services.fileDialogs->answers = {{fake.workFolder() + u'/' + video}};
        awaitTask(state->_pickVideo());
        return state;
    }

    // Frames extracted and the first one chosen, the preview standing in `boundary`.
    std::unique_ptr<PosterScreenState> chosenFrame(TestServices& services, FakeEngine& fake,
                                                   FakeBoundary& boundary,
                                                   const QString& video = QStringLiteral("movie.mp4")) {
        fake.setRules(extractionRules(probeOutput));
        auto state = pickedState(services, fake, video);
        awaitTask(state->_generateFrames());
        // first() needs at least one frame, which the rules set above guarantee by letting every
        // grab succeed.
        state->selectFrame(state->framePaths().first());
        // The state only refers to the boundary; the caller keeps ownership.
        state->setPreviewKey(&boundary);
        return state;
    }

private slots:
    // Moments are written as plain decimals with at least one digit after the point, never with an
    // exponent, and with only as many digits as are needed to read back the same value.
    void momentText_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << "12.0";
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("many digits") << 37.48210963105 << "37.48210963105";
        // In doubles 0.1 + 0.2 is not 0.3, and it takes 17 significant digits to tell them apart.
        QTest::newRow("shortest that reads back") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("zero") << 0.0 << "0.0";
        // Usual number formatting would give 1e-07 here.
        QTest::newRow("small, no exponent") << 1e-7 << "0.0000001";
        QTest::newRow("large, no exponent") << 1e21 << "1000000000000000000000.0";
        QTest::newRow("5 % of 100") << 5.0 << "5.0";
    }
    void momentText() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(ffmpegTool::secondsText(seconds), text);
        QCOMPARE(text.toDouble(), seconds); // reads back to the same double
    }

    // After trimming, the output must be one finite number. Anything else counts as 10 seconds, so
    // an odd probe answer does not stop the extraction.
    void durationReading_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<double>("seconds");
        QTest::newRow("bare number") << "100.000000\n" << 100.0;
        QTest::newRow("blanks around") << "  130.5 \r\n" << 130.5;
        QTest::newRow("whole") << "42" << 42.0;
        QTest::newRow("N/A") << "N/A\n" << 10.0;
        QTest::newRow("empty") << "" << 10.0;
        // The output is read as a whole: two lines give the fallback, not the 12.0 of the first
        // line.
        QTest::newRow("several lines") << "12.0\n13.0\n" << 10.0;
        QTest::newRow("a word") << "duration" << 10.0;
        QTest::newRow("infinite") << "inf" << 10.0;
        QTest::newRow("not a number") << "nan" << 10.0;
    }
    void durationReading() {
        QFETCH(QString, output);
        QFETCH(double, seconds);
        QCOMPARE(poster::readDuration(output), seconds);
    }

    void argumentLists() {
        // The spaces and Thai letters show that names pass through unchanged. Every argument is
        // its own list entry, so no quoting is added.
        const poster::Names names = poster::frameNames(QStringLiteral("/v/my clips/ตัวอย่าง 1.mp4"));
        QCOMPARE(names.frameFolder, QStringLiteral("/v/my clips/.ruvanta_frames"));
        // Joins host folder, image and arguments into one list, so that a single comparison covers
        // the whole command.
        const auto command = [](const ToolRun& run) {
            return QStringList{run.hostFolder, run.image} + run.arguments;
        };
        // The folder travels separately as the host folder, which is why the video appears only by
        // its bare name.
        QCOMPARE(command(poster::probeRun(names)),
                 (QStringList{"/v/my clips", "zandrivo/my-ffmpeg", "ffprobe", "-v", "error", "-show_entries",
                              "format=duration", "-of", "default=noprint_wrappers=1:nokey=1", "ตัวอย่าง 1.mp4"}));
        // The frame on screen at the moment: from the keyframe before it, in the file's own time.
        QCOMPARE(command(poster::grabRun(names, 7, 37.48210963105)),
                 (QStringList{"/v/my clips",
                              "zandrivo/my-ffmpeg",
                              "ffmpeg",
                              "-y",
                              "-ss",
                              "37.48210963105",
                              "-noaccurate_seek",
                              "-copyts",
                              "-start_at_zero",
                              "-i",
                              "ตัวอย่าง 1.mp4",
                              "-map",
                              "0:V:0",
                              "-vf",
                              "tpad=start=1:start_mode=clone:stop_duration=39.0:stop_mode=clone,"
                              "select=gt(t\\,37.48210963105+0.000001)",
                              "-vframes",
                              "1",
                              "-q:v",
                              "2",
                              "-update",
                              "1",
                              ".ruvanta_frames/frame_7.jpg"}));
        // The cloned picture at the start moves the others one place later, so the first one past
        // the moment is the one on screen at it. The clones at the end supply a picture when the
        // video stops earlier. Their length fits the moment rounded up plus one second: 12.0 gives
        // 13.0 and 37.48 gives 39.0. The backslash keeps the comma inside the expression, where it
        // would otherwise separate two filters.
        QCOMPARE(ffmpegTool::frameOnScreenFilter(12.0),
                 QStringLiteral("tpad=start=1:start_mode=clone:stop_duration=13.0:stop_mode=clone,"
                                "select=gt(t\\,12.0+0.000001)"));
        // A name that begins with "-" is never read as an option.
        const poster::Names dashed = poster::frameNames(QStringLiteral("/v/-i.mp4"));
        // The "./" in front still names the same file but no longer starts with a dash.
        QCOMPARE(poster::probeRun(dashed).arguments.last(), QStringLiteral("./-i.mp4"));
        const QStringList dashedGrab = poster::grabRun(dashed, 1, 12.0).arguments;
        // indexOf matches whole entries, so it finds the input option and not the file name.
        QCOMPARE(dashedGrab.at(dashedGrab.indexOf(QStringLiteral("-i")) + 1), QStringLiteral("./-i.mp4"));
        // Only the last suffix is dropped, so "film.2024.mkv" keeps its ".2024"; a name without a
        // suffix is kept whole.
        QCOMPARE(poster::suggestedPosterName(QStringLiteral("/v/film.2024.mkv")),
                 QStringLiteral("film.2024_poster.png"));
        QCOMPARE(poster::suggestedPosterName(QStringLiteral("/v/README")),
                 QStringLiteral("README_poster.png"));
    }

    // Follows a full extraction: one probe, then one grab for each frame at a moment drawn between
    // 5 % of the length and its end.
    void sixteenGrabsAtTheDrawnMoments() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(extractionRules(probeOutput));
        // nextafter gives the largest double below 1, the top of what a draw from 0 up to but not
        // including 1 can return. Only the first four moments are compared, so four draws are
        // enough.
        services.random->draws = {0.0, 0.5, std::nextafter(1.0, 0.0), 0.25};
        auto state = pickedState(services, fake);
        awaitTask(state->_generateFrames());

        const auto calls = fake.invocations();
        // One probe and sixteen grabs.
        QCOMPARE(calls.size(), 17);
        QCOMPARE(toolRunOf(calls.first().args),
                 commandPart(poster::probeRun(poster::frameNames(state->selectedFilePath().value()))));
        // Each grab takes one draw and the probe takes none.
        QCOMPARE(services.random->drawn, 16);
        const auto grabs = grabsOf(fake);
        QCOMPARE(momentOf(grabs[0]), 5.0);
        // With a length of 100 a draw r becomes 5 + r * 95, so 0.5 gives 52.5 and 0.25 gives
        // 28.75.
        QCOMPARE(momentOf(grabs[1]), 52.5);
        // Even the highest draw stays below the length, so no moment falls on the very end.
        QVERIFY(momentOf(grabs[2]) < 100.0);
        QVERIFY(momentOf(grabs[2]) > 99.99);
        QCOMPARE(momentOf(grabs[3]), 28.75);
        for (int i = 0; i < grabs.size(); ++i) {
            QCOMPARE(grabs[i].args.last(), frameArgument(i + 1)); // one after another, in order
            // With -y ffmpeg overwrites a frame left by an earlier extraction instead of asking.
            QVERIFY(grabs[i].args.contains(QStringLiteral("-y")));
        }

        const QString frames = fake.workFolder() + QStringLiteral("/.ruvanta_frames");
        QVERIFY(QFileInfo(frames).isDir());
        QCOMPARE(state->framePaths().size(), 16);
        // The state gives absolute paths on the host, although the grabs were started with
        // relative ones.
        QCOMPARE(state->framePaths().first(), frames + QStringLiteral("/frame_1.jpg"));
        QCOMPARE(state->framePaths().last(), frames + QStringLiteral("/frame_16.jpg"));
        QCOMPARE(state->statusText(), closingText);
        QVERIFY(!state->isExtracting());
    }

    // The fallback length goes through the same formula: 10 seconds give 0.5 + r * 9.5, so the
    // draws 0.0 and 0.5 become 0.5 and 5.25.
    void anUnreadableProbeMeansTenSeconds() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(extractionRules(QStringLiteral("N/A\n")));
        services.random->draws = {0.0, std::nextafter(1.0, 0.0), 0.5};
        auto state = pickedState(services, fake);
        awaitTask(state->_generateFrames());
        const auto grabs = grabsOf(fake);
        QCOMPARE(grabs.size(), 16);
        QCOMPARE(momentOf(grabs[0]), 0.5);
        QVERIFY(momentOf(grabs[1]) < 10.0);
        QCOMPARE(momentOf(grabs[2]), 5.25);
        QCOMPARE(grabs[0].args.at(grabs[0].args.indexOf("-ss") + 1), QStringLiteral("0.5"));
    }

    // A failed grab is skipped and the later ones still run. Frames keep their own numbers, so the
    // third path in the list is frame_4.jpg.
    void framesThreeAndSevenFail() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(extractionRules(
            probeOutput, {failingGrab(3, QStringLiteral("no\n")), failingGrab(7, QStringLiteral("no\n"))}));
        auto state = pickedState(services, fake);
        awaitTask(state->_generateFrames());
        QStringList expected;
        for (int number : {1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16})
            expected.append(fake.workFolder() + QStringLiteral("/.ruvanta_frames/frame_%1.jpg").arg(number));
        QCOMPARE(state->framePaths(), expected);
        // Missing frames do not change the closing text as long as others were grabbed.
        QCOMPARE(state->statusText(), closingText);
    }

    void whenNoFrameCouldBeGrabbed() {
        TestServices services;
        FakeEngine fake;
        QJsonObject failAll =
            FakeEngine::rule({"run"}, 1,
                             {FakeEngine::err("ffmpeg version 5.1\n  configuration: ...\n"),
                              FakeEngine::err("movie.mp4: Invalid data found when processing input\n")});
        // Matches the grabs only. The probe has "ffprobe" as its argument and still succeeds, so
        // the failure comes from the grabs alone.
        failAll.insert(QStringLiteral("contains"), QJsonArray{QStringLiteral("ffmpeg")});
        fake.setRules(extractionRules(probeOutput, {failAll}));
        auto state = pickedState(services, fake);
        awaitTask(state->_generateFrames());
        // All sixteen are tried even though each one fails.
        QCOMPARE(grabsOf(fake).size(), 16);
        QCOMPARE(state->framePaths(), QStringList());
        // The message shows only the last line of the error output; ffmpeg's version and
        // configuration lines are left out.
        QCOMPARE(
            state->statusText(),
            QStringLiteral("เกิดข้อผิดพลาดในการดึงภาพ: movie.mp4: Invalid data found when processing input"));
        QVERIFY(!state->isExtracting());
    }

    void aGrabThatWritesNothingShowsNoOldFrame() {
        TestServices services;
        FakeEngine fake;
        // An earlier extraction left frame_2.jpg; this time its grab ends well but writes nothing,
        // as ffmpeg does at a moment past the last picture.
        QJsonObject empty =
            FakeEngine::rule({"run"}, 0, {FakeEngine::err("Output file is empty, nothing was encoded\n")});
        empty.insert(QStringLiteral("contains"), QJsonArray{frameArgument(2)});
        fake.setRules(extractionRules(probeOutput, {empty}));
        auto state = pickedState(services, fake);
        QVERIFY(QDir().mkpath(fake.workFolder() + QStringLiteral("/.ruvanta_frames")));
        // The old file sits exactly where grab 2 would write. A check that the file merely exists
        // would list it, so the state has to tell whether this run wrote it.
        QFile old(fake.workFolder() + QStringLiteral("/.ruvanta_frames/frame_2.jpg"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        awaitTask(state->_generateFrames());
        // The other fifteen grabs did write their frames and are listed.
        QCOMPARE(state->framePaths().size(), 15);
        QVERIFY(!state->framePaths().contains(old.fileName()));
        QVERIFY(old.exists()); // nothing is deleted
    }

    void aFailedProbeGrabsNothing() {
        TestServices services;
        FakeEngine fake;
        // This rule has no "contains" and would fail any run. A single recorded call therefore
        // shows that the extraction ended at the probe.
        fake.setRules(
            {FakeEngine::rule({"run"}, 1, {FakeEngine::err("movie.mp4: No such file or directory\n")})});
        auto state = pickedState(services, fake);
        awaitTask(state->_generateFrames());
        QCOMPARE(fake.invocations().size(), 1);
        // A failed probe is reported with its whole error output, including the line break, unlike
        // the single line shown for failed grabs.
        QCOMPARE(state->statusText(), QStringLiteral("เกิดข้อผิดพลาดในการดึงภาพ: Exception: ffprobe error: "
                                                     "movie.mp4: No such file or directory\n"));
        QCOMPARE(state->framePaths(), QStringList());
        QVERIFY(!state->isExtracting());
    }

    void theFrameFolderCannotBeMade() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(extractionRules(probeOutput));
        auto state = pickedState(services, fake);
        QFile blocker(fake.workFolder() + QStringLiteral("/.ruvanta_frames")); // a file in its place
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        awaitTask(state->_generateFrames());
        // No call at all: the frame folder is made before the probe runs, so this failure costs no
        // container start.
        QCOMPARE(fake.invocations().size(), 0);
        // Only the beginning is compared, because the rest gives the particular reason.
        QVERIFY2(state->statusText().startsWith(QStringLiteral("เกิดข้อผิดพลาดในการดึงภาพ: Exception: ")),
                 qPrintable(state->statusText()));
        QVERIFY(!state->isExtracting());
    }

    void dockerIsFoundThroughTheEnginesFolders() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(extractionRules(probeOutput));
        services.useEngineFolders({fake.folder()});
        // The replaced search path lasts until the end of the case and so covers the whole
        // extraction. Finding docker then depends on the folder given to useEngineFolders.
        ScopedPath noDocker("/nonexistent"); // `docker` only in the engine's folder
        auto state = pickedState(services, fake);
        awaitTask(state->_generateFrames());
        QCOMPARE(state->framePaths().size(), 16);
    }

    void aNewVideoOrExtractionClearsTheFrames() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(extractionRules(probeOutput));
        auto state = pickedState(services, fake);
        awaitTask(state->_generateFrames());
        const QString third = state->framePaths().at(2);
        state->selectFrame(third);
        QCOMPARE(state->selectedFramePath(), std::optional<QString>(third));
        state->selectFrame(third); // tapped again: still chosen
        QCOMPARE(state->selectedFramePath(), std::optional<QString>(third));
        // Its file name looks like a frame's, but the full path is not in the list, so the choice
        // stays.
        state->selectFrame(QStringLiteral("/elsewhere/frame_1.jpg")); // not a shown frame
        QCOMPARE(state->selectedFramePath(), std::optional<QString>(third));

        // A new extraction clears both while it runs, and the frames get a new address.
        const QUrl before = state->frameSource(third);
        // A QCoro task starts running when it is called, up to its first suspension. The two
        // checks below therefore see the state in the middle of the extraction.
        auto run = state->_generateFrames();
        QCOMPARE(state->framePaths(), QStringList());
        QCOMPARE(state->selectedFramePath(), std::nullopt);
        // A task can only be moved, not copied.
        awaitTask(std::move(run));
        QCOMPARE(state->framePaths().size(), 16);
        // The file path is the same as before, so a view that caches pictures by address would
        // keep the old one. The changed part lies outside the path, as toLocalFile still gives the
        // plain file name.
        QVERIFY(state->frameSource(third) != before);
        QCOMPARE(state->frameSource(third).toLocalFile(), third);

        state->selectFrame(third);
        state->setOverlayText(QStringLiteral("kept"));
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/other.mkv")}};
        // A new video drops frames and choice, while the overlay text stays as typed.
        awaitTask(state->_pickVideo());
        QCOMPARE(state->framePaths(), QStringList());
        QCOMPARE(state->selectedFramePath(), std::nullopt);
        QCOMPARE(state->statusText(), QStringLiteral("เตรียมพร้อม:\nother.mkv"));
        QCOMPARE(state->overlayText(), QStringLiteral("kept"));
        const auto& filter = services.fileDialogs->calls.last().filter;
        QCOMPARE(filter->name, QStringLiteral("Video Files"));
        QCOMPARE(filter->extensions, (QStringList{"mkv", "mp4", "avi", "webm", "mov", "ts"}));
    }

    void leavingThePageDuringAnExtraction() {
        TestServices services;
        FakeEngine fake;
        QJsonArray rules = extractionRules(probeOutput);
        // The pause of 300 ms gives the case time to destroy the page while grab 2 is still
        // running.
        QJsonObject slowGrab =
            FakeEngine::rule({"run"}, 0,
                             {FakeEngine::sleepMs(300),
                              FakeEngine::write(QStringLiteral("/data/") + frameArgument(2), "jpeg")});
        slowGrab.insert(QStringLiteral("contains"), QJsonArray{frameArgument(2)});
        // Placed in front so that it answers before the ordinary rule for frame 2.
        rules.prepend(slowGrab);
        fake.setRules(rules);
        auto state = pickedState(services, fake);
        auto run = state->_generateFrames();
        // Two recorded grabs mean that the first has ended and the slow one has begun.
        QTRY_COMPARE(grabsOf(fake).size(), 2);
        // The task in run is still unfinished here, so whatever continues after this must not
        // touch the destroyed state.
        state.reset();
        // The extraction is the application's job: it grabs every frame without the page.
        Job* job = services.jobs->at(0);
        // Fourteen grabs and the pause are still to come, hence a limit above the usual five
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(job->state(), Job::State::Done, 10000);
        QVERIFY(QFile::exists(fake.workFolder() + QStringLiteral("/.ruvanta_frames/frame_2.jpg")));
        QCOMPARE(grabsOf(fake).size(), 16);
    }

    // Saving the poster.

    void aPosterIsSavedWhereTheDialogSays() {
        TestServices services;
        FakeEngine fake;
        FakeBoundary boundary;
        boundary.image = smallPicture();
        auto state = chosenFrame(services, fake, boundary, QStringLiteral("film.2024.mkv"));

        // Exactly the returned path: no ".png" is added.
        const QString target = fake.workFolder() + QStringLiteral("/my poster");
        // The answer must be queued again for each save, as the second round below does.
        services.fileDialogs->answers = {{target}};
        awaitTask(state->_captureAndSavePoster());
        // This reference is read only before the second save, which adds another entry to the list
        // and may move the existing ones.
        const auto& call = services.fileDialogs->calls.last();
        QCOMPARE(call.kind, QStringLiteral("saveFile"));
        QCOMPARE(call.suggestedName, QStringLiteral("film.2024_poster.png"));
        QCOMPARE(call.filter->name, QStringLiteral("Image Files"));
        QCOMPARE(call.filter->extensions, QStringList{"png"});
        QImage saved;
        // The format is named because the path has no suffix; loading it this way shows that the
        // content is PNG.
        QVERIFY(saved.load(target, "PNG"));
        QCOMPARE(saved.size(), QSize(32, 18));
        QCOMPARE(saved.pixelColor(5, 5), QColor(Qt::darkCyan));
        QCOMPARE(state->statusText(), QStringLiteral("🎉 บันทึกโปสเตอร์เสร็จสมบูรณ์!\n📁 ไฟล์: my poster"));
        QVERIFY(!state->isSaving());

        // Saved again over the same file: its contents are replaced.
        boundary.image = boundary.image.scaled(64, 36);
        services.fileDialogs->answers = {{target}};
        awaitTask(state->_captureAndSavePoster());
        QVERIFY(saved.load(target, "PNG"));
        QCOMPARE(saved.size(), QSize(64, 36));
    }

    void aCancelledDialogWritesNothing() {
        TestServices services;
        FakeEngine fake;
        FakeBoundary boundary;
        boundary.image = smallPicture();
        auto state = chosenFrame(services, fake, boundary);
        // Listed after the extraction and limited to files, so the frame folder does not appear in
        // either list.
        const QStringList before = QDir(fake.workFolder()).entryList(QDir::Files);
        // An empty answer stands for a cancelled dialog.
        services.fileDialogs->answers = {{}};
        awaitTask(state->_captureAndSavePoster());
        QCOMPARE(boundary.captures, 1); // captured before the dialog opened
        QCOMPARE(QDir(fake.workFolder()).entryList(QDir::Files), before);
        QCOMPARE(state->statusText(), QStringLiteral("กำลังจับภาพและสร้างไฟล์โปสเตอร์..."));
        QVERIFY(!state->isSaving());
    }

    // Each row breaks one step of saving: no preview to capture, a capture without a picture, or a
    // path that cannot be written. The status column holds only the beginning of the message,
    // since the last row goes on with details.
    void savingFailures_data() {
        QTest::addColumn<bool>("withBoundary");
        QTest::addColumn<bool>("nullImage");
        QTest::addColumn<bool>("unwritable");
        QTest::addColumn<QString>("status");
        QTest::newRow("no preview on screen")
            << false << false << false << "เกิดข้อผิดพลาดในการบันทึก: Exception: ไม่สามารถหาวัตถุภาพได้";
        QTest::newRow("nothing rendered")
            << true << true << false << "เกิดข้อผิดพลาดในการบันทึก: Exception: ไม่สามารถแปลงภาพได้";
        QTest::newRow("folder missing")
            << true << false << true << "เกิดข้อผิดพลาดในการบันทึก: FileSystemException: ";
    }
    void savingFailures() {
        QFETCH(bool, withBoundary);
        QFETCH(bool, nullImage);
        QFETCH(bool, unwritable);
        QFETCH(QString, status);
        TestServices services;
        FakeEngine fake;
        FakeBoundary boundary;
        // Otherwise the image stays default-constructed, which is a null QImage.
        if (!nullImage)
            boundary.image = smallPicture();
        auto state = chosenFrame(services, fake, boundary);
        // Takes back the preview that chosenFrame has set.
        if (!withBoundary)
            state->setPreviewKey(nullptr);
        // The folder "missing" is never created, so writing fails only after the dialog has
        // returned this path.
        const QString target = fake.workFolder() + (unwritable ? QStringLiteral("/missing/poster.png")
                                                               : QStringLiteral("/poster.png"));
        services.fileDialogs->answers = {{target}};
        awaitTask(state->_captureAndSavePoster());
        QVERIFY2(state->statusText().startsWith(status), qPrintable(state->statusText()));
        QVERIFY(!QFile::exists(target));
        QVERIFY(!state->isSaving());
        // The dialog opens only once there is a picture to save.
        QCOMPARE(services.fileDialogs->calls.last().kind == QStringLiteral("saveFile"), unwritable);
    }

    // With a preview set but no frame chosen, saving returns before it captures or asks anything,
    // and the status keeps its opening text.
    void withoutAChosenFrameNothingIsSaved() {
        TestServices services;
        PosterScreenState state;
        FakeBoundary boundary;
        boundary.image = smallPicture();
        state.setPreviewKey(&boundary);
        awaitTask(state._captureAndSavePoster());
        QCOMPARE(boundary.captures, 0);
        QVERIFY(services.fileDialogs->calls.isEmpty());
        QCOMPARE(state.statusText(), QStringLiteral("กรุณาเลือกไฟล์วิดีโอเพื่อเริ่มสร้างโปสเตอร์"));
    }

    void aPreviewThatIsGoneIsNotUsed() {
        PosterScreenState state;
        auto* boundary = new FakeBoundary;
        state.setPreviewKey(boundary);
        QCOMPARE(state.previewKey(), boundary);
        delete boundary;
        // The state must notice that the preview was deleted elsewhere and give null, not the old
        // address.
        QCOMPARE(state.previewKey(), nullptr);
    }
};

// QImage works without a GUI application, so the capture and PNG cases run without a display as
// well.
QTEST_GUILESS_MAIN(PosterScreenStateTest)
#include "tst_poster_screen_state.moc"
