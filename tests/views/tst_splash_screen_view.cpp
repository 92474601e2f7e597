/*
 * Shows the splash screen against a scripted engine and checks which view it settles on. Each test
 * first gives FakeEngine the exit codes and output for commands such as "-v" and "info", because
 * the check runs on its own once the view is loaded. Two tests then swap the rules and click a
 * check-again button, following the state to Ready and the navigator to the login screen. The last
 * test loads the whole root window and checks its snack bar and navigation stack as well.
 */
#include "fake_engine.h"
#include "ruvanta_app.h"
#include "screens/splash_screen_state.h"
#include "test_services.h"
#include "view_helpers.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;

// Every test declares its own services, fake engine and QML engine, with the services and the fake
// first so that they outlive the view that uses them.
class SplashScreenViewTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheNotRunningViewAndChecksAgain() {
        TestServices services;
        FakeEngine fake;
        // "-v" succeeds and "info" fails, the pair that must lead to NotRunning: the program is
        // there but does not answer.
        fake.setRules({FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 1)});
        QQmlEngine engine;
        QQuickWindow window;
        auto splash = loadView(engine, window, QStringLiteral("SplashScreen.qml"));
        QVERIFY(splash);
        auto* state = splash->property("screenState").value<SplashScreenState*>();
        QVERIFY(state);

        QTRY_COMPARE(state->view(), SplashScreenState::View::NotRunning);
        const QStringList texts = shownTexts(splash.get());
        // "rocket_launch" is the text of an icon, which the icon font draws as a single glyph. It
        // therefore counts as a shown text, while spelledOutIcons() below must still find nothing.
        for (const char* expected :
             {"Ruvanta", "rocket_launch", "พบระบบทำงานเบื้องหลังแล้ว",
              "แต่คุณยังไม่ได้เปิดใช้งาน (กรุณาเปิด Docker Desktop)", "เปิดโปรแกรมแล้ว? ลองเช็คอีกครั้ง"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        QVERIFY(!texts.contains(QStringLiteral("ดาวน์โหลด Docker Desktop สำหรับ Windows")));
        QCOMPARE(spelledOutIcons(splash.get()), QStringList());

        // The 400 ms pause keeps the second check going long enough for Checking to be read
        // without waiting right after the click. With an instant answer the state could already
        // have moved on.
        fake.setRules(
            {FakeEngine::rule({"-v"}, 0, {FakeEngine::sleepMs(400)}), FakeEngine::rule({"info"}, 0)});
        QQuickItem* button = findItem(splash.get(), QStringLiteral("runningCheckAgainButton"));
        QVERIFY(button && isShown(button));
        click(button);
        QCOMPARE(state->view(), SplashScreenState::View::Checking);
        QVERIFY(shownTexts(splash.get()).contains(QStringLiteral("กำลังตรวจสอบระบบทำงานเบื้องหลัง...")));
        QTRY_COMPARE_WITH_TIMEOUT(state->view(), SplashScreenState::View::Ready, 5000);
        // Nothing is clicked between these two waits: reaching Ready must lead to the login screen
        // by itself.
        QTRY_COMPARE_WITH_TIMEOUT(services.navigator->current(), Navigator::Screen::Login, 5000);
    }

    void showsTheNotInstalledViewWithItsButtons() {
        TestServices services;
        FakeEngine fake;
        // No rule is given for "info": the outcome of "-v" alone has to settle the view.
        fake.setRules({FakeEngine::rule({"-v"}, 127)});
        // The launcher will refuse the address, so the click below has to end in a snack bar
        // message.
        services.urlLauncher->accepts = false;
        QQmlEngine engine;
        QQuickWindow window;
        auto splash = loadView(engine, window, QStringLiteral("SplashScreen.qml"));
        QVERIFY(splash);
        auto* state = splash->property("screenState").value<SplashScreenState*>();
        QTRY_COMPARE(state->view(), SplashScreenState::View::NotInstalled);
        const QStringList texts = shownTexts(splash.get());
        for (const char* expected :
             {"คอมพิวเตอร์ของคุณยังไม่มี \"ระบบประมวลผลเบื้องหลัง\"", "กรุณาดาวน์โหลดและติดตั้งเพื่อใช้งาน Ruvanta",
              "ดาวน์โหลด Docker Desktop สำหรับ Windows", "ติดตั้งเสร็จแล้ว? ลองเช็คอีกครั้ง"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        QCOMPARE(spelledOutIcons(splash.get()), QStringList());

        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        QQuickItem* download = findItem(splash.get(), QStringLiteral("downloadButton"));
        QVERIFY(download && isShown(download));
        QCOMPARE(download->property("text").toString(),
                 QStringLiteral("ดาวน์โหลด Docker Desktop สำหรับ Windows"));
        click(download);
        QTRY_COMPARE(shown.count(), 1);
        // The refused attempt is still recorded, and it must have been made exactly once.
        QCOMPARE(services.urlLauncher->launched.size(), 1);
        QCOMPARE(state->view(), SplashScreenState::View::NotInstalled);
    }

    void windowsContainersSayWhatToSwitch() {
        TestServices services;
        FakeEngine fake;
        // "-v" and "info" both succeed, so only the output of "version" separates this case from
        // Ready.
        fake.setRules({FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0),
                       FakeEngine::rule({"version"}, 0, {FakeEngine::out("windows\n")})});
        QQmlEngine engine;
        QQuickWindow window;
        auto splash = loadView(engine, window, QStringLiteral("SplashScreen.qml"));
        QVERIFY(splash);
        auto* state = splash->property("screenState").value<SplashScreenState*>();
        QTRY_COMPARE(state->view(), SplashScreenState::View::WindowsContainers);
        const QStringList texts = shownTexts(splash.get());
        QVERIFY(texts.contains(QStringLiteral("Docker Desktop กำลังใช้ Windows containers")));
        // The menu entry is quoted inside a longer sentence, so the texts are searched for a part
        // and not for an equal string. On failure all of them are printed, joined by "|".
        QVERIFY2(std::any_of(texts.begin(), texts.end(),
                             [](const QString& text) {
                                 return text.contains(QStringLiteral("\"Switch to Linux containers...\""));
                             }),
                 qPrintable(texts.join(u'|')));
        QCOMPARE(spelledOutIcons(splash.get()), QStringList());
        saveScreenshot(&window, QStringLiteral("splash-windows-containers"));

        // The "version" rule is left out now, and the check is still expected to reach Ready.
        fake.setRules({FakeEngine::rule({"-v"}, 0), FakeEngine::rule({"info"}, 0)});
        QQuickItem* button = findItem(splash.get(), QStringLiteral("switchedCheckAgainButton"));
        QVERIFY(button && isShown(button));
        click(button);
        QTRY_COMPARE_WITH_TIMEOUT(state->view(), SplashScreenState::View::Ready, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(services.navigator->current(), Navigator::Screen::Login, 5000);
    }

    // Goes through RuvantaApp::load() and not loadView(), so the window, the snack bar host and
    // the navigation stack are the application's own.
    void theRootIsADarkRuvantaWindowStartingOnTheSplashScreen() {
        TestServices services;
        FakeEngine fake;
        // A failing "-v" keeps the check from reaching Ready, so the later move to the login
        // screen comes from the test's own replace().
        fake.setRules({FakeEngine::rule({"-v"}, 1)});
        QQmlApplicationEngine engine;
        QVERIFY(RuvantaApp::load(engine));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Ruvanta"));
        QCOMPARE(window->color(), QColor(QStringLiteral("#0F1417")));
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("splashScreen")));
        // The default locale must be this one whatever the machine running the test is set to.
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));

        // A message from any screen reaches the host at the bottom of the window.
        services.snackBar->show(QStringLiteral("ทดสอบ ✅"));
        auto* host = findItem(window->contentItem(), QStringLiteral("snackBarHost"));
        QVERIFY(host);
        QTRY_VERIFY(host->property("showing").toBool());
        QCOMPARE(host->property("text").toString(), QStringLiteral("ทดสอบ ✅"));

        // The screen is replaced, never pushed: nothing to go back to.
        services.navigator->replace(Navigator::Screen::Login);
        auto* stack = findItem(window->contentItem(), QStringLiteral("navigationStack"));
        QTRY_VERIFY(findItem(window->contentItem(), QStringLiteral("loginScreen")));
        // A pushed login screen would leave the splash screen below it and give a depth of 2.
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        // Awaited, because the old screen may stay in the item tree for a while after the new one
        // appears.
        QTRY_VERIFY(!findItem(window->contentItem(), QStringLiteral("splashScreen")));
    }
};

int main(int argc, char* argv[]) {
    RuvantaApp::prepare();
    QGuiApplication app(argc, argv);
    // Declared after the application object, so it is destroyed while that still exists.
    SplashScreenViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_splash_screen_view.moc"
