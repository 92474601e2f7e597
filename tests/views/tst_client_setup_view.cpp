/*
 * Drives the torrent client's setup through the loaded QML pages, with fakes for the client, the
 * file dialogs and the credential store. Each test creates its TestServices first, opens a page by
 * its id, waits for the page's state object, then finds items by object name and compares what
 * they show with that state and with what the fakes recorded. The first test goes through the
 * dialog: choose a client, fill the fields, test, save, open again. The second saves through the
 * state object and looks at the effect on the batch page.
 */
#include "fake_engine.h"
#include "fake_torrent_client.h"
#include "screens/batch_screen_state.h"
#include "screens/torrent_screen_state.h"
#include "test_files.h"
#include "test_services.h"
#include "view_helpers.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// With a statically linked QML module nothing else refers to its plugin, so the linker could drop
// it and the engine would not find the module.
Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// Both pages show this text until a setup is saved, so both tests start by looking for it.
const QString notSetUp = QStringLiteral("ยังไม่ได้ตั้งค่าโปรแกรม Torrent");
// One constant for the password that is typed, looked for in the shown text, and compared with the
// recorded test and the stored value.
const QString secret = QStringLiteral("adminadmin");

} // namespace

// The torrent client's setup as a person meets it: from the torrent pages, in a dialog.
class ClientSetupViewTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;

    // The qualifier is needed: a plain openPage would find this member, which hides the helper.
    // The caller owns the returned layout and declares it after the window, so the layout is
    // destroyed first.
    std::unique_ptr<QQuickItem> openPage(QQuickWindow& window, QStringView page) {
        return testing::openPage(m_engine, window, page);
    }

    // Searches the whole window and not just the page, so it also reaches the items of an open
    // dialog.
    static QQuickItem* field(QQuickWindow& window, const char* name) {
        return findItem(window.contentItem(), QString::fromLatin1(name));
    }

    // Keys go to the window, which passes them to the focused item, so the focus must have arrived
    // before the typing starts.
    static void typeInto(QQuickItem* item, const QString& text) {
        click(item);
        QTRY_VERIFY(item->hasActiveFocus());
        typeText(item->window(), text);
    }

