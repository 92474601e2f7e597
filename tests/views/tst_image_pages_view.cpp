/*
 * Tests the thumbnail and poster pages in a window, with an engine that answers the commands they
 * run from scripted rules. Pictures are flat colours, so one pixel grabbed at an item's centre
 * tells which picture is shown, and whether it is the new one after files were overwritten under
 * the same names. Two tests check texts and accessible names; the others pick a video through the
 * fake file dialog, click, wait for the state to leave its busy phase and then look at the pixels.
 * Rules and dialog answers have to be set before the click that uses them.
 */
#include "fake_engine.h"
#include "screens/poster_screen_state.h"
#include "screens/thumbnail_screen_state.h"
#include "test_services.h"
#include "view_helpers.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Keeps the statically linked QML module in the test program, so that the page files can be loaded
// from it.
Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// Encodes in memory, so that a picture can be handed to the fake engine as the bytes of a file to
// write. Quality 95 keeps the loss small enough for the colour comparisons.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// A new QImage has undefined pixels until it is filled. RGB32 has no alpha, so the colour read
// back is not blended with anything.
QImage solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Compares channel by channel, as JPEG loss and scaling shift colours a little. With the default
// of 12, (200, 40, 40) matches (195, 48, 41), where the largest difference is 8, but not (40, 60,
// 200), where red is off by 160.
bool near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour the window shows at the centre of an item.
QColor shownAtCentre(QQuickWindow& window, QQuickItem* item) {
    // The scene position is used directly as a pixel position in the grab, which needs one device
    // pixel per logical pixel. Each call grabs the window anew, so a polling check sees the
    // current picture.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return window.grabWindow().pixelColor(centre.toPoint());
}

// Gives the colour as "#rrggbb", for the failure messages.
QString describe(QColor colour) {
    return colour.name();
}

// The colour of frame `number` in extraction `round`: every frame and round differ.
QColor frameColour(int number, int round) {
    // Hue steps by 22 degrees per frame and 11 per round: frame 4 has 99 in round 1 and 110 in
    // round 2; frame 16 in round 2 wraps from 374 to 14. At this saturation and value, 11 degrees
    // move at least one channel by about 15 or more, which is over the tolerance of `near`.
    // Smaller steps could make two frames look alike.
    return QColor::fromHsv((number * 22 + round * 11) % 360, 200, 220);
}

// Probe 100 s; each grab writes a 160x90 JPEG of its own colour, except the failing ones.
QJsonArray extractionRules(int round, const QList<int>& failing = {}) {
    QJsonArray rules;
    // The probe and the grabs are all `run` commands, so `contains` tells them apart: "ffprobe"
    // here, the frame's file name below.
    QJsonObject probe = FakeEngine::rule({"run"}, 0, {FakeEngine::out("100.0\n")});
    probe.insert(QStringLiteral("contains"), QJsonArray{QStringLiteral("ffprobe")});
    rules.append(probe);
    // Frames are numbered from 1, like their files, while the cells in the grid count from 0.
    for (int number = 1; number <= poster::frameCount; ++number) {
        // The ".jpg" keeps the match exact: "frame_1.jpg" does not occur in "frame_11.jpg".
        const QString frame = QStringLiteral(".ruvanta_frames/frame_%1.jpg").arg(number);
        // A failing grab exits with 1 and writes no file, so the page ends up with one frame
        // fewer.
        QJsonObject grab =
            failing.contains(number)
                ? FakeEngine::rule({"run"}, 1, {FakeEngine::err("no frame\n")})
                : FakeEngine::rule(
                      {"run"}, 0,
                      {FakeEngine::writeBytes(QStringLiteral("/data/") + frame,
                                              encoded(solid({160, 90}, frameColour(number, round)), "JPG"))});
        grab.insert(QStringLiteral("contains"), QJsonArray{frame});
        rules.append(grab);
    }
    return rules;
}

} // namespace

