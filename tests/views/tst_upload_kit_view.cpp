// The Upload Kit page as a person sees it: its destination on the rail, its
// steps, and the kit it made shown in its three tabs.

#include "fake_engine.h"
#include "kit/description.h"
#include "screens/batch_screen_state.h"
#include "screens/main_layout_state.h"
#include "screens/upload_kit_screen_state.h"
#include "test_files.h"
#include "test_services.h"
#include "view_helpers.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Keeps the statically linked QML module in this executable as well; loading a view by file name
// below depends on its types being registered.
Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace Qt::StringLiterals;

namespace {

// Draws a gradient whose hue starts 50 degrees further for each step of shade, so the slots get
// different pictures. For shade 6 at x = 100 the hue is (100 + 300) % 360 = 40. Brightness runs
// from 60 to 239 over the 180 rows and so stays within the 255 allowed.
QByteArray stillPng(int shade) {
    QImage image(320, 180, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            image.setPixelColor(x, y, QColor::fromHsv((x + shade * 50) % 360, 180, 60 + y));
    QByteArray bytes;
    // The buffer writes into the array it points to, so the PNG is complete in bytes once save
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 10 s video of 320x180: mediainfo, ffprobe, and each still written where the kit asks for it.
QJsonArray kitRules(const QString& title) {
    // Builds one rule for each kind of tool call, told apart by words the command has to contain.
    // The title must be the video's file name without its ending, since both the report and the
    // still names are made from it.
    QJsonArray rules{
        FakeEngine::containing(FakeEngine::rule({"run"}, 0,
                                                {FakeEngine::out(u"General\nComplete name : /data/"_s +
                                                                 title + u".mkv\nFormat : Matroska\n"_s)}),
                               {u"mediainfo"_s}),
        FakeEngine::containing(
            FakeEngine::rule(
                {"run"}, 0,
                {FakeEngine::out(uR"({ "streams": [ { "index": 0, "codec_name": "h264", "codec_type": "video",
                                        "width": 320, "height": 180, "avg_frame_rate": "25/1",
                                        "disposition": { "attached_pic": 0 } } ],
                                        "format": { "duration": "10.0", "size": "65536" } })"_s)}),
            {u"ffprobe"_s}),
    };
    // Six stills are scripted, the number the test later expects in the grid; a kit asking for
    // more would find no rule for the rest.
    for (int slot = 1; slot <= 6; ++slot) {
        // The fixed "_0" gives two-digit numbers for slots up to 9, so slot 1 of "clip" is
        // "screens/clip_01.png".
        const QString name = u"screens/"_s + title + u"_0"_s + QString::number(slot) + u".png"_s;
        // Matching on the tool and on the still's name together lets each slot's call get its own
        // picture, whatever order the calls come in.
        rules.append(FakeEngine::containing(
            FakeEngine::rule({"run"}, 0, {FakeEngine::writeBytes(u"/data/"_s + name, stillPng(slot))}),
            {u"ffmpeg"_s, name}));
    }
    return rules;
}

} // namespace

// One test follows a kit from choosing the video to copying its description; the other runs once
// per page on the controls the pages share. They have the QML engine in common and make their own
// services and windows.
class UploadKitViewTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;

private slots:
    // Uses the whole layout and not the page alone, because the way in is a click on the rail.
    void theKitIsTheSeventhDestinationAndShowsWhatItMade() {
        TestServices services;
        FakeEngine fake;
        // Scripted before anything can start a tool; the title "clip" has to agree with the file
        // written next.
        fake.setRules(kitRules(u"clip"_s));
        const QString video = fake.workFolder() + u"/clip.mkv"_s;
        QVERIFY(writeFile(video));

        QQuickWindow window;
        auto layout = loadView(m_engine, window, u"MainLayout.qml"_s, {1280, 800});
        QVERIFY(layout);
        // Clicks are delivered to a window that is on screen, so the first one waits for that.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem* destination = findItem(layout.get(), destinationOf(UploadKitScreenState::pageId));
        QVERIFY(destination);
        QCOMPARE(accessibleName(destination), u"Upload Kit"_s);
        click(destination);
        QTRY_VERIFY(stateOf<UploadKitScreenState>(currentPage(layout.get())));
        QQuickItem* page = currentPage(layout.get());
        auto* state = stateOf<UploadKitScreenState>(page);
        QCOMPARE(spelledOutIcons(layout.get()), QStringList());
        const QStringList texts = shownTexts(page);
        for (const QString& expected : {u"Upload Kit"_s, u"เลือกไฟล์วิดีโอ"_s, u"Media Info"_s, u"ภาพหน้าจอ"_s,
                                        u"คำอธิบาย (BBCode)"_s, u"สร้างชุดอัปโหลด"_s, u"ภาพหน้าจอ (0)"_s})
            QVERIFY2(texts.contains(expected), qPrintable(expected));
        QVERIFY(!findItem(page, u"startButton"_s)->isEnabled()); // no video yet
        saveScreenshot(&window, u"upload-kit-empty"_s);

        services.fileDialogs->answers = {{video}};
        click(findItem(page, u"fileRow"_s)->property("button").value<QQuickItem*>());
        QTRY_VERIFY(state->hasSelectedFile());
        click(findItem(page, u"startButton"_s));
        // There is no job until the start click has taken effect, so the pointer is tested first
        // on each retry. Running turns false on failure as well, which is why the final state is
        // checked separately.
        QTRY_VERIFY_WITH_TIMEOUT(state->job() && !state->job()->running(), 20000);
        QCOMPARE(state->job()->state(), Job::State::Done);

        // The stills as a grid, one button each, named by file.
        QQuickItem* grid = findItem(page, u"stillGrid"_s);
        // The grid may fill a moment after the job ends, so its count is awaited before a cell is
        // looked up.
        QTRY_COMPARE(grid->property("count").toInt(), 6);
        QVERIFY(shownTexts(page).contains(u"ภาพหน้าจอ (6)"_s));
        // Cells count from 0 and files from 1, so cell 0 carries still 01.
        QCOMPARE(accessibleName(findItem(page, u"stillCell0"_s)), u"clip_01.png"_s);
        saveScreenshot(&window, u"upload-kit-stills"_s);

        // The report names the file alone; the description can be copied.
        click(findItem(page, u"mediaInfoTab"_s));
        QTRY_VERIFY(findItem(page, u"mediaInfoText"_s)->isVisible());
        QVERIFY(findItem(page, u"mediaInfoText"_s)->property("text").toString().contains(u"clip.mkv"_s));
        // The scripted report says "/data/clip.mkv"; the folder must be gone from what is shown
        // while the file name stays.
        QVERIFY(!findItem(page, u"mediaInfoText"_s)->property("text").toString().contains(u"/data"_s));
        click(findItem(page, u"descriptionTab"_s));
        QQuickItem* copy = findItem(page, u"copyDescriptionButton"_s);
        QTRY_VERIFY(copy->isVisible() && copy->isEnabled());
        saveScreenshot(&window, u"upload-kit-description"_s);
        click(copy);
        // Comparing with a one-entry list also fails if a single click copies twice.
        QCOMPARE(services.clipboard->copied, QStringList{state->descriptionText()});
    }

