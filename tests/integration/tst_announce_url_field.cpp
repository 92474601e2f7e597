/*
 * Covers the field for the announce URL that the torrent page and the batch page share: how it
 * hides the passkey, how an edit of the hidden text maps back to the real one, and how files and
 * the credential store feed it. The pure functions maskedUrl() and editedUrl() are tested with
 * tables first, then the field inside real page states with scripted file dialogs. Loading a file
 * sets the field and then stores the text as the default, which a page reads when it is built;
 * saving writes a file and leaves the default alone. So the order of building a page and changing
 * the store matters in these cases.
 */
#include "screens/batch_screen_state.h"
#include "screens/torrent_screen_state.h"
#include "task_wait.h"
#include "test_files.h"
#include "test_services.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

// The name under which the default URL lies in the credential store; both pages use the same one.
const QString key = QStringLiteral("savedAnnounceUrl");
const QString url = QStringLiteral("https://t.example/announce.php?passkey=12345678901234567890/");
const QString loaded = QStringLiteral("✅ โหลด URL และบันทึกเป็นค่าเริ่มต้นสำเร็จ");
const QString saved = QStringLiteral("✅ บันทึก URL เป็นไฟล์ .txt สำเร็จแล้ว");
const QString readFailure = QStringLiteral("❌ เกิดข้อผิดพลาดในการอ่านไฟล์: ");
const QString writeFailure = QStringLiteral("❌ เกิดข้อผิดพลาดในการบันทึก: ");

// The text of each snack bar in the order shown. Comparing the whole list also catches a message
// too many.
QStringList messages(const QSignalSpy& spy) {
    QStringList texts;
    for (const auto& call : spy)
        texts.append(call.at(0).toString());
    return texts;
}

} // namespace

class AnnounceUrlFieldTest : public QObject {
    Q_OBJECT
private slots:
    void thePlaceholderHasTheShapeOfAnAnnounceUrl() {
        const QString text = announce::placeholderUrl.toString();
        QVERIFY(text.startsWith(u"https://"));
        QVERIFY(text.endsWith(u"/announce.php?passkey=12345678901234567890/"));
    }

