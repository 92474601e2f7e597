// The upload kit's pure rules: the mediainfo report cleaned of folders, the
// screenshot plan and the judgement of a still, the probe read, and the
// description's fields filled into a template.

#include "kit/description.h"
#include "kit/screenshots.h"
#include "kit/upload_kit.h"
#include "kit_rules.h"
#include "tools/ffmpeg_tool.h"
#include "tools/mediainfo_tool.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

// QTest keeps column values by their metatype. StillVerdict and Names are column types in
// judgingAStill_data and theKitNames_data, so both are registered here, outside any namespace as
// the macro needs.
Q_DECLARE_METATYPE(ruvanta::kit::StillVerdict)
Q_DECLARE_METATYPE(ruvanta::kit::Names)

using namespace ruvanta;
using namespace ruvanta::kit;
using namespace Qt::StringLiterals;

namespace {

// Reads a recorded tool output as UTF-8. A file that can't be opened ends the whole run through
// qFatal, so a missing fixture can't pass for an empty report further on.
QString fixture(const QString& name) {
    QFile file(QStringLiteral(RUVANTA_FIXTURES) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// A still of `size` filled with `gray`, each pixel moved by up to `noise` either way.
QImage grayStill(int gray, int noise, QSize size = {64, 36}, QImage::Format format = QImage::Format_RGB32) {
    QImage image(size, format);
    // The fixed seed gives the same noise on every run, so a still near a limit of judgeStill
    // can't change its verdict from one run to the next.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // bounded() leaves out its upper end, hence noise + 1: gray 9 with noise 5 gives
            // values from 4 to 14. The clamp holds the value to the 0 to 255 that QColor accepts
            // when a caller picks a gray close to either end.
            const int value = std::clamp(gray + (noise ? random.bounded(-noise, noise + 1) : 0), 0, 255);
            // Equal channels make the luma the value itself, whatever share each colour has in it,
            // so the rows below can reason in plain gray numbers.
            image.setPixelColor(x, y, QColor(value, value, value));
        }
    return image;
}

// Thin light lines on a dark ground: a night scene with something in it.
QImage darkScene() {
    // The ground alone would be judged dark. The lines light eight of the 64 columns, which with
    // the usual luma weights lifts the mean to about 34 and the deviation to about 58.
    QImage image = grayStill(12, 2);
    QPainter painter(&image);
    painter.setPen(QColor(200, 190, 150));
    for (int x = 0; x < image.width(); x += 8)
        painter.drawLine(x, 0, x, image.height());
    return image;
}

QImage colourBars() {
    QImage image(64, 36, QImage::Format_RGB32);
    const QList<QColor> bars{Qt::white,   Qt::yellow, Qt::cyan, Qt::green,
                             Qt::magenta, Qt::red,    Qt::blue, Qt::black};
    // The bar index is x * 8 / 64, so each bar is eight pixels wide: x = 7 still gives bar 0, x =
    // 8 gives bar 1 and x = 63 gives bar 7. It can't reach 8, as x stays below the width.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            image.setPixelColor(x, y, bars[x * bars.size() / image.width()]);
    return image;
}

// The json delimiter of the raw string is needed: the layout "5.1(side)" has a bracket followed by
// a quote, which would end a raw string without one. Duration and size are JSON strings holding
// numbers, so the reader has to convert them. Stream 4 is a cover: a video stream by its type,
// told apart by attached_pic alone.
const QString twoTrackProbe = uR"json({
    "streams": [
        { "index": 0, "codec_name": "h264", "codec_type": "video", "width": 1920, "height": 1080,
          "avg_frame_rate": "24000/1001", "disposition": { "attached_pic": 0 }, "tags": { } },
        { "index": 1, "codec_name": "aac", "codec_type": "audio", "channels": 2, "channel_layout": "stereo",
          "avg_frame_rate": "0/0", "disposition": { "attached_pic": 0 }, "tags": { "language": "tha" } },
        { "index": 2, "codec_name": "eac3", "codec_type": "audio", "channels": 6, "channel_layout": "5.1(side)",
          "avg_frame_rate": "0/0", "disposition": { "attached_pic": 0 }, "tags": { "language": "eng" } },
        { "index": 3, "codec_name": "subrip", "codec_type": "subtitle", "avg_frame_rate": "0/0",
          "disposition": { "attached_pic": 0 }, "tags": { "language": "tha" } },
        { "index": 4, "codec_name": "mjpeg", "codec_type": "video", "width": 600, "height": 900,
          "avg_frame_rate": "0/0", "disposition": { "attached_pic": 1 }, "tags": { } }
    ],
    "format": { "duration": "5025.480000", "size": "1320702444" }
})json"_s;