private slots:
    void settingTheClientUpFromTheTorrentPage() {
        TestServices services;
        auto client = std::make_unique<FakeTorrentClient>();
        // Taken before the move, which leaves `client` empty. The fake must stay installed until
        // the test ends, since the pointer is used to read its records and set its answers.
        FakeTorrentClient* fake = client.get();
        ruvanta::services().torrentClient.set(std::move(client));
        QQuickWindow window;
        auto layout = openPage(window, TorrentScreenState::pageId);
        QVERIFY(layout);
        QTRY_VERIFY(stateOf<TorrentScreenState>(currentPage(layout.get())));
        QQuickItem* page = currentPage(layout.get());
        auto* state = stateOf<TorrentScreenState>(page);
        QCOMPARE(spelledOutIcons(page), QStringList());
        QVERIFY(shownTexts(page).contains(notSetUp));
        QQuickItem* handOver = findItem(page, QStringLiteral("handOverButton"));
        QCOMPARE(accessibleName(handOver), QStringLiteral("ส่งให้โปรแกรม Torrent"));
        // A client alone does not enable this button: it is checked again after the save and is
        // still disabled, as there is no torrent.
        QVERIFY(!handOver->isEnabled());
        saveScreenshot(&window, QStringLiteral("torrent-screen-client-row"));

        QQuickItem* setUp = findItem(page, QStringLiteral("clientSetupButton"));
        QCOMPARE(accessibleName(setUp), QStringLiteral("ตั้งค่าโปรแกรม Torrent"));
        click(setUp);
        QQuickItem* kind = nullptr;
        // The condition runs again at each poll, so the lookup is repeated until the dialog is up,
        // and `kind` keeps the item found last.
        QTRY_VERIFY((kind = field(window, "clientKindDropDown")) && isShown(kind));
        QCOMPARE(spelledOutIcons(window.contentItem()), QStringList());
        for (const char* expected :
             {"ตั้งค่าโปรแกรม Torrent", "ทดสอบการเชื่อมต่อ", "บันทึก", "ยกเลิก", "ชื่อผู้ใช้", "รหัสผ่าน",
              "ให้โปรแกรม Torrent ตรวจไฟล์ก่อนปล่อย", "เพิ่มแบบหยุดไว้ก่อน", "โฟลเดอร์ในเครื่องนี้"})
            QVERIFY2(shownTexts(window.contentItem()).contains(QString::fromUtf8(expected)), expected);
        QQuickItem* address = field(window, "clientAddressField");
        QQuickItem* password = field(window, "clientPasswordField");
        QQuickItem* test = field(window, "testConnectionButton");
        // Nothing to fill before a client is chosen.
        QVERIFY(!address->isEnabled());
        QVERIFY(!test->isEnabled());
        QVERIFY(field(window, "letClientCheckBox")->property("checked").toBool());
        QVERIFY(!field(window, "startPausedBox")->property("checked").toBool());
        // One press of Down moves the choice from no client to qBittorrent. The steps below rely
        // on that choice staying made.
        checkDropDownName(kind, QStringLiteral("โปรแกรม"), QStringLiteral("ไม่ใช้"), Qt::Key_Down,
                          QStringLiteral("qBittorrent"));
        QTRY_VERIFY(address->isEnabled());
        QCOMPARE(address->property("text").toString(), QStringLiteral("http://127.0.0.1:8080"));

        // An address pasted with its user part shows without it, ever.
        click(address);
        QTRY_VERIFY(address->hasActiveFocus());
        // Selects the address filled in by the choice of client, so that the typing replaces it.
        QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
        typeText(&window, QStringLiteral("http://admin:") + secret + QStringLiteral("@nas.local:8080"));
        QCOMPARE(address->property("text").toString(), QStringLiteral("http://nas.local:8080"));
        QCOMPARE(field(window, "clientUserField")->property("text").toString(), QStringLiteral("admin"));
        QVERIFY(field(window, "setupNotice")->property("text").toString().startsWith(QStringLiteral("🔒 ")));
        // The password moved to its masked field; the eye shows it and hides it again.
        QCOMPARE(password->property("echoMode").toInt(), 2); // TextInput.Password
        // `displayText` is what the field paints with its echo mode applied; `text` holds the real
        // password in either mode.
        QVERIFY(!password->property("displayText").toString().contains(secret));
        QCOMPARE(accessibleName(password), QStringLiteral("รหัสผ่าน"));
        QQuickItem* eye = field(window, "revealPasswordButton");
        QCOMPARE(accessibleName(eye), QStringLiteral("แสดงรหัสผ่าน"));
        // The button's name tells what the next click does, so it changes with each click.
        click(eye);
        QCOMPARE(password->property("displayText").toString(), secret);
        QCOMPARE(accessibleName(eye), QStringLiteral("ซ่อนรหัสผ่าน"));
        click(eye);
        QVERIFY(!password->property("displayText").toString().contains(secret));

        typeInto(field(window, "clientFolderField"), QStringLiteral("/srv/ภาพยนตร์"));
        // The answer has to be in place before the click that asks for a folder.
        services.fileDialogs->answers = {{QStringLiteral("/media/ภาพยนตร์")}};
        click(field(window, "pickLocalFolderButton"));
        QTRY_COMPARE(field(window, "localFolderField")->property("text").toString(),
                     QStringLiteral("/media/ภาพยนตร์"));

        click(test);
        QTRY_COMPARE(field(window, "testAnswer")->property("text").toString(),
                     QStringLiteral("✅ เชื่อมต่อสำเร็จ: qBittorrent v4.5.2"));
        // The test ran on the values in the dialog, before anything was saved.
        QCOMPARE(fake->tests.size(), 1);
        QCOMPARE(fake->tests[0].password, secret);
        QCOMPARE(fake->tests[0].setup.clientFolder, QStringLiteral("/srv/ภาพยนตร์"));
        saveScreenshot(&window, QStringLiteral("client-setup-dialog"));
        // From here the fake answers with this failure, and the page puts the ❌ in front of the
        // text unchanged.
        fake->testFailure = QStringLiteral("เชื่อมต่อ qBittorrent ที่ nas.local:8080 ไม่ได้ (ปฏิเสธการเชื่อมต่อ)");
        click(test);
        QTRY_COMPARE(field(window, "testAnswer")->property("text").toString(),
                     QStringLiteral("❌ ") + *fake->testFailure);
        saveScreenshot(&window, QStringLiteral("client-setup-dialog-failed"));

        // The row hands out its dialog as a plain QObject, whose `visible` property tells whether
        // it is still open.
        QObject* dialog = findItem(page, QStringLiteral("clientRow"))->property("dialog").value<QObject*>();
        QVERIFY(dialog && dialog->property("visible").toBool());
        // The last connection test failed, and the setup is saved all the same: saving does not
        // depend on the test's answer.
        click(field(window, "saveSetupButton"));
        QTRY_VERIFY(!dialog->property("visible").toBool()); // closed, its exit transition over
        QTRY_VERIFY(state->clientSetup()->isSetUp());
        QVERIFY(shownTexts(page).contains(QStringLiteral("qBittorrent · http://nas.local:8080")));
        QCOMPARE(services.credentialStore->secrets.value(seed::passwordKey.toString()), secret);
        QVERIFY(!handOver->isEnabled()); // no torrent made yet

        // Opened again: the stored password is said to be there, never shown.
        click(setUp);
        // `kind` and `password` are still the items found at the first opening, so the dialog has
        // to keep its items while closed.
        QTRY_VERIFY(isShown(kind));
        QTRY_VERIFY(isShown(field(window, "passwordStoredText")));
        QCOMPARE(password->property("text").toString(), QString());
        // The field's name now says that leaving it empty keeps the stored password.
        QCOMPARE(accessibleName(password), QStringLiteral("รหัสผ่านใหม่ (เว้นว่างเพื่อใช้รหัสเดิม)"));
        saveScreenshot(&window, QStringLiteral("client-setup-dialog-stored"));
        click(field(window, "cancelSetupButton"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // Auto Batch offers the step once a client is set up, off at first.
    void theBatchStep() {
        TestServices services;
        QQuickWindow window;
        auto layout = openPage(window, BatchScreenState::pageId);
        QVERIFY(layout);
        QTRY_VERIFY(stateOf<BatchScreenState>(currentPage(layout.get())));
        QQuickItem* page = currentPage(layout.get());
        auto* state = stateOf<BatchScreenState>(page);
        QQuickItem* box = findItem(page, QStringLiteral("handOverBox"));
        QCOMPARE(accessibleName(box), QStringLiteral("ส่ง .torrent ของแต่ละเรื่องให้โปรแกรม Torrent"));
        QVERIFY(!box->isEnabled());
        QVERIFY(shownTexts(page).contains(notSetUp));

        // The dialog is left out here: the setup is filled and saved through the state object, and
        // the page has to follow it. The address is not set, so the one shown below is the default
        // for this kind of client.
        ClientSetupField* setup = state->clientSetup();
        setup->setKind(QStringLiteral("transmission"));
        setup->setPassword(secret);
        setup->save();
        // Polled, as the save need not be finished when the call returns.
        QTRY_VERIFY(setup->isSetUp());
        QVERIFY(box->isEnabled());
        QVERIFY(!box->property("checked").toBool());
        click(box);
        // The click on the box must reach the state, not just change the box's look.
        QVERIFY(state->handOverEach());
        QVERIFY(shownTexts(page).contains(QStringLiteral("Transmission · http://127.0.0.1:9091")));
        saveScreenshot(&window, QStringLiteral("batch-screen-client-row"));
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it for its
// meta-object to be built.
QTEST_MAIN(ClientSetupViewTest)
#include "tst_client_setup_view.moc"
