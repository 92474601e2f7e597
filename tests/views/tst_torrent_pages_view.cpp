/*
 * Drives the torrent page and the batch page through simulated clicks and key presses, and
 * compares what is drawn and what accessibility tools read with what the page state holds. A test
 * opens a page, waits until its state exists and then acts on the items it finds there. Both page
 * tests run the same announce URL check before taking a whole job from file choice to finish, and
 * a third test carries a loaded URL from one page to the other. Services, fake engine and window
 * are declared before the layout, so they outlive the items that use them.
 */
#include "fake_engine.h"
#include "screens/batch_screen_state.h"
#include "screens/torrent_screen_state.h"
#include "test_files.h"
#include "test_services.h"
#include "view_helpers.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// With a statically linked QML plugin this reference makes the linker keep it and registers its
// types; without it the engine could not resolve the module.
Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// Taken from the announce code rather than written out, so the expected text follows a change of
// the default URL.
const QString placeholder = announce::placeholderUrl.toString();
// The scheme, host and first slash stay readable and take 28 characters; each character after them
// becomes one dot, so the masked text is as long as the URL.
const QString maskedPlaceholder =
    QStringLiteral("https://tracker.example.com/") + QString(placeholder.size() - 28, QChar(u'•'));
// Made of 18 readable characters up to the slash after the host, then the 11 characters of
// "a?pk=s3cr3t", which is where the 11 dots of the masked form come from.
const QString typedUrl = QStringLiteral("https://t.example/a?pk=s3cr3t");
const QString maskedTypedUrl = QStringLiteral("https://t.example/") + QString(11, QChar(u'•'));

} // namespace

// The engine is a member, so the pages of the tests share it, while services, windows and page
// states are made anew inside each test.
class TorrentPagesViewTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;

    // Supplies the shared engine to the helper of the same name; the qualification is needed
    // because this method hides that helper inside the class. The caller owns the returned item.
    std::unique_ptr<QQuickItem> openPage(QQuickWindow& window, QStringView page) {
        return testing::openPage(m_engine, window, page);
    }

    // The announce URL field with its label and its three buttons, named for
    // screen readers; the passkey shows masked until the eye button reveals it,
    // and what is typed while it is masked reaches the URL as typed.
    static void checkAnnounceField(QQuickItem* page, const QString& label, AnnounceUrlField* state) {
        // Expects a page still showing the placeholder, masked. A failing check returns from this
        // helper alone, so the calling test goes on with its next statement.
        QQuickItem* field = findItem(page, QStringLiteral("announceUrlField"));
        QVERIFY(field);
        QCOMPARE(accessibleName(field), label);
        // The field's text property holds the dots while the state holds the real URL, so the two
        // are compared with different strings throughout.
        QCOMPARE(field->property("text").toString(), maskedPlaceholder);
        QCOMPARE(state->text(), placeholder);
        QVERIFY(shownTexts(field).contains(label));
        QQuickItem* reveal = findItem(field, QStringLiteral("revealUrlButton"));
        QQuickItem* load = findItem(field, QStringLiteral("loadUrlButton"));
        QQuickItem* save = findItem(field, QStringLiteral("saveUrlButton"));
        QVERIFY(reveal && load && save);
        QCOMPARE(accessibleName(reveal), QStringLiteral("แสดง Passkey"));
        QCOMPARE(accessibleName(load), QStringLiteral("โหลด URL จากไฟล์ .txt"));
        QCOMPARE(accessibleName(save), QStringLiteral("บันทึก URL เป็นไฟล์ .txt"));
        QCOMPARE(reveal->property("iconName").toString(), QStringLiteral("visibility"));
        QCOMPARE(load->property("iconName").toString(), QStringLiteral("folder_open"));
        QCOMPARE(save->property("iconName").toString(), QStringLiteral("save"));
        // Reveal, load and save from left to right, all inside the field's right end.
        QVERIFY(reveal->mapToScene({}).x() < load->mapToScene({}).x());
        QVERIFY(load->mapToScene({}).x() < save->mapToScene({}).x());
        // Scene coordinates make the button and the field comparable although they have different
        // parents: left edge plus width gives the right edge of each.
        QVERIFY(save->mapToScene({}).x() + save->width() <= field->mapToScene({}).x() + field->width());

        // Typed while masked: each letter of the passkey shows as a dot.
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        // Selecting everything and deleting it has to empty the URL itself and not just the dots,
        // which is why the state is checked before typing starts.
        QTest::keyClick(field->window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field->window(), Qt::Key_Backspace);
        QCOMPARE(state->text(), QString());
        typeText(field->window(), typedUrl);
        QCOMPARE(state->text(), typedUrl);
        QCOMPARE(field->property("text").toString(), maskedTypedUrl);
        // A letter taken out in the middle of the dots is the URL's own there.
        QTest::keyClick(field->window(), Qt::Key_Left);
        // From the end at position 29, two steps left put the cursor at 27, so Backspace removes
        // index 26, the "r" of "s3cr3t", and leaves "s3c3t". The dots look alike, so the state is
        // what shows that the right letter went.
        QTest::keyClick(field->window(), Qt::Key_Left);
        QTest::keyClick(field->window(), Qt::Key_Backspace);
        QCOMPARE(state->text(), QStringLiteral("https://t.example/a?pk=s3c3t"));
        // One letter less means one dot less: 10 dots after the unchanged 18 characters.
        QCOMPARE(field->property("text").toString(), maskedTypedUrl.chopped(1));
        typeText(field->window(), QStringLiteral("r"));
        QCOMPARE(state->text(), typedUrl);
        // Typing the "r" back moves the cursor from 26 to 27, which is 29 - 2. A cursor thrown to
        // the end when the mask is redrawn would fail here.
        QCOMPARE(field->property("cursorPosition").toInt(), typedUrl.size() - 2);

        // Revealing changes the display, the button's name and its icon; the second click must
        // bring back the same masked text.
        click(reveal);
        QCOMPARE(field->property("text").toString(), typedUrl);
        QCOMPARE(accessibleName(reveal), QStringLiteral("ซ่อน Passkey"));
        QCOMPARE(reveal->property("iconName").toString(), QStringLiteral("visibility_off"));
        click(reveal);
        QCOMPARE(field->property("text").toString(), maskedTypedUrl);
        QCOMPARE(accessibleName(reveal), QStringLiteral("แสดง Passkey"));
        // Setting the state directly tests the other direction, from state to field, and puts back
        // the placeholder that the rest of the calling test goes on with.
        state->setText(placeholder);
        QCOMPARE(field->property("text").toString(), maskedPlaceholder);
    }