// The tests share one QML engine, while each has its own services, window and page. The page is
// declared after the window, so it is destroyed before it.
class ImagePagesViewTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;

    // The poster page shown with `video` from the fake engine's folder picked.
    void showPosterWithVideo(QQuickWindow& window, TestServices& services, const FakeEngine& fake,
                             const QString& video, std::unique_ptr<QQuickItem>& page) {
        // The page comes back through a reference because the test macros leave with a plain
        // `return;`, which needs a void function. On a failure they leave this helper only, so the
        // caller has to ask whether the test has failed before it uses the page.
        QDir().mkpath(fake.workFolder());
        page = loadView(m_engine, window, QStringLiteral("PosterScreen.qml"), {1200, 800});
        QVERIFY(page);
        // Clicks and grabs need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Just the path is handed over; no video file is created here, as the fake engine answers
        // in place of the tools that would read it.
        services.fileDialogs->answers = {{fake.workFolder() + u'/' + video}};
        click(findItem(page.get(), QStringLiteral("pickButton")));
        QTRY_VERIFY(stateOf<PosterScreenState>(page.get())->hasSelectedFile());
        QTRY_VERIFY(isShown(findItem(page.get(), QStringLiteral("extractButton"))));
    }

private slots:
    void theThumbnailPageAsAScreenReaderSeesIt() {
        TestServices services;
        QQuickWindow window;
        auto page = loadView(m_engine, window, QStringLiteral("ThumbnailScreen.qml"), {1000, 760});
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* state = stateOf<ThumbnailScreenState>(page.get());
        QVERIFY(state);
        QCOMPARE(spelledOutIcons(page.get()), QStringList());

        // A snapshot of the texts at this moment; later checks have to ask again.
        const QStringList texts = shownTexts(page.get());
        for (const char* expected : {"สร้าง Thumbnail อัจฉริยะ", "คอลัมน์", "แถว", "ความกว้างรวมของภาพ", "1024 px",
                                     "เลือกไฟล์วิดีโอ", "กรุณาเลือกไฟล์วิดีโอเพื่อเริ่มต้น"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        QVERIFY(!texts.contains(QStringLiteral("เริ่มสร้าง Thumbnail"))); // no video yet
        QVERIFY(!isShown(findItem(page.get(), QStringLiteral("customWidthRow"))));
        QVERIFY(isShown(findItem(page.get(), QStringLiteral("sheetPlaceholder"))));

        // Hidden items are listed too: the start button and the custom width field are not shown
        // yet, but they can be found and must already have their names.
        const QList<std::pair<QString, QString>> named{
            {"columnsInput", "คอลัมน์"},
            {"rowsInput", "แถว"},
            {"widthDropDown", "ความกว้างรวมของภาพ: 1024 px"},
            {"pickButton", "เลือกไฟล์วิดีโอ"},
            {"startButton", "เริ่มสร้าง Thumbnail"},
            {"customWidthInput", "ระบุความกว้างรวม (px)"},
            {"statusText", "กรุณาเลือกไฟล์วิดีโอเพื่อเริ่มต้น"},
        };
        for (const auto& [objectName, name] : named) {
            QQuickItem* item = findItem(page.get(), objectName);
            // Stops at a missing item, with its object name in the message, before its accessible
            // name is asked for.
            QVERIFY2(item, qPrintable(objectName));
            QCOMPARE(accessibleName(item), name);
        }

        // Every entry shows " px" after its value, except the custom one.
        QQuickItem* dropDown = findItem(page.get(), QStringLiteral("widthDropDown"));
        QStringList entries;
        for (int i = 0; i < dropDown->property("count").toInt(); ++i) {
            QString entry;
            // `textAt` belongs to the QML control, so it is called by name. The call is direct,
            // and `entry` is filled when it returns.
            QMetaObject::invokeMethod(dropDown, "textAt", Q_RETURN_ARG(QString, entry), Q_ARG(int, i));
            entries.append(entry);
        }
        QCOMPARE(entries, (QStringList{"1024 px", "1920 px", "2048 px", "4096 px", "กำหนดเอง"}));

        // The drop-down says the width chosen, as it is shown, and follows every choice.
        checkDropDownName(dropDown, QStringLiteral("ความกว้างรวมของภาพ"), QStringLiteral("1024 px"),
                          Qt::Key_Down, QStringLiteral("1920 px"));
        // The state keeps the bare value; the " px" belongs to the display.
        QCOMPARE(state->selectedWidth(), QStringLiteral("1920"));

        // Choosing "กำหนดเอง" shows the custom field; choosing back hides it and keeps its text.
        QMetaObject::invokeMethod(dropDown, "activated", Q_ARG(int, 4));
        QCOMPARE(state->selectedWidth(), QStringLiteral("custom"));
        QCOMPARE(accessibleName(dropDown), QStringLiteral("ความกว้างรวมของภาพ: กำหนดเอง"));
        QVERIFY(isShown(findItem(page.get(), QStringLiteral("customWidthRow"))));
        QQuickItem* custom = findItem(page.get(), QStringLiteral("customWidthInput"));
        custom->forceActiveFocus();
        // Cleared first, so that the state ends up with exactly the typed digits.
        custom->setProperty("text", QString());
        typeText(&window, QStringLiteral("3000"));
        QCOMPARE(state->customWidthInput(), QStringLiteral("3000"));
        QVERIFY(!shownTexts(page.get()).contains(QStringLiteral("เช่น 1024"))); // the hint only while empty
        custom->setProperty("text", QString());
        QVERIFY(shownTexts(page.get()).contains(QStringLiteral("เช่น 1024")));
        // Put back for the check further down that the text survives while the field is hidden.
        custom->setProperty("text", QStringLiteral("3000"));
        saveScreenshot(&window, QStringLiteral("thumbnail-custom-width"));
        // Index 2 is "2048 px", an ordinary width, so the custom row has to go away again.
        QMetaObject::invokeMethod(dropDown, "activated", Q_ARG(int, 2));
        QCOMPARE(state->selectedWidth(), QStringLiteral("2048"));
        QCOMPARE(accessibleName(dropDown), QStringLiteral("ความกว้างรวมของภาพ: 2048 px"));
        QVERIFY(!isShown(findItem(page.get(), QStringLiteral("customWidthRow"))));
        QCOMPARE(state->customWidthInput(), QStringLiteral("3000"));

        // The fields take any text.
        QQuickItem* columns = findItem(page.get(), QStringLiteral("columnsInput"));
        columns->forceActiveFocus();
        columns->setProperty("text", QString());
        // Letters are typed on purpose: they must reach the state unfiltered.
        typeText(&window, QStringLiteral("ab5"));
        QCOMPARE(state->columnsInput(), QStringLiteral("ab5"));
    }

    void theSheetIsShownAndReadAgainAfterEveryRun() {
        TestServices services;
        FakeEngine fake;
        // The scripted run just sleeps and writes nothing. Its 400 ms leave time to see the busy
        // state; the test itself puts the sheet in place.
        fake.setRules({FakeEngine::rule({"run"}, 0, {FakeEngine::sleepMs(400)})});
        QDir().mkpath(fake.workFolder());
        // The page looks for the sheet beside the video, under the video's base name: movie.mp4
        // gives movie_thumb.jpg.
        const QString sheet = fake.workFolder() + QStringLiteral("/movie_thumb.jpg");
        QVERIFY(solid({800, 450}, QColor(200, 40, 40)).save(sheet, "JPG", 95));

        QQuickWindow window;
        auto page = loadView(m_engine, window, QStringLiteral("ThumbnailScreen.qml"), {1000, 760});
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* state = stateOf<ThumbnailScreenState>(page.get());
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/movie.mp4")}};
        click(findItem(page.get(), QStringLiteral("pickButton")));
        QTRY_VERIFY(state->hasSelectedFile());
        QVERIFY(shownTexts(page.get()).contains(QStringLiteral("เตรียมพร้อม:\nmovie.mp4")));
        QQuickItem* start = findItem(page.get(), QStringLiteral("startButton"));
        QVERIFY(isShown(start));

        click(start);
        // The busy state has to be seen before its end is awaited; otherwise the wait below could
        // pass before the run has begun.
        QTRY_VERIFY(state->isBusy());
        QQuickItem* status = findItem(page.get(), QStringLiteral("statusText"));
        QCOMPARE(status->property("color").value<QColor>(), QColor("#FFC107")); // amber while busy
        QVERIFY(isShown(findItem(page.get(), QStringLiteral("resultBusy"))));
        QVERIFY(!start->isEnabled());
        QVERIFY(!findItem(page.get(), QStringLiteral("pickButton"))->isEnabled());
        saveScreenshot(&window, QStringLiteral("thumbnail-busy"));
        QTRY_VERIFY_WITH_TIMEOUT(!state->isBusy(), 10000);
        QCOMPARE(status->property("color").value<QColor>(), QColor("#E0E0E0"));

        QQuickItem* image = findItem(page.get(), QStringLiteral("sheetImage"));
        QTRY_VERIFY(isShown(image));
        // The size of the picture in the file, not the size at which it is painted.
        QCOMPARE(image->property("imageSize").toSize(), QSize(800, 450));
        // Scaled to fit whole inside the area.
        const QRectF painted = image->property("paintedRect").toRectF();
        // Half a pixel is allowed for rounding in the scaling.
        QVERIFY(painted.width() <= image->width() + 0.5 && painted.height() <= image->height() + 0.5);
        // At least one side must reach the edge of the area, so the sheet is painted as large as
        // it can be without being cut.
        QVERIFY(qAbs(painted.width() - image->width()) < 1 || qAbs(painted.height() - image->height()) < 1);
        QVERIFY2(near(shownAtCentre(window, image), QColor(200, 40, 40)),
                 qPrintable(describe(shownAtCentre(window, image))));
        saveScreenshot(&window, QStringLiteral("thumbnail-sheet"));

        // The tool writes a new sheet under the same name: the page shows the new one.
        QVERIFY(solid({800, 450}, QColor(40, 60, 200)).save(sheet, "JPG", 95));
        click(start);
        QTRY_VERIFY(state->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!state->isBusy(), 10000);
        // Polled, as the new picture may be painted a little after the run has ended.
        QTRY_VERIFY2(near(shownAtCentre(window, image), QColor(40, 60, 200)),
                     qPrintable(describe(shownAtCentre(window, image))));
    }

    void thePosterPageAsAScreenReaderSeesIt() {
        TestServices services;
        QQuickWindow window;
        auto page = loadView(m_engine, window, QStringLiteral("PosterScreen.qml"), {1200, 800});
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(spelledOutIcons(page.get()), QStringList());
        const QStringList texts = shownTexts(page.get());
        for (const char* expected : {"Poster Maker", "เลือกไฟล์วิดีโอ", "กรุณาเลือกไฟล์วิดีโอเพื่อเริ่มสร้างโปสเตอร์",
                                     "พรีวิวโปสเตอร์ (16:9)", "ข้อความที่จะแทรกบนโปสเตอร์", "บันทึกโปสเตอร์"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        QVERIFY(!isShown(findItem(page.get(), QStringLiteral("extractButton"))));
        QVERIFY(isShown(findItem(page.get(), QStringLiteral("framesPlaceholder"))));
        QVERIFY(isShown(findItem(page.get(), QStringLiteral("previewPlaceholder"))));
        // Stronger than the hidden button above: this item must not exist at all until a frame is
        // chosen.
        QVERIFY(!findItem(page.get(), QStringLiteral("captureBoundary")));
        QVERIFY(!findItem(page.get(), QStringLiteral("saveButton"))->isEnabled());

        // The extract button is hidden without a video but must have its name already.
        const QList<std::pair<QString, QString>> named{
            {"pickButton", "เลือกไฟล์วิดีโอ"},
            {"extractButton", "สุ่มดึงรูปจากวิดีโอ (Docker)"},
            {"overlayInput", "ข้อความที่จะแทรกบนโปสเตอร์"},
            {"saveButton", "บันทึกโปสเตอร์"},
            {"statusText", "กรุณาเลือกไฟล์วิดีโอเพื่อเริ่มสร้างโปสเตอร์"},
        };
        for (const auto& [objectName, name] : named) {
            QQuickItem* item = findItem(page.get(), objectName);
            QVERIFY2(item, qPrintable(objectName));
            QCOMPARE(accessibleName(item), name);
        }
        // The overlay text is the field's content, not a hint.
        QCOMPARE(findItem(page.get(), QStringLiteral("overlayInput"))->property("text").toString(),
                 QStringLiteral("ใส่ชื่อเรื่อง หรือ ข้อความที่นี่"));
        saveScreenshot(&window, QStringLiteral("poster-empty"));
    }

    void framesAreChosenAndTheSavedPosterIsThePreview() {
        TestServices services;
        FakeEngine fake;
        // Frames 3 and 7 fail, so 14 of the 16 are left and the cells shift: cells 0, 1 and 2 show
        // frames 1, 2 and 4.
        fake.setRules(extractionRules(1, {3, 7}));
        QQuickWindow window;
        std::unique_ptr<QQuickItem> page;
        showPosterWithVideo(window, services, fake, QStringLiteral("film.2024.mkv"), page);
        // A failed check in the helper does not end this test, and `page` could then be null or
        // without a video.
        if (QTest::currentTestFailed())
            return;
        auto* state = stateOf<PosterScreenState>(page.get());
        QQuickItem* extract = findItem(page.get(), QStringLiteral("extractButton"));
        click(extract);
        // Polled before the end is awaited, and the busy name is compared while the extraction is
        // still running.
        QTRY_VERIFY(state->isExtracting());
        QCOMPARE(accessibleName(extract), QStringLiteral("กำลังสุ่มดึงรูป..."));
        QVERIFY(!findItem(page.get(), QStringLiteral("pickButton"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!state->isExtracting(), 20000);

        // Fourteen cells in grab order, four to a row, square.
        QCOMPARE(state->framePaths().size(), 14);
        QQuickItem* grid = findItem(page.get(), QStringLiteral("frameGrid"));
        // The view creates its cells after the paths have arrived; index 13 is the last of 14.
        QTRY_VERIFY(findItem(grid, QStringLiteral("frameCell13")));
        QQuickItem* first = findItem(grid, QStringLiteral("frameCell0"));
        QQuickItem* third = findItem(grid, QStringLiteral("frameCell2"));
        QCOMPARE(first->width(), first->height());
        QCOMPARE(first->width(), grid->property("cellWidth").toReal());
        // The third cell holds frame 4, as frame 3 failed.
        QCOMPARE(accessibleName(third), QStringLiteral("frame_4.jpg"));
        QVERIFY2(near(shownAtCentre(window, third), frameColour(4, 1)),
                 qPrintable(describe(shownAtCentre(window, third))));

        // Tapping a cell chooses it: only its border shows, and the preview appears.
        click(third);
        // `value_or` turns "nothing chosen yet" into an empty string, so that both sides compare
        // as strings while polling.
        QTRY_COMPARE(state->selectedFramePath().value_or(QString()), state->framePaths().at(2));
        for (int i = 0; i < 14; ++i) {
            QQuickItem* cell = findItem(grid, QStringLiteral("frameCell%1").arg(i));
            QCOMPARE(isShown(findItem(cell, QStringLiteral("chosenBorder"))), i == 2);
        }
        QQuickItem* boundary = nullptr;
        // The preview is created after the choice, so the lookup is repeated until it succeeds.
        QTRY_VERIFY((boundary = findItem(page.get(), QStringLiteral("captureBoundary"))));
        QQuickItem* box = findItem(page.get(), QStringLiteral("previewBox"));
        QVERIFY(qAbs(box->width() / box->height() - 16.0 / 9.0) < 0.01);
        QQuickItem* band = findItem(page.get(), QStringLiteral("overlayBand"));
        QQuickItem* label = findItem(page.get(), QStringLiteral("overlayLabel"));
        QCOMPARE(label->property("text").toString(), QStringLiteral("ใส่ชื่อเรื่อง หรือ ข้อความที่นี่"));
        // Measured in the box's own coordinates, so the three margins of 20 hold whatever the size
        // of the window.
        const QRectF bandRect = band->mapRectToItem(box, band->boundingRect());
        QCOMPARE(bandRect.left(), 20.0);
        QCOMPARE(box->width() - bandRect.right(), 20.0);
        QCOMPARE(box->height() - bandRect.bottom(), 20.0);

        // The preview follows the typing; a long text wraps and the band grows upward.
        const qreal oneLine = band->height();
        QQuickItem* field = findItem(page.get(), QStringLiteral("overlayInput"));
        field->forceActiveFocus();
        field->setProperty("text", QString());
        QCOMPARE(state->overlayText(), QString());
        QVERIFY(isShown(band) && band->height() > 10); // an empty text keeps its band
        typeText(&window, QStringLiteral("A LONG TITLE THAT CANNOT FIT ON ONE LINE OF THE BAND"));
        QCOMPARE(label->property("text").toString(),
                 QStringLiteral("A LONG TITLE THAT CANNOT FIT ON ONE LINE OF THE BAND"));
        // Wrapping follows the layout, so the line count may lag behind the text.
        QTRY_VERIFY(label->property("lineCount").toInt() >= 2);
        QVERIFY(band->height() > oneLine);
        // The bottom margin is still 20 although the band is taller, so its top edge has moved up.
        QCOMPARE(box->height() - band->mapRectToItem(box, band->boundingRect()).bottom(), 20.0);
        saveScreenshot(&window, QStringLiteral("poster-chosen"));

        // The saved PNG is the preview box at one pixel per logical pixel.
        const QString target = fake.workFolder() + QStringLiteral("/poster.png");
        services.fileDialogs->answers = {{target}};
        QQuickItem* save = findItem(page.get(), QStringLiteral("saveButton"));
        QVERIFY(save->isEnabled());
        // The poster is made from the preview as it is now, with the long text, so the band
        // position read from the page also applies to the saved file.
        click(save);
        QTRY_VERIFY_WITH_TIMEOUT(state->statusText().startsWith(QStringLiteral("🎉")), 10000);
        // Only the last suffix is dropped: film.2024.mkv suggests film.2024_poster.png. The fake
        // dialog answers with another name, and the file is read from there.
        QCOMPARE(services.fileDialogs->calls.last().suggestedName, QStringLiteral("film.2024_poster.png"));
        QImage poster;
        QVERIFY(poster.load(target, "PNG"));
        // The box can have a fractional size, and a picture cannot, so both sides are rounded.
        QCOMPARE(poster.size(), QSize(qRound(box->width()), qRound(box->height())));
        const QColor frame = frameColour(4, 1);
        // (8, 8) lies outside the band, which starts 20 pixels in from the sides, so the plain
        // frame colour is expected.
        QVERIFY2(near(poster.pixelColor(8, 8), frame), qPrintable(describe(poster.pixelColor(8, 8))));
        QVERIFY2(near(poster.pixelColor(poster.width() / 2, 30), frame), "the frame covers the box");
        // In the band, away from its text: the frame under black at 40 %.
        const QColor dimmed = QColor::fromRgbF(frame.redF() * 0.6, frame.greenF() * 0.6, frame.blueF() * 0.6);
        // The band begins at x = 20 and ends 20 above the bottom, so this pixel is 4 inside its
        // left edge and 3 above its lower edge. A channel of 220 in the frame becomes 132 there.
        const QColor inBand = poster.pixelColor(24, poster.height() - 23);
        QVERIFY2(near(inBand, dimmed), qPrintable(describe(inBand) + " vs " + describe(dimmed)));
        // Its text is white somewhere in the band.
        bool whiteText = false;
        const QRect bandPixels = band->mapRectToItem(box, band->boundingRect()).toRect();
        // The frame's lightness is about 134, and less under the band, so a value over 240 can
        // only come from the text. Both loops stop at the first such pixel.
        for (int y = bandPixels.top(); y < bandPixels.bottom() && !whiteText; ++y)
            for (int x = bandPixels.left(); x < bandPixels.right() && !whiteText; ++x)
                whiteText = poster.pixelColor(x, y).lightness() > 240;
        QVERIFY(whiteText);

        // A larger window gives a larger poster.
        window.resize(1600, 1000);
        // The page was loaded with a size of its own, so it is resized along with the window.
        page->setSize({1600, 1000});
        QTRY_VERIFY(box->width() > poster.width());
        // The width may pass the old one before the layout has settled; the pause lets the box
        // reach its final size before the save.
        QTest::qWait(50);
        // The same file is written again. The first poster was loaded into memory, so it can still
        // be compared.
        services.fileDialogs->answers = {{target}};
        click(save);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isSaving(), 10000);
        QImage larger;
        QVERIFY(larger.load(target, "PNG"));
        QCOMPARE(larger.size(), QSize(qRound(box->width()), qRound(box->height())));
        QVERIFY(larger.width() > poster.width());
    }

    void aSecondExtractionShowsTheNewFrames() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(extractionRules(1));
        QQuickWindow window;
        std::unique_ptr<QQuickItem> page;
        showPosterWithVideo(window, services, fake, QStringLiteral("movie.mp4"), page);
        if (QTest::currentTestFailed())
            return;
        auto* state = stateOf<PosterScreenState>(page.get());
        QQuickItem* extract = findItem(page.get(), QStringLiteral("extractButton"));
        click(extract);
        // Just after the click the extraction may not have begun and would count as not running;
        // the 16 paths show that it has really finished.
        QTRY_VERIFY_WITH_TIMEOUT(!state->isExtracting() && state->framePaths().size() == 16, 20000);
        QQuickItem* grid = findItem(page.get(), QStringLiteral("frameGrid"));
        QTRY_VERIFY(findItem(grid, QStringLiteral("frameCell0")));
        QTRY_VERIFY(
            near(shownAtCentre(window, findItem(grid, QStringLiteral("frameCell0"))), frameColour(1, 1)));
        // Chooses a frame, so that the second extraction has a preview to take away.
        click(findItem(grid, QStringLiteral("frameCell0")));
        QTRY_VERIFY(findItem(page.get(), QStringLiteral("previewImage")));

        // Same names, new pictures.
        QTest::qWait(20); // a later modification time on any file system clock
        // The same commands now write the colours of round 2 into the same files: frame 1 goes
        // from hue 33 to hue 44.
        fake.setRules(extractionRules(2));
        click(extract);
        // The chosen frame belongs to the old set, so its preview has to be gone as soon as the
        // new extraction runs.
        QTRY_VERIFY(state->isExtracting());
        QVERIFY(!findItem(page.get(), QStringLiteral("captureBoundary")));
        QTRY_VERIFY_WITH_TIMEOUT(!state->isExtracting(), 20000);
        QCOMPARE(state->framePaths().size(), 16);
        // The first cell, one in between and the last. Cell i shows frame i + 1, so cell 15 shows
        // frame 16, with hue 14.
        for (int i : {0, 5, 15}) {
            QQuickItem* cell = nullptr;
            // Looked up anew, as the cells from the first extraction may have been replaced.
            QTRY_VERIFY((cell = findItem(grid, QStringLiteral("frameCell%1").arg(i))));
            QTRY_VERIFY2(near(shownAtCentre(window, cell), frameColour(i + 1, 2)),
                         qPrintable(describe(shownAtCentre(window, cell))));
        }
        click(findItem(grid, QStringLiteral("frameCell5")));
        QQuickItem* preview = nullptr;
        QTRY_VERIFY((preview = findItem(page.get(), QStringLiteral("previewImage"))));
        // The preview loads the file separately from the grid, so it is checked for the new colour
        // too: cell 5 is frame 6, with hue 154 in round 2 and 143 in round 1.
        QTRY_VERIFY2(near(shownAtCentre(window, preview), frameColour(6, 2)),
                     qPrintable(describe(shownAtCentre(window, preview))));
    }
};

// Creates the application object that the engine and windows need, then runs the private slots as
// tests in the order they are declared.
QTEST_MAIN(ImagePagesViewTest)
#include "tst_image_pages_view.moc"
