/*
 * Drives SplashScreenState against a scripted fake docker command and checks the view, the
 * installed and running flags, and the exact number of docker calls. Each test makes its
 * TestServices first and its SplashScreenState after that, and gives FakeEngine the rules that
 * decide how -v, info and version answer. Tests that await _checkSystemReady() look at the
 * finished result, while those that use startFirstCheck() or checkAgain() get control back during
 * the check and poll with the QTRY macros. The invocation counts show where a check stopped: a
 * full one makes three calls, -v, info and version, and a failure ends it earlier.
 */
#include "fake_engine.h"
#include "screens/splash_screen_state.h"
#include "task_wait.h"
#include "test_services.h"

#include <QSignalSpy>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace std::chrono_literals;

using View = SplashScreenState::View;
Q_DECLARE_METATYPE(QJsonArray)

class SplashScreenStateTest : public QObject {
    Q_OBJECT
private slots:
    // Each row scripts one docker and gives the expected end state. The calls column pins the
    // early stop: 1 means that -v ended the check, 2 that info did, and 3 that version was asked
    // too.
    void readinessOutcomes_data() {
        QTest::addColumn<bool>("dockerOnPath");
        QTest::addColumn<QJsonArray>("rules");
        QTest::addColumn<View>("view");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("calls");

        // No program can be started here, so the fake records nothing and the expected count is 0,
        // unlike a failing -v, which counts as 1.
        QTest::newRow("no docker anywhere")
            << false << QJsonArray{} << View::NotInstalled << false << false << 0;
        QTest::newRow("-v fails") << true << QJsonArray{FakeEngine::rule({"-v"}, 1)} << View::NotInstalled
                                  << false << false << 1;
        QTest::newRow("info fails")
            << true
            << QJsonArray{FakeEngine::rule({"-v"}, 0, {FakeEngine::out("Docker version 28")}),
                          FakeEngine::rule({"info"}, 1, {FakeEngine::err("Cannot connect")})}
            << View::NotRunning << true << false << 2;
        // An error after a good `docker -v` still means "not installed".
        QTest::newRow("info hangs past the limit")
            << true
            << QJsonArray{FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0, {FakeEngine::hang()})}
            << View::NotInstalled << false << false << 2;
        // A hang gives the same result as a failing -v: one call, nothing installed, nothing
        // running.
        QTest::newRow("-v hangs past the limit")
            << true << QJsonArray{FakeEngine::rule({"-v"}, 0, {FakeEngine::hang()})} << View::NotInstalled
            << false << false << 1;
        // No rule is given for version, yet that call is made and counted as the third, and the
        // check still ends in Ready.
        QTest::newRow("all succeed") << true
                                     << QJsonArray{FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0)}
                                     << View::Ready << true << true << 3;
        // Both flags are true although the view is not Ready: the engine runs, but its answer
        // names the wrong system. The \r\n ending checks that the line end does not spoil the
        // match.
        QTest::newRow("Windows containers")
            << true
            << QJsonArray{FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0),
                          FakeEngine::rule({"version"}, 0, {FakeEngine::out("windows\r\n")})}
            << View::WindowsContainers << true << true << 3;
        // The exit code outweighs the output: "linux" is printed, but exit code 1 takes running
        // back to false, even though info had succeeded.
        QTest::newRow("version fails after info")
            << true
            << QJsonArray{FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0),
                          FakeEngine::rule({"version"}, 1, {FakeEngine::out("linux\n")})}
            << View::NotRunning << true << false << 3;
        // The flags part ways here. The time limit clears installed and yields NotInstalled, while
        // running keeps the true it got from the good info call.
        QTest::newRow("version hangs past the limit")
            << true
            << QJsonArray{FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0),
                          FakeEngine::rule({"version"}, 0, {FakeEngine::hang()})}
            << View::NotInstalled << false << true << 3;
    }
    void readinessOutcomes() {
        QFETCH(bool, dockerOnPath);
        QFETCH(QJsonArray, rules);
        TestServices services;
        FakeEngine fake;
        fake.setRules(rules);
        // The search path is cut down to the fake's work folder, so that a docker installed on the
        // test machine cannot be found either.
        if (!dockerOnPath)
            qputenv("PATH", fake.workFolder().toLocal8Bit());
        // Must stay well above the command limit set below: with 5000 ms against 1500 ms, a
        // hanging call is ended by the limit and not by its own return.
        qputenv("RUVANTA_FAKE_DOCKER_HANG_MS", "5000");

        SplashScreenState state;
        state.setCommandLimit(1500ms); // roomy: a loaded machine may start the fake slowly
        QCOMPARE(state.view(), View::Checking);
        awaitTask(state._checkSystemReady());

        QTEST(state.view(), "view");
        QTEST(state.isDockerInstalled(), "installed");
        QTEST(state.isDockerRunning(), "running");
        QVERIFY(!state.isChecking());
        // The cast is needed because QTEST compares with the fetched column, which was declared as
        // int, while size() returns a wider type.
        QTEST(int(fake.invocations().size()), "calls");
        qunsetenv("RUVANTA_FAKE_DOCKER_HANG_MS");
    }

    void theLoginScreenFollowsAboutASecondAfterReady() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0)});
        SplashScreenState state;
        QSignalSpy replaced(services.navigator, &Navigator::replaced);
        // Starts the check and returns, so the steps that follow are watched as they happen: first
        // the Ready view, then the change of screen.
        state.startFirstCheck();
        QTRY_COMPARE(state.view(), View::Ready);
        QCOMPARE(replaced.count(), 0); // the ready view shows first
        // The limit is generous for slow machines; the test fixes the order of the two events, not
        // the exact delay.
        QTRY_COMPARE_WITH_TIMEOUT(replaced.count(), 1, 5000);
        QCOMPARE(replaced.first().first().value<Navigator::Screen>(), Navigator::Screen::Login);
        QCOMPARE(services.navigator->current(), Navigator::Screen::Login);
    }

    // Docker Desktop in Windows-containers mode: never past the check until switched.
    void windowsContainersHoldTheCheckUntilSwitched() {
        TestServices services;
        FakeEngine fake;
        const QJsonObject windows = FakeEngine::rule({"version"}, 0, {FakeEngine::out("windows\n")});
        fake.setRules({FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0), windows});
        SplashScreenState state;
        QSignalSpy replaced(services.navigator, &Navigator::replaced);
        state.startFirstCheck();
        QTRY_COMPARE(state.view(), View::WindowsContainers);
        QVERIFY(!state.isLinuxEngine());
        const auto calls = fake.invocations();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[2].args, (QStringList{"version", "--format", "{{.Server.Os}}"}));
        QCOMPARE(calls[2].path, services.engine->searchPath(PathMode::DockerSearchPath));
        // Waits 300 ms longer than the delay after which a ready check hands over, so a wrongly
        // scheduled change of screen would have shown up by the time the count is compared.
        QTest::qWait(int(SplashScreenState::handOverDelay.count()) + 300);
        QCOMPARE(replaced.count(), 0);

        // The new rules leave out the version answer, which is enough for Ready, as in the "all
        // succeed" row.
        fake.setRules({FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0)}); // switched
        state.checkAgain();
        // Compared without waiting: checkAgain() has to set the Checking view before it returns.
        QCOMPARE(state.view(), View::Checking);
        QTRY_COMPARE(state.view(), View::Ready);
        QVERIFY(state.isLinuxEngine());
        QTRY_COMPARE_WITH_TIMEOUT(replaced.count(), 1, 5000);
    }

    void aRepeatedCheckShowsTheCheckingViewAndKeepsTheOtherFlags() {
        TestServices services;
        FakeEngine fake;
        // The first check ends at info with exit code 1, which leaves installed true and running
        // false, the flags that the second check starts from.
        fake.setRules({FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 1)});
        SplashScreenState state;
        awaitTask(state._checkSystemReady());
        QCOMPARE(state.view(), View::NotRunning);

        // The engine has been started meanwhile, but answers slowly.
        fake.setRules(
            {FakeEngine::rule({"-v"}, 0, {FakeEngine::sleepMs(300)}), FakeEngine::rule({"info"}, 0)});
        // Collects the view at each change from here on, so the list holds the second check only
        // and its first entry must be Checking.
        QList<View> seen;
        connect(&state, &SplashScreenState::changed, this, [&] { seen.append(state.view()); });
        state.checkAgain();
        QCOMPARE(state.view(), View::Checking);
        QVERIFY(state.isDockerInstalled()); // kept until the check sets it
        state.checkAgain();                 // ignored: one check at a time
        QTRY_COMPARE_WITH_TIMEOUT(state.view(), View::Ready, 5000);
        QCOMPARE(seen.first(), View::Checking);
        QCOMPARE(seen.last(), View::Ready);
        // Two calls from the first check (-v, info) and three from the second (-v, info, version)
        // make 5. Had the ignored checkAgain() started a check of its own, there would be more.
        QCOMPARE(fake.invocations().size(), 5);
    }

    void aCheckPastItsLimitLeavesNoProgramRunning() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0, {FakeEngine::hang()})});
        // No wait in this test is longer than 10 seconds, so a running count of 0 can only mean
        // that the hanging program was ended, not that it finished by itself.
        qputenv("RUVANTA_FAKE_DOCKER_HANG_MS", "60000"); // far longer than the test
        SplashScreenState state;
        state.setCommandLimit(1500ms);
        awaitTask(state._checkSystemReady());
        // Goes through the time limit again with the same state object, to show that one check
        // that ran out of time neither blocks the next nor leaves a program behind for it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCOMPARE(state.view(), View::NotInstalled);
            QTRY_COMPARE_WITH_TIMEOUT(services.engine->runningCount(), 0, 10000);
            state.checkAgain();
            QTRY_VERIFY_WITH_TIMEOUT(!state.isChecking(), 10000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(services.engine->runningCount(), 0, 10000);
        // Three checks, the awaited one and two from the loop, each call -v and then the hanging
        // info: 3 x 2 = 6.
        QCOMPARE(fake.invocations().size(), 6);
        qunsetenv("RUVANTA_FAKE_DOCKER_HANG_MS");
    }

    void theChecksUseTheDockerSearchPath() {
        TestServices services;
        FakeEngine fake;
        fake.setRules({FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 1)});
        SplashScreenState state;
        awaitTask(state._checkSystemReady());
        const auto calls = fake.invocations();
        // The failing info ends the check, so there is no version call to look at here.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].args, QStringList{"-v"});
        QCOMPARE(calls[1].args, QStringList{"info"});
        QCOMPARE(calls[1].path, services.engine->searchPath(PathMode::DockerSearchPath));
    }

    // The state is on the heap so that it can be deleted while -v is still asleep for 300 ms. The
    // check must then end quietly, with no further docker call and no change of screen.
    void aStateGoneDuringTheCheckIsNotTouched() {
        TestServices services;
        FakeEngine fake;
        fake.setRules(
            {FakeEngine::rule({"-v"}, 0, {FakeEngine::sleepMs(300)}), FakeEngine::rule({"info"}, 0)});
        QSignalSpy replaced(services.navigator, &Navigator::replaced);
        auto* state = new SplashScreenState;
        state->startFirstCheck();
        delete state;
        QTRY_COMPARE_WITH_TIMEOUT(services.engine->runningCount(), 0, 5000);
        // Gives the event loop time to run whatever was queued when the program ended, before the
        // counts are taken as final.
        QTest::qWait(50);
        QCOMPARE(replaced.count(), 0);
        // Exactly one call: -v had been started, and info was not asked for after the state was
        // gone.
        QCOMPARE(fake.invocations().size(), 1);
    }

    void launchDownloadOpensTheInstallationPage() {
        TestServices services;
        SplashScreenState state;
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        awaitTask(state._launchDownload());
        QCOMPARE(services.urlLauncher->launched.size(), 1);
        const QUrl page = services.urlLauncher->launched.first();
        // Only the scheme and the path are pinned; the host is left open.
        QCOMPARE(page.scheme(), QStringLiteral("https"));
        QCOMPARE(page.path(), QStringLiteral("/desktop/install/windows-install/"));
        QCOMPARE(shown.count(), 0);
    }

    void aRefusedDownloadPageShowsTheSnackBar() {
        TestServices services;
        // Makes the launcher refuse the page, the one difference from the test above.
        services.urlLauncher->accepts = false;
        SplashScreenState state;
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        QSignalSpy changed(&state, &SplashScreenState::changed);
        awaitTask(state._launchDownload());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(0).toString(), QStringLiteral("ไม่สามารถเปิดหน้าเว็บดาวน์โหลดได้"));
        QCOMPARE(shown.first().at(1).toInt(), 4000);
        // A refused page is reported through the snack bar alone; the state itself must not signal
        // a change.
        QCOMPARE(changed.count(), 0);
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(SplashScreenStateTest)
#include "tst_splash_screen_state.moc"
