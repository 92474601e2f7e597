/*
 * Uses the downloader and converter pages inside the main layout as a user and a screen reader
 * meet them. It checks accessible names, drop-downs worked from the keyboard, typed text, and the
 * look of a page while a job runs. The jobs run against FakeEngine, whose scripted pauses hold a
 * page busy long enough to be examined. Input goes in through clicks, keys or the state, and
 * results are read from both the state object and the QML items, so the bindings between them are
 * covered too. A folder or file is picked before the start button is clicked.
 */
#include "fake_engine.h"
#include "screens/converter_screen_state.h"
#include "screens/main_layout_state.h"
#include "screens/thumbnail_screen_state.h"
#include "screens/ytd_screen_state.h"
#include "test_services.h"
#include "view_helpers.h"

#include <QAccessible>
#include <QFontInfo>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// The names that the accessibility tree gives the children of an item.
QStringList accessibleChildNames(QQuickItem* item) {
    // Stays empty when the item has no accessible interface, since the loop condition tests the
    // pointer before asking for the child count.
    QStringList names;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    for (int i = 0; accessible && i < accessible->childCount(); ++i)
        names.append(accessible->child(i)->text(QAccessible::Name));
    return names;
}

} // namespace

// The QML engine is shared by all tests, while each one loads its own layout and with it fresh
// pages.
class ToolPagesViewTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;