    // Scheme and host stay; the rest, where trackers put the passkey, and a
    // user:password, show as dots, one for each character.
    void thePasskeyIsMasked_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        // Builds the expected mask by count, so a row states how many characters are hidden rather
        // than a string of dots that is hard to count.
        const auto dots = [](qsizetype n) { return QString(n, QChar(u'•')); };
        // The length is 60 and 18 characters stay, so 42 dots follow, the question mark and slash
        // of the hidden part included.
        QTest::newRow("a query") << url << QStringLiteral("https://t.example/") + dots(url.size() - 18);
        // "0123abcd/announce" is 8 + 1 + 8 = 17 characters: slashes after the first one are hidden
        // as well, since a passkey can be a path segment.
        QTest::newRow("a path and a port") << QStringLiteral("http://t.example:2710/0123abcd/announce")
                                           << QStringLiteral("http://t.example:2710/") + dots(17);
        // With no slash after the host, the question mark ends it and is itself hidden: "?pk=1"
        // gives five dots.
        QTest::newRow("a query straight after the host")
            << QStringLiteral("https://t.example?pk=1") << QStringLiteral("https://t.example") + dots(5);
        QTest::newRow("nothing after the host")
            << QStringLiteral("udp://t.example:6969") << QStringLiteral("udp://t.example:6969");
        // "me:pw" becomes five dots while the @ stays, and after the slash the single letter
        // becomes one dot.
        QTest::newRow("a user and password")
            << QStringLiteral("https://me:pw@t.example/a")
            << QStringLiteral("https://") + dots(5) + QStringLiteral("@t.example/•");
        // Without a scheme the text up to the first slash still counts as the host;
        // "announce?pk=1" gives 13 dots.
        QTest::newRow("no scheme") << QStringLiteral("t.example/announce?pk=1")
                                   << QStringLiteral("t.example/") + dots(13);
        // Until "://" is complete nothing is hidden, or the user would see the scheme turn into
        // dots while typing it.
        QTest::newRow("a scheme being typed") << QStringLiteral("https:/") << QStringLiteral("https:/");
        QTest::newRow("empty") << QString() << QString();
        // "a?k=ก" is five characters though seven bytes in UTF-8. One dot for each character keeps
        // cursor positions equal in the shown and the real text, which editedUrl() needs.
        QTest::newRow("Thai in the passkey")
            << QStringLiteral("https://t/a?k=ก") << QStringLiteral("https://t/") + dots(5);
        // The second line gets no host of its own: "x", the line break and the 19 characters of
        // the second URL make 21 dots.
        QTest::newRow("two lines: all after the first host")
            << QStringLiteral("https://a.example/x\nhttps://b.example/y")
            << QStringLiteral("https://a.example/") + dots(21);
    }
    void thePasskeyIsMasked() {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(announce::maskedUrl(url), shown);
    }

    // An edit of the shown text, as typing, pasting and deleting leave it.
    void editsOfTheShownText_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("result");
        const QString four = QStringLiteral("https://t/abcd");
        // The two dots before the new letter stand for "ab" and are turned back into it; the "c"
        // is taken as typed.
        QTest::newRow("typed at the end") << QStringLiteral("https://t/ab") << QStringLiteral("https://t/••c")
                                          << 13 << QStringLiteral("https://t/abc");
        // Three equal dots do not tell which one went, but the cursor does: one dot lies before it
        // and two after. The first keeps "a" from the front, the others keep "cd" from the end,
        // and "b" is gone.
        QTest::newRow("one dot deleted: that letter goes")
            << four << QStringLiteral("https://t/•••") << 11 << QStringLiteral("https://t/acd");
        // One dot before the Z gives "a", one after the cursor gives "d"; "bc" was selected and
        // replaced.
        QTest::newRow("two dots replaced by a letter")
            << four << QStringLiteral("https://t/•Z•") << 12 << QStringLiteral("https://t/aZd");
        // Cursor 10 stands behind "tx", before the slash. Both dots lie after it and are matched
        // from the end of the old text, so the longer host does not shift them.
        QTest::newRow("the host edited, the passkey kept")
            << QStringLiteral("https://t/ab") << QStringLiteral("https://tx/••") << 10
            << QStringLiteral("https://tx/ab");
        // The pasted text has no dot left in it, so nothing of the old URL comes back.
        QTest::newRow("all replaced by a paste")
            << four << QStringLiteral("udp://x:1/k") << 11 << QStringLiteral("udp://x:1/k");
        QTest::newRow("all deleted") << four << QString() << 0 << QString();
    }
    void editsOfTheShownText() {
        QFETCH(QString, url);
        QFETCH(QString, edited);
        QFETCH(int, cursor);
        QFETCH(QString, result);
        // Passing the real text as the text shown before is how a revealed field behaves: there is
        // nothing to map back.
        QCOMPARE(announce::editedUrl(url, announce::maskedUrl(url), edited, cursor), result);
        // Shown in the clear, the edit is the text.
        QCOMPARE(announce::editedUrl(result, result, result + u'!', int(result.size()) + 1), result + u'!');
    }

    // Masked unless revealed; the text itself is what is stored, loaded, saved and passed.
    void theFieldShowsThePasskeyOnlyWhenAsked() {
        TestServices services;
        AnnounceUrlField field;
        QSignalSpy changed(&field, &AnnounceUrlField::changed);
        field.setText(url);
        QVERIFY(!field.revealed());
        QCOMPARE(field.shownText(), announce::maskedUrl(url));
        QVERIFY(!field.shownText().contains(QStringLiteral("1234")));
        field.setRevealed(true);
        QCOMPARE(field.shownText(), url);
        field.setRevealed(false);
        // One signal for the text, one for revealing it and one for hiding it again.
        QCOMPARE(changed.count(), 3);
        // The edit is made on the masked text, 60 characters plus the new one with the cursor at
        // 61, and still lands in the real URL.
        field.editShown(field.shownText() + QStringLiteral("9"), int(url.size()) + 1);
        QCOMPARE(field.text(), url + QStringLiteral("9"));
        QCOMPARE(field.shownText(), announce::maskedUrl(url + QStringLiteral("9")));
    }

    void loadingAFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a URL") << url.toUtf8() << url << url;
        QTest::newRow("a trailing line break") << url.toUtf8() + "\n" << url << url;
        // Blanks and line breaks go from both ends, whichever kind of line break the file uses.
        QTest::newRow("Windows line breaks and blanks") << "  " + url.toUtf8() + " \r\n\r\n" << url << url;
        // The three bytes are the UTF-8 form of U+FEFF. Kept, they would be an unseen character in
        // front of "https" and spoil the URL.
        QTest::newRow("a byte-order mark") << "\xEF\xBB\xBF" + url.toUtf8() + "\n" << url << url;
        // Trimming touches the ends alone; a break between two URLs is content and is stored too.
        QTest::newRow("two lines stay two lines")
            << QByteArray("https://a.example/announce\nhttps://b.example/announce\n")
            << "https://a.example/announce\nhttps://b.example/announce"
            << "https://a.example/announce\nhttps://b.example/announce";
        // The last three bytes are U+3000, the wide blank, which is trimmed like the others. What
        // remains is an empty string, and that is stored as such.
        QTest::newRow("blanks and line breaks only") << QByteArray(" \n\t\n \xE3\x80\x80") << ""
                                                     << "";
        QTest::newRow("an empty file") << QByteArray() << ""
                                       << "";
        QTest::newRow("Thai in the passkey") << QByteArray("https://t/a?k=\xE0\xB8\x81") << "https://t/a?k=ก"
                                             << "https://t/a?k=ก";
    }
    void loadingAFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, field);
        QFETCH(QString, stored);
        TestServices services;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("url.txt"));
        QVERIFY(writeFile(path, content));
        TorrentScreenState state;
        // One answer for one dialog: the inner list holds the paths chosen in it.
        services.fileDialogs->answers = {{path}};
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state.announceUrlField()->loadFromFile());
        QCOMPARE(state.announceUrlField()->text(), field);
        // The fallback "<absent>" tells a key that was never written from one that holds an empty
        // string, which the rows of blanks depend on.
        QCOMPARE(services.credentialStore->secrets.value(key, QStringLiteral("<absent>")), stored);
        QCOMPARE(messages(shown), QStringList{loaded});
        const auto& call = services.fileDialogs->calls.first();
        QCOMPARE(call.kind, QStringLiteral("openFile"));
        // The filter is optional, so it is checked before the lines below look into it.
        QVERIFY(call.filter);
        QCOMPARE(call.filter->name, QStringLiteral("Text Files"));
        QCOMPARE(call.filter->extensions, QStringList{"txt"});
    }

    void aFileThatCannotBeLoaded_data() {
        QTest::addColumn<QByteArray>("content"); // nothing: no file at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such file") << QByteArray() << "Cannot open";
        // E9 is a letter in Latin-1, but in UTF-8 it opens a sequence of three bytes, and the
        // blank after it cannot continue one.
        QTest::newRow("Latin-1 bytes") << QByteArray("https://t/a?k=caf\xE9 au lait") << "is not UTF-8 text";
        // These are the first two of the three bytes of a Thai letter. A decoder that waits for
        // more input would let them pass, so the end of the file has to be checked as well.
        QTest::newRow("a character cut off at the end")
            << QByteArray("https://t/a?k=\xE0\xB8") << "is not UTF-8 text";
    }
    void aFileThatCannotBeLoaded() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        TestServices services;
        // An earlier default is in place so that the case can show it survives the failed load,
        // along with the text typed in the field.
        services.credentialStore->secrets.insert(key, url);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("url.txt"));
        if (!content.isEmpty())
            QVERIFY(writeFile(path, content));
        BatchScreenState state;
        state.announceUrlField()->setText(QStringLiteral("typed"));
        services.fileDialogs->answers = {{path}};
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state.announceUrlField()->loadFromFile());
        QCOMPARE(shown.count(), 1);
        const QString message = shown.first().at(0).toString();
        QVERIFY2(message.startsWith(readFailure) && message.contains(reason), qPrintable(message));
        QCOMPARE(state.announceUrlField()->text(), QStringLiteral("typed"));
        QCOMPARE(services.credentialStore->secrets.value(key), url);
    }

    void aStoreThatFailsAfterReadingKeepsTheFieldAndSaysSo() {
        TestServices services;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("url.txt"));
        QVERIFY(writeFile(path, url.toUtf8()));
        TorrentScreenState state;
        // Switched on after the page is built, so it is the write after loading that fails and not
        // the read at opening. The field is set before the store is tried, so it keeps the new
        // URL, and the error takes the place of the success message.
        services.credentialStore->fails = true;
        services.fileDialogs->answers = {{path}};
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state.announceUrlField()->loadFromFile());
        QCOMPARE(state.announceUrlField()->text(), url);
        QCOMPARE(messages(shown), QStringList{readFailure + "the keyring is locked"});
    }

    void aCancelledDialogDoesNothing() {
        TestServices services;
        TorrentScreenState state;
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        // Two empty answers, one for the dialog of loading and one for that of saving; an empty
        // list of paths is a cancelled dialog.
        services.fileDialogs->answers = {{}, {}};
        awaitTask(state.announceUrlField()->loadFromFile());
        awaitTask(state.announceUrlField()->saveToFile());
        QCOMPARE(shown.count(), 0);
        QCOMPARE(state.announceUrlField()->text(), announce::placeholderUrl.toString());
        QVERIFY(services.credentialStore->secrets.isEmpty());
    }

    void savingWritesTheTrimmedUrlAndKeepsTheDefault() {
        TestServices services;
        services.credentialStore->secrets.insert(key, QStringLiteral("https://old.example/announce"));
        QTemporaryDir dir;
        // No extension typed: the path is used exactly as the dialog gave it.
        const QString path = dir.filePath(QStringLiteral("my tracker"));
        QVERIFY(writeFile(path, "a much longer earlier content that must go entirely"));
        BatchScreenState state;
        // A byte-order mark and a blank in front and a Windows line break behind: the field holds
        // them, but the file must get the bare URL.
        state.announceUrlField()->setText(QStringLiteral("\uFEFF ") + url + QStringLiteral("\r\n"));
        services.fileDialogs->answers = {{path}};
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state.announceUrlField()->saveToFile());
        QCOMPARE(readFile(path), url.toUtf8());
        QCOMPARE(messages(shown), QStringList{saved});
        const auto& call = services.fileDialogs->calls.first();
        QCOMPARE(call.kind, QStringLiteral("saveFile"));
        QCOMPARE(call.filter->name, QStringLiteral("Text Files"));
        QCOMPARE(call.filter->extensions, QStringList{"txt"});
        QCOMPARE(call.suggestedName, QStringLiteral("announce_url.txt"));
        // Saving is an export: unlike loading, it does not touch the stored default.
        QCOMPARE(services.credentialStore->secrets.value(key),
                 QStringLiteral("https://old.example/announce"));
        // A later opening still shows the earlier default.
        TorrentScreenState later;
        QCOMPARE(later.announceUrlField()->text(), QStringLiteral("https://old.example/announce"));
    }

    void savingBlanksAsksForNothing() {
        TestServices services;
        TorrentScreenState state;
        // Blanks trim to nothing, so the warning comes before any dialog is opened and no file
        // name is asked for.
        state.announceUrlField()->setText(QStringLiteral(" \n\t"));
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state.announceUrlField()->saveToFile());
        QCOMPARE(messages(shown), QStringList{"⚠️ ไม่มี URL ให้บันทึก"});
        QVERIFY(services.fileDialogs->calls.isEmpty());
    }

    void aFileThatCannotBeWritten() {
        TestServices services;
        QTemporaryDir dir;
        TorrentScreenState state;
        state.announceUrlField()->setText(url);
        // The parent folder does not exist and is not made, so opening the file for writing fails.
        // Only the start of the message is compared, as the rest names a temporary path.
        services.fileDialogs->answers = {{dir.filePath(QStringLiteral("no such folder/url.txt"))}};
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state.announceUrlField()->saveToFile());
        QCOMPARE(shown.count(), 1);
        QVERIFY2(shown.first().at(0).toString().startsWith(writeFailure),
                 qPrintable(shown.first().at(0).toString()));
    }

    void aDefaultReachesTheOtherPageAtItsNextOpening() {
        TestServices services;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("url.txt"));
        QVERIFY(writeFile(path, url.toUtf8() + "\n"));
        {
            // The page lives in its own block and is gone before the next one is built, so the URL
            // can reach the other page only through the store.
            TorrentScreenState torrentPage;
            services.fileDialogs->answers = {{path}};
            awaitTask(torrentPage.announceUrlField()->loadFromFile());
        }
        BatchScreenState batchPage;
        QCOMPARE(batchPage.announceUrlField()->text(), url);

        // A file of blanks stores the empty string: the next opening shows the placeholder.
        QVERIFY(writeFile(path, " \n"));
        services.fileDialogs->answers = {{path}};
        awaitTask(batchPage.announceUrlField()->loadFromFile());
        // The key is present with an empty value. The next page must treat that like no default
        // and fall back to the placeholder.
        QCOMPARE(services.credentialStore->secrets.value(key, QStringLiteral("<absent>")), QString());
        TorrentScreenState reopened;
        QCOMPARE(reopened.announceUrlField()->text(), announce::placeholderUrl.toString());
    }

    void anUnreadableStoreLeavesThePlaceholderSilently() {
        TestServices services;
        services.credentialStore->secrets.insert(key, url);
        // Set before the page is built, so the read in its construction fails. Opening a page is
        // nothing the user asked a result of, so the placeholder appears without a message.
        services.credentialStore->fails = true;
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        BatchScreenState state;
        QCOMPARE(state.announceUrlField()->text(), announce::placeholderUrl.toString());
        QCOMPARE(shown.count(), 0);
    }
};

QTEST_GUILESS_MAIN(AnnounceUrlFieldTest)
#include "tst_announce_url_field.moc"
