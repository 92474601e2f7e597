// The four tool images on the real engine, each run the way the application runs it:
// `docker run --rm -v FOLDER:/data IMAGE ARGS...` through the container engine.

#include "engine/container_engine.h"
#include "media_checks.h"
#include "services/bencode.h"
#include "task_wait.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace std::chrono_literals;

namespace {

// initTestCase looks for these images on the engine and fails if one is not there, so a new image
// constant belongs in its list too.
const QString ffmpegImage = QStringLiteral("zandrivo/my-ffmpeg");
const QString vcsiImage = QStringLiteral("zandrivo/my-vcsi");
const QString mktorrentImage = QStringLiteral("zandrivo/my-mktorrent");
const QString ytdlpImage = QStringLiteral("zandrivo/my-ytdlp");

// Blanks and Thai letters: the names must reach the tools as single arguments.
// The colours turn once round the hue circle over each video, so frames from
// different moments never look alike.
const QString longVideo = QStringLiteral("วิดีโอ ทดสอบ.mp4"); // 2 min 10 s, with sound
const QString shortVideo = QStringLiteral("คลิป สั้น.mp4");    // 20 s, black in its first and last second
// Sheet maker faults: sound that runs 15 s past the 20-s picture, and a 10-s slideshow of one
// frame a second (most moments fall between two frames, the last one after the last frame starts).
const QString longSoundVideo = QStringLiteral("เสียงยาว.mp4");
const QString slideshowVideo = QStringLiteral("สไลด์.mp4");
// Must agree with size=320x180 in the ffmpeg options of initTestCase: the frame grab compares its
// size with these, and the sheet tests compare each tile's shape with their ratio, about 1.78.
const int videoWidth = 320;
const int videoHeight = 180;

// What a streamed run leaves behind: the chunks of each channel joined in the order they came. The
// exit code starts at -1, so a result that was not filled in cannot pass for a success.
struct Streamed {
    int exitCode = -1;
    QString output;
    QString errorOutput;
};

// The share of pixels with a grey value above 160, from 0 to 1; each comparison adds 0 or 1 to the
// count. An image without pixels gives 0/0, which is not a number and fails both limits in
// makeSheet.
double lightShare(const QImage& image) {
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) > 160;
    return double(count) / (double(image.width()) * image.height());
}

QString joined(const QList<int>& numbers) {
    QStringList texts;
    for (int n : numbers)
        texts.append(QString::number(n));
    return texts.join(u' ');
}

// The gaps between bands and the margins outside them, in pixels.
QList<int> spacing(const QList<std::pair<int, int>>& list, int first, int end) {
    // Each band holds its first and its last pixel, both inside the band, hence the -1; `end` is
    // one past the last pixel. Bands 10-19 and 25-34 between 0 and 45 give 10, 5, 10. The result
    // has one number more than there are bands, and the list must not be empty, which makeSheet
    // ensures by comparing the band counts first.
    QList<int> result{list.first().first - first};
    for (int i = 1; i < list.size(); ++i)
        result.append(list[i].first - list[i - 1].second - 1);
    result.append(end - list.last().second - 1);
    return result;
}

} // namespace