private slots:
    void theDownloaderPageAsAScreenReaderSeesIt() {
        TestServices services;
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
        QVERIFY(layout);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem* page = currentPage(layout.get());
        // Nothing has been selected yet, so this also fixes the downloader as the page the layout
        // starts on.
        QVERIFY(stateOf<YtdScreenState>(page));
        QCOMPARE(spelledOutIcons(page), QStringList());

        const QStringList texts = shownTexts(page);
        for (const char* expected : {"YTD Proxy Downloader", "Video URLs (วางได้หลายลิงก์, บรรทัดละ 1 ลิงก์)",
                                     "เลือกโฟลเดอร์ปลายทาง", "ยังไม่ได้เลือกโฟลเดอร์สำหรับบันทึกไฟล์",
                                     "เริ่มดาวน์โหลดทั้งหมด", "Live Terminal Log:", "Best (ดีที่สุดเท่าที่มี)", "MKV"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);

        // Pairs of an item's object name and the name a screen reader must read. For a drop-down
        // that name is its label, a colon and the current choice, so it has to change with the
        // selection.
        const QList<std::pair<QString, QString>> named{
            {"urlInput", "Video URLs (วางได้หลายลิงก์, บรรทัดละ 1 ลิงก์)"},
            {"proxyInput", "Proxy (ไม่บังคับ) เช่น: http://127.0.0.1:8080 หรือ socks5://ip:port"},
            {"qualityDropDown", "ความละเอียด: Best (ดีที่สุดเท่าที่มี)"},
            {"containerDropDown", "นามสกุลไฟล์: MKV"},
            {"startButton", "เริ่มดาวน์โหลดทั้งหมด"},
        };
        for (const auto& [objectName, name] : named) {
            QQuickItem* item = findItem(page, objectName);
            QVERIFY2(item, qPrintable(objectName));
            // The box is a wrapper; the accessible name is expected on the text area inside it,
            // where the typing happens.
            if (objectName == u"urlInput")
                item = item->property("textArea").value<QQuickItem*>();
            QCOMPARE(accessibleName(item), name);
        }
        // The row is a wrapper too and hands out its button through a property.
        QQuickItem* folderRow = findItem(page, QStringLiteral("folderRow"));
        QCOMPARE(accessibleName(folderRow->property("button").value<QQuickItem*>()),
                 QStringLiteral("เลือกโฟลเดอร์ปลายทาง"));

        // Both drop-downs say what is chosen, and say the new choice once it changes.
        auto* state = stateOf<YtdScreenState>(page);
        // The arguments are the label, the choice at the start, the key to press and the choice
        // expected after it. Down leads from "Best" to "1080p".
        checkDropDownName(findItem(page, QStringLiteral("qualityDropDown")), QStringLiteral("ความละเอียด"),
                          QStringLiteral("Best (ดีที่สุดเท่าที่มี)"), Qt::Key_Down, QStringLiteral("1080p"));
        // The state keeps the item's value, not the text shown.
        QCOMPARE(state->selectedQuality(), QStringLiteral("1080"));
        // Up, not Down, because MP4 stands before MKV in this list.
        checkDropDownName(findItem(page, QStringLiteral("containerDropDown")), QStringLiteral("นามสกุลไฟล์"),
                          QStringLiteral("MKV"), Qt::Key_Up, QStringLiteral("MP4"));
        QCOMPARE(state->selectedContainer(), QStringLiteral("mp4"));
        // A value set by the state shows as its label.
        state->setSelectedQuality(QStringLiteral("audio"));
        QTRY_COMPARE(accessibleName(findItem(page, QStringLiteral("qualityDropDown"))),
                     QStringLiteral("ความละเอียด: Audio Only (MP3)"));

        // Each log row is in the tree, by its text, in order; a row shows the last redrawn report.
        state->statusLog()->lines()->append(
            {QStringLiteral("🚀 first"), QStringLiteral("[download] 1%\r[download] 2%")});
        QQuickItem* list = findItem(page, QStringLiteral("logList"));
        QVERIFY(list);
        // Only the first two children are compared, so whatever else the list holds does not
        // matter. The second line was appended as two reports joined by a carriage return, and
        // only the later one, 2%, may remain.
        QTRY_COMPARE(accessibleChildNames(list).mid(0, 2),
                     (QStringList{QStringLiteral("🚀 first"), QStringLiteral("[download] 2%")}));
        QVERIFY(shownTexts(list).contains(QStringLiteral("[download] 2%")));
        // The rows are in the face that stands for "Courier", whatever families follow it for Thai.
        QFont courier(QStringLiteral("Courier"));
        // With this hint, a machine without Courier falls back to a typewriter face. The
        // comparison below uses QFontInfo, which tells the family really used and not the one
        // asked for.
        courier.setStyleHint(QFont::TypeWriter);
        QList<QQuickItem*> rows = allItems(list);
        // Items without a shownLine property give an empty string and are removed too, so exactly
        // the one row must be left.
        rows.removeIf([](QQuickItem* item) { return item->property("shownLine").toString() != u"🚀 first"; });
        QCOMPARE(rows.size(), 1);
        const QFont rowFont = rows.first()->property("font").value<QFont>();
        QCOMPARE(QFontInfo(rowFont).family(), QFontInfo(courier).family());
        QCOMPARE(rowFont.pixelSize(), 13);
        saveScreenshot(&window, QStringLiteral("ytd-screen"));
    }

    void aTypedUrlIsGoneAfterSwitchingPages() {
        TestServices services;
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
        QVERIFY(layout);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem* box = findItem(currentPage(layout.get()), QStringLiteral("urlInput"));
        QQuickItem* area = box->property("textArea").value<QQuickItem*>();
        // Keys sent to a window go to the item with active focus, so without this the typed text
        // would not reach the box.
        area->forceActiveFocus();
        typeText(&window, QStringLiteral("https://v.example/1"));
        // The text was typed into the item but is read from the state, which proves that the
        // binding carries it over.
        QCOMPARE(stateOf<YtdScreenState>(currentPage(layout.get()))->urlInput(),
                 QStringLiteral("https://v.example/1"));

        // Leaves for the thumbnail page and returns. From here on box and area belong to the old
        // page and must not be used, so everything is looked up again.
        click(findItem(layout.get(), destinationOf(ThumbnailScreenState::pageId)));
        click(findItem(layout.get(), destinationOf(YtdScreenState::pageId)));
        QTRY_VERIFY(stateOf<YtdScreenState>(currentPage(layout.get())));
        auto* fresh = stateOf<YtdScreenState>(currentPage(layout.get()));
        QCOMPARE(fresh->urlInput(), QString());
        // The state and the visible box are checked separately, as either could keep the old text
        // without the other.
        QQuickItem* freshBox = findItem(currentPage(layout.get()), QStringLiteral("urlInput"));
        QCOMPARE(freshBox->property("text").toString(), QString());
    }

    // Follows one run of two links from the choice of the folder to the end of the queue, checking
    // what is locked, shown and read aloud on the way.
    void theDownloaderIsBusyUntilItsQueueEnds() {
        TestServices services;
        // The rule below answers each "run", so both links play the same script. Its 600 ms pause
        // after the 42% report is the time in which the checks of the busy page must fit.
        FakeEngine fake;
        // yt-dlp without a terminal redraws its report after a carriage return.
        fake.setRules(
            {FakeEngine::rule({"run"}, 0,
                              {FakeEngine::out("[download] Destination: /downloads/a.mp4\n"),
                               FakeEngine::out("\r[download]  42.0% of   10.00MiB at    1.00MiB/s ETA 00:07"),
                               FakeEngine::sleepMs(600)})});
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
        QVERIFY(layout);
        QQuickItem* page = currentPage(layout.get());
        auto* state = stateOf<YtdScreenState>(page);
        // The dialog's answer must be in place before the click that opens it.
        services.fileDialogs->answers = {{fake.workFolder()}};
        QQuickItem* folderButton =
            findItem(page, QStringLiteral("folderRow"))->property("button").value<QQuickItem*>();
        click(folderButton);
        QTRY_VERIFY(state->hasOutputFolder());
        QVERIFY(shownTexts(page).contains(fake.workFolder()));
        // One link per line, so this makes a queue of two, the "2" in the progress text further
        // down.
        state->setUrlInput(QStringLiteral("https://a\nhttps://b"));
        QQuickItem* bar = findItem(page, QStringLiteral("runProgressBar"));
        QVERIFY(!isShown(bar));

        QQuickItem* start = findItem(page, QStringLiteral("startButton"));
        click(start);
        QTRY_VERIFY(state->isBusy());
        // The bar under the start button: how far the first of two downloads is.
        QTRY_VERIFY(bar->property("value").toDouble() > 0.41);
        QVERIFY(isShown(bar));
        QVERIFY(!bar->property("indeterminate").toBool());
        // 42.0% becomes 0.42, the share of the current download. Measured over the whole queue of
        // two it would be 0.21.
        QCOMPARE(bar->property("value").toDouble(), 0.42);
        // Joins the place in the queue, the percentage and the time left; the tool's "00:07" is
        // shown as "0:07".
        QCOMPARE(findItem(page, QStringLiteral("runProgressText"))->property("text").toString(),
                 QStringLiteral("รายการ 1 จาก 2 · 42% · เหลืออีก 0:07"));
        QCOMPARE(accessibleName(bar), QStringLiteral("รายการ 1 จาก 2 · 42% · เหลืออีก 0:07"));
        QVERIFY(!start->isEnabled());
        QVERIFY(!folderButton->isEnabled());
        // The link box stays open during a run, while the start and folder buttons are locked.
        QVERIFY(findItem(page, QStringLiteral("urlInput"))->isEnabled());
        QVERIFY(shownTexts(start).contains(QStringLiteral("กำลังประมวลผลคิว...")));
        QVERIFY(isShown(findItem(start, QStringLiteral("busyIndicator"))));
        QCOMPARE(accessibleName(start), QStringLiteral("กำลังประมวลผลคิว..."));
        saveScreenshot(&window, QStringLiteral("ytd-screen-busy"));

        // Each of the two downloads pauses for 600 ms, so the queue needs more than 1.2 seconds;
        // the limit leaves ample room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!state->isBusy(), 10000);
        QVERIFY(start->isEnabled());
        QVERIFY(!isShown(bar));
        // The end of the queue also empties the link box, so the same links are not started again
        // by a second click.
        QCOMPARE(findItem(page, QStringLiteral("urlInput"))->property("text").toString(), QString());
    }

    // Takes the converter from its idle page through the pick of a file and the probe of its
    // streams to a run that reports no progress.
    void theConverterPage() {
        TestServices services;
        FakeEngine fake;
        // Both the probe and the conversion are "run" commands. The narrower rule, which also asks
        // for "ffprobe", stands before the general one, so the probe gets the stream list and the
        // conversion gets only a silent pause.
        fake.setRules(
            {FakeEngine::containing(
                 FakeEngine::rule({"run"}, 0,
                                  {FakeEngine::out(R"({"streams": [{"index": 0, "codec_type": "video"},
                                                                   {"index": 1, "codec_type": "audio"},
                                                                   {"index": 2, "codec_type": "audio"},
                                                                   {"index": 3, "codec_type": "subtitle"}]})")}),
                 {"ffprobe"}),
             FakeEngine::rule({"run"}, 0, {FakeEngine::sleepMs(600)})});
        QQuickWindow window;
        auto layout = loadView(m_engine, window, QStringLiteral("MainLayout.qml"), {1200, 800});
        QVERIFY(layout);
        click(findItem(layout.get(), destinationOf(ConverterScreenState::pageId)));
        QTRY_VERIFY(stateOf<ConverterScreenState>(currentPage(layout.get())));
        QQuickItem* page = currentPage(layout.get());
        auto* state = stateOf<ConverterScreenState>(page);
        QCOMPARE(spelledOutIcons(page), QStringList());
        for (const char* expected :
             {"Smart Video Converter", "แปลงนามสกุลไฟล์ความเร็วสูง (ไม่สูญเสียความคมชัดต้นฉบับ)", "เลือกไฟล์วิดีโอ",
              "ยังไม่ได้เลือกไฟล์", "แปลงนามสกุลเป็น: ", "MP4", "เริ่มแปลงไฟล์ (Convert)", "Live Terminal Log:"})
            QVERIFY2(shownTexts(page).contains(QString::fromUtf8(expected)), expected);

        // Labelled by the text beside it.
        checkDropDownName(findItem(page, QStringLiteral("formatDropDown")), QStringLiteral("แปลงนามสกุลเป็น"),
                          QStringLiteral("MP4"), Qt::Key_Down, QStringLiteral("MKV"));
        // Here the state keeps the text as shown, in capitals, unlike the downloader, whose state
        // holds "mp4" for "MP4".
        QCOMPARE(state->targetFormat(), QStringLiteral("MKV"));

        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/movie.mkv")}};
        QQuickItem* fileButton =
            findItem(page, QStringLiteral("fileRow"))->property("button").value<QQuickItem*>();
        QCOMPARE(accessibleName(fileButton), QStringLiteral("เลือกไฟล์วิดีโอ"));
        QQuickItem* streams = findItem(page, QStringLiteral("streamsText"));
        QVERIFY(!isShown(streams)); // nothing to tell before a pick
        click(fileButton);
        QTRY_VERIFY(state->hasSelectedFile());
        // What the file holds, as plain text that a screen reader reads.
        const QString summary = QStringLiteral("วิดีโอ 1 · เสียง 2 · ซับไตเติล 1");
        // The scripted probe lists one video, two audio and one subtitle stream, hence 1, 2 and 1.
        // Awaited, because the answer comes from a separate command after the file has been
        // picked.
        QTRY_COMPARE(streams->property("text").toString(), summary);
        QVERIFY(isShown(streams));
        QCOMPARE(accessibleName(streams), summary);
        QVERIFY(shownTexts(page).contains(summary));
        QQuickItem* start = findItem(page, QStringLiteral("startButton"));
        click(start);
        QTRY_VERIFY(state->isBusy());
        QVERIFY(!start->isEnabled());
        QVERIFY(!fileButton->isEnabled());
        // The target format can still be changed during a run; only the start and file buttons are
        // locked.
        QVERIFY(findItem(page, QStringLiteral("formatDropDown"))->isEnabled());
        QVERIFY(shownTexts(start).contains(QStringLiteral("กำลังแปลงไฟล์...")));
        // ffmpeg has said nothing of its progress yet: the bar runs without a value.
        QQuickItem* bar = findItem(page, QStringLiteral("runProgressBar"));
        // The bar must be visible and without a value together, since a hidden bar could be
        // indeterminate as well.
        QVERIFY(isShown(bar));
        QVERIFY(bar->property("indeterminate").toBool());
        QCOMPARE(findItem(page, QStringLiteral("runProgressText"))->property("text").toString(),
                 QStringLiteral("กำลังทำงาน..."));
        saveScreenshot(&window, QStringLiteral("converter-screen-busy"));
        QTRY_VERIFY_WITH_TIMEOUT(!state->isBusy(), 10000);
        QVERIFY(start->isEnabled());
        QVERIFY(!isShown(bar));
        // A second picture, taken once the run is over and the page is idle again with a file
        // chosen.
        saveScreenshot(&window, QStringLiteral("converter-screen"));
    }
};

// Supplies a main() that creates the application object and runs the class. The .moc file is
// included after it because a Q_OBJECT class defined in a source file needs its generated code in
// the same unit.
QTEST_MAIN(ToolPagesViewTest)
#include "tst_tool_pages_view.moc"
