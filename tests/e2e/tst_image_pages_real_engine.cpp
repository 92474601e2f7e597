// The thumbnail and poster pages on the real engine and the tool images, driven
// through their views as a user would, with only the dialogs answered by the test.

#include "screens/poster_screen_state.h"
#include "screens/thumbnail_screen_state.h"
#include "task_wait.h"
#include "test_services.h"
#include "view_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module is registered only if its plugin is imported by name; without
// this the engine would not find the module's types.
Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace std::chrono_literals;

namespace {

// 2 min 10 s with sound; its colours turn once round the hue circle, so
// frames from different moments never look alike.
const QString video = QStringLiteral("วิดีโอ ทดสอบ.mp4");

// The mean colour of a part of an image.
QColor meanColour(const QImage& image, const QRect& part) {
    // Sums each channel over the part of the rectangle that lies inside the image. The two must
    // overlap, because the sums are divided by the number of pixels visited.
    double r = 0, g = 0, b = 0;
    const QRect area = part.intersected(image.rect());
    // bottom() and right() of a QRect are the last row and column inside it, hence <= in both
    // loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    const double n = double(area.width()) * area.height();
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Sum of the three channel differences, from 0 to 765: (200,100,50) against (205,95,58) gives 5 +
// 5 + 8 = 18.
int colourDistance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// What a cell should show of a frame: its centred square, cropped to cover.
QColor coverMean(const QString& framePath) {
    // For a 320x180 frame the side is 180 and the square starts at x = (320 - 180) / 2 = 70, y =
    // 0.
    const QImage frame(framePath);
    const int side = std::min(frame.width(), frame.height());
    return meanColour(frame, QRect((frame.width() - side) / 2, (frame.height() - side) / 2, side, side));
}

// How far apart two pictures of the same size are: the mean difference per colour channel.
double pictureDistance(const QImage& a, const QImage& b) {
    // Both pictures are brought to one pixel format, and the second to the size of the first, so
    // that the same row and column can be read from each.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(x.size());
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Three channels per pixel, so the result runs from 0 for equal pictures to 255 for black
    // against white.
    return sum / (3.0 * x.width() * x.height());
}

// Which of the pictures is nearest to `still`.
qsizetype nearestPicture(const QImage& still, const QList<QImage>& pictures) {
    // The first picture is taken whatever its distance, and a later one must be strictly nearer,
    // so a tie keeps the earlier index. An empty list gives -1.
    qsizetype nearest = -1;
    double best = 0;
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const double distance = pictureDistance(still, pictures[i]);
        if (nearest < 0 || distance < best) {
            nearest = i;
            best = distance;
        }
    }
    return nearest;
}

// Grabs the whole window anew at each call and averages the item's area in scene coordinates. The
// inset of 6 on each side leaves the item's edge out of the mean.
QColor shownMean(QQuickWindow& window, QQuickItem* item) {
    const QRectF rect = item->mapRectToScene(item->boundingRect()).adjusted(6, 6, -6, -6);
    return meanColour(window.grabWindow(), rect.toRect());
}

} // namespace

// Both page tests work on one long video that initTestCase makes once in m_dir; the test of single
// moments makes its own short one. Each test sets up its own services, and declares them before
// the window and the page so that they are destroyed last.
class ImagePagesRealEngineTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QQmlEngine m_qml;

    QString videoPath() const { return QDir(m_dir.path()).filePath(video); }

    // The application's own services, with only the dialogs answered by the test.
    std::unique_ptr<TestServices> realServices() {
        // The fixture comes first, then the real engine and random source are set over what it
        // installed, and its own two pointers are cleared. The caller must hold the returned
        // object for the whole test, since the dialogs are answered through it.
        auto fakes = std::make_unique<TestServices>();
        fakes->engine = nullptr;
        fakes->random = nullptr;
        services().engine.set(std::make_unique<ContainerEngine>());
        services().random.set(std::make_unique<SystemRandom>());
        return fakes;
    }

