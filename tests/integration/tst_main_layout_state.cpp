/*
 * Checks the main layout's state without a window: job notices, page selection, the shown user
 * name and logout. The cases act on a TestServices and on the state side by side and never hand
 * one to the other, so the state finds the services by itself and they are built before it. Jobs
 * are started through services.jobs and finished by hand, after which the cases read what reached
 * the notifier, the job list, the snack bar or the navigator. The coroutines _logout and
 * _loadUserData go through awaitTask before their effects are compared.
 */
#include "screens/main_layout_state.h"
#include "task_wait.h"
#include "test_services.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

// QTest runs each private slot as a case, and a slot ending in _data supplies the rows for its
// namesake. Every case builds its own services, so jobs, preferences and secrets of one row cannot
// reach the next.
class MainLayoutStateTest : public QObject {
    Q_OBJECT
private slots:
    // A notice is left out only when the window is active and the job's own page is selected. The
    // rows take all four combinations of those two conditions.
    void aJobThatEndsOutOfSightIsToldOnTheDesktop_data() {
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<int>("selectedIndex");
        QTest::addColumn<bool>("told");
        // The job is the torrent page's (the third destination).
        QTest::newRow("in front, its page shown") << true << 2 << false;
        QTest::newRow("in front, another page shown") << true << 0 << true;
        QTest::newRow("window behind, its page shown") << false << 2 << true;
        QTest::newRow("window behind, another page") << false << 4 << true;
    }

    void aJobThatEndsOutOfSightIsToldOnTheDesktop() {
        QFETCH(bool, windowActive);
        QFETCH(int, selectedIndex);
        QFETCH(bool, told);
        TestServices services;
        MainLayoutState state;
        // Page and window activity are settled before the job finishes, because what the user can
        // see at that moment decides whether a notice is sent.
        state.select(selectedIndex);
        state.setWindowActive(windowActive);
        Job* job = services.jobs->start({"สร้างไฟล์ .torrent", "TorrentScreen", "movie.mkv", "/v/movie.mkv"});
        job->finish(Job::Outcome::Done);
        // Comparing the exact count also catches a notice sent twice.
        QCOMPARE(services.notifier->shown.size(), told ? 1 : 0);
        if (told)
            QCOMPARE(services.notifier->shown.first().first, QStringLiteral("✅ สร้างไฟล์ .torrent เสร็จแล้ว"));
    }

    // noticeOf is static and works from the job alone, so no MainLayoutState is built here. Each
    // way of ending has its own title.
    void whatTheNoticeSays() {
        TestServices services;
        Job* done = services.jobs->start({"Auto Batch", "BatchScreen", "3 เรื่อง", "k1"});
        // Finishing right after the start is what makes the elapsed time in the expected body read
        // 0:00.
        done->finish(Job::Outcome::Done);
        Job* failed = services.jobs->start({"แปลงไฟล์วิดีโอ", "ConverterScreen", "a.mkv ➡️ MP4", "k2"});
        failed->finish(Job::Outcome::Failed);
        Job* someFailed = services.jobs->start({"Auto Batch", "BatchScreen", "2 เรื่อง", "k4"});
        someFailed->finish(Job::Outcome::DoneWithErrors);
        // A stop goes through stop(), stopSettled() and finish(). Though finish() is given Failed,
        // the requested stop decides the title: it says stopped, not failed.
        Job* stopped = services.jobs->start({"ดาวน์โหลดวิดีโอ", "YtdScreen", "https://a", "k3"});
        stopped->stop();
        stopped->stopSettled();
        stopped->finish(Job::Outcome::Failed);
        QCOMPARE(MainLayoutState::noticeOf(*done),
                 (MainLayoutState::Notice{"✅ Auto Batch เสร็จแล้ว", "3 เรื่อง · ใช้เวลา 0:00"}));
        QCOMPARE(MainLayoutState::noticeOf(*failed).title, QStringLiteral("❌ แปลงไฟล์วิดีโอ ล้มเหลว"));
        QCOMPARE(MainLayoutState::noticeOf(*someFailed).title, QStringLiteral("⚠️ Auto Batch "
                                                                              "เสร็จแต่มีบางรายการผิดพลาด"));
        // The job's own state text is the same phrase that follows the job's name in the notice,
        // so the two wordings have to change together.
        QCOMPARE(someFailed->stateText(), QStringLiteral("เสร็จแต่มีบางรายการผิดพลาด"));
        QCOMPARE(
            MainLayoutState::noticeOf(*stopped).title,
            QStringLiteral("⏹ ดาวน์โหลดวิดีโอ หยุดแล้ว"));
        // The three calls of the stop sequence together leave exactly one line in the log.
        QCOMPARE(stopped->log()->lines(), QStringList{"⏹ หยุดโดยผู้ใช้"});
    }

