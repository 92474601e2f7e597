#include "fake_torrent_client.h"
#include "screens/client_setup_field.h"
#include "screens/main_layout_state.h"
#include "seed/torrent_client.h"
#include "task_wait.h"
#include "test_services.h"

#include <QSignalSpy>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

const QString passwordKey = seed::passwordKey.toString();
const QString secret = QStringLiteral("pä55:w/rd@x");

FakeTorrentClient* useFakeClient() {
    auto client = std::make_unique<FakeTorrentClient>();
    FakeTorrentClient* fake = client.get();
    services().torrentClient.set(std::move(client));
    return fake;
}

// Every change the preferences were given: "string KEY=VALUE", "bool KEY=...", "clear".
QStringList preferenceChanges(const QStringList& journal) {
    QStringList changes;
    for (const QString& line : journal)
        if (!line.startsWith(QStringLiteral("secret ")) && !line.startsWith(QStringLiteral("remove ")))
            changes.append(line);
    return changes;
}

// A form filled as a person fills it for a qBittorrent on this computer.
void fillQbittorrent(ClientSetupField& field) {
    field.setKind(QStringLiteral("qbittorrent"));
    field.setAddress(QStringLiteral("http://127.0.0.1:8080"));
    field.setUserName(QStringLiteral("admin"));
    field.setPassword(secret);
}

} // namespace