private slots:
    // Without an engine all tests are skipped, while an engine without the images is a failure.
    // The run can throw or end with a non-zero exit code, and both count as no engine.
    void initTestCase() {
        ContainerEngine engine;
        CollectedResult answer;
        try {
            answer =
                awaitTask(engine.collectedRun({QStringLiteral("info")}, PathMode::DockerSearchPath, 30s));
        } catch (const std::exception& e) {
            QSKIP(qPrintable(QStringLiteral("no Docker engine: %1").arg(QString::fromUtf8(e.what()))));
        }
        if (answer.exitCode != 0)
            QSKIP("no Docker engine answers; scripts/engine starts one");
        for (const QString image : {"zandrivo/my-ffmpeg", "zandrivo/my-vcsi"}) {
            const QStringList inspect{QStringLiteral("image"), QStringLiteral("inspect"), image};
            QVERIFY2(awaitTask(engine.collectedRun(inspect, PathMode::DockerSearchPath)).exitCode == 0,
                     qPrintable(image + QStringLiteral(" is not built; run scripts/engine")));
        }
        QVERIFY(m_dir.isValid());
        // The options are split at blanks, so no single option may contain one. The file name
        // does, and is therefore appended as an argument of its own.
        const ToolRun make(
            QStringLiteral("zandrivo/my-ffmpeg"), m_dir.path(), QStringLiteral("/data"),
            QStringLiteral("ffmpeg -v error -f lavfi -i testsrc=size=320x180:rate=5:duration=130 "
                           "-f lavfi -i sine=frequency=440:duration=130 -vf hue=H=2*PI*t/130 "
                           "-c:v libx264 -preset ultrafast -c:a aac -shortest")
                    .split(u' ') +
                QStringList{video}, {}, {});
        const CollectedResult made = awaitTask(engine.collectedRun(make));
        QVERIFY2(made.exitCode == 0, qPrintable(made.errorOutput));
    }

    // Goes from the pick button to the finished sheet: a click, the inputs set on the screen
    // state, another click, then checks of the file on disk and of the item that shows it.
    void aSheetAppearsOnThePage() {
        auto fakes = realServices();
        QQuickWindow window;
        auto page = loadView(m_qml, window, QStringLiteral("ThumbnailScreen.qml"), {1000, 760});
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* state = page->property("screenState").value<ThumbnailScreenState*>();
        // Must be set before the click, which opens the dialog that takes this answer.
        fakes->fileDialogs->answers = {{videoPath()}};
        click(findItem(page.get(), QStringLiteral("pickButton")));
        QTRY_VERIFY(state->hasSelectedFile());
        state->setColumnsInput(QStringLiteral("3"));
        state->setRowsInput(QStringLiteral("2"));
        state->setSelectedWidth(QStringLiteral("1920"));
        click(findItem(page.get(), QStringLiteral("startButton")));
        // Waits for the work to begin before waiting for its end. The second wait alone could
        // succeed at once, before the click had started anything.
        QTRY_VERIFY(state->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!state->isBusy(), 180000);
        QCOMPARE(state->statusText(), QStringLiteral("สร้างเสร็จสมบูรณ์! (รูปกว้างรวม 1920 px)"));

        const QString sheet = QDir(m_dir.path()).filePath(QStringLiteral("วิดีโอ ทดสอบ_thumb.jpg"));
        QCOMPARE(state->thumbnailPath().value_or(QString()), sheet);
        // The reader tells the format from the content, so a picture of another kind under a .jpg
        // name would not pass.
        QImageReader reader(sheet);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size().width(), 1920);
        QQuickItem* image = findItem(page.get(), QStringLiteral("sheetImage"));
        QTRY_VERIFY(isShown(image));
        QCOMPARE(image->property("imageSize").toSize(), reader.size());
        saveScreenshot(&window, QStringLiteral("e2e-thumbnail-sheet"));
    }

    // Replaces the random draws with chosen ones, so that the moment of every still is known, and
    // then finds which frame of the video each still shows. It calls the screen state directly,
    // without a page.
    void everyMomentGivesTheFrameOnScreen() {
        // 2 frames a second for 4 s: the last frame starts at 3.5 s and none starts after it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = QStringLiteral("ช้า: 2 fps.mp4");
        ContainerEngine engine;
        const auto ffmpeg = [&](const QString& arguments, const QStringList& files) {
            return awaitTask(engine.collectedRun(ToolRun{QStringLiteral("zandrivo/my-ffmpeg"), dir.path(),
                                                         QStringLiteral("/data"), arguments.split(u' ') + files,
                                                         {}, {}}));
        };
        // With -g 4 the key frames are 4 frames, or 2 s, apart. The frames at 1.0 s and 3.5 s lie
        // between them, so a grab that stopped at the key frame before would show another picture.
        CollectedResult made =
            ffmpeg(QStringLiteral("ffmpeg -v error -f lavfi -i testsrc=size=160x90:rate=2:duration=4 "
                                  "-c:v libx264 -preset ultrafast -g 4"),
                   {QStringLiteral("./") + name});
        QVERIFY2(made.exitCode == 0, qPrintable(made.errorOutput));
        // Every frame as it is, to tell which one a still shows.
        made = ffmpeg(QStringLiteral("ffmpeg -v error -i"),
                      {QStringLiteral("./") + name, QStringLiteral("frame%d.png")});
        QVERIFY2(made.exitCode == 0, qPrintable(made.errorOutput));
        // ffmpeg numbers the files from 1, the list from 0, so frames[i] starts at i * 0.5 s:
        // index 2 at 1.0 s and index 7 at 3.5 s.
        QList<QImage> frames;
        for (int i = 1; i <= 8; ++i) {
            frames.append(QImage(dir.filePath(QStringLiteral("frame%1.png").arg(i))));
            QVERIFY(!frames.last().isNull());
        }
        const poster::Names names = poster::frameNames(dir.filePath(name));
        const CollectedResult probe =
            awaitTask(engine.collectedRun(poster::probeRun(names)));
        QCOMPARE(probe.exitCode, 0);
        const double duration = poster::readDuration(probe.output);
        // Above 3.5 s the last frame has a span to place moments in; the upper bound leaves a
        // little room over the nominal 4 s.
        QVERIFY2(duration > 3.5 && duration <= 4.1, qPrintable(probe.output));

        // One moment in the middle of a frame, then fifteen in the last frame's span.
        QList<double> moments{1.2};
        // Centres of 15 equal slices. With a duration of 4 s they run from about 3.517 to 3.983 s,
        // never on either end of the span.
        for (int k = 0; k < 15; ++k)
            moments.append(3.5 + (duration - 3.5) * (k + 0.5) / 15);
        // Only the engine becomes real here. The fake random source stays, as it hands out the
        // draws prepared below.
        auto fakes = std::make_unique<TestServices>();
        fakes->engine = nullptr;
        services().engine.set(std::make_unique<ContainerEngine>());
        // Turns each moment back into the draw that leads to it, where a draw r stands for
        // duration * (0.05 + 0.95 * r). With 4 s, the moment 1.2 needs (1.2 - 0.2) / 3.8, about
        // 0.263. The order matters: still i is compared by its index later.
        for (const double moment : moments)
            fakes->random->draws.append((moment - duration * 0.05) / (duration * 0.95));
        PosterScreenState state;
        fakes->fileDialogs->answers = {{dir.filePath(name)}};
        awaitTask(state._pickVideo());
        awaitTask(state._generateFrames());
        QCOMPARE(state.statusText(),
                 QStringLiteral("ดึงภาพสุ่ม 16 ภาพเสร็จเรียบร้อยแล้ว! คลิกที่ภาพเพื่อเลือกเป็นโปสเตอร์"));
        const QStringList stills = state.framePaths();
        QCOMPARE(stills.size(), 16);
        for (qsizetype i = 0; i < stills.size(); ++i) {
            const QImage still(stills[i]);
            QCOMPARE(still.size(), QSize(160, 90));
            // 1.2 s shows the frame that started at 1.0 s; the rest the one from 3.5 s.
            QCOMPARE(nearestPicture(still, frames), i == 0 ? 2 : 7);
        }
    }

    // Extracts twice to show that the second round replaces the first one's pictures both on disk
    // and on screen, then picks a frame and saves it as a poster.
    void sixteenFramesTwiceAndAPoster() {
        auto fakes = realServices();
        QQuickWindow window;
        auto page = loadView(m_qml, window, QStringLiteral("PosterScreen.qml"), {1200, 800});
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* state = page->property("screenState").value<PosterScreenState*>();
        fakes->fileDialogs->answers = {{videoPath()}};
        click(findItem(page.get(), QStringLiteral("pickButton")));
        QTRY_VERIFY(state->hasSelectedFile());
        QQuickItem* extract = findItem(page.get(), QStringLiteral("extractButton"));
        QQuickItem* grid = findItem(page.get(), QStringLiteral("frameGrid"));

        // File times of round one by path; round two must be strictly later for each, so an
        // untouched file fails.
        QHash<QString, QDateTime> firstTimes;
        for (int round = 1; round <= 2; ++round) {
            // In round two the button has to be usable again before it is clicked, or the click
            // would start nothing.
            QTRY_VERIFY(isShown(extract) && extract->isEnabled());
            click(extract);
            QTRY_VERIFY(state->isExtracting());
            QTRY_VERIFY_WITH_TIMEOUT(!state->isExtracting(), 300000);
            QCOMPARE(state->statusText(),
                     QStringLiteral("ดึงภาพสุ่ม 16 ภาพเสร็จเรียบร้อยแล้ว! คลิกที่ภาพเพื่อเลือกเป็นโปสเตอร์"));
            const QStringList frames = state->framePaths();
            QCOMPARE(frames.size(), 16);
            for (const QString& frame : frames) {
                QImageReader reader(frame);
                QCOMPARE(reader.format(), QByteArray("jpeg"));
                QCOMPARE(reader.size(), QSize(320, 180));
                const QDateTime modified = QFileInfo(frame).lastModified();
                if (round == 1)
                    firstTimes.insert(frame, modified);
                else // grabbed again, not left from the first extraction
                    QVERIFY2(modified > firstTimes.value(frame), qPrintable(frame));
            }
            // Each cell shows the frame just grabbed.
            for (int i : {0, 7, 15}) {
                QQuickItem* cell = nullptr;
                // Brought whole into the panel first: the fourth row is partly below its edge.
                QMetaObject::invokeMethod(grid, "positionViewAtIndex", Q_ARG(int, i),
                                          Q_ARG(int, 4 /* Contain */));
                // Looked up again at each try, since a cell may come into being only after the
                // grid has moved to it.
                QTRY_VERIFY((cell = findItem(grid, QStringLiteral("frameCell%1").arg(i))));
                // Polled because the cell may still be loading or showing the old picture. The
                // limit of 30 is for all three channels together, about 10 for each.
                QTRY_VERIFY2(
                    colourDistance(shownMean(window, cell), coverMean(frames.at(i))) < 30,
                    qPrintable(QStringLiteral("cell %1: %2 vs %3")
                                   .arg(i)
                                   .arg(shownMean(window, cell).name(), coverMean(frames.at(i)).name())));
            }
            saveScreenshot(&window, QStringLiteral("e2e-poster-frames-%1").arg(round));
        }

        click(findItem(grid, QStringLiteral("frameCell4")));
        QQuickItem* box = findItem(page.get(), QStringLiteral("previewBox"));
        // Choosing a frame has to bring up captureBoundary before the save button is clicked.
        QTRY_VERIFY(findItem(page.get(), QStringLiteral("captureBoundary")));
        const QString target = QDir(m_dir.path()).filePath(QStringLiteral("โปสเตอร์.png"));
        fakes->fileDialogs->answers = {{target}};
        click(findItem(page.get(), QStringLiteral("saveButton")));
        QTRY_VERIFY_WITH_TIMEOUT(state->statusText().startsWith(QStringLiteral("🎉")), 20000);
        QImageReader poster(target);
        QCOMPARE(poster.format(), QByteArray("png"));
        // The poster takes its size from the preview box as laid out, rounded to whole pixels, and
        // not from the 320x180 frame.
        QCOMPARE(poster.size(), QSize(qRound(box->width()), qRound(box->height())));
        saveScreenshot(&window, QStringLiteral("e2e-poster-saved"));
    }
};

// The tests open windows, so they need a full GUI application object.
QTEST_MAIN(ImagePagesRealEngineTest)
#include "tst_image_pages_real_engine.moc"