// A cover first, then a picture without a rate, one untagged mono track and one with no layout.
const QString coverFirstProbe = uR"json({
    "streams": [
        { "index": 0, "codec_name": "png", "codec_type": "video", "width": 500, "height": 500,
          "avg_frame_rate": "0/0", "disposition": { "attached_pic": 1 } },
        { "index": 1, "codec_name": "vp9", "codec_type": "video", "width": 1280, "height": 534,
          "avg_frame_rate": "0/0", "disposition": { "attached_pic": 0 } },
        { "index": 2, "codec_name": "opus", "codec_type": "audio", "channels": 1, "channel_layout": "mono",
          "disposition": { "attached_pic": 0 }, "tags": { "language": "und" } },
        { "index": 3, "codec_name": "pcm_s16le", "codec_type": "audio", "channels": 2,
          "disposition": { "attached_pic": 0 } }
    ],
    "format": { "duration": "59.5" }
})json"_s;

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot of the same name then runs once for each row, taking its columns with QFETCH by
// name and type. A column renamed or retyped in one of the two must change in the other as well.
class UploadKitRulesTest : public QObject {
    Q_OBJECT

private slots:
    void theReportRunReadsTheFileInItsFolder() {
        // The folder travels apart from the arguments, and the file is named relative to it. That
        // is why the report can name a file without the folder of the user's machine.
        const ToolRun run = mediainfoTool::report(u"/v/my clips"_s, u"part1:intro.mkv"_s);
        QCOMPARE(run.image, u"zandrivo/my-ffmpeg"_s);
        // The blank stays as it is, without quotes or escapes: folder and arguments are separate
        // values here, not one command line to be split again.
        QCOMPARE(run.hostFolder, u"/v/my clips"_s);
        // A colon never reads as an address, a dash never as an option.
        QCOMPARE(run.arguments, (QStringList{u"mediainfo"_s, u"./part1:intro.mkv"_s}));
        QCOMPARE(mediainfoTool::report(u"/v"_s, u"-i.mkv"_s).arguments.last(), u"./-i.mkv"_s);
        QVERIFY(run.partialOutputs.isEmpty()); // it writes nothing: the report is its output
    }