// All tests share one engine and one temporary folder. initTestCase puts the four videos there,
// and the tests add their own torrents, frames and sheets beside them, so a new test needs output
// names that no other test uses.
class ToolImagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ContainerEngine> m_engine;
    // Mounted into every container as its data folder; it is deleted with its contents when the
    // test object goes.
    QTemporaryDir m_dir;

    QString folder() const { return m_dir.path(); }

    // Runs a tool to its end and returns its exit code and both outputs. The mode chooses the
    // overload: with DockerSearchPath the engine gets the ToolRun itself, otherwise
    // bareRunArguments turns the same ToolRun into an argument list that is run with the given
    // mode. A tool that fails is reported through the exit code, so the caller has to check it.
    CollectedResult run(const QString& image, const QStringList& toolArgs, PathMode mode = PathMode::OwnPath,
                        const QString& containerFolder = QStringLiteral("/data")) {
        if (mode == PathMode::DockerSearchPath)
            return awaitTask(
                m_engine->collectedRun(ToolRun{image, folder(), containerFolder, toolArgs, {}, {}}));
        return awaitTask(m_engine->collectedRun(
            bareRunArguments(ToolRun{image, folder(), containerFolder, toolArgs, {}, {}}), mode));
    }

    // The counterpart of run() for tools whose output arrives in pieces. Both callbacks share
    // ownership of the result, so it stays alive for as long as the engine holds either of them,
    // even if awaitTask leaves by an exception. Each chunk is only a view, so its text is appended
    // to the result at once.
    Streamed stream(const QString& image, const QStringList& toolArgs, const QString& containerFolder) {
        auto result = std::make_shared<Streamed>();
        result->exitCode = awaitTask(m_engine->streamedRun(
                                         ToolRun{image, folder(), containerFolder, toolArgs, {}, {}}, this,
                                         [result](QStringView chunk) { result->output += chunk; },
                                         [result](QStringView chunk) { result->errorOutput += chunk; }))
                               .exitCode;
        // Copied out after awaitTask has returned.
        return *result;
    }

    // ffmpeg's options as one text (no blanks inside them), then the file name.
    void makeVideo(const QString& name, const QString& options) {
        // The options are cut at each blank, so a blank within a filter would break it into two
        // arguments. The file name is added after the split because the names do contain blanks
        // and must stay whole.
        const QStringList args =
            QStringList{QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error")} +
            options.split(u' ') + QStringList{name};
        const auto made = run(ffmpegImage, args);
        // A failed QVERIFY2 returns from this helper only, so initTestCase goes on to the next
        // video. The failure is still recorded, and Qt Test then runs none of the test functions.
        QVERIFY2(made.exitCode == 0,
                 qPrintable(QStringLiteral("making %1 failed: %2").arg(name, made.errorOutput)));
        QVERIFY(QFileInfo(QDir(folder()).filePath(name)).size() > 0);
    }

    // QFile::copy does not overwrite, so an older copy is removed first. Returns the new name, or
    // an empty string if the copy failed, which the callers check.
    QString copyOf(const QString& video, const QString& name) {
        const QDir dir(folder());
        QFile::remove(dir.filePath(name));
        return QFile::copy(dir.filePath(video), dir.filePath(name)) ? name : QString();
    }

    // Makes a sheet and checks what every sheet has: exactly the asked width, a header band
    // with text above the tiles, and the asked grid of tiles with gaps between and around them.
    void makeSheet(const QString& video, int cols, int rows, int width, const QString& sheet, QImage& image,
                   SheetParts& parts) {
        // Columns come first: 3 columns and 2 rows give "3x2". A failed check below returns from
        // makeSheet only and can leave `image` and `parts` unfilled, so callers that read them ask
        // QTest::currentTestFailed() first.
        const QString grid = QStringLiteral("%1x%2").arg(cols).arg(rows);
        const auto result = run(vcsiImage, {video, "-g", grid, "-w", QString::number(width), "-o", sheet});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errorOutput));

        const QString path = QDir(folder()).filePath(sheet);
        QCOMPARE(imageFormat(path), QByteArray("jpeg"));
        // One fixed pixel format for everything that is measured later, whatever format the JPEG
        // reader delivers.
        image = QImage(path).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.width(), width);

        parts = findSheetParts(image);
        // The counts are compared before spacing() is called, which needs at least one band, and
        // before any caller asks for a tile by row and column.
        QCOMPARE(parts.rowBands.size(), rows);
        QCOMPARE(parts.columnBands.size(), cols);
        const QList<int> across = spacing(parts.columnBands, 0, width);
        // Every gap and both margins must be at least 2 px and within 3 px of the first inner gap.
        // With 3 columns there are 4 numbers and the reference is number 1, the gap between the
        // first two tiles. With a single column there are only the two margins, and qMin picks
        // number 0.
        for (int i = 0; i < across.size(); ++i)
            QVERIFY2(across[i] >= 2 && std::abs(across[i] - across[qMin(1, across.size() - 2)]) <= 3,
                     qPrintable(QStringLiteral("gaps and margins across: %1").arg(joined(across))));
        const QList<int> down = spacing(parts.rowBands, 0, image.height());
        // Starts at 1 because number 0 is the space above the first row, where the header stands.
        // Number i is then the space below row i, counting rows from 1, as the message says; the
        // last one is the bottom margin.
        for (int i = 1; i < down.size(); ++i)
            QVERIFY2(down[i] >= 2, qPrintable(QStringLiteral("gap %1 below row %2").arg(down[i]).arg(i)));
        QVERIFY2(parts.header.height() >= 20,
                 qPrintable(QStringLiteral("header %1 px high").arg(parts.header.height())));
        // Text shows as a small share of light pixels on a darker band. In a header of 800x40,
        // which is 32000 pixels, more than 160 and fewer than 12800 must be light: an empty dark
        // band falls below the range and a mostly light one above it.
        const double light = lightShare(parts.header);
        QVERIFY2(light > 0.005 && light < 0.4, qPrintable(QStringLiteral("header: %1 light").arg(light)));
    }