    // Logging out stops every job, and whoever logs in next finds none of
    // them listed: an ended job goes at once, a stopping one once it ended.
    void logoutStopsEveryJobAndClearsTheList() {
        TestServices services;
        MainLayoutState state;
        Job* ended = services.jobs->start({"แปลงไฟล์วิดีโอ", "ConverterScreen", "a.mkv ➡️ MP4", "k2"});
        ended->finish(Job::Outcome::Done);
        // Held in a QPointer because the job is destroyed during this case; a plain pointer could
        // not tell that at the end.
        QPointer<Job> job = services.jobs->start({"Auto Batch", "BatchScreen", "3 เรื่อง", "k1"});
        awaitTask(state._logout());
        QVERIFY(job->stopRequested());
        // The finished job has left the list, while the running one stays until it ends, although
        // its stop has been requested.
        QCOMPARE(services.jobs->count(), 1);
        QCOMPARE(services.jobs->at(0), job.data());
        job->stopSettled();
        job->finish(Job::Outcome::Failed);
        // The list drops the job within finish(), with no wait for the event loop.
        QCOMPARE(services.jobs->count(), 0);
        QCOMPARE(services.jobs->rowCount(), 0);
        // The object itself may be deleted later than its row goes, so this check keeps processing
        // events until the pointer clears.
        QTRY_VERIFY(job.isNull());
        // A job of the next login stays.
        services.jobs->start({"Auto Batch", "BatchScreen", "1 เรื่อง", "k5"})->finish(Job::Outcome::Done);
        // Were the clearing still in force after the logout, this finished job would vanish too
        // and the count would be 0.
        QCOMPARE(services.jobs->count(), 1);
    }

    void startsOnTheFirstDestinationWithEveryPage() {
        TestServices services;
        MainLayoutState state;
        QCOMPARE(state.selectedIndex(), 0);
        // This is the name before _loadUserData has run; with nothing stored, loading turns it
        // into "Guest".
        QCOMPARE(state.userName(), QStringLiteral("User"));
        // The known pages in their order, under their labels and icons; a page
        // added later takes a row of its own without changing these.
        const QList<PageDescription> known{
            {"download", "YTD Proxy", "YtdScreen"},          {"image", "Thumbnails", "ThumbnailScreen"},
            {"share", "mktorrent", "TorrentScreen"},         {"palette", "Poster", "PosterScreen"},
            {"rocket_launch", "Auto Batch", "BatchScreen"},  {"autorenew", "Converter", "ConverterScreen"},
            {"inventory_2", "Upload Kit", "UploadKitScreen"}};
        // Starting at -1 lets index 0 pass and makes a page that is not found fail, since indexOf
        // then gives -1 and -1 > -1 is false.
        int previous = -1;
        for (const PageDescription& page : known) {
            const int index = MainLayoutState::indexOf(page.page);
            QVERIFY2(index > previous, qPrintable(page.page));
            previous = index;
            QCOMPARE(MainLayoutState::pages()[index].label, page.label);
            QCOMPARE(MainLayoutState::pages()[index].icon, page.icon);
        }
        QCOMPARE(MainLayoutState::indexOf(u"YtdScreen"), 0);
        // Every destination is a page of its own.
        QSet<QString> ids;
        for (const PageDescription& page : MainLayoutState::pages())
            ids.insert(page.page);
        // A set keeps one copy of equal names, so a page listed twice would make it smaller than
        // the list.
        QCOMPARE(ids.size(), MainLayoutState::pages().size());
        QCOMPARE(MainLayoutState::indexOf(u"NoSuchScreen"), -1);
    }