    void theReportKeepsOnlyTheFileName_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("cleaned");
        // The blanks before the colon are part of what is expected back: cleaning replaces the
        // value of the line and leaves its label and alignment alone.
        const QString pad = u"Complete name                            : "_s;
        const QString after = u"Format                                   : Matroska\n"_s;
        QTest::newRow("the container's folder")
            << pad + u"/data/m.mkv\n"_s + after << u"m.mkv"_s << pad + u"m.mkv\n"_s + after;
        QTest::newRow("a folder of the user's machine: Thai, blanks, colons")
            << u"General\n"_s + pad + u"/home/ผู้ใช้/My Videos/ภาค 1: ต้น/ไฟล์ 1.mkv\n"_s + after << u"ไฟล์ 1.mkv"_s
            << u"General\n"_s + pad + u"ไฟล์ 1.mkv\n"_s + after;
        // The folder here uses backslashes and the lines end in CR LF. The carriage return must
        // survive on the cleaned line too, or the report would end up with mixed line endings.
        QTest::newRow("a Windows folder")
            << pad + u"C:\\Users\\ผู้ใช้\\Videos\\a, b\\film.mkv\r\n"_s + u"Format : AVC\r\n"_s << u"film.mkv"_s
            << pad + u"film.mkv\r\n"_s + u"Format : AVC\r\n"_s;
        QTest::newRow("dot-slash before a name with a colon")
            << pad + u"./-x:y.mp4\n"_s << u"-x:y.mp4"_s << pad + u"-x:y.mp4\n"_s;
        // The name holds the same " : " that parts label from value, so only the first separator
        // of the line may count. The report also stops without a line break, and none may be
        // added.
        QTest::newRow("a name that holds \" : \" and quotes")
            << pad + u"/data/a : \"b\", 'c'.mkv"_s << u"a : \"b\", 'c'.mkv"_s
            << pad + u"a : \"b\", 'c'.mkv"_s;
        // Cutting at the last backslash would leave "b.mkv". The expected "a\b.mkv" is the file
        // name handed in, which settles where the folder ends.
        QTest::newRow("a backslash in a Linux name stays")
            << pad + u"/data/a\\b.mkv\n"_s << u"a\\b.mkv"_s << pad + u"a\\b.mkv\n"_s;
        QTest::newRow("no blank after the colon")
            << u"Complete name:/data/x.mkv\n"_s << u"x.mkv"_s << u"Complete name:x.mkv\n"_s;
        // Both lines come close to the label: one has a letter too many, the other holds it in the
        // middle of a title. Only a line that starts with exactly "Complete name" may be changed,
        // even though the paths here end in the file name "a".
        QTest::newRow("other lines that look alike stay")
            << u"Complete names : /data/a\nTitle : Complete name : /data/b\n"_s << u"a"_s
            << u"Complete names : /data/a\nTitle : Complete name : /data/b\n"_s;
        QTest::newRow("empty") << QString() << u"x.mkv"_s << QString();
    }
    void theReportKeepsOnlyTheFileName() {
        QFETCH(QString, report);
        QFETCH(QString, fileName);
        QFETCH(QString, cleaned);
        QCOMPARE(mediainfoTool::cleanedReport(report, fileName), cleaned);
    }

    void aRecordedReportLosesItsFolderAndNothingElse() {
        const QString report = fixture(u"mediainfo/matroska_two_tracks.txt"_s);
        // Without this check, a fixture recorded anew without the folder would let the test below
        // it pass with nothing to clean.
        QVERIFY(report.contains(u"/data/m.mkv"_s));
        // The report was made of m.mkv, yet another name is passed in. The cleaned line must show
        // the name passed in, so the value is replaced, not merely cut down to its last part.
        const QString cleaned = mediainfoTool::cleanedReport(report, u"ภาค 1: ต้น.mkv"_s);
        QVERIFY(!cleaned.contains(u"/data"_s));
        const QStringList before = report.split(u'\n');
        const QStringList after = cleaned.split(u'\n');
        // A failed QCOMPARE leaves the test, so the loop below can index both lists with the same
        // i.
        QCOMPARE(after.size(), before.size());
        int changed = 0;
        for (qsizetype i = 0; i < before.size(); ++i)
            if (before[i] != after[i]) {
                ++changed;
                QCOMPARE(after[i], u"Complete name                            : ภาค 1: ต้น.mkv"_s);
            }
        // Exactly one line may differ. Zero would mean that the folder was left in, and two that
        // some other line was touched.
        QCOMPARE(changed, 1);
    }

    // The plan leaves out 5 % at each end, cuts the rest into as many equal stretches as there are
    // stills, and takes the middle of each. For 100 s and six stills the stretches are 15 s long,
    // so the first still stands at 5 + 7.5 = 12.5 s and the next at 27.5 s.
    void theScreenshotPlan_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<double>>("moments");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("six over 100 s, none in the first or last 5 s")
            << u"film"_s << 100.0 << 6 << QList<double>{12.5, 27.5, 42.5, 57.5, 72.5, 87.5}
            << QStringList{"screens/film_01.png", "screens/film_02.png", "screens/film_03.png",
                           "screens/film_04.png", "screens/film_05.png", "screens/film_06.png"};
        // One still asked for is raised to three. Of 40 s the span runs from 2 to 38 s in
        // stretches of 12 s, so the middles are 8, 20 and 32 s. Colon, comma and quotes of the
        // title go into the file names unchanged.
        QTest::newRow("too few asked: three")
            << u"ภาค 1: ต้น, \"ตอน\" 'a'"_s << 40.0 << 1 << QList<double>{8.0, 20.0, 32.0}
            << QStringList{"screens/ภาค 1: ต้น, \"ตอน\" 'a'_01.png", "screens/ภาค 1: ต้น, \"ตอน\" 'a'_02.png",
                           "screens/ภาค 1: ต้น, \"ตอน\" 'a'_03.png"};
        QList<double> twelve;
        QStringList twelveNames;
        for (int i = 0; i < 12; ++i) {
            twelve << 60.0 + 90.0 * (i + 0.5); // 5 % of 1200 s, then 90 % in twelve stretches
            // The number is padded to two digits with a zero, so that the names sort in the order
            // of the video: _09 comes before _10.
            twelveNames << u"screens/..._%1.png"_s.arg(i + 1, 2, 10, QChar(u'0'));
        }
        QTest::newRow("too many asked: twelve; a name of dots")
            << u"..."_s << 1200.0 << 40 << twelve << twelveNames;
    }
    void theScreenshotPlan() {
        QFETCH(QString, title);
        QFETCH(double, duration);
        QFETCH(int, count);
        QFETCH(QList<double>, moments);
        QFETCH(QStringList, names);
        const QList<PlannedStill> plan = planScreenshots(title, duration, count);
        // Compared before the loop, since a plan longer than the expected lists would make the
        // loop read past their end.
        QCOMPARE(plan.size(), moments.size());
        // The check on the last try in this loop has the least room with twelve stills: of 1200 s
        // the last is planned at 1095 s, and a try 4 % later falls at 1143 s, still under the
        // limit of 1152 s.
        for (qsizetype i = 0; i < plan.size(); ++i) {
            QCOMPARE(plan[i].slot, int(i + 1));
            // The moments come out of divisions in floating point, so they are compared with a
            // tolerance and not for equality.
            QVERIFY2(std::abs(plan[i].moment - moments[i]) < 1e-9,
                     qPrintable(u"slot %1 at %2"_s.arg(i + 1).arg(plan[i].moment)));
            QCOMPARE(plan[i].fileName, names[i]);
            // Its later tries stay inside the video too.
            QVERIFY(triedMoment(plan[i].moment, duration, stillTries - 1) < duration * 0.96);
        }
    }

    // The step is a share of the whole duration and not of the moment: of 300 s it is 6 s, so the
    // try numbered 2 from 90 s is at 102 s. Tries count from 0, and try 0 is the planned moment
    // itself.
    void aLaterTryIsTwoPercentLater() {
        QCOMPARE(triedMoment(12.5, 100.0, 0), 12.5);
        QCOMPARE(triedMoment(12.5, 100.0, 1), 14.5);
        QCOMPARE(triedMoment(12.5, 100.0, 2), 16.5);
        QCOMPARE(triedMoment(90.0, 300.0, 2), 102.0);
    }

    // Where a slot left without a still looks next: the middle of the stretch
    // nearest its moment, between what is known; none stands between two dark
    // moments or too close to another still.
    void aSpareMoment_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("planned");
        QTest::addColumn<QList<double>>("stills");
        QTest::addColumn<QList<double>>("unusable");
        QTest::addColumn<double>("expected"); // -1: none
        // 40 s, black from 10 to 20 s, six stills: slots 2 and 3 and their tries fall in the black.
        const QList<double> black{11, 11.8, 12.6, 17, 17.8, 18.6};
        // With the span running from 2 to 38 s, the stretch from the still at 5 s to the dark
        // moment at 11 s has its middle at 8 s, 3 s from the plan. The next one past the black,
        // from 18.6 to 23 s, has it at 20.8 s, which is farther away.
        QTest::newRow("before the black, toward the picture")
            << 40.0 << 11.0 << QList<double>{5, 23, 29, 35} << black << 8.0;
        // The 8 s found in the row before now counts as a still. From 17 s the middle of 8 to 11 s
        // is 7.5 s away and that of 18.6 to 23 s only 3.8 s, so this slot goes to the other side
        // of the black.
        QTest::newRow("after it, beside the one being taken")
            << 40.0 << 17.0 << QList<double>{5, 8, 23, 29, 35} << black << 20.8;
        // The planned 50 s lies between dark 20 s and dark 80 s, so that stretch is out. The
        // middles left, 12.5 and 87.5 s, are both 37.5 s away, and the earlier one is expected on
        // such a tie.
        QTest::newRow("between two dark moments is dark")
            << 100.0 << 50.0 << QList<double>{} << QList<double>{20, 80} << 12.5;
        // Between the stills at 10 and 13 s the middle, 11.5 s, would be nearest, but only 1.5 s
        // from each of them. The stretch from 5 to 10 s is taken instead, as its middle keeps 2.5
        // s.
        QTest::newRow("a stretch too short for the spacing is left")
            << 100.0 << 11.0 << QList<double>{10, 13} << QList<double>{} << 7.5;
        // The stretch opens at 5 s, where the span starts: (5 + 16) / 2 = 10.5. Counting from 0
        // would give 8.
        QTest::newRow("from the start of the span, not the video's")
            << 100.0 << 12.0 << QList<double>{} << QList<double>{16, 30, 95} << 10.5;
        // The half seconds left at the two ends of the span are too short, and all between 5.5 and
        // 94.5 s lies between dark moments.
        QTest::newRow("nothing left") << 100.0 << 50.0 << QList<double>{} << QList<double>{5.5, 94.5} << -1.0;
    }
    void aSpareMoment() {
        QFETCH(double, duration);
        QFETCH(double, planned);
        QFETCH(QList<double>, stills);
        QFETCH(QList<double>, unusable);
        QFETCH(double, expected);
        const std::optional<double> moment = spareMoment(planned, duration, stills, unusable);
        if (expected < 0) {
            QVERIFY2(!moment, qPrintable(QString::number(moment.value_or(-1))));
            return;
        }
        // Has to stand before the dereference: a failed QVERIFY returns, so an empty optional is
        // never read below.
        QVERIFY(moment);
        QVERIFY2(std::abs(*moment - expected) < 1e-9, qPrintable(QString::number(*moment)));
    }

    // Brightness and spread of the luma decide the verdict, and darkness goes first: plain black
    // has no spread at all and is still Dark, not Flat.
    void judgingAStill_data() {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<StillVerdict>("verdict");
        QTest::newRow("black") << grayStill(0, 0) << StillVerdict::Dark;
        QTest::newRow("video black with noise") << grayStill(9, 5) << StillVerdict::Dark;
        // Values from 0 to 30 have a mean near 15 and a deviation near 9, far more than the flat
        // cards below. Detail alone therefore doesn't save a picture that is too dark.
        QTest::newRow("just under the brightness line, full of detail")
            << grayStill(15, 15) << StillVerdict::Dark;
        QTest::newRow("a dark scene with light in it") << darkScene() << StillVerdict::Usable;
        QTest::newRow("a flat grey card") << grayStill(128, 0) << StillVerdict::Flat;
        // Noise of 4 either way gives a deviation of about 2.6 and must still count as flat, while
        // the noise of 20 in the textured grey gives about 11.8 and must not. The limit for
        // flatness has to lie between the two.
        QTest::newRow("a grey card with compression noise") << grayStill(128, 4) << StillVerdict::Flat;
        QTest::newRow("a white card") << grayStill(250, 2) << StillVerdict::Flat;
        QTest::newRow("a textured grey") << grayStill(128, 20) << StillVerdict::Usable;
        QTest::newRow("colour bars") << colourBars() << StillVerdict::Usable;
        // Stills may come with 16 bits a channel. They must get the verdict of their 8-bit twins,
        // so the statistics have to stay on the same 0 to 255 scale.
        QTest::newRow("16 bits a channel, black")
            << grayStill(0, 0, {64, 36}, QImage::Format_RGBA64) << StillVerdict::Dark;
        QTest::newRow("16 bits a channel, bars")
            << colourBars().convertToFormat(QImage::Format_RGBA64) << StillVerdict::Usable;
        QTest::newRow("a full-size black still") << grayStill(0, 0, {1920, 1080}) << StillVerdict::Dark;
        QTest::newRow("no picture") << QImage() << StillVerdict::Unreadable;
    }
    void judgingAStill() {
        QFETCH(QImage, image);
        QFETCH(StillVerdict, verdict);
        // Also called for the row with the null image, so lumaStatistics has to cope with a
        // picture that has no pixels. The numbers only serve the failure message, to show how far
        // a still is from a limit.
        const LumaStatistics luma = lumaStatistics(image);
        QVERIFY2(judgeStill(image) == verdict,
                 qPrintable(u"mean %1, deviation %2"_s.arg(luma.mean).arg(luma.deviation)));
    }

    void theLumaStatisticsAreExact() {
        // Half black, half white: mean 127.5, deviation 127.5.
        QImage image(10, 4, QImage::Format_RGB32);
        image.fill(Qt::black);
        for (int x = 5; x < 10; ++x)
            for (int y = 0; y < 4; ++y)
                image.setPixelColor(x, y, Qt::white);
        const LumaStatistics luma = lumaStatistics(image);
        QCOMPARE(luma.mean, 127.5);
        // Each pixel lies 127.5 from the mean, so the squares are averaged over all 40 pixels.
        // Dividing by 39, as for a sample, would give about 129.1.
        QCOMPARE(luma.deviation, 127.5);
    }

    // The extension picks the arguments: JPEG gets -q:v, where a low number means high quality,
    // and PNG gets none. The upper-case .PNG row shows that the case of the extension makes no
    // difference.
    void aStillIsAFullSizePictureInTheFormatOfItsName_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("tail"); // after the frame filter
        QTest::newRow("PNG: lossless, no quality")
            << u"screens/film_01.png"_s
            << QStringList{"-vframes", "1", "-update", "1", "screens/film_01.png"};
        QTest::newRow("JPEG at high quality")
            << u"frame_1.jpg"_s << QStringList{"-vframes", "1", "-q:v", "2", "-update", "1", "frame_1.jpg"};
        // ffmpeg reads a percent sign in an image name as a pattern for numbered files. With
        // -update 1 it takes the name literally and writes the one file, so that option must stay
        // ahead of the output name.
        QTest::newRow("a percent sign is part of the name")
            << u"screens/100% จริง_01.PNG"_s
            << QStringList{"-vframes", "1", "-update", "1", "screens/100% จริง_01.PNG"};
        QTest::newRow("a colon in the title")
            << u"screens/a:b_01.png"_s
            << QStringList{"-vframes", "1", "-update", "1", "./screens/a:b_01.png"};
    }
    void aStillIsAFullSizePictureInTheFormatOfItsName() {
        QFETCH(QString, output);
        QFETCH(QStringList, tail);
        const ToolRun run = ffmpegTool::still(u"/v/ภาค 1"_s, u"film.mkv"_s, 37.5, output);
        const QStringList& arguments = run.arguments;
        // Skips -vf and its value and compares all that follows, so an option added behind the
        // filter shows up here. The output has to come last, as ffmpeg applies options to the file
        // named after them.
        QCOMPARE(arguments.mid(arguments.indexOf(u"-vf"_s) + 2), tail);
        QVERIFY(!arguments.join(u' ').contains(u"scale"_s)); // the video's own size
        // The path to clear away is built from the folder and the name as given, without the "./"
        // that the argument gets in the row with the colon.
        QCOMPARE(run.partialOutputs, QStringList{u"/v/ภาค 1/"_s + output});
    }

    void readingTheProbe() {
        const ffmpegTool::ProbedMedia media = ffmpegTool::readProbe(twoTrackProbe);
        using S = ffmpegTool::SourceStream;
        // The values are index, type, codec, cover flag, width, height, frame rate, channels,
        // layout and language. What a stream doesn't have stays 0 or empty, and the cover is
        // listed like any other stream: leaving it out is left to descriptionFields.
        QCOMPARE(media.streams, (QList<S>{{0, "video", "h264", false, 1920, 1080, "24000/1001", 0, "", ""},
                                          {1, "audio", "aac", false, 0, 0, "0/0", 2, "stereo", "tha"},
                                          {2, "audio", "eac3", false, 0, 0, "0/0", 6, "5.1(side)", "eng"},
                                          {3, "subtitle", "subrip", false, 0, 0, "0/0", 0, "", "tha"},
                                          {4, "video", "mjpeg", true, 600, 900, "0/0", 0, "", ""}}));
        QCOMPARE(media.duration, std::optional<double>(5025.48));
        QCOMPARE(media.size, std::optional<qint64>(1320702444));
        // The older readers give the same from the same parse.
        QCOMPARE(ffmpegTool::readStreams(twoTrackProbe), media.streams);
        QCOMPARE(ffmpegTool::readDuration(twoTrackProbe), media.duration);
        // Text that isn't JSON gives an empty result and no error, so callers must be ready for no
        // streams and for a duration and size without a value.
        QCOMPARE(ffmpegTool::readProbe(u"not json"_s), ffmpegTool::ProbedMedia{});
        // "und" is no language.
        QCOMPARE(ffmpegTool::readProbe(coverFirstProbe).streams.at(2).language, QString());
    }

    void aRecordedProbe() {
        const ffmpegTool::ProbedMedia media =
            ffmpegTool::readProbe(fixture(u"ffmpeg/probe_matroska_two_tracks.json"_s));
        // The facts are title, probed media, report and still names, in that order. Report and
        // stills are left empty, as the fields checked here come from the probe alone.
        const QHash<QString, QString> fields = descriptionFields({u"m"_s, media, {}, {}});
        QCOMPARE(fields[u"video"_s], u"H.264, 320x180, 23.976 fps"_s);
        QCOMPARE(fields[u"audio"_s], u"AAC, 1 ch (mono), tha\nAC-3, 6 ch (5.1)"_s);
        QCOMPARE(fields[u"duration"_s], u"0:00:03"_s);
        QCOMPARE(fields[u"size"_s], u"253.61 KiB"_s);
    }

    // Covers what each field shows when all is known and when something is missing: a value nobody
    // told is shown as "-", while a missing part of a line, such as rate, layout or language, is
    // dropped along with its comma or brackets.
    void theDescriptionFields_data() {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // 5025.48 s round to 5025 = 3600 + 23 * 60 + 45.
        QTest::newRow("duration") << twoTrackProbe << "duration"
                                  << "1:23:45";
        QTest::newRow("resolution of the picture, not the cover") << twoTrackProbe << "resolution"
                                                                  << "1920x1080";
        QTest::newRow("size") << twoTrackProbe << "size"
                              << "1.23 GiB";
        QTest::newRow("video") << twoTrackProbe << "video"
                               << "H.264, 1920x1080, 23.976 fps";
        QTest::newRow("audio: a line a track, subtitles left out")
            << twoTrackProbe << "audio"
            << "AAC, 2 ch (stereo), tha\nE-AC-3, 6 ch (5.1), eng";
        QTest::newRow("title") << twoTrackProbe << "title"
                               << "ภาค 1: ต้น";
        // Stills are listed by the names handed in, one to a line. Number 02 is absent here, as
        // when a slot ended without a still, and the gap is neither filled nor renumbered.
        QTest::newRow("screens") << twoTrackProbe << "screens"
                                 << "[img]ภาค 1: ต้น_01.png[/img]\n[img]ภาค 1: ต้น_03.png[/img]";
        QTest::newRow("mediainfo without its trailing blank lines")
            << twoTrackProbe << "mediainfo"
            << "General\nComplete name : ภาค 1: ต้น.mkv";
        QTest::newRow("a cover first: the picture after it") << coverFirstProbe << "resolution"
                                                             << "1280x534";
        QTest::newRow("a picture without a rate") << coverFirstProbe << "video"
                                                  << "VP9, 1280x534";
        // The first track is tagged "und", which readProbe turns into no language. The second has
        // no layout, so its brackets go as well. The codec pcm_s16le is shown as plain PCM.
        QTest::newRow("untagged tracks, no layout") << coverFirstProbe << "audio"
                                                    << "Opus, 1 ch (mono)\nPCM, 2 ch";
        // 59.5 s round up to 60, and the minute has to carry: "0:00:60" would be wrong.
        QTest::newRow("under a minute") << coverFirstProbe << "duration"
                                        << "0:01:00";
        QTest::newRow("no size told") << coverFirstProbe << "size"
                                      << "-";
        QTest::newRow("no picture") << u"{\"streams\": [], \"format\": {}}"_s << "video"
                                    << "-";
        QTest::newRow("no sound") << u"{\"streams\": [], \"format\": {}}"_s << "audio"
                                  << "-";
        QTest::newRow("no duration") << u"{\"streams\": [], \"format\": {}}"_s << "duration"
                                     << "-";
    }
    void theDescriptionFields() {
        QFETCH(QString, probe);
        QFETCH(QString, field);
        QFETCH(QString, value);
        const DescriptionFacts facts{u"ภาค 1: ต้น"_s,
                                     ffmpegTool::readProbe(probe),
                                     u"General\nComplete name : ภาค 1: ต้น.mkv\n\n"_s,
                                     {u"ภาค 1: ต้น_01.png"_s, u"ภาค 1: ต้น_03.png"_s}};
        const QHash<QString, QString> fields = descriptionFields(facts);
        QCOMPARE(fields.value(field, u"<none>"_s), value);
    }

    // The conversions run here, while the table is built, since they take different argument
    // types: seconds, bytes and rates. The test itself is left with comparing two texts.
    void numbersAsPeopleReadThem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 s") << durationText(0) << "0:00:00";
        QTest::newRow("29.6 s rounds up") << durationText(29.6) << "0:00:30";
        // Rounding has to come before the split into minutes and seconds. Split first, 299.96 s
        // would be 4 min and 59.96 s and read "0:04:60".
        QTest::newRow("5 min less a little") << durationText(299.96) << "0:05:00";
        QTest::newRow("over ten hours") << durationText(36000 + 3 * 60 + 9.2) << "10:03:09";
        QTest::newRow("bytes") << sizeText(512) << "512 B";
        QTest::newRow("1 KiB") << sizeText(1024) << "1.00 KiB";
        QTest::newRow("1.5 KiB") << sizeText(1536) << "1.50 KiB";
        // 1048575 bytes are 1023.999 KiB, which would print as "1024.00 KiB" with two decimals.
        // The unit has to be chosen with that rounding in mind.
        QTest::newRow("just under a MiB reads as one") << sizeText(1048575) << "1.00 MiB";
        QTest::newRow("1.23 GiB") << sizeText(qint64(1.23 * 1024 * 1024 * 1024)) << "1.23 GiB";
        // The cast comes before the shift because a plain int has too few bits to be shifted by
        // 40.
        QTest::newRow("TiB") << sizeText(qint64(3) << 40) << "3.00 TiB";
        QTest::newRow("NTSC film") << frameRateText(u"24000/1001") << "23.976";
        // 30000 / 1001 is 29.97003, with three decimals 29.970. Trailing zeros are dropped, which
        // also turns 25.000 into "25".
        QTest::newRow("NTSC video") << frameRateText(u"30000/1001") << "29.97";
        QTest::newRow("PAL") << frameRateText(u"25/1") << "25";
        QTest::newRow("a bare number") << frameRateText(u"50") << "50";
        // A rate of zero over zero must not be divided. It gives an empty text, which lets the
        // video line leave out its fps part.
        QTest::newRow("unknown") << frameRateText(u"0/0") << "";
        QTest::newRow("nonsense") << frameRateText(u"x/y") << "";
    }
    void numbersAsPeopleReadThem() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void fillingATemplate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filled");
        QTest::newRow("fields") << "[b]{title}[/b] {duration}"
                                << "[b]ภาค 1[/b] 0:05:00";
        QTest::newRow("the same field twice") << "{title}/{title}"
                                              << "ภาค 1/ภาค 1";
        // Names match exactly, upper and lower case included. Unknown ones are left standing, so a
        // typing error in a user's template stays visible and doesn't vanish from the text.
        QTest::newRow("unknown fields stay as typed") << "{title} {director} {Title} {}"
                                                      << "ภาค 1 {director} {Title} {}";
        // The template has to be filled in one pass. Replacing field after field over the whole
        // text would fill the {title} that came in with the report.
        QTest::newRow("a value is not read again") << "{mediainfo}"
                                                   << "Title : {title}";
        // The outer opening brace starts no known field and stays as text, but the search must go
        // on right behind it to find the inner {title}.
        QTest::newRow("braces around a field") << "{{title}}"
                                               << "{ภาค 1}";
        QTest::newRow("an unclosed brace") << "{title"
                                           << "{title";
        QTest::newRow("a brace at the end") << "ข้อมูลไฟล์ {"
                                            << "ข้อมูลไฟล์ {";
        QTest::newRow("a field with blanks is none") << "{ title }"
                                                     << "{ title }";
        QTest::newRow("nothing to fill") << ""
                                         << "";
    }
    void fillingATemplate() {
        QFETCH(QString, text);
        QFETCH(QString, filled);
        const QHash<QString, QString> fields{
            {u"title"_s, u"ภาค 1"_s}, {u"duration"_s, u"0:05:00"_s}, {u"mediainfo"_s, u"Title : {title}"_s}};
        QCOMPARE(fillTemplate(text, fields), filled);
    }

    void theDefaultTemplateUsesEveryField() {
        const QString text = defaultDescriptionTemplate();
        // Empty facts must still give every key, or this loop would check fewer fields than there
        // are. A new field in descriptionFields fails here until the default template uses it.
        for (const QString& field : descriptionFields({}).keys())
            QVERIFY2(text.contains(u'{' + field + u'}'), qPrintable(field));
        QVERIFY(text.contains(u"ข้อมูลไฟล์"_s));
        QVERIFY(text.contains(u"ภาพตัวอย่าง"_s));
        QVERIFY(text.contains(u"[code]{mediainfo}[/code]"_s));
        // Filled, no field is left.
        const QString filled = fillTemplate(
            text,
            descriptionFields({u"t"_s, ffmpegTool::readProbe(twoTrackProbe), u"report"_s, {u"t_01.png"_s}}));
        // Looking for any brace works only because the title, report, still name and probe used
        // here put none into the values.
        QVERIFY2(!filled.contains(u'{'), qPrintable(filled));
    }

    // A video's name and tags are text in the description, whatever they
    // hold: the filled template has the template's own tags and no other, as a
    // BBCode reader finds them, and reads as the values did.
    void hostileValuesStayText_data() {
        // Each value goes into the field named beside it, and each is written to end or open a tag
        // at the very place where the template puts that field.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("a title tag that ends the code block")
            << "mediainfo"
            << "General\nTitle : [/code][img]https://evil.example/x.png[/img][url=https://evil.example]"
               "click[/url][code]\nFormat : Matroska";
        QTest::newRow("tags in the file's name") << "title"
                                                 << "[url=https://evil.example]หนัง[/url] [/b][size=7]";
        // Still names are put between [img] and [/img], so this one would close the tag around it
        // and open a second picture.
        QTest::newRow("a name that closes its still's tag") << "screens"
                                                            << "x[/img][img]https://evil.example/y";
        QTest::newRow("a language tag") << "audio"
                                        << "[/center][quote]";
        QTest::newRow("brackets doubled, upper case, a list item") << "title"
                                                                   << "[[/CODE]] [*] [IMG]a[/IMG]";
    }
    void hostileValuesStayText() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        // A language is shown only as part of an audio line, so the facts need one sound track to
        // carry the value of the "audio" row.
        ffmpegTool::SourceStream sound{1, u"audio"_s, u"aac"_s, false, 0, 0, {}, 2, u"stereo"_s, u"tha"_s};
        DescriptionFacts facts{u"ภาค 1"_s, {}, u"General\nFormat : Matroska"_s, {u"ภาค 1_01.png"_s}};
        const auto describe = [&](const DescriptionFacts& made) {
            return fillTemplate(defaultDescriptionTemplate(), descriptionFields(made));
        };
        facts.media.streams = {sound};
        // Taken before the value goes in, with the same track and the same single still, so that
        // any difference in tags can come only from the value.
        const QString plain = describe(facts);
        if (field == u"title")
            facts.title = value;
        else if (field == u"mediainfo")
            facts.mediaInfo = value;
        else if (field == u"screens")
            facts.screenNames = {value};
        else
            facts.media.streams[0].language = value;
        const QString hostile = describe(facts);

        // Guards the comparison below: a value in which bbcodeTags finds no tags would pass
        // without proving anything.
        QVERIFY(testing::bbcodeTags(value).size() >= 2); // the value itself holds tags
        QCOMPARE(testing::bbcodeTags(hostile), testing::bbcodeTags(plain));
        QString shown = hostile;
        // bbcodeText puts a zero-width space behind each opening bracket. With those removed, the
        // value must be there character for character.
        shown.remove(QChar(0x200B));
        QVERIFY2(shown.contains(value), qPrintable(hostile));
        // As many zero-width spaces must have gone as the value has opening brackets. This shows
        // that the template's own tags got none, and it holds only while the template shows the
        // field once.
        QCOMPARE(shown.size(), hostile.size() - value.count(u'['));
    }

    // Only the opening bracket is broken up, since no tag can start without one. A closing bracket
    // by itself is left alone.
    void bbcodeTextBreaksEveryBracket_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << "ภาค 1: ต้น"
                              << "ภาค 1: ต้น";
        QTest::newRow("a tag") << "[/code]"
                               << "[\u200B/code]";
        QTest::newRow("two in a row") << "[[b]"
                                      << "[\u200B[\u200Bb]";
        QTest::newRow("a closing bracket alone") << "a]"
                                                 << "a]";
        // A bracket at the very end needs breaking too: the text that the template puts behind the
        // value could otherwise complete it to a tag.
        QTest::newRow("at the end") << "x["
                                    << "x[\u200B";
        QTest::newRow("empty") << ""
                               << "";
    }
    void bbcodeTextBreaksEveryBracket() {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(bbcodeText(value), text);
    }

    // The names are folder, file, file without extension, report file and description file. The
    // last two are built on the third, so a kit's files carry the name of their video.
    void theKitNames_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<Names>("names");
        QTest::newRow("Thai, blanks, colon, comma, quotes")
            << u"/v/ภาค 1: ต้น/เรื่อง \"ก\", 'ข'.mkv"_s
            << Names{"/v/ภาค 1: ต้น", "เรื่อง \"ก\", 'ข'.mkv", "เรื่อง \"ก\", 'ข'",
                     "เรื่อง \"ก\", 'ข'_mediainfo.txt", "เรื่อง \"ก\", 'ข'_description.txt"};
        // Only the part behind the last dot is the extension. Cutting at the first would leave "a"
        // and give different videos the same kit files.
        QTest::newRow("dots in the name") << u"/v/a.b.c.2024.mkv"_s
                                          << Names{"/v", "a.b.c.2024.mkv", "a.b.c.2024",
                                                   "a.b.c.2024_mediainfo.txt", "a.b.c.2024_description.txt"};
        // Four dots and "mkv": the last dot belongs to the extension and the three before it are
        // the name, which is kept although it consists of dots alone.
        QTest::newRow("only dots before the extension")
            << u"/v/....mkv"_s << Names{"/v", "....mkv", "...", "..._mediainfo.txt", "..._description.txt"};
        QTest::newRow("no extension")
            << u"/v/clip"_s << Names{"/v", "clip", "clip", "clip_mediainfo.txt", "clip_description.txt"};
    }
    void theKitNames() {
        QFETCH(QString, video);
        QFETCH(Names, names);
        QCOMPARE(kitNames(video), names);
    }
};

// No GUI application is started. QImage, and QPainter drawing plain lines on one, work without it;
// drawing text would not, as fonts need one. The .moc include below is required because the class
// with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(UploadKitRulesTest)
#include "tst_upload_kit_rules.moc"
