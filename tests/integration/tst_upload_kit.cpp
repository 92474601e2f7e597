// The upload kit on the fake engine: what it writes beside the video and under
// which names, its log and progress, a dark still taken again, a stop between
// stills, the steps on their own, and failures.

#include "engine/container_engine.h"
#include "engine/job.h"
#include "fake_engine.h"
#include "kit/description.h"
#include "kit/upload_kit.h"
#include "services/app_error.h"
#include "services/host_kind.h"
#include "task_wait.h"
#include "test_files.h"
#include "tools/ffmpeg_tool.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace Qt::StringLiterals;

namespace {

// Must agree with the "duration" in probeJson(): kitRules() plans its moments from this constant,
// while the kit learns the length from the probe's answer. If the two drift apart, the kit grabs
// at moments the slot rules don't know and gets the picture of the catch-all rule instead.
const double duration = 100.0; // moments of six stills: 12.5, 27.5, ..., 87.5 s

// With withPicture false only the h264 stream is left out; both audio streams, the length and the
// size stay, so the kit fails for want of a picture and nothing else. Tests read values back from
// here: 24000/1001 is told as 23.976 fps, and 1320702444 bytes as 1.23 GiB (divided by 1024 three
// times).
QString probeJson(bool withPicture = true) {
    const QString picture =
        uR"json({ "index": 0, "codec_name": "h264", "codec_type": "video", "width": 1920, "height": 1080,
              "avg_frame_rate": "24000/1001", "disposition": { "attached_pic": 0 } },)json"_s;
    return u"{ \"streams\": ["_s + (withPicture ? picture : QString()) +
           uR"json({ "index": 1, "codec_name": "aac", "codec_type": "audio", "channels": 2,
                 "channel_layout": "stereo", "disposition": { "attached_pic": 0 }, "tags": { "language": "tha" } },
               { "index": 2, "codec_name": "ac3", "codec_type": "audio", "channels": 6,
                 "channel_layout": "5.1(side)", "disposition": { "attached_pic": 0 }, "tags": { "language": "eng" } }
             ], "format": { "duration": "100.000000", "size": "1320702444" } })json"_s;
}

// The name carries the /data/ folder of the mount, as a tool inside the container would see it.
// The tests expect the kit to cut that folder away, leaving the bare file name in the saved report
// and in the description.
QString reportOf(const QString& videoName) {
    return u"General\nComplete name                            : /data/"_s + videoName +
           u"\nFormat                                   : Matroska\n\n"_s;
}