    // The "stored" column separates a missing key from an empty value: the first shows "Guest",
    // the second shows nothing.
    void userNameFromTheStore_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored") << false << QString() << QStringLiteral("Guest");
        QTest::newRow("empty name stays empty") << true << QString() << QString();
        QTest::newRow("thai name") << true << QStringLiteral("สมชาย ใจดี") << QStringLiteral("สมชาย ใจดี");
    }
    void userNameFromTheStore() {
        QFETCH(bool, stored);
        QFETCH(QString, value);
        TestServices services;
        if (stored)
            services.preferences->setString(QStringLiteral("username"), value);
        MainLayoutState state;
        awaitTask(state._loadUserData());
        // QTEST compares with the "shown" column of the current row, which is why that column is
        // not fetched above.
        QTEST(state.userName(), "shown");
    }

    void selectingChangesThePageOnlyWhenItDiffers() {
        TestServices services;
        MainLayoutState state;
        QSignalSpy changed(&state, &MainLayoutState::changed);
        // Index 0 is already selected, so no signal may follow.
        state.select(0);
        QCOMPARE(changed.count(), 0);
        state.select(4);
        QCOMPARE(state.selectedIndex(), 4);
        QCOMPARE(changed.count(), 1);
        state.select(int(MainLayoutState::pages().size())); // no such destination
        state.select(-1);
        // Both indexes outside the list, one past its end and -1, leave the selection at 4.
        QCOMPARE(state.selectedIndex(), 4);
    }

    void logoutClearsEveryKeyAndTheTokenThenShowsTheLogin() {
        TestServices services;
        services.preferences->setBool(QStringLiteral("isLoggedIn"), true);
        services.preferences->setString(QStringLiteral("userId"), QStringLiteral("42"));
        services.preferences->setString(QStringLiteral("username"), QStringLiteral("สมชาย"));
        // This key exists in the preferences and in the credential store, so clearing only one of
        // them would leave an announce URL behind.
        services.preferences->setString(QStringLiteral("savedAnnounceUrl"),
                                        QStringLiteral("https://t/announce"));
        services.credentialStore->secrets.insert(QStringLiteral("token"), QStringLiteral("secret"));
        // The tracker passkey is a secret too: the default announce URL lives beside the token.
        services.credentialStore->secrets.insert(QStringLiteral("savedAnnounceUrl"),
                                                 QStringLiteral("https://t/announce.php?passkey=1"));
        // Starting from the main layout makes the arrival at the login screen a real change.
        services.navigator->replace(Navigator::Screen::MainLayout);

        MainLayoutState state;
        awaitTask(state._logout());
        // The keys must be gone, not merely blank. The second argument names the key in a failure
        // message.
        for (const char* key : {"isLoggedIn", "userId", "username", "savedAnnounceUrl"})
            QVERIFY2(!services.preferences->contains(QString::fromLatin1(key)), key);
        QVERIFY(services.credentialStore->secrets.isEmpty());
        QCOMPARE(services.navigator->current(), Navigator::Screen::Login);
    }

    // A failing credential store must not hold up the logout: the preferences are still cleared
    // and the login still appears, with a single message giving the reason.
    void aTokenThatCannotBeRemovedIsSaidAndLogoutStillHappens() {
        TestServices services;
        services.preferences->setString(QStringLiteral("username"), QStringLiteral("x"));
        services.credentialStore->fails = true;
        // The spy has to exist before the logout, since it records only signals sent after its
        // creation.
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        MainLayoutState state;
        awaitTask(state._logout());
        QVERIFY(!services.preferences->contains(QStringLiteral("username")));
        QCOMPARE(shown.count(), 1);
        QVERIFY(shown.first().at(0).toString().contains(QStringLiteral("the keyring is locked")));
        QCOMPARE(services.navigator->current(), Navigator::Screen::Login);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(MainLayoutStateTest)
#include "tst_main_layout_state.moc"