    // One component offers the kit's steps on both pages: the same controls,
    // names and template, each driving its page's own steps.
    void theKitStepsOnBothPages_data() {
        // QtTest finds this by the test's name with "_data" added and runs the test once per row,
        // so the two names have to change together.
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("startsOn"); // Upload Kit makes every part at first, Auto Batch none
        QTest::newRow("Upload Kit") << u"UploadKitScreen.qml"_s << true;
        QTest::newRow("Auto Batch") << u"BatchScreen.qml"_s << false;
    }
    void theKitStepsOnBothPages() {
        QFETCH(QString, view);
        QFETCH(bool, startsOn);
        TestServices services;
        const QString saved = u"[b]{title}[/b] kept from an earlier kit"_s;
        // Stored before the view is loaded, because the steps are expected to hold it as soon as
        // the page exists.
        services.preferences->setString(u"uploadKitTemplate"_s, saved);
        QQuickWindow window;
        auto page = loadView(m_engine, window, view, {1280, 800});
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Asking for the common base class, and for the steps by property name, lets the same code
        // serve both pages.
        auto* state = page->property("screenState").value<ToolPageState*>();
        QVERIFY(state);
        auto* steps = state->property("kitSteps").value<KitStepsField*>();
        QVERIFY(steps);
        QCOMPARE(steps->any(), startsOn);
        QCOMPARE(steps->descriptionTemplate(), saved);

        const QList<std::pair<QString, QString>> named{{u"mediaInfoBox"_s, u"Media Info"_s},
                                                       {u"screenshotsBox"_s, u"ภาพหน้าจอ"_s},
                                                       {u"screenshotCount"_s, u"จำนวนภาพหน้าจอ"_s},
                                                       {u"descriptionBox"_s, u"คำอธิบาย (BBCode)"_s}};
        for (const auto& [objectName, name] : named) {
            QQuickItem* item = findItem(page.get(), objectName);
            QVERIFY2(item, qPrintable(objectName));
            QCOMPARE(accessibleName(item), name);
        }
        // Each box turns its step over on this page's state.
        click(findItem(page.get(), u"mediaInfoBox"_s));
        // A click gives the opposite of the starting value. After both clicks Upload Kit has these
        // two steps off and Auto Batch has them on.
        QCOMPARE(steps->mediaInfo(), !startsOn);
        click(findItem(page.get(), u"screenshotsBox"_s));
        QCOMPARE(steps->screenshots(), !startsOn);
        QCOMPARE(findItem(page.get(), u"screenshotCount"_s)->isEnabled(), steps->screenshots());
        // Entered for Auto Batch alone, since the click above switched screenshots off on Upload
        // Kit and its count box is disabled. Up adds one to the default.
        if (steps->screenshots()) {
            findItem(page.get(), u"screenshotCount"_s)->forceActiveFocus();
            QTest::keyClick(&window, Qt::Key_Up);
            QCOMPARE(steps->screenshotCount(), kit::defaultScreenshots + 1);
        }
        // The template shows with the description step, edits reach the state, and the reset brings the
        // shipped one.
        QQuickItem* area = findItem(page.get(), u"templateArea"_s);
        // Upload Kit starts with this step on and Auto Batch with it off, so just the latter needs
        // the click; from here both rows are in the same state.
        if (!steps->description())
            click(findItem(page.get(), u"descriptionBox"_s));
        QVERIFY(steps->description());
        QTRY_VERIFY(isShown(area));
        QCOMPARE(area->property("text").toString(), saved);
        // Changing the property stands in for typing and tests the path from the text area to the
        // state.
        area->setProperty("text", u"{title} only"_s);
        QCOMPARE(steps->descriptionTemplate(), u"{title} only"_s);
        click(findItem(page.get(), u"resetTemplateButton"_s));
        // The reset is checked in the state first and then in the area, which may follow later.
        // The expected text is the shipped template, not the saved one.
        QCOMPARE(steps->descriptionTemplate(), kit::defaultDescriptionTemplate());
        QTRY_COMPARE(area->property("text").toString(), kit::defaultDescriptionTemplate());
        click(findItem(page.get(), u"descriptionBox"_s));
        QTRY_VERIFY(!isShown(area));
    }
};

// Makes this test an executable of its own; the moc output has to be included after the class it
// describes.
QTEST_MAIN(UploadKitViewTest)
#include "tst_upload_kit_view.moc"