private slots:
    // Decides whether the tests can run at all, then prepares what they share. Without an engine
    // everything is skipped, while an engine without one of the images is a failure. The videos
    // come last, since the first image has to be there to make them.
    void initTestCase() {
        m_engine = std::make_unique<ContainerEngine>();
        const QStringList info{QStringLiteral("info")};
        CollectedResult answer;
        try {
            answer = awaitTask(m_engine->collectedRun(info, PathMode::DockerSearchPath, 30s));
        } catch (const std::exception& e) {
            QSKIP(qPrintable(QStringLiteral("no Docker engine: %1").arg(QString::fromUtf8(e.what()))));
        }
        if (answer.exitCode != 0)
            QSKIP(qPrintable(
                QStringLiteral("no Docker engine answers (docker info: %1); scripts/engine starts one")
                    .arg(answer.errorOutput.trimmed())));

        for (const QString& image : {ffmpegImage, vcsiImage, mktorrentImage, ytdlpImage}) {
            const QStringList inspect{QStringLiteral("image"), QStringLiteral("inspect"), image};
            const auto found = awaitTask(m_engine->collectedRun(inspect, PathMode::DockerSearchPath));
            QVERIFY2(found.exitCode == 0,
                     qPrintable(image + QStringLiteral(" is not built; run scripts/engine")));
        }

        // Checked before the first container mounts the folder.
        QVERIFY(m_dir.isValid());
        // Small and slow-moving, so that two cores make them in seconds.
        makeVideo(longVideo,
                  QStringLiteral("-f lavfi -i testsrc=size=320x180:rate=5:duration=130 "
                                 "-f lavfi -i sine=frequency=440:duration=130 -vf hue=H=2*PI*t/130 "
                                 "-c:v libx264 -preset ultrafast -c:a aac -shortest"));
        // The hue makes its full turn in 20 s here, and the two fades darken the first and the
        // last second. A tile taken too near either end would therefore fail the brightness check
        // of the grid test.
        makeVideo(shortVideo, QStringLiteral("-f lavfi -i testsrc=size=320x180:rate=5:duration=20 "
                                             "-vf hue=H=2*PI*t/20,fade=in:st=0:d=1,fade=out:st=19:d=1 "
                                             "-c:v libx264 -preset ultrafast"));
        // Without -shortest the file runs as long as its longer stream: 35 s of sound over 20 s of
        // picture. Adding the option, as for the long video, would cut the sound and leave
        // sheetMakerTakesTheMomentsFromThePicture with nothing to test.
        makeVideo(longSoundVideo,
                  QStringLiteral("-f lavfi -i testsrc=size=320x180:rate=5:duration=20 "
                                 "-f lavfi -i sine=frequency=440:duration=35 -vf hue=H=2*PI*t/20 "
                                 "-c:v libx264 -preset ultrafast -c:a aac"));
        // At one frame a second the ten frames start at 0, 1, ... 9 s.
        // sheetMakerShowsTheFrameOnScreenAtEachMoment computes the expected frame from this rate
        // and length.
        makeVideo(slideshowVideo, QStringLiteral("-f lavfi -i testsrc=size=320x180:rate=1:duration=10 "
                                                 "-vf hue=H=2*PI*t/10 -c:v libx264 -preset ultrafast"));
    }

    void ffmpegImageRunsTheNamedProgram_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("expected"); // start of the output, or a word of the error

        QTest::newRow("ffmpeg") << QStringList{"ffmpeg", "-version"} << true << "ffmpeg version";
        QTest::newRow("ffprobe") << QStringList{"ffprobe", "-version"} << true << "ffprobe version";
        QTest::newRow("mediainfo") << QStringList{"mediainfo", "--version"} << true
                                   << "MediaInfo Command line";
        // The image accepts its three programs by name and nothing else: a shell, a bare option
        // and an empty argument list must all end in the same message naming the three.
        QTest::newRow("another program")
            << QStringList{"sh", "-c", "echo hi"} << false << "ffmpeg, ffprobe or mediainfo";
        QTest::newRow("an option first")
            << QStringList{"-version"} << false << "ffmpeg, ffprobe or mediainfo";
        QTest::newRow("nothing") << QStringList{} << false << "ffmpeg, ffprobe or mediainfo";
    }
    void ffmpegImageRunsTheNamedProgram() {
        QFETCH(QStringList, args);
        QFETCH(bool, succeeds);
        QFETCH(QString, expected);
        const auto result = run(ffmpegImage, args);
        if (succeeds) {
            QCOMPARE(result.exitCode, 0);
            QVERIFY2(result.output.startsWith(expected), qPrintable(result.output.left(200)));
        } else {
            // A refusal must leave the standard output empty, so that a caller reading it cannot
            // take the message for a result.
            QVERIFY(result.exitCode != 0);
            QVERIFY2(result.errorOutput.contains(expected), qPrintable(result.errorOutput));
            QVERIFY(result.output.isEmpty());
        }
    }

    void ffprobePrintsTheDurationAsABareNumber_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<double>("seconds");
        QTest::newRow("2 min 10 s with sound") << longVideo << 130.0;
        QTest::newRow("20 s") << shortVideo << 20.0;
    }
    void ffprobePrintsTheDurationAsABareNumber() {
        QFETCH(QString, video);
        QFETCH(double, seconds);
        // The argument list of the poster page's probe.
        const auto result = run(ffmpegImage, {"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                              "-of", "default=noprint_wrappers=1:nokey=1", video});
        QCOMPARE(result.exitCode, 0);
        // The line end is trimmed before the match, which allows digits with an optional fraction
        // only: "130.000000" passes, while "duration=130.0" or "N/A" does not. The tolerance of
        // 0.2 s is the length of one frame at 5 frames a second.
        const QString text = result.output.trimmed();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)?$")).match(text).hasMatch(),
                 qPrintable(text));
        QVERIFY2(std::abs(text.toDouble() - seconds) < 0.2, qPrintable(text));
    }

    void mediainfoReportsTheFileByTheNameItWasGiven() {
        // A Thai name with blanks: mediainfo finds a file only under a UTF-8 locale.
        const auto result = run(ffmpegImage, {"mediainfo", shortVideo});
        QCOMPARE(result.exitCode, 0);
        // The blanks before the colon are part of mediainfo's column layout and must stay as they
        // are. The line end after the name makes sure that the name is reported whole, with
        // nothing following it.
        QVERIFY2(result.output.contains(QStringLiteral("Complete name                            : ") +
                                        shortVideo + u'\n'),
                 qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("Duration                                 : 20 s")),
                 qPrintable(result.output));
        QVERIFY2(result.output.contains(QStringLiteral("\nVideo\n")), qPrintable(result.output));
    }

    void ffprobeFailsOnAMissingVideo() {
        const auto result = run(ffmpegImage, {"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                              "-of", "default=noprint_wrappers=1:nokey=1", "ไม่มี.mp4"});
        // The exit code alone would also pass if the container failed for another reason; the
        // message shows that ffprobe ran and looked for the file.
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.errorOutput.contains(QStringLiteral("No such file")), qPrintable(result.errorOutput));
    }

    void frameGrabWritesAJpegIntoTheMountedFolder_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("moment");
        // Both moments lie inside their videos and, for the short one, clear of the black first
        // and last second, so the brightness check below can hold.
        QTest::newRow("long video, late") << longVideo << "118.73";
        QTest::newRow("short video, early") << shortVideo << "3.5";
    }
    void frameGrabWritesAJpegIntoTheMountedFolder() {
        QFETCH(QString, video);
        QFETCH(QString, moment);
        // The page makes the hidden folder; the tool writes by a path relative to /data.
        QDir frames(QDir(folder()).filePath(QStringLiteral(".ruvanta_frames")));
        // mkpath with "." makes the folder that `frames` stands for and also succeeds when it is
        // already there, as in the second row.
        QVERIFY(frames.mkpath(QStringLiteral(".")));
        // Named after the data row, so that the rows do not share a file: "long video, late"
        // becomes "frame_long_video,_late.jpg".
        const QString name = QStringLiteral("frame_%1.jpg").arg(QTest::currentDataTag()).replace(u' ', u'_');
        const auto result = run(ffmpegImage, {"ffmpeg", "-ss", moment, "-i", video, "-vframes", "1", "-q:v",
                                              "2", ".ruvanta_frames/" + name});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errorOutput));
        const QString path = frames.filePath(name);
        QCOMPARE(imageFormat(path), QByteArray("jpeg"));
        const QImage frame(path);
        QCOMPARE(frame.size(), QSize(videoWidth, videoHeight));
        QVERIFY(meanBrightness(frame) > 40); // a picture, not a black frame
    }

    void mktorrentWritesTheTorrentItWasAskedFor_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<bool>("isPrivate");
        QTest::addColumn<int>("exponent");
        QTest::addColumn<QString>("torrent");
        // The exponent is the power of two of the piece length: 18 gives 262144 bytes, 19 gives
        // 524288 and 20 gives 1048576.
        QTest::newRow("private, 256 KiB pieces (batch)") << shortVideo << true << 18 << "คลิป.torrent";
        QTest::newRow("private, 1 MiB pieces") << longVideo << true << 20 << "long one.torrent";
        QTest::newRow("public") << shortVideo << false << 19 << "public.torrent";
    }
    void mktorrentWritesTheTorrentItWasAskedFor() {
        QFETCH(QString, video);
        QFETCH(bool, isPrivate);
        QFETCH(int, exponent);
        QFETCH(QString, torrent);
        // The "&" and "?" would mean something to a shell, and the Thai letters must survive the
        // way into the container as UTF-8. The address is compared unchanged with the one in the
        // torrent.
        const QString announce = QStringLiteral("https://tracker.example/announce.php?passkey=ab12&x=ไทย");
        QStringList args;
        // The flag is left out altogether for a public torrent; the check at the end accepts what
        // follows from that.
        if (isPrivate)
            args << QStringLiteral("-p");
        args << "-l" << QString::number(exponent) << "-a" << announce << "-o" << torrent << video;

        const Streamed result = stream(mktorrentImage, args, QStringLiteral("/data"));
        QVERIFY2(result.exitCode == 0, qPrintable(result.errorOutput));

        QFile file(QDir(folder()).filePath(torrent));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const BValue doc = BencodeDecoder::decode(file.readAll());
        // find() is tested as a pointer before it is followed, so that a missing key is reported
        // as a failed check and does not crash the test.
        QVERIFY(doc.find("announce"));
        QCOMPARE(QString::fromUtf8(doc.find("announce")->bytes), announce);
        const BValue* info = doc.find("info");
        QVERIFY(info);
        QCOMPARE(QString::fromUtf8(info->find("name")->bytes), video);
        // Widened before the shift, so the sum below is done in 64 bits.
        const qint64 pieceLength = qint64(1) << exponent;
        QCOMPARE(info->find("piece length")->integer, pieceLength);
        // The length is taken from the video on disk, and the number of pieces is rounded up,
        // since the last piece may be short. A file of 600000 bytes in pieces of 262144 gives
        // (600000 + 262143) / 262144 = 3 pieces, thus 60 bytes of hashes.
        const qint64 size = QFileInfo(QDir(folder()).filePath(video)).size();
        QCOMPARE(info->find("length")->integer, size);
        // One 20-byte SHA-1 per piece.
        QCOMPARE(info->find("pieces")->bytes.size(),
                 qsizetype(20 * ((size + pieceLength - 1) / pieceLength)));
        if (isPrivate) {
            QVERIFY(info->find("private"));
            QCOMPARE(info->find("private")->integer, 1);
        } else {
            // A public torrent may leave the key out or set it to 0.
            QVERIFY(!info->find("private") || info->find("private")->integer == 0);
        }
    }

    void sheetMakerDrawsTheRequestedGrid_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("width");
        QTest::newRow("batch: 4x4, 1024") << longVideo << 4 << 4 << 1024;
        QTest::newRow("thumbnail page: 3x2, 1920") << longVideo << 3 << 2 << 1920;
        // 1001 cannot be shared evenly among three columns, yet makeSheet demands exactly this
        // width; the rounding has to end up in the gaps and margins, within its 3 px.
        QTest::newRow("3x2, width not a multiple") << shortVideo << 3 << 2 << 1001;
        QTest::newRow("2x5, tall") << shortVideo << 2 << 5 << 640;
    }
    void sheetMakerDrawsTheRequestedGrid() {
        QFETCH(QString, video);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, width);
        QImage image;
        SheetParts parts;
        makeSheet(video, cols, rows, width, QStringLiteral("แผ่น %1x%2.jpg").arg(cols).arg(rows), image,
                  parts);
        // makeSheet's own checks return only from makeSheet. Without this test the loops below
        // would ask for tiles of a sheet that may have no bands.
        if (QTest::currentTestFailed())
            return;

        // Every tile has the video's shape and is a picture (the short video is black at both
        // ends), and no two tiles show the same moment: with a gap between them, a uniform
        // video no longer reads as one picture.
        QList<QImage> tiles;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // Cast to double before dividing, as whole numbers would make 320/180 just 1. A
                // tile of 245x138 has a ratio of 1.775 and passes against 1.778.
                const QRect rect = parts.tile(r, c);
                QVERIFY2(std::abs(double(rect.width()) / rect.height() - double(videoWidth) / videoHeight) <
                             0.05,
                         qPrintable(QStringLiteral("tile %1x%2").arg(rect.width()).arg(rect.height())));
                // Two pixels are cut off on each side, so that edge pixels blended with the gap do
                // not count as picture.
                tiles.append(image.copy(rect.adjusted(2, 2, -2, -2)));
            }
        for (int i = 0; i < tiles.size(); ++i) {
            QVERIFY2(meanBrightness(tiles[i]) > 40, qPrintable(QStringLiteral("tile %1 is dark").arg(i)));
            // Compares every pair once, not just neighbours: 16 tiles make 120 pairs. The tiles
            // are numbered row by row from 0, which is how the messages name them.
            for (int j = i + 1; j < tiles.size(); ++j)
                QVERIFY2(meanDifference(tiles[i], tiles[j]) > 5.0,
                         qPrintable(QStringLiteral("tiles %1 and %2 are alike").arg(i).arg(j)));
        }
    }

    void sheetHeaderNamesTheVideo() {
        // The same video under two names: only the header differs.
        const QString renamed = copyOf(shortVideo, QStringLiteral("ชื่อใหม่ ที่ยาวกว่าเดิม ผู้ใหญ่.mp4"));
        QVERIFY(!renamed.isEmpty());
        QImage first, second;
        SheetParts firstParts, secondParts;
        makeSheet(shortVideo, 2, 2, 800, QStringLiteral("name 1.jpg"), first, firstParts);
        makeSheet(renamed, 2, 2, 800, QStringLiteral("name 2.jpg"), second, secondParts);
        if (QTest::currentTestFailed())
            return;
        // Equal sizes come first, because the comparisons below set the two headers, and the same
        // rectangle of both sheets, against each other pixel by pixel.
        QCOMPARE(first.size(), second.size());
        QCOMPARE(firstParts.header.size(), secondParts.header.size());
        QVERIFY2(meanDifference(firstParts.header, secondParts.header) > 2.0,
                 "the header does not show the name");
        // The last of the 2x2 tiles stands for the picture part. It must be nearly the same in
        // both sheets, which shows that the difference in the headers comes from the name and not
        // from the drawing as a whole.
        const QRect tile = firstParts.tile(1, 1);
        QVERIFY(meanDifference(first.copy(tile), second.copy(tile)) < 1.0);
    }

    void sheetMakerTakesTheMomentsFromThePicture() {
        // The sound runs 15 s past the picture: spread over the container's 35 s, the later
        // tiles would all be the last frame (or no frame at all).
        QImage image;
        SheetParts parts;
        // Twelve tiles are enough to tell the two lengths apart. At the middles of twelve equal
        // stretches of 35 s, the last five moments, from 21.9 s on, would lie past the 20 s of
        // picture, and their tiles would be alike.
        makeSheet(longSoundVideo, 4, 3, 800, QStringLiteral("long sound.jpg"), image, parts);
        if (QTest::currentTestFailed())
            return;
        QList<QImage> tiles;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                tiles.append(image.copy(parts.tile(r, c).adjusted(2, 2, -2, -2)));
        for (int i = 0; i < tiles.size(); ++i)
            for (int j = i + 1; j < tiles.size(); ++j)
                QVERIFY2(meanDifference(tiles[i], tiles[j]) > 5.0,
                         qPrintable(QStringLiteral("tiles %1 and %2 are alike").arg(i).arg(j)));
    }

    void sheetMakerShowsTheFrameOnScreenAtEachMoment() {
        // One frame a second for 10 s, each of its own colour; 16 tiles at the middles of equal
        // stretches of 0.5 s to 9.5 s. At a moment between two frames the tile shows the earlier
        // one; the last moment, 9.22 s, comes after the last frame's start.
        QImage image;
        SheetParts parts;
        makeSheet(slideshowVideo, 4, 4, 800, QStringLiteral("slideshow.jpg"), image, parts);
        if (QTest::currentTestFailed())
            return;
        // Kept for the frames grabbed at the end, which are scaled to this size so that corner()
        // cuts the same part out of them.
        const QSize tileSize = parts.tile(0, 0).size();
        // The upper left of each tile (the moment is written in the lower right corner), small
        // and smooth, so that a pixel more or less at a tile's edge does not count.
        const auto corner = [](const QImage& tile) {
            // Leaves out 3 px at the upper and left edges and keeps three fifths of each side: a
            // tile of 195x110 gives a cut of 117x66, which is then reduced to 32x18.
            return tile.copy(3, 3, tile.width() * 3 / 5, tile.height() * 3 / 5)
                .scaled(32, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        QList<QImage> tiles;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                tiles.append(corner(image.copy(parts.tile(r, c))));
        for (int i = 0; i + 1 < tiles.size(); ++i) {
            // The moment of tile i is 0.5 + 9 * (i + 0.5) / 16, and int() cuts it down to the
            // frame that is on screen then. Tiles 0, 1 and 2 fall at 0.78, 1.34 and 1.91 s, so on
            // frames 0, 1 and 1: the first pair must differ and the second must be alike. Tile 15
            // falls at 9.22 s, on frame 9.
            const int frame = int(0.5 + 9.0 * (i + 0.5) / 16), next = int(0.5 + 9.0 * (i + 1.5) / 16);
            const double difference = meanDifference(tiles[i], tiles[i + 1]);
            if (frame == next)
                QVERIFY2(difference < 2.0,
                         qPrintable(QStringLiteral("tiles %1 and %2 differ").arg(i).arg(i + 1)));
            else
                QVERIFY2(difference > 5.0,
                         qPrintable(QStringLiteral("tiles %1 and %2 alike").arg(i).arg(i + 1)));
        }

        // The first moment, 0.78 s, shows the first frame, not the one that starts at 1 s.
        for (const QString& moment : {QStringLiteral("0"), QStringLiteral("1")}) {
            // Written as PNG, so the reference frames gain no JPEG losses of their own.
            const QString name = QStringLiteral("slide at %1.png").arg(moment);
            const auto grabbed =
                run(ffmpegImage,
                    {"ffmpeg", "-v", "error", "-ss", moment, "-i", slideshowVideo, "-frames:v", "1", "-vf",
                     QStringLiteral("scale=%1:%2").arg(tileSize.width()).arg(tileSize.height()), "-y", name});
            QVERIFY2(grabbed.exitCode == 0, qPrintable(grabbed.errorOutput));
        }
        // Goes through the same corner() as the tiles, so both sides of the comparison have the
        // same cut, size and smoothing.
        const QImage first = corner(QImage(QDir(folder()).filePath(QStringLiteral("slide at 0.png")))
                                        .convertToFormat(QImage::Format_RGB32));
        const QImage second = corner(QImage(QDir(folder()).filePath(QStringLiteral("slide at 1.png")))
                                         .convertToFormat(QImage::Format_RGB32));
        // Two limits, because being close to frame 0 proves little unless the tile is also clearly
        // far from frame 1, the one a tool that rounds 0.78 s up would show.
        QVERIFY2(meanDifference(tiles[0], first) < 6.0 && meanDifference(tiles[0], second) > 15.0,
                 qPrintable(QStringLiteral("first tile: %1 from frame 0, %2 from frame 1")
                                .arg(meanDifference(tiles[0], first))
                                .arg(meanDifference(tiles[0], second))));
    }

    void sheetMakerReadsEveryNameAsAFile_data() {
        QTest::addColumn<QString>("name"); // as the page passes it
        QTest::newRow("looks like a protocol") << "part1:intro.mp4";
        QTest::newRow("looks like an address") << "http:clip.mp4";
        // The leading "./" keeps the tool from taking the name for an option; the file itself is
        // called "-intro.mp4".
        QTest::newRow("begins with a dash") << "./-intro.mp4";
    }
    void sheetMakerReadsEveryNameAsAFile() {
        QFETCH(QString, name);
        // The tool gets the name as the page passes it, while the copy on disk needs the plain
        // file name, so "./" is taken off for the copy only.
        const QString file = name.startsWith(QStringLiteral("./")) ? name.mid(2) : name;
        QVERIFY(!copyOf(shortVideo, file).isEmpty());
        const QString sheet = QStringLiteral("named %1.jpg").arg(QTest::currentDataTag());
        const auto result = run(vcsiImage, {name, "-g", "2x1", "-w", "400", "-o", sheet});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errorOutput));
        QCOMPARE(imageFormat(QDir(folder()).filePath(sheet)), QByteArray("jpeg"));
    }

    void sheetMakerRefusesClearly_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        // This name must match the text file that the test function writes; otherwise the row
        // would merely repeat the missing video.
        QTest::newRow("not a video") << "ไม่ใช่ วิดีโอ.mp4" << QStringList{"-g", "2x2", "-w", "400"}
                                     << "cannot read";
        QTest::newRow("missing video") << "ไม่มี.mp4" << QStringList{"-g", "2x2", "-w", "400"} << "cannot read";
        QTest::newRow("grid without rows") << shortVideo << QStringList{"-g", "4", "-w", "400"} << "grid";
        QTest::newRow("zero columns") << shortVideo << QStringList{"-g", "0x4", "-w", "400"} << "grid";
        QTest::newRow("negative width") << shortVideo << QStringList{"-g", "2x2", "-w", "-5"} << "width";
        QTest::newRow("unknown option")
            << shortVideo << QStringList{"-g", "2x2", "--frames", "9"} << "--frames";
    }
    void sheetMakerRefusesClearly() {
        QFETCH(QString, video);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        // Written anew for every row, although only the first one reads it. It is closed before
        // the container starts, so that the text is on disk by then.
        QFile notVideo(QDir(folder()).filePath(QStringLiteral("ไม่ใช่ วิดีโอ.mp4")));
        QVERIFY(notVideo.open(QIODevice::WriteOnly));
        notVideo.write("plain text, not a video\n");
        notVideo.close();

        const QString sheet = QStringLiteral("refused.jpg");
        const auto result = run(vcsiImage, QStringList{video} + options + QStringList{"-o", sheet});
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.errorOutput.contains(message), qPrintable(result.errorOutput));
        // All rows share this output name, so a refused run must not leave even an unfinished
        // sheet behind; one left by an earlier row would fail the later ones too.
        QVERIFY(!QFile::exists(QDir(folder()).filePath(sheet)));
    }

    void ytdlpIsACurrentRelease() {
        // Sites change often; a downloader from before 2026 fails on many of them.
        const Streamed result =
            stream(ytdlpImage, {QStringLiteral("--version")}, QStringLiteral("/downloads"));
        QCOMPARE(result.exitCode, 0);
        // Only the start of the output is matched, so anything after the date is accepted; for
        // "2026.01.15" the captured year is 2026.
        const auto version =
            QRegularExpression(QStringLiteral("^(\\d{4})\\.\\d{2}\\.\\d{2}")).match(result.output);
        QVERIFY2(version.hasMatch(), qPrintable(result.output));
        QVERIFY2(version.captured(1).toInt() >= 2026, qPrintable(result.output));
    }

    void ytdlpReportsAnUnreachableAddress() {
        // The downloader page's arguments; nothing listens on port 9 inside the container.
        const Streamed result = stream(ytdlpImage,
                                       {"--remux-video", "mkv", "--restrict-filenames", "-o",
                                        "/downloads/%(title)s_[%(id)s].%(ext)s", "http://127.0.0.1:9/video"},
                                       QStringLiteral("/downloads"));
        // The exit code shows that the run failed, and the two texts show that yt-dlp itself
        // reported a failed download, through the error channel and not the normal output.
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.errorOutput.contains(QStringLiteral("ERROR")), qPrintable(result.errorOutput));
        QVERIFY2(result.errorOutput.contains(QStringLiteral("Unable to download")),
                 qPrintable(result.errorOutput));
    }
};

// Runs without a GUI application, so no display is needed; QImage can read and scale pictures
// without one.
QTEST_GUILESS_MAIN(ToolImagesTest)
#include "tst_tool_images.moc"