class ClientSetupFieldTest : public QObject {
    Q_OBJECT
private slots:
    void theUserPartOfAnAddress_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");     // "-": none found
        QTest::addColumn<QString>("password"); // "-": none found
        QTest::newRow("none") << "http://127.0.0.1:8080"
                              << "http://127.0.0.1:8080"
                              << "-"
                              << "-";
        QTest::newRow("none, with a path") << " https://nas.local:9091/transmission/rpc "
                                           << "https://nas.local:9091/transmission/rpc"
                                           << "-"
                                           << "-";
        QTest::newRow("user and password") << "http://admin:adminadmin@127.0.0.1:8080"
                                           << "http://127.0.0.1:8080"
                                           << "admin"
                                           << "adminadmin";
        QTest::newRow("user alone") << "http://admin@host:8080/"
                                    << "http://host:8080/"
                                    << "admin"
                                    << "-";
        QTest::newRow("a password with / ? # and @ in it") << "http://me:a/b?c#d@e@seedbox.example:443/qb"
                                                           << "http://seedbox.example:443/qb"
                                                           << "me"
                                                           << "a/b?c#d@e";
        QTest::newRow("percent-encoded, Thai") << "https://%E0%B8%81:p%40ss@host"
                                               << "https://host"
                                               << "ก"
                                               << "p@ss";
        QTest::newRow("no scheme") << "u:p@192.168.1.5:8080"
                                   << "192.168.1.5:8080"
                                   << "u"
                                   << "p";
        QTest::newRow("typed up to the @") << "http://u:p@"
                                           << "http://"
                                           << "u"
                                           << "p";
    }
    void theUserPartOfAnAddress() {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, password);
        const clientSetup::SplitAddress split = clientSetup::splitUserPart(typed);
        QCOMPARE(split.address, address);
        QCOMPARE(split.user.value_or(QStringLiteral("-")), user);
        QCOMPARE(split.password.value_or(QStringLiteral("-")), password);
    }

    // Pasted with a user part, the address keeps none of it: the name and the
    // password go to their fields, the notice says so, and neither is kept or
    // shown with the address.
    void anAddressWithAUserPartIsNeverKeptWithIt() {
        TestServices services;
        ClientSetupField field;
        QSignalSpy changes(&field, &ClientSetupField::changed);
        field.setKind(QStringLiteral("transmission"));
        field.setAddress(QStringLiteral("http://bob:") + secret + QStringLiteral("@nas.local:9091"));
        QCOMPARE(field.address(), QStringLiteral("http://nas.local:9091"));
        QCOMPARE(field.userName(), QStringLiteral("bob"));
        QCOMPARE(field.password(), secret);
        QVERIFY(field.notice().contains(QStringLiteral("ตัดชื่อผู้ใช้และรหัสผ่านออกจากที่อยู่แล้ว")));
        QVERIFY(changes.count() >= 2);
        QVERIFY(awaitTask(field._save()));
        QCOMPARE(field.summary(), QStringLiteral("Transmission · http://nas.local:9091"));
        const QStringList written = preferenceChanges(services.storeJournal);
        QVERIFY(written.contains(QStringLiteral("string torrentClient/address=http://nas.local:9091")));
        QVERIFY(written.contains(QStringLiteral("string torrentClient/userName=bob")));
        for (const QString& line : written)
            QVERIFY2(!line.contains(QStringLiteral("ä55")) && !line.contains(QStringLiteral("bob:")),
                     qPrintable(line));
        QCOMPARE(services.credentialStore->secrets.value(passwordKey), secret);
    }

    // The password goes to the credential store alone; the preferences never
    // hold it, and a form opened again shows that one is stored, never the password.
    void thePasswordLivesOnlyInTheCredentialStore() {
        TestServices services;
        {
            ClientSetupField field;
            fillQbittorrent(field);
            field.setCategory(QStringLiteral(" movies "));
            field.setTags(QStringLiteral("ruvanta, ไทย"));
            field.setStartPaused(true);
            QSignalSpy saved(&field, &ClientSetupField::saved);
            QVERIFY(awaitTask(field._save()));
            QCOMPARE(saved.count(), 1);
            QVERIFY(field.isSetUp());
            QCOMPARE(field.password(), QString());
            QVERIFY(field.passwordStored());
        }
        // Password first, then the setup: a refused password leaves the old setup whole.
        QCOMPARE(services.storeJournal.first(), QStringLiteral("secret ") + passwordKey + u'=' + secret);
        for (const QString& line : preferenceChanges(services.storeJournal))
            QVERIFY2(!line.contains(secret), qPrintable(line));
        const seed::ClientSetup kept = seed::loadSetup(*services.preferences);
        QCOMPARE(kept.kind, seed::ClientKind::QBittorrent);
        QCOMPARE(kept.address, QStringLiteral("http://127.0.0.1:8080"));
        QCOMPARE(kept.userName, QStringLiteral("admin"));
        QCOMPARE(kept.category, QStringLiteral("movies"));
        QCOMPARE(kept.tags, QStringLiteral("ruvanta, ไทย"));
        QVERIFY(kept.letClientCheck);
        QVERIFY(kept.startPaused);

        ClientSetupField again;
        awaitTask(again._edit());
        QVERIFY(again.isSetUp());
        QVERIFY(again.passwordStored());
        QCOMPARE(again.password(), QString());
        QCOMPARE(again.kind(), QStringLiteral("qbittorrent"));
        // Saved again with the field left empty: the stored password stays as it is.
        services.storeJournal.clear();
        again.setUserName(QStringLiteral("admin2"));
        QVERIFY(awaitTask(again._save()));
        QVERIFY(!services.storeJournal.join(u'\n').contains(QStringLiteral("secret ")));
        QCOMPARE(services.credentialStore->secrets.value(passwordKey), secret);
    }

    void aLockedKeyringKeepsTheOldSetup() {
        TestServices services;
        ClientSetupField field;
        fillQbittorrent(field);
        services.credentialStore->fails = true;
        QSignalSpy saved(&field, &ClientSetupField::saved);
        QVERIFY(!awaitTask(field._save()));
        QCOMPARE(saved.count(), 0);
        QVERIFY(field.notice().startsWith(QStringLiteral("บันทึกการตั้งค่าไม่ได้: ")));
        QVERIFY(!field.isSetUp());
        QCOMPARE(preferenceChanges(services.storeJournal), QStringList());
    }

    void whatAFormMustHold_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("localFolder");
        QTest::addColumn<QString>("clientFolder");
        QTest::addColumn<QString>("notice"); // empty: kept
        QTest::addColumn<QString>("kept");
        QTest::newRow("no address") << "  "
                                    << ""
                                    << ""
                                    << "กรุณากรอกที่อยู่ของโปรแกรม Torrent"
                                    << "";
        QTest::newRow("no scheme: http") << "nas.local:8080"
                                         << ""
                                         << ""
                                         << ""
                                         << "http://nas.local:8080";
        QTest::newRow("another scheme")
            << "ftp://nas.local"
            << ""
            << ""
            << "ที่อยู่ต้องเป็น http:// หรือ https:// ตามด้วยชื่อเครื่องและพอร์ต เช่น http://127.0.0.1:8080"
            << "";
        QTest::newRow("no host") << "http://:8080"
                                 << ""
                                 << ""
                                 << "ที่อยู่ต้องเป็น http:// หรือ https:// ตามด้วยชื่อเครื่องและพอร์ต เช่น "
                                    "http://127.0.0.1:8080"
                                 << "";
        QTest::newRow("half a mapping") << "http://nas:8080"
                                        << "/media/films"
                                        << ""
                                        << "กรุณากรอกทั้งโฟลเดอร์ในเครื่องนี้และพาธที่โปรแกรม Torrent เห็น หรือเว้นว่างทั้งคู่"
                                        << "";
        QTest::newRow("a whole mapping") << "https://nas:8080"
                                         << "/media/films"
                                         << "/srv/films"
                                         << ""
                                         << "https://nas:8080";
    }
    void whatAFormMustHold() {
        QFETCH(QString, address);
        QFETCH(QString, localFolder);
        QFETCH(QString, clientFolder);
        QFETCH(QString, notice);
        QFETCH(QString, kept);
        TestServices services;
        FakeTorrentClient* client = useFakeClient();
        ClientSetupField field;
        field.setKind(QStringLiteral("qbittorrent"));
        field.setAddress(address);
        field.setLocalFolder(localFolder);
        field.setClientFolder(clientFolder);
        // The test asks with what would be kept, and refuses what would not.
        awaitTask(field._testConnection());
        QCOMPARE(client->tests.size(), notice.isEmpty() ? 1 : 0);
        QCOMPARE(field.notice(), notice);
        QCOMPARE(awaitTask(field._save()), notice.isEmpty());
        QCOMPARE(field.notice(), notice);
        QCOMPARE(seed::loadSetup(*services.preferences).address, kept);
        if (notice.isEmpty())
            QCOMPARE(client->tests.first().setup.address, kept);
    }

    // The test asks with the form as it stands (not yet saved) and the typed
    // password, else the stored one; it shows the client's answer or its words.
    void testingTheConnection() {
        TestServices services;
        FakeTorrentClient* client = useFakeClient();
        client->answerMs = 50;
        ClientSetupField field;
        fillQbittorrent(field);
        auto test = field._testConnection();
        QVERIFY(field.isTesting());
        awaitTask(std::move(test));
        QVERIFY(!field.isTesting());
        QCOMPARE(field.testAnswer(), QStringLiteral("✅ เชื่อมต่อสำเร็จ: qBittorrent v4.5.2"));
        QVERIFY(!field.testFailed());
        QCOMPARE(client->tests.size(), 1);
        QCOMPARE(client->tests[0].password, secret);
        QCOMPARE(client->tests[0].setup.userName, QStringLiteral("admin"));
        QVERIFY(!field.isSetUp()); // a test keeps nothing

        QVERIFY(awaitTask(field._save()));
        ClientSetupField later;
        awaitTask(later._edit());
        client->testFailure = QStringLiteral("ชื่อผู้ใช้หรือรหัสผ่านไม่ถูกต้อง");
        awaitTask(later._testConnection());
        QCOMPARE(client->tests[1].password, secret);
        QCOMPARE(later.testAnswer(), QStringLiteral("❌ ชื่อผู้ใช้หรือรหัสผ่านไม่ถูกต้อง"));
        QVERIFY(later.testFailed());

        later.setKind(QStringLiteral("none"));
        awaitTask(later._testConnection());
        QCOMPARE(client->tests.size(), 2);
        QCOMPARE(later.notice(), QStringLiteral("กรุณาเลือกโปรแกรม Torrent ก่อน"));
    }

    void withoutAClientServiceTheTestSaysSo() {
        TestServices services;
        ClientSetupField field;
        fillQbittorrent(field);
        awaitTask(field._testConnection());
        QVERIFY(field.testFailed());
        QVERIFY(field.testAnswer().startsWith(QStringLiteral("❌ ")));
    }

    // Choosing "none" hands nothing over and forgets the password.
    void noClientForgetsThePassword() {
        TestServices services;
        ClientSetupField field;
        fillQbittorrent(field);
        QVERIFY(awaitTask(field._save()));
        field.setKind(QStringLiteral("none"));
        QVERIFY(awaitTask(field._save()));
        QVERIFY(!field.isSetUp());
        QVERIFY(!field.passwordStored());
        QVERIFY(!services.credentialStore->secrets.contains(passwordKey));
        QCOMPARE(field.summary(), QStringLiteral("ยังไม่ได้ตั้งค่าโปรแกรม Torrent"));
    }

    // A kind chosen fills its client's usual address, unless the user typed one.
    void aKindFillsItsUsualAddress() {
        TestServices services;
        ClientSetupField field;
        field.setKind(QStringLiteral("qbittorrent"));
        QCOMPARE(field.address(), QStringLiteral("http://127.0.0.1:8080"));
        field.setKind(QStringLiteral("transmission"));
        QCOMPARE(field.address(), QStringLiteral("http://127.0.0.1:9091"));
        field.setAddress(QStringLiteral("http://seedbox:1234"));
        field.setKind(QStringLiteral("qbittorrent"));
        QCOMPARE(field.address(), QStringLiteral("http://seedbox:1234"));
    }

    void theLocalFolderIsPicked() {
        TestServices services;
        ClientSetupField field;
        services.fileDialogs->answers = {{QStringLiteral("/media/ภาพยนตร์, 'x'")}, {}};
        awaitTask(field._pickLocalFolder());
        QCOMPARE(field.localFolder(), QStringLiteral("/media/ภาพยนตร์, 'x'"));
        awaitTask(field._pickLocalFolder()); // cancelled: kept
        QCOMPARE(field.localFolder(), QStringLiteral("/media/ภาพยนตร์, 'x'"));
        QCOMPARE(services.fileDialogs->calls.size(), 2);
        QCOMPARE(services.fileDialogs->calls[0].kind, QStringLiteral("chooseFolder"));
    }

    // Logging out forgets the client with the preferences, and its password
    // with the other secrets: the next user finds neither.
    void logoutForgetsTheClientAndItsPassword() {
        TestServices services;
        ClientSetupField field;
        fillQbittorrent(field);
        QVERIFY(awaitTask(field._save()));
        MainLayoutState layout;
        awaitTask(layout._logout());
        QVERIFY(!services.credentialStore->secrets.contains(passwordKey));
        QVERIFY(services.storeJournal.contains(QStringLiteral("remove ") + passwordKey));
        ClientSetupField next;
        awaitTask(next._edit());
        QVERIFY(!next.isSetUp());
        QVERIFY(!next.passwordStored());
    }
};

QTEST_GUILESS_MAIN(ClientSetupFieldTest)
#include "tst_client_setup_field.moc"
