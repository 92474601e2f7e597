// The four tool images on the real engine, each run the way the application runs it:
// `docker run --rm -v FOLDER:/data IMAGE ARGS...` through the container engine.

#include "bencode.h"
#include "media_checks.h"
#include "task_wait.h"
#include "tools/container_engine.h"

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

const QString ffmpegImage = QStringLiteral("zandrivo/my-ffmpeg");
const QString vcsiImage = QStringLiteral("zandrivo/my-vcsi");
const QString mktorrentImage = QStringLiteral("zandrivo/my-mktorrent");
const QString ytdlpImage = QStringLiteral("zandrivo/my-ytdlp");

// Blanks and Thai letters: the names must reach the tools as single arguments.
// The colours turn once round the hue circle over each video, so frames from
// different moments never look alike.
const QString longVideo = QStringLiteral("วิดีโอ ทดสอบ.mp4"); // 2 min 10 s, with sound
const QString shortVideo = QStringLiteral("คลิป สั้น.mp4");    // 20 s, black in its first and last second
const int videoWidth = 320;
const int videoHeight = 180;

struct Streamed {
    int exitCode = -1;
    QString output;
    QString errorOutput;
};

} // namespace

class ToolImagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ContainerEngine> m_engine;
    QTemporaryDir m_dir;

    QString folder() const { return m_dir.path(); }

    CollectedResult run(const QString& image, const QStringList& toolArgs, PathMode mode = PathMode::OwnPath,
                        const QString& containerFolder = QStringLiteral("/data")) {
        return awaitTask(
            m_engine->collectedRun(toolRunArguments(folder(), containerFolder, image, toolArgs), mode));
    }

    Streamed stream(const QString& image, const QStringList& toolArgs, const QString& containerFolder) {
        auto result = std::make_shared<Streamed>();
        result->exitCode = awaitTask(m_engine->streamedRun(
            toolRunArguments(folder(), containerFolder, image, toolArgs), PathMode::DockerSearchPath, this,
            [result](const QString& chunk) { result->output += chunk; },
            [result](const QString& chunk) { result->errorOutput += chunk; }));
        return *result;
    }

    // ffmpeg's options as one text (no blanks inside them), then the file name.
    void makeVideo(const QString& name, const QString& options) {
        const QString failure = testing::makeVideo(*m_engine, folder(), name, options);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

private slots:
    void initTestCase() {
        m_engine = std::make_unique<ContainerEngine>();
        if (const auto reason = whyNoEngine(*m_engine))
            QSKIP(qPrintable(*reason));
        const QStringList missing =
            missingImages(*m_engine, {ffmpegImage, vcsiImage, mktorrentImage, ytdlpImage});
        QVERIFY2(missing.isEmpty(),
                 qPrintable(missing.join(u", ") + QStringLiteral(" not built; run scripts/engine")));

        QVERIFY(m_dir.isValid());
        // Small and slow-moving, so that two cores make them in seconds.
        makeVideo(longVideo,
                  QStringLiteral("-f lavfi -i testsrc=size=320x180:rate=5:duration=130 "
                                 "-f lavfi -i sine=frequency=440:duration=130 -vf hue=H=2*PI*t/130 "
                                 "-c:v libx264 -preset ultrafast -c:a aac -shortest"));
        makeVideo(shortVideo, QStringLiteral("-f lavfi -i testsrc=size=320x180:rate=5:duration=20 "
                                             "-vf hue=H=2*PI*t/20,fade=in:st=0:d=1,fade=out:st=19:d=1 "
                                             "-c:v libx264 -preset ultrafast"));
    }

    void ffmpegImageRunsTheNamedProgram_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("expected"); // start of the output, or a word of the error

        QTest::newRow("ffmpeg") << QStringList{"ffmpeg", "-version"} << true << "ffmpeg version";
        QTest::newRow("ffprobe") << QStringList{"ffprobe", "-version"} << true << "ffprobe version";
        QTest::newRow("another program")
            << QStringList{"sh", "-c", "echo hi"} << false << "ffmpeg or ffprobe";
        QTest::newRow("an option first") << QStringList{"-version"} << false << "ffmpeg or ffprobe";
        QTest::newRow("nothing") << QStringList{} << false << "ffmpeg or ffprobe";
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
        const QString text = result.output.trimmed();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)?$")).match(text).hasMatch(),
                 qPrintable(text));
        QVERIFY2(std::abs(text.toDouble() - seconds) < 0.2, qPrintable(text));
    }

    void ffprobeFailsOnAMissingVideo() {
        const auto result = run(ffmpegImage, {"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                              "-of", "default=noprint_wrappers=1:nokey=1", "ไม่มี.mp4"});
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.errorOutput.contains(QStringLiteral("No such file")), qPrintable(result.errorOutput));
    }

    void frameGrabWritesAJpegIntoTheMountedFolder_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("moment");
        QTest::newRow("long video, late") << longVideo << "118.73";
        QTest::newRow("short video, early") << shortVideo << "3.5";
    }
    void frameGrabWritesAJpegIntoTheMountedFolder() {
        QFETCH(QString, video);
        QFETCH(QString, moment);
        // The page makes the hidden folder; the tool writes by a path relative to /data.
        QDir frames(QDir(folder()).filePath(QStringLiteral(".ruvanta_frames")));
        QVERIFY(frames.mkpath(QStringLiteral(".")));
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
        QTest::newRow("private, 256 KiB pieces (batch)") << shortVideo << true << 18 << "คลิป.torrent";
        QTest::newRow("private, 1 MiB pieces") << longVideo << true << 20 << "long one.torrent";
        QTest::newRow("public") << shortVideo << false << 19 << "public.torrent";
    }
    void mktorrentWritesTheTorrentItWasAskedFor() {
        QFETCH(QString, video);
        QFETCH(bool, isPrivate);
        QFETCH(int, exponent);
        QFETCH(QString, torrent);
        const QString announce = QStringLiteral("https://tracker.example/announce.php?passkey=ab12&x=ไทย");
        QStringList args;
        if (isPrivate)
            args << QStringLiteral("-p");
        args << "-l" << QString::number(exponent) << "-a" << announce << "-o" << torrent << video;

        const Streamed result = stream(mktorrentImage, args, QStringLiteral("/data"));
        QVERIFY2(result.exitCode == 0, qPrintable(result.errorOutput));

        QFile file(QDir(folder()).filePath(torrent));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const BValue doc = BencodeDecoder::decode(file.readAll());
        QVERIFY(doc.find("announce"));
        QCOMPARE(QString::fromUtf8(doc.find("announce")->bytes), announce);
        const BValue* info = doc.find("info");
        QVERIFY(info);
        QCOMPARE(QString::fromUtf8(info->find("name")->bytes), video);
        const qint64 pieceLength = qint64(1) << exponent;
        QCOMPARE(info->find("piece length")->integer, pieceLength);
        const qint64 size = QFileInfo(QDir(folder()).filePath(video)).size();
        QCOMPARE(info->find("length")->integer, size);
        // One 20-byte SHA-1 per piece.
        QCOMPARE(info->find("pieces")->bytes.size(),
                 qsizetype(20 * ((size + pieceLength - 1) / pieceLength)));
        if (isPrivate) {
            QVERIFY(info->find("private"));
            QCOMPARE(info->find("private")->integer, 1);
        } else {
            QVERIFY(!info->find("private") || info->find("private")->integer == 0);
        }
    }

    void sheetMakerDrawsTheRequestedGrid_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("width");
        QTest::newRow("batch: 4x4, 1024") << longVideo << 4 << 4 << 1024;
        QTest::newRow("3x2, width not a multiple") << shortVideo << 3 << 2 << 1001;
        QTest::newRow("2x5, tall") << shortVideo << 2 << 5 << 640;
    }
    void sheetMakerDrawsTheRequestedGrid() {
        QFETCH(QString, video);
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, width);
        const QString sheet = QStringLiteral("แผ่น %1x%2.jpg").arg(cols).arg(rows);
        const QString grid = QStringLiteral("%1x%2").arg(cols).arg(rows);
        const auto result = run(vcsiImage, {video, "-g", grid, "-w", QString::number(width), "-o", sheet});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errorOutput));

        const QString path = QDir(folder()).filePath(sheet);
        QCOMPARE(imageFormat(path), QByteArray("jpeg"));
        // No borders or captions; every tile a picture (the short video is black at both
        // ends), and no two tiles show the same moment.
        const QString fault = sheetFault(QImage(path), cols, rows, width, {videoWidth, videoHeight});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void sheetMakerRefusesClearly_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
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
        QFile notVideo(QDir(folder()).filePath(QStringLiteral("ไม่ใช่ วิดีโอ.mp4")));
        QVERIFY(notVideo.open(QIODevice::WriteOnly));
        notVideo.write("plain text, not a video\n");
        notVideo.close();

        const QString sheet = QStringLiteral("refused.jpg");
        const auto result = run(vcsiImage, QStringList{video} + options + QStringList{"-o", sheet});
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.errorOutput.contains(message), qPrintable(result.errorOutput));
        QVERIFY(!QFile::exists(QDir(folder()).filePath(sheet)));
    }

    void ytdlpPrintsItsVersion() {
        const Streamed result =
            stream(ytdlpImage, {QStringLiteral("--version")}, QStringLiteral("/downloads"));
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}")).match(result.output).hasMatch(),
            qPrintable(result.output));
    }

    void ytdlpReportsAnUnreachableAddress() {
        // The downloader page's arguments; nothing listens on port 9 inside the container.
        const Streamed result = stream(ytdlpImage,
                                       {"--remux-video", "mkv", "--restrict-filenames", "-o",
                                        "/downloads/%(title)s_[%(id)s].%(ext)s", "http://127.0.0.1:9/video"},
                                       QStringLiteral("/downloads"));
        QVERIFY(result.exitCode != 0);
        QVERIFY2(result.errorOutput.contains(QStringLiteral("ERROR")), qPrintable(result.errorOutput));
        QVERIFY2(result.errorOutput.contains(QStringLiteral("Unable to download")),
                 qPrintable(result.errorOutput));
    }
};

QTEST_GUILESS_MAIN(ToolImagesTest)
#include "tst_tool_images.moc"