// PNG is lossless, so a filled image stays exactly one colour when the kit judges it. The same
// image also gives the same bytes each time, which lets tests compare a file on disk with a
// freshly made still.
QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Hue runs along x and brightness along y, so the image is neither dark nor flat. The shade turns
// the hue by 40 degrees a step, which tells the stills apart by their bytes. Shades 0 to 8 differ,
// but 9 turns by 360 and equals shade 0; as an earlier kit's still it is still unlike the slots' 1
// to 6 and the 7 of the catch-all rule.
QByteArray pictureStill(int shade = 0) {
    QImage image(64, 36, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            image.setPixelColor(x, y, QColor::fromHsv((x * 5 + shade * 40) % 360, 200, 80 + y * 4));
    return png(image);
}

// One colour all over, for stills the kit must refuse: black is reported as too dark, light grey
// as flat and without detail.
QByteArray filledStill(Qt::GlobalColor colour) {
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(colour);
    return png(image);
}

// What the fake ffmpeg does at one moment: write this still (and then maybe more steps), or fail.
struct Grab {
    // Empty means that the grab writes no file.
    QByteArray still;
    // Steps that run once the still is written, such as a sleep or a hang, so a stop can come
    // while the file already exists.
    QJsonArray after;
    int exitCode = 0;
    QString error;
};

// A stretch of the video, from and to seconds, whose grabs write `still`.
struct Stretch {
    // Compared with the number after -ss. The end is left out: with {38, 42.5} a grab at 42.5
    // falls through to the rules after it.
    double from;
    double to;
    QByteArray still;
};

// The kit's runs: mediainfo and ffprobe answer; each grab at a moment of `grabs` does what it
// says there, one in a stretch of `stretches` writes that stretch's still, every other grab writes
// a picture.
QJsonArray kitRules(const kit::Names& names, const QMap<double, Grab>& grabs = {},
                    const QList<Stretch>& stretches = {}) {
    // The order of the rules matters, because the first one that matches a run answers it: the
    // stretches stand before the slots' own rules, and the widest ffmpeg rule comes last. A test
    // that wants a run to fail puts its rule ahead of this whole list.
    QJsonArray rules;
    rules.append(FakeEngine::containing(
        FakeEngine::rule({"run"}, 0, {FakeEngine::out(reportOf(names.videoName))}), {u"mediainfo"_s}));
    rules.append(
        FakeEngine::containing(FakeEngine::rule({"run"}, 0, {FakeEngine::out(probeJson())}), {u"ffprobe"_s}));
    // These write to the run's last argument instead of a planned name, since a search outside the
    // slots' own tries may write under a name the plan doesn't hold. A stretch overrides the slots
    // inside it: with {25, 50} black, slot 2 at 27.5 and slot 3 at 42.5 get black stills, not
    // their pictures.
    for (const Stretch& stretch : stretches)
        rules.append(FakeEngine::between(
            FakeEngine::containing(
                FakeEngine::rule({"run"}, 0,
                                 {FakeEngine::writeBytesToLastArgument(u"/data"_s, stretch.still)}),
                {u"ffmpeg"_s}),
            u"-ss"_s, stretch.from, stretch.to));
    // One rule for each slot and each of its tries. The tries lie 2 s apart, so slot 2 is answered
    // at 27.5, 29.5 and 31.5. A slot's picture has the slot number as its shade, so the bytes of a
    // file tell which slot's moment it came from.
    for (const kit::PlannedStill& still :
         kit::planScreenshots(names.title, duration, kit::defaultScreenshots))
        for (int attempt = 0; attempt < kit::stillTries; ++attempt) {
            const double moment = kit::triedMoment(still.moment, duration, attempt);
            // The lookup needs the very same double, which holds for keys such as 27.5 or 46.5
            // because halves are exact in binary. A key that no try lands on is silently ignored
            // and the default picture is written.
            const Grab grab = grabs.value(moment, Grab{pictureStill(still.slot), {}, 0, {}});
            QJsonArray steps;
            // Written to the planned name, not to the run's last argument.
            if (!grab.still.isEmpty())
                steps.append(FakeEngine::writeBytes(u"/data/"_s + still.fileName, grab.still));
            if (!grab.error.isEmpty())
                steps.append(FakeEngine::err(grab.error));
            for (const auto& step : grab.after)
                steps.append(step);
            rules.append(FakeEngine::containing(FakeEngine::rule({"run"}, grab.exitCode, steps),
                                                {u"ffmpeg"_s, ffmpegTool::secondsText(moment)}));
        }
    // Answers grabs at moments that are no slot's own try. Shade 7 belongs to no slot, so a test
    // that finds it in a file knows the still was found elsewhere. Placed any earlier, this rule
    // would also take the slots' grabs, as it asks for no particular moment.
    rules.append(FakeEngine::containing(
        FakeEngine::rule({"run"}, 0, {FakeEngine::writeBytesToLastArgument(u"/data"_s, pictureStill(7))}),
        {u"ffmpeg"_s, u"-ss"_s}));
    return rules;
}

// The program must equal a whole argument. That is why "ffmpeg" counts the grabs alone, while the
// image name "zandrivo/my-ffmpeg" finds the mediainfo and ffprobe runs as well. Calls other than
// "run", such as a stop, are left out.
QList<Invocation> runsOf(const FakeEngine& fake, const QString& program) {
    QList<Invocation> runs;
    for (const Invocation& call : fake.invocations())
        if (call.args.value(0) == u"run" && call.args.contains(program))
            runs.append(call);
    return runs;
}

// Meant for grabs that have -ss. Without it indexOf() gives -1, so argument 0 ("run") would be
// read and the moment would come out as 0.
double momentOf(const Invocation& grab) {
    return grab.args.at(grab.args.indexOf(u"-ss"_s) + 1).toDouble();
}

// A stop from the jobs panel reaches the engine, as a page wires it.
QCoro::Task<> settleStop(ContainerEngine* engine, Job* job) {
    // The job is told that the stop is settled after the engine has dealt with its containers, not
    // before. Both pointers are used after this wait, so the engine and the job must outlive the
    // coroutine.
    co_await engine->stopJob(job->number());
    job->stopSettled();
}

// The values the job's bar showed, each once.
class BarRecord {
public:
    // The connection ends with the progress object, not with this record, and the lambda holds
    // `this`. So a record must not be copied, and the progress must not change any more once the
    // record is gone.
    explicit BarRecord(RunProgress* progress) {
        QObject::connect(progress, &RunProgress::changed, progress, [this, progress] {
            if (progress->active() && progress->determinate() &&
                (values.isEmpty() || values.last() != progress->value()))
                values.append(progress->value());
        });
    }
    // In the order shown. A value equal to the one before it is dropped, and so are changes while
    // the bar is inactive or has no known end. The tests can therefore compare this with an exact
    // list of steps.
    QList<double> values;
};

// Runs the kit to its end and turns the exception into the text a user would read. When nothing is
// thrown, the marker text makes the caller's comparison fail visibly instead of passing by
// accident.
QString errorOf(QCoro::Task<kit::Result>&& task) {
    try {
        awaitTask(std::move(task));
    } catch (const std::exception& error) {
        return describeError(error);
    }
    return u"<no error>"_s;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. A test places its video, sets the fake's rules, builds the engine and a
// job, and then awaits kit::make(); the rules must be set before that, since the first runs start
// at once. The fake is declared first, so it outlives the engine and the job that use it.
class UploadKitTest : public QObject {
    Q_OBJECT

    // A video of `name` in a folder of `folderName` under the fake engine's work folder.
    static QString placeVideo(const FakeEngine& fake, const QString& folderName, const QString& name) {
        const QString path = fake.workFolder() + u'/' + folderName + u'/' + name;
        // QVERIFY leaves its function with a plain return, which a function that gives back a path
        // can't do, so a failed write ends the program here. Tests read these bytes again at the
        // end to show that the kit left the video alone.
        if (!writeFile(path, "the video's own bytes"))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // Names that a path, a tool's command line or a cut at the extension could get wrong. Where
    // the name as it stands could be misread, the tools are given it with "./" in front. In the
    // first row the colon is the reason: ffmpeg takes the text before a colon for a protocol.
    void theKitStandsBesideTheVideo_data() {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("videoName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("videoArgument"); // the name as the tools are given it
        QTest::newRow("Thai, blanks, colon, comma, quotes") << "งาน a:b, c"
                                                            << "ตัวอย่าง: \"ภาค 1\", 'ต้น'.mkv"
                                                            << "ตัวอย่าง: \"ภาค 1\", 'ต้น'"
                                                            << "./ตัวอย่าง: \"ภาค 1\", 'ต้น'.mkv";
        // Just the last dot starts the extension, so three of the four dots are the title. The
        // kit's files then begin with a dot and count as hidden on Unix, which is why the test
        // lists the folder with QDir::Hidden.
        QTest::newRow("only dots before the extension") << "v"
                                                        << "....mkv"
                                                        << "..."
                                                        << "....mkv";
        // Cut at the last dot, not the first: the title keeps "2024.1080p".
        QTest::newRow("dots all through") << "v"
                                          << "a.b.c.2024.1080p.mkv"
                                          << "a.b.c.2024.1080p"
                                          << "a.b.c.2024.1080p.mkv";
        // Without "./" a tool would take the name for its -i option.
        QTest::newRow("a dash first") << "v"
                                      << "-i.mkv"
                                      << "-i"
                                      << "./-i.mkv";
        // The title goes into the stills' names, and ffmpeg can read a percent sign in an image's
        // output name as a number pattern. The video's own name needs no "./" for it.
        QTest::newRow("a percent sign") << "v"
                                        << "100% จริง.mp4"
                                        << "100% จริง"
                                        << "100% จริง.mp4";
    }
    void theKitStandsBesideTheVideo() {
        QFETCH(QString, folderName);
        QFETCH(QString, videoName);
        QFETCH(QString, title);
        QFETCH(QString, videoArgument);
        FakeEngine fake;
        const QString video = placeVideo(fake, folderName, videoName);
        const QString folder = fake.workFolder() + u'/' + folderName;
        const kit::Names names = kit::kitNames(video);
        QCOMPARE(names.title, title);
        // The rules are built from this row's names, because the report's text and the stills'
        // paths contain them.
        fake.setRules(kitRules(names));
        ContainerEngine engine(currentHost(), {});
        Job job(4, {u"ชุดอัปโหลด"_s, u"KitTest"_s, videoName, video, LogModel::Kind::Terminal, &engine});

        // Default steps: the report, six stills and the description are all made.
        const kit::Result result = awaitTask(kit::make(&job, video, {}));

        QCOMPARE(result.mediaInfoPath, folder + u'/' + title + u"_mediainfo.txt"_s);
        QCOMPARE(QString::fromUtf8(readFile(result.mediaInfoPath)),
                 u"General\nComplete name                            : "_s + videoName +
                     u"\nFormat                                   : Matroska\n\n"_s);
        QCOMPARE(result.mediaInfoText, QString::fromUtf8(readFile(result.mediaInfoPath)));
        QStringList stills;
        for (int slot = 1; slot <= 6; ++slot)
            stills << folder + u"/screens/"_s + title + u"_0"_s + QString::number(slot) + u".png"_s;
        QCOMPARE(result.screenshotPaths, stills);
        // Byte for byte, so a still saved under a neighbour's number would show: each slot's
        // picture has its own hue.
        for (int slot = 1; slot <= 6; ++slot)
            QCOMPARE(readFile(stills[slot - 1]), pictureStill(slot));
        QVERIFY(result.missingSlots.isEmpty());
        QCOMPARE(result.descriptionPath, folder + u'/' + title + u"_description.txt"_s);
        const QString description = QString::fromUtf8(readFile(result.descriptionPath));
        QCOMPARE(description, result.descriptionText);
        QVERIFY(description.startsWith(u"[center][size=5][b]"_s + title + u"[/b]"_s));
        QVERIFY(description.contains(u"[img]"_s + title + u"_06.png[/img]"_s));
        QVERIFY(description.contains(u"Complete name                            : "_s + videoName +
                                     u"\nFormat"_s));
        // The container's folder must not leak into the text that gets published.
        QVERIFY(!description.contains(u"/data"_s));
        // Only the kit's own files were made, and the video is as it was.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{videoName, title + u"_description.txt"_s, title + u"_mediainfo.txt"_s}));
        QCOMPARE(readFile(video), QByteArray("the video's own bytes"));

        // Every run mounts the video's folder and names the video so that no tool misreads it.
        const QList<Invocation> runs = runsOf(fake, u"zandrivo/my-ffmpeg"_s);
        // One mediainfo run, one ffprobe run and six grabs, all in the same image.
        QCOMPARE(runs.size(), 8);
        for (const Invocation& run : runs) {
            QVERIFY2(run.args.contains(bindMountOption(folder, u"/data"_s)), qPrintable(run.args.join(u' ')));
            QVERIFY2(run.args.contains(videoArgument), qPrintable(run.args.join(u' ')));
        }
        QCOMPARE(runsOf(fake, u"mediainfo"_s).first().args.last(), videoArgument);
    }

    void theLogTellsEachStepAndTheBarRunsOverThem() {
        FakeEngine fake;
        const QString video = placeVideo(fake, u"v"_s, u"film.mkv"_s);
        fake.setRules(kitRules(kit::kitNames(video)));
        ContainerEngine engine(currentHost(), {});
        Job job(4, {u"ชุดอัปโหลด"_s, u"KitTest"_s, u"film.mkv"_s, video, LogModel::Kind::Terminal, &engine});
        BarRecord bar(job.progress());

        awaitTask(kit::make(&job, video, {}));

        const QStringList lines = job.log()->lines();
        // Five lines up to the start of the grabs, six for the stills, three for the count and the
        // description.
        QCOMPARE(lines.size(), 14);
        // The report and the probe run side by side.
        QCOMPARE(
            lines.mid(0, 5),
            (QStringList{
                u"📄 กำลังอ่านข้อมูลไฟล์ด้วย MediaInfo..."_s, u"🔎 กำลังตรวจวิดีโอด้วย ffprobe..."_s,
                u"✅ บันทึกข้อมูลไฟล์แล้ว: film_mediainfo.txt"_s,
                u"✅ ความยาว 0:01:40 · ภาพ H.264, 1920x1080, 23.976 fps · เสียง 2 แทร็ก"_s,
                u"🖼️ กำลังจับภาพหน้าจอ 6 ภาพ (ครั้งละ 2 ภาพ)..."_s}));
        // Two lanes: the stills end in either order.
        const QStringList stillLines = lines.mid(5, 6);
        const QStringList expectedStills{u"✅ ภาพที่ 1/6 (0:00:12.5): screens/film_01.png"_s,
                                         u"✅ ภาพที่ 2/6 (0:00:27.5): screens/film_02.png"_s,
                                         u"✅ ภาพที่ 3/6 (0:00:42.5): screens/film_03.png"_s,
                                         u"✅ ภาพที่ 4/6 (0:00:57.5): screens/film_04.png"_s,
                                         u"✅ ภาพที่ 5/6 (0:01:12.5): screens/film_05.png"_s,
                                         u"✅ ภาพที่ 6/6 (0:01:27.5): screens/film_06.png"_s};
        // Compared as sets because the order is free. Nothing is lost by that: six lines can match
        // six different expected ones only if none is repeated.
        QCOMPARE(QSet<QString>(stillLines.begin(), stillLines.end()),
                 QSet<QString>(expectedStills.begin(), expectedStills.end()));
        QCOMPARE(lines.mid(11),
                 (QStringList{u"✅ จับภาพหน้าจอได้ 6 จาก 6 ภาพ ในโฟลเดอร์ screens"_s, u"📝 กำลังเขียนคำอธิบาย..."_s,
                              u"✅ บันทึกคำอธิบายแล้ว: film_description.txt"_s}));
        // A step's start is news, its end a success.
        for (int row : {0, 1, 4, 12})
            QCOMPARE(job.log()->rowKind(row), LogModel::RowKind::Info);
        // Row 11 is the count of stills and row 13 the saved description; row 12 between them is a
        // start and so belongs to the list above.
        for (int row : {2, 3, 5, 6, 7, 8, 9, 10, 11, 13})
            QCOMPARE(job.log()->rowKind(row), LogModel::RowKind::Success);

        // Nine units of work: mediainfo, the probe, six stills and the description.
        QList<double> expected;
        // Ten values, from 0/9 to 9/9. BarRecord keeps each change, so a unit counted twice or
        // skipped would show here as a wrong or missing ninth.
        for (int done = 0; done <= 9; ++done)
            expected << double(done) / 9;
        QCOMPARE(bar.values, expected);
    }

    void theStillsAreTakenTwoAtATime() {
        FakeEngine fake;
        const QString video = placeVideo(fake, u"v"_s, u"film.mkv"_s);
        // Each grab takes a while; a third one starting while two run would show in the record.
        QMap<double, Grab> slow;
        // The sleep follows the writing of the still and holds the container open for 300 ms, long
        // enough for the watch timer to see which grabs overlap.
        for (const kit::PlannedStill& still : kit::planScreenshots(u"film"_s, duration, 6))
            slow.insert(still.moment, Grab{pictureStill(still.slot), {FakeEngine::sleepMs(300)}, 0, {}});
        fake.setRules(kitRules(kit::kitNames(video), slow));
        ContainerEngine engine(currentHost(), {});
        Job job(4, {u"ชุดอัปโหลด"_s, u"KitTest"_s, u"film.mkv"_s, video, LogModel::Kind::Terminal, &engine});
        int most = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout,
                         [&] { most = std::max(most, int(engine.liveContainers().size())); });
        // At 20 ms a 300 ms grab is looked at about fifteen times. The timer can fire because
        // awaitTask() keeps the event loop going while the kit works.
        watch.start(20);

        const kit::Result result = awaitTask(kit::make(&job, video, {}));

        QCOMPARE(result.screenshotPaths.size(), 6);
        // Exactly two: a third grab beside two would give 3, and grabs taken one by one would not
        // be the two lanes the kit announces.
        QCOMPARE(most, 2);
        // Each slot once.
        QList<double> moments;
        for (const Invocation& grab : runsOf(fake, u"ffmpeg"_s))
            moments << momentOf(grab);
        // The invocations are in the order the grabs started, which two lanes don't fix.
        std::sort(moments.begin(), moments.end());
        QCOMPARE(moments, (QList<double>{12.5, 27.5, 42.5, 57.5, 72.5, 87.5}));
    }

    void aDarkOrFlatStillIsTakenAgainLater() {
        FakeEngine fake;
        const QString video = placeVideo(fake, u"v"_s, u"film.mkv"_s);
        const QString folder = fake.workFolder() + u"/v"_s;
        // An earlier kit's still in slot 3: this kit finds none there, so none may stay.
        QVERIFY(writeFile(folder + u"/screens/film_03.png"_s, pictureStill(9)));
        const QMap<double, Grab> grabs{
            {27.5, {filledStill(Qt::black), {}, 0, {}}},     // slot 2: black, then a picture 2 s later
            {42.5, {filledStill(Qt::black), {}, 0, {}}},     // slot 3: black,
            {44.5, {filledStill(Qt::lightGray), {}, 0, {}}}, // a grey card,
            {46.5, {filledStill(Qt::black), {}, 0, {}}},     // black again: given up
        };
        fake.setRules(kitRules(kit::kitNames(video), grabs));
        ContainerEngine engine(currentHost(), {});
        Job job(4, {u"ชุดอัปโหลด"_s, u"KitTest"_s, u"film.mkv"_s, video, LogModel::Kind::Terminal, &engine});
        BarRecord bar(job.progress());

        const kit::Result result = awaitTask(kit::make(&job, video, {}));

        // Slot 3 finds nothing near its moment: it is taken where the video has picture,
        // between the stills beside it, and the set is whole.
        QVERIFY(result.missingSlots.isEmpty());
        QStringList kept;
        for (int slot = 1; slot <= 6; ++slot)
            kept << folder + u"/screens/film_0"_s + QString::number(slot) + u".png"_s;
        QCOMPARE(result.screenshotPaths, kept);
        // Slot 2's first try wrote black to this same file, so the second try must have replaced
        // it.
        QCOMPARE(readFile(folder + u"/screens/film_02.png"_s), pictureStill(2)); // the later try's
        QCOMPARE(readFile(folder + u"/screens/film_03.png"_s), pictureStill(7)); // found elsewhere
        QList<double> moments;
        for (const Invocation& grab : runsOf(fake, u"ffmpeg"_s))
            moments << momentOf(grab);
        std::sort(moments.begin(), moments.end());
        // Ten grabs: six first tries, 29.5 for slot 2, 44.5 and 46.5 for slot 3, and one search at
        // 36.0. That moment is halfway between 29.5, where slot 2 ended up, and 42.5, where slot 3
        // began.
        QCOMPARE(moments, (QList<double>{12.5, 27.5, 29.5, 36.0, 42.5, 44.5, 46.5, 57.5, 72.5, 87.5}));

        const QStringList lines = job.log()->lines();
        // The reason belongs to the try just judged: black is too dark here, while the grey card
        // at 44.5 in the next check is flat.
        QVERIFY(lines.contains(u"↻ ภาพที่ 2/6 ที่ 0:00:27.5 มืดเกินไป ลองใหม่ที่ 0:00:29.5"_s));
        QVERIFY(lines.contains(u"↻ ภาพที่ 3/6 ที่ 0:00:44.5 เป็นภาพเรียบไม่มีรายละเอียด ลองใหม่ที่ 0:00:46.5"_s));
        const qsizetype given = lines.indexOf(u"↻ ภาพที่ 3/6: ไม่พบภาพที่ใช้ได้ใกล้ 0:00:42.5 (ลอง 3 ครั้ง "
                                              u"ภาพสุดท้ายมืดเกินไป) จะหาจากช่วงอื่นของวิดีโอ"_s);
        QVERIFY2(given >= 0, qPrintable(lines.join(u'\n')));
        // Not a warning yet, because the kit goes on to search the rest of the video.
        QCOMPARE(job.log()->rowKind(int(given)), LogModel::RowKind::Info);
        // The find must be logged after the giving up. A missing line gives -1 and fails too, as
        // `given` is at least 0 by now.
        QVERIFY(lines.indexOf(u"✅ ภาพที่ 3/6 (0:00:36.0): screens/film_03.png"_s) > given);
        QVERIFY(lines.contains(u"✅ จับภาพหน้าจอได้ 6 จาก 6 ภาพ ในโฟลเดอร์ screens"_s));
        QVERIFY(result.descriptionText.contains(
            u"[img]film_02.png[/img]\n[img]film_03.png[/img]\n[img]film_04.png[/img]"_s));
        // The bar counts slots, not tries.
        QCOMPARE(bar.values.size(), 10);
        QCOMPARE(bar.values.last(), 1.0);
    }

    // Trackers ask for a number of stills. A video black for a quarter of its
    // length (25 to 50 s of 100) still gives all six, none in the black, each
    // apart from the next, named in the order they stand in the video.
    void aLongDarkStretchStillGivesEveryStill() {
        FakeEngine fake;
        const QString video = placeVideo(fake, u"v"_s, u"film.mkv"_s);
        const QString folder = fake.workFolder() + u"/v"_s;
        fake.setRules(kitRules(kit::kitNames(video), {}, {{25, 50, filledStill(Qt::black)}}));
        ContainerEngine engine(currentHost(), {});
        Job job(4, {u"ชุดอัปโหลด"_s, u"KitTest"_s, u"film.mkv"_s, video, LogModel::Kind::Terminal, &engine});

        const kit::Result result = awaitTask(kit::make(&job, video, {}));

        QVERIFY(result.missingSlots.isEmpty());
        QCOMPARE(result.screenshotPaths.size(), 6);
        const QStringList lines = job.log()->lines();
        QVERIFY2(lines.contains(u"✅ จับภาพหน้าจอได้ 6 จาก 6 ภาพ ในโฟลเดอร์ screens"_s),
                 qPrintable(lines.join(u'\n')));
        // Each still's moment, as its line tells it, slot by slot.
        QList<double> moments;
        for (int slot = 1; slot <= 6; ++slot) {
            const QString name = u"screens/film_0"_s + QString::number(slot) + u".png"_s;
            QCOMPARE(result.screenshotPaths[slot - 1], folder + u'/' + name);
            // All three tries of slots 2 (27.5 to 31.5) and 3 (42.5 to 46.5) fall in the black, so
            // their stills come from the catch-all rule with shade 7. The other slots keep the
            // picture of their own moment.
            QCOMPARE(readFile(folder + u'/' + name), pictureStill(slot == 2 || slot == 3 ? 7 : slot));
            QStringList told;
            for (const QString& line : lines)
                if (line.startsWith(u"✅ ภาพที่ "_s) && line.endsWith(u"): "_s + name))
                    told << line;
            // One line for each final name: a still that is logged twice, or under a name it no
            // longer has, fails here.
            QVERIFY2(told.size() == 1, qPrintable(lines.join(u'\n')));
            // From "(0:00:36.0): screens/film_03.png" this takes what stands between the brackets
            // and splits it into 0, 00 and 36.0, which the sum below turns into 36 seconds.
            const QStringList clock = told.first().section(u'(', 1).section(u')', 0, 0).split(u':');
            QCOMPARE(clock.size(), 3);
            moments << clock[0].toInt() * 3600 + clock[1].toInt() * 60 + clock[2].toDouble();
        }
        for (qsizetype i = 0; i < moments.size(); ++i) {
            QVERIFY2(moments[i] < 25 || moments[i] >= 50, qPrintable(QString::number(moments[i])));
            // Stills keep clear of the first and last 5 s of this 100 s video.
            QVERIFY2(moments[i] >= 5 && moments[i] <= 95, qPrintable(QString::number(moments[i])));
            if (i > 0)
                QVERIFY2(moments[i] - moments[i - 1] >= 2, qPrintable(QString::number(moments[i])));
        }
        // Both sides of the black hold one of the two, not one end of the video.
        QVERIFY(moments[1] > 12.5 && moments[1] < 25);
        QVERIFY(moments[2] >= 50 && moments[2] < 57.5);
        QVERIFY(result.descriptionText.contains(u"[img]film_06.png[/img]"_s));
    }

    // A still found for a slot may lie before one found for an earlier slot:
    // the names follow the video. Black until 35 s: slots 1 and 2 find nothing
    // at their moments; what is found after the black is named 01 before 02.
    void stillsFoundElsewhereAreNamedInTheVideosOrder() {
        FakeEngine fake;
        const QString video = placeVideo(fake, u"v"_s, u"film.mkv"_s);
        const QString folder = fake.workFolder() + u"/v"_s;
        // The tries of slot 1 end at 16.5 and those of slot 2 at 31.5, all in the black. The two
        // stretches after it carry shades 1 and 2 in the video's order, so whichever slot finds
        // which, film_01 must end up with the earlier picture.
        fake.setRules(kitRules(
            kit::kitNames(video), {},
            {{0, 35, filledStill(Qt::black)}, {35, 38, pictureStill(1)}, {38, 42.5, pictureStill(2)}}));
        ContainerEngine engine(currentHost(), {});
        Job job(4, {u"ชุดอัปโหลด"_s, u"KitTest"_s, u"film.mkv"_s, video, LogModel::Kind::Terminal, &engine});

        const kit::Result result = awaitTask(kit::make(&job, video, {}));

        QVERIFY(result.missingSlots.isEmpty());
        QCOMPARE(result.screenshotPaths.size(), 6);
        QCOMPARE(readFile(folder + u"/screens/film_01.png"_s), pictureStill(1));
        QCOMPARE(readFile(folder + u"/screens/film_02.png"_s), pictureStill(2));
        QCOMPARE(readFile(folder + u"/screens/film_03.png"_s), pictureStill(3));
        // Renaming must leave no stray or temporary file behind.
        QCOMPARE(QDir(folder + u"/screens"_s).entryList(QDir::Files).size(), 6);
        QVERIFY(job.log()->lines().contains(
            u"↕️ เรียงชื่อภาพหน้าจอตามเวลาในวิดีโอแล้ว"_s));
    }

    // A video with picture for a moment only: the kit takes what there is,
    // within a bound of tries, and says the set is short and why.
    void tooLittlePictureIsTold() {
        FakeEngine fake;
        const QString video = placeVideo(fake, u"v"_s, u"film.mkv"_s);
        const QString folder = fake.workFolder() + u"/v"_s;
        // Picture from 60 to 64 s only. Slot 4 tries 57.5 and 59.5 in the black and gets a picture
        // at 61.5, so at least one still is certain; how many more fit in the gap is left open.
        fake.setRules(kitRules(kit::kitNames(video), {},
                               {{0, 60, filledStill(Qt::black)}, {64, 100, filledStill(Qt::black)}}));
        ContainerEngine engine(currentHost(), {});
        Job job(4, {u"ชุดอัปโหลด"_s, u"KitTest"_s, u"film.mkv"_s, video, LogModel::Kind::Terminal, &engine});

        const kit::Result result = awaitTask(kit::make(&job, video, {}));

        QVERIFY(!result.screenshotPaths.isEmpty());
        // A slot is either filled or reported missing, never both or neither.
        QCOMPARE(result.screenshotPaths.size() + result.missingSlots.size(), 6);
        for (const QString& path : result.screenshotPaths)
            QCOMPARE(kit::judgeStill(QImage(path)), kit::StillVerdict::Usable);
        // Refused stills must not stay in the folder.
        QCOMPARE(QDir(folder + u"/screens"_s).entryList(QDir::Files).size(), result.screenshotPaths.size());
        // The slots' own three tries, and at most six more for each slot left without a still.
        QVERIFY(runsOf(fake, u"ffmpeg"_s).size() <= 6 * 3 + result.missingSlots.size() * 6);
        const QString count = QString::number(result.screenshotPaths.size());
        const QString told = u"⚠️ จับภาพหน้าจอได้ "_s + count +
                             u" จาก 6 ภาพ ในโฟลเดอร์ screens: วิดีโอมีช่วงที่ใช้ได้ไม่พอ ที่เหลือมืดหรือเป็นภาพเรียบ"_s;
        QVERIFY2(job.log()->lines().contains(told), qPrintable(job.log()->lines().join(u'\n')));
        // A short set is no failure: the description is still written.
        QVERIFY(!result.descriptionPath.isEmpty());
    }

    void aStopBetweenStillsEndsTheKit() {
        FakeEngine fake;
        const QString video = placeVideo(fake, u"v"_s, u"film.mkv"_s);
        const QString folder = fake.workFolder() + u"/v"_s;
        // Slot 2 writes its still and goes on working until it is stopped. An earlier kit's
        // still stood there: what is left after the stop would be half written.
        QVERIFY(writeFile(folder + u"/screens/film_02.png"_s, pictureStill(9)));
        // The hang comes after the writing, so the file exists on disk while its grab is still
        // unfinished when the stop arrives.
        const QMap<double, Grab> grabs{{27.5, {pictureStill(2), {FakeEngine::hang()}, 0, {}}}};
        fake.setRules(kitRules(kit::kitNames(video), grabs));
        ContainerEngine engine(currentHost(), {});
        Job job(4, {u"ชุดอัปโหลด"_s, u"KitTest"_s, u"film.mkv"_s, video, LogModel::Kind::Terminal, &engine});
        // Without this link job.stop() would reach no container and the hanging grab would never
        // end. The returned task is not kept; a QCoro task runs on by itself.
        QObject::connect(&job, &Job::stopAsked, &engine, [&] { settleStop(&engine, &job); });
        // The stop comes once the first still is kept.
        QObject::connect(job.log(), &LogModel::countChanged, &job, [&] {
            if (job.log()->lines().last().startsWith(u"✅ ภาพที่ 1/6"_s))
                job.stop();
        });

        // A stop makes the kit return what it has; it does not throw. The caller then chooses the
        // job's outcome.
        const kit::Result result = awaitTask(kit::make(&job, video, {}));
        job.finish(job.stopRequested() ? Job::Outcome::Stopped : Job::Outcome::Done);

        // Retried, because settleStop() may report only after the job was finished.
        QTRY_COMPARE(job.state(), Job::State::Stopped);
        QCOMPARE(result.screenshotPaths, QStringList{folder + u"/screens/film_01.png"_s});
        // Slots not reached because of the stop don't count as missing.
        QVERIFY(result.missingSlots.isEmpty());
        QVERIFY(result.descriptionPath.isEmpty());
        // No still was started after the stop; the one under way is gone, half written.
        QCOMPARE(runsOf(fake, u"ffmpeg"_s).size(), 2);
        QVERIFY(!QFile::exists(folder + u"/screens/film_02.png"_s));
        QVERIFY(QFile::exists(folder + u"/screens/film_01.png"_s));
        QVERIFY(!QFile::exists(folder + u"/film_description.txt"_s));
        QVERIFY(engine.liveContainers().isEmpty());
        for (const QString& line : job.log()->lines())
            QVERIFY2(!line.startsWith(u"❌"_s), qPrintable(line));
        QCOMPARE(job.log()->lines().last(), Job::stoppedLine());
    }

    void eachStepOnItsOwn_data() {
        QTest::addColumn<bool>("mediaInfo");
        QTest::addColumn<bool>("screenshots");
        QTest::addColumn<bool>("description");
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QList<int>>("runs"); // mediainfo, ffprobe, ffmpeg
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("descriptionText");
        // The template shows {mediainfo}, so mediainfo is run, yet no report file is saved because
        // that step is off. The blank lines at the report's end are trimmed in the description.
        QTest::newRow("the description alone reads the report it shows")
            << false << false << true << "{title}\n{screens}\n{mediainfo}" << QList<int>{1, 1, 0}
            << QStringList{"film.mkv", "film_description.txt"}
            << "film\n[img]film_01.png[/img]\n[img]film_02.png[/img]\nGeneral\n"
               "Complete name                            : film.mkv\n"
               "Format                                   : Matroska";
        // No {mediainfo} in the template, so mediainfo is not run. The size is 1320702444 / 1024³
        // = 1.23 GiB, and the layout "5.1(side)" is shortened to "5.1".
        QTest::newRow("a description without the report needs none")
            << false << false << true << "{size}, {duration}, {audio}" << QList<int>{0, 1, 0}
            << QStringList{"film.mkv", "film_description.txt"}
            << "1.23 GiB, 0:01:40, AAC, 2 ch (stereo), tha\nAC-3, 6 ch (5.1), eng";
        QTest::newRow("the report alone") << true << false << false << "" << QList<int>{1, 0, 0}
                                          << QStringList{"film.mkv", "film_mediainfo.txt"} << "";
        // The probe runs even so, since the stills are spread over the length it tells. The stills
        // don't appear among the files, as the list covers the video's own folder and not
        // "screens" below it.
        QTest::newRow("stills alone")
            << false << true << false << "" << QList<int>{0, 1, 6} << QStringList{"film.mkv"} << "";
    }
    void eachStepOnItsOwn() {
        QFETCH(bool, mediaInfo);
        QFETCH(bool, screenshots);
        QFETCH(bool, description);
        QFETCH(QString, templateText);
        QFETCH(QList<int>, runs);
        QFETCH(QStringList, files);
        QFETCH(QString, descriptionText);
        FakeEngine fake;
        const QString video = placeVideo(fake, u"v"_s, u"film.mkv"_s);
        const QString folder = fake.workFolder() + u"/v"_s;
        // Stills of an earlier kit, for a description made without new ones.
        QVERIFY(writeFile(folder + u"/screens/film_01.png"_s, pictureStill(1)));
        QVERIFY(writeFile(folder + u"/screens/film_02.png"_s, pictureStill(2)));
        fake.setRules(kitRules(kit::kitNames(video)));
        ContainerEngine engine(currentHost(), {});
        Job job(4, {u"ชุดอัปโหลด"_s, u"KitTest"_s, u"film.mkv"_s, video, LogModel::Kind::Terminal, &engine});
        BarRecord bar(job.progress());
        kit::Steps steps;
        steps.mediaInfo = mediaInfo;
        steps.screenshots = screenshots;
        steps.description = description;
        steps.descriptionTemplate = templateText;

        const kit::Result result = awaitTask(kit::make(&job, video, steps));

        QCOMPARE((QList<int>{int(runsOf(fake, u"mediainfo"_s).size()), int(runsOf(fake, u"ffprobe"_s).size()),
                             int(runsOf(fake, u"ffmpeg"_s).size())}),
                 runs);
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), files);
        QCOMPARE(result.descriptionText, descriptionText);
        // Set only when the report was saved, not when it was merely read for the description.
        QCOMPARE(result.mediaInfoPath.isEmpty(), !mediaInfo);
        // The bar must fill up whichever steps are chosen, so its units are counted from the steps
        // that run.
        QCOMPARE(bar.values.last(), 1.0);
    }

    void failuresThrowWithTheToolsWords_data() {
        QTest::addColumn<QString>("needle"); // an argument of the run that fails
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("the probe")
            << "ffprobe" << 1 << ""
            << "film.mkv: Invalid data found when processing input\n"
            << "Exception: ffprobe error: film.mkv: Invalid data found when processing input";
        // The message is the last line with text in it. A carriage return ends a line too: without
        // that, the progress text "frame=    0 ..." would stand before the error.
        QTest::newRow("a grab: the other lane ends its still, then the kit stops")
            << "12.5" << 1 << ""
            << "ffmpeg version 5.1.6\nframe=    0 fps=0.0 q=0.0\rError while decoding stream #0:0\n\n"
            << "Exception: ภาพที่ 1/6 (0:00:12.5): ffmpeg: Error while decoding stream #0:0";
        // Exit code 0 is not enough. The old film_01.png placed by the test must not pass for this
        // grab's result.
        QTest::newRow("a grab that writes nothing, where an earlier kit's still stands")
            << "12.5" << 0 << ""
            << ""
            << "Exception: ภาพที่ 1/6 (0:00:12.5): ffmpeg: wrote no picture";
        // A report of nothing but a line break counts as unreadable, though the tool exits with 0.
        QTest::newRow("mediainfo reads nothing") << "mediainfo" << 0 << "\n"
                                                 << ""
                                                 << "Exception: mediainfo อ่าน film.mkv ไม่ได้";
        QTest::newRow("no picture to take") << "ffprobe" << 0 << probeJson(false) << ""
                                            << "Exception: ไฟล์นี้ไม่มีภาพวิดีโอให้จับภาพหน้าจอ";
        // Takes just the length out of the answer; the picture stream stays, so the complaint is
        // about the length and not the picture.
        QTest::newRow("no length to spread the stills over")
            << "ffprobe" << 0 << probeJson().replace(u"\"duration\": \"100.000000\","_s, QString()) << ""
            << "Exception: ffprobe ไม่บอกความยาวของวิดีโอ จึงเลือกช่วงจับภาพไม่ได้";
    }
    void failuresThrowWithTheToolsWords() {
        QFETCH(QString, needle);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, error);
        QFETCH(QString, message);
        FakeEngine fake;
        const QString video = placeVideo(fake, u"v"_s, u"film.mkv"_s);
        QVERIFY(writeFile(fake.workFolder() + u"/v/screens/film_01.png"_s, pictureStill(9)));
        QJsonArray steps;
        if (!output.isEmpty())
            steps.append(FakeEngine::out(output));
        if (!error.isEmpty())
            steps.append(FakeEngine::err(error));
        // Put before the kit's usual rules, so it answers the run that has the needle among its
        // arguments. The other runs go on as usual.
        QJsonArray rules{FakeEngine::containing(FakeEngine::rule({"run"}, exitCode, steps), {needle})};
        for (const auto& rule : kitRules(kit::kitNames(video)))
            rules.append(rule);
        fake.setRules(rules);
        ContainerEngine engine(currentHost(), {});
        Job job(4, {u"ชุดอัปโหลด"_s, u"KitTest"_s, u"film.mkv"_s, video, LogModel::Kind::Terminal, &engine});

        QCOMPARE(errorOf(kit::make(&job, video, {})), message);
        // No description may be left that speaks of a kit that failed.
        QVERIFY(!QFile::exists(fake.workFolder() + u"/v/film_description.txt"_s));
        QCOMPARE(readFile(video), QByteArray("the video's own bytes"));
        // The error must come out after the other lane's container has ended, not while it still
        // runs.
        QVERIFY(engine.liveContainers().isEmpty());
    }
};

// A core application is enough: the tests need an event loop for signals and timers, and QImage
// works without a window system. The moc file is included last because Q_OBJECT is used in this
// source file and moc's code needs the whole class above it.
QTEST_GUILESS_MAIN(UploadKitTest)
#include "tst_upload_kit.moc"