private slots:
    void theTorrentPage() {
        TestServices services;
        FakeEngine fake;
        // The run prints its line first and then sleeps 600 ms, which holds the job in its busy
        // state long enough for the checks made between start and finish.
        fake.setRules({FakeEngine::rule(
            {"run"}, 0, {FakeEngine::out("Hashed 1 of 1 pieces.\n"), FakeEngine::sleepMs(600)})});
        QQuickWindow window;
        auto layout = openPage(window, TorrentScreenState::pageId);
        QVERIFY(layout);
        // The current page may not be there at once, so its state is awaited before the page
        // pointer is taken and kept for the rest of the test.
        QTRY_VERIFY(stateOf<TorrentScreenState>(currentPage(layout.get())));
        QQuickItem* page = currentPage(layout.get());
        auto* state = stateOf<TorrentScreenState>(page);
        QCOMPARE(spelledOutIcons(page), QStringList());
        const QStringList texts = shownTexts(page);
        for (const char* expected :
             {"สร้างไฟล์ mktorrent", "Piece Size (-l)", "18 (256 KB)", "Private Tracker (-p)",
              "ไม่แชร์ข้อมูลผ่าน DHT/PEX", "เลือกไฟล์ต้นฉบับ (.mkv, .mp4, ฯลฯ)", "ยังไม่ได้เลือกไฟล์", "เริ่มสร้างไฟล์ Torrent",
              "Hashing Log:"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        checkAnnounceField(page, QStringLiteral("Announce URL (Tracker)"), state->announceUrlField());
        // One press of Down moves the choice from exponent 18 to 19, that is from 2^18 bytes (256
        // KB) to 2^19 bytes (512 KB). The state must then hold 19, and later checks build on that.
        checkDropDownName(findItem(page, QStringLiteral("pieceSizeDropDown")),
                          QStringLiteral("Piece Size (-l)"), QStringLiteral("18 (256 KB)"), Qt::Key_Down,
                          QStringLiteral("19 (512 KB)"));
        QCOMPARE(state->pieceSizeExponent(), QStringLiteral("19"));
        QQuickItem* box = findItem(page, QStringLiteral("privateBox"));
        QCOMPARE(accessibleName(box), QStringLiteral("Private Tracker (-p)"));
        QVERIFY(box->property("checked").toBool());
        // Clicked twice, so both directions are tested and the job below runs with the box checked
        // as it was at first.
        click(box);
        QVERIFY(!state->isPrivate());
        click(box);
        QVERIFY(state->isPrivate());

        // Start is disabled until a file is chosen; then the file's name shows.
        QQuickItem* start = findItem(page, QStringLiteral("startButton"));
        QVERIFY(!start->isEnabled());
        QVERIFY(writeFile(fake.workFolder() + QStringLiteral("/My Movie (2024).mkv")));
        // The inner list is the answer to one dialog and holds the files chosen in it. It has to
        // be in place before the click that opens the dialog.
        services.fileDialogs->answers = {{fake.workFolder() + QStringLiteral("/My Movie (2024).mkv")}};
        // The row hands out its button through a property, so the click lands on the button itself
        // and not on the middle of the row.
        QQuickItem* fileButton =
            findItem(page, QStringLiteral("fileRow"))->property("button").value<QQuickItem*>();
        QCOMPARE(accessibleName(fileButton), QStringLiteral("เลือกไฟล์ต้นฉบับ (.mkv, .mp4, ฯลฯ)"));
        click(fileButton);
        QTRY_VERIFY(state->hasSelectedFile());
        QVERIFY(shownTexts(page).contains(QStringLiteral("เป้าหมาย: My Movie (2024).mkv")));
        QVERIFY(start->isEnabled());
        // The chosen item keeps its place and now tells the pieces it gives, its length said once.
        QTRY_COMPARE(accessibleName(findItem(page, QStringLiteral("pieceSizeDropDown"))),
                     QStringLiteral("Piece Size (-l): 19 (512 KB) · 1 ชิ้น"));
        saveScreenshot(&window, QStringLiteral("torrent-screen"));

        click(start);
        QTRY_VERIFY(state->isBusy());
        QVERIFY(!start->isEnabled());
        QVERIFY(!fileButton->isEnabled());
        // Being busy locks the start and file buttons, while the URL, piece size and private
        // controls stay usable.
        QVERIFY(findItem(page, QStringLiteral("loadUrlButton"))->isEnabled());
        QVERIFY(findItem(page, QStringLiteral("pieceSizeDropDown"))->isEnabled());
        QVERIFY(box->isEnabled());
        QCOMPARE(accessibleName(start), QStringLiteral("กำลังคำนวณ Hashing..."));
        QVERIFY(isShown(findItem(start, QStringLiteral("busyIndicator"))));
        // The job gives the file a new name while it runs: "My Movie (2024).mkv" becomes
        // "My_Movie_2024.mkv", and the page has to follow it.
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("เป้าหมาย: My_Movie_2024.mkv")));
        QTRY_VERIFY(shownTexts(findItem(page, QStringLiteral("logList")))
                        .contains(QStringLiteral("Hashed 1 of 1 pieces.")));
        saveScreenshot(&window, QStringLiteral("torrent-screen-busy"));
        // Allows 10 seconds instead of the usual 5 of the retrying checks, as the whole job has to
        // finish here.
        QTRY_VERIFY_WITH_TIMEOUT(!state->isBusy(), 10000);
        QVERIFY(start->isEnabled());
        saveScreenshot(&window, QStringLiteral("torrent-screen-done"));
    }

    void theBatchPage() {
        TestServices services;
        FakeEngine fake;
        // No output is scripted, just a 600 ms sleep for a matching run, so the log lines looked
        // for below come from the application and not from the tool.
        fake.setRules({FakeEngine::rule({"run"}, 0, {FakeEngine::sleepMs(600)})});
        QQuickWindow window;
        auto layout = openPage(window, BatchScreenState::pageId);
        QVERIFY(layout);
        QTRY_VERIFY(stateOf<BatchScreenState>(currentPage(layout.get())));
        QQuickItem* page = currentPage(layout.get());
        auto* state = stateOf<BatchScreenState>(page);
        QCOMPARE(spelledOutIcons(page), QStringList());
        for (const char* expected :
             {"Auto Batch (ประมวลผลอัตโนมัติหลายไฟล์)",
              "ระบบจะทำการ: สร้างโฟลเดอร์แยก > ย้ายไฟล์วิดีโอ > สร้าง Thumbnail > สร้าง Torrent > สุ่ม Poster",
              "เลือกไฟล์วิดีโอ (เลือกได้ทีละหลายไฟล์)", "ยังไม่ได้เลือกไฟล์", "เริ่มการประมวลผล Auto Batch 🚀",
              "Live Status Log:"})
            QVERIFY2(shownTexts(page).contains(QString::fromUtf8(expected)), expected);
        checkAnnounceField(page, QStringLiteral("Announce URL สำหรับไฟล์ Torrent"), state->announceUrlField());

        QQuickItem* start = findItem(page, QStringLiteral("startButton"));
        QQuickItem* pick = findItem(page, QStringLiteral("pickFilesButton"));
        QCOMPARE(accessibleName(pick), QStringLiteral("เลือกไฟล์วิดีโอ (เลือกได้ทีละหลายไฟล์)"));
        QVERIFY(!start->isEnabled());
        QVERIFY(writeFile(fake.workFolder() + QStringLiteral("/A.mkv")));
        QVERIFY(writeFile(fake.workFolder() + QStringLiteral("/B.mkv")));
        // Both paths stand in one inner list because they are chosen together in a single dialog,
        // which gives the count of 2 awaited below.
        services.fileDialogs->answers = {
            {fake.workFolder() + QStringLiteral("/A.mkv"), fake.workFolder() + QStringLiteral("/B.mkv")}};
        click(pick);
        QTRY_COMPARE(state->selectedCount(), 2);
        QQuickItem* selection = findItem(page, QStringLiteral("selectionText"));
        QCOMPARE(selection->property("text").toString(), QStringLiteral("เลือกไว้ 2 ไฟล์ เตรียมพร้อมลุย!"));
        QCOMPARE(accessibleName(selection), QStringLiteral("เลือกไว้ 2 ไฟล์ เตรียมพร้อมลุย!"));
        QVERIFY(start->isEnabled());

        click(start);
        QTRY_VERIFY(state->isBusy());
        QVERIFY(!start->isEnabled());
        QVERIFY(!pick->isEnabled());
        QVERIFY(findItem(page, QStringLiteral("saveUrlButton"))->isEnabled());
        QCOMPARE(accessibleName(start), QStringLiteral("กำลังประมวลผล (กรุณารอสักครู่)..."));
        // The line of the step under way shows while its tool runs.
        QTRY_VERIFY(shownTexts(findItem(page, QStringLiteral("logList")))
                        .contains(QStringLiteral(
                            "🖼️ กำลังดึงระบบและสร้าง Thumbnail "
                            "(อาจใช้เวลา "
                            "1-2 "
                            "นาทีในครั้งแรก)...")));
        saveScreenshot(&window, QStringLiteral("batch-screen-busy"));
        // Two videos go through several steps with a sleeping tool, so the wait is longer than on
        // the torrent page.
        QTRY_VERIFY_WITH_TIMEOUT(!state->isBusy(), 20000);
        QVERIFY(!start->isEnabled()); // the selection is emptied at the end
        QCOMPARE(selection->property("text").toString(), QStringLiteral("ยังไม่ได้เลือกไฟล์"));
        saveScreenshot(&window, QStringLiteral("batch-screen-done"));
    }

    void aDefaultLoadedOnOnePageShowsOnTheOtherNextTime() {
        TestServices services;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("url.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The line break at the end must not become part of the URL, whereas the slash before
            // it belongs to the passkey part and must be kept.
            file.write("https://t.example/announce.php?passkey=98765432109876543210/\n");
        }
        QQuickWindow window;
        auto layout = openPage(window, TorrentScreenState::pageId);
        QVERIFY(layout);
        QTRY_VERIFY(stateOf<TorrentScreenState>(currentPage(layout.get())));
        services.fileDialogs->answers = {{path}};
        // Connected before the click, so a message shown at once is counted too. Its arrival tells
        // that loading is over and the URL can be compared.
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        click(findItem(currentPage(layout.get()), QStringLiteral("loadUrlButton")));
        QTRY_COMPARE(shown.count(), 1);
        const QString loadedUrl =
            QStringLiteral("https://t.example/announce.php?passkey=98765432109876543210/");
        // The 60 characters of this URL less the 18 up to the first slash after the host leave 42
        // dots.
        const QString maskedUrl =
            QStringLiteral("https://t.example/") + QString(loadedUrl.size() - 18, QChar(u'•'));
        QCOMPARE(stateOf<TorrentScreenState>(currentPage(layout.get()))->announceUrlField()->text(),
                 loadedUrl);
        QCOMPARE(findItem(currentPage(layout.get()), QStringLiteral("announceUrlField"))
                     ->property("text")
                     .toString(),
                 maskedUrl);

        // Moving on by the rail keeps the same layout and services, so the URL can reach the batch
        // page just through what they hold.
        click(findItem(layout.get(), destinationOf(BatchScreenState::pageId)));
        QTRY_VERIFY(stateOf<BatchScreenState>(currentPage(layout.get())));
        QTRY_COMPARE(stateOf<BatchScreenState>(currentPage(layout.get()))->announceUrlField()->text(),
                     loadedUrl);
        QCOMPARE(findItem(currentPage(layout.get()), QStringLiteral("announceUrlField"))
                     ->property("text")
                     .toString(),
                 maskedUrl);
        saveScreenshot(&window, QStringLiteral("batch-screen"));
    }
};

// Supplies main and runs the private slots as tests. The class is declared in a .cpp file, so its
// moc output has to be included after it, or linking fails.
QTEST_MAIN(TorrentPagesViewTest)
#include "tst_torrent_pages_view.moc"
