/*
 * Operates the login screen with clicks and typed text while a local account service plays back
 * prepared replies. The first test examines the screen at rest, the second follows a refused
 * login, and the third starts the app's real root and follows a successful login into the main
 * layout. Replies have to be queued with play() before the login button is clicked. The outcome is
 * then read in several places: the screen's state, the requests the service received, the snack
 * bar's signal and the stored preferences.
 */
#include "local_account_service.h"
#include "ruvanta_app.h"
#include "screens/login_screen_state.h"
#include "test_services.h"
#include "view_helpers.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJsonObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;

// Unlike a suite with a shared engine, each test builds its own services, account service and QML
// engine, so no QML state passes from one test to the next.
class LoginScreenViewTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheCardWithItsTextsAndNamedControls() {
        TestServices services;
        LocalAccountService accounts;
        QQmlEngine engine;
        QQuickWindow window;
        auto login = loadView(engine, window, QStringLiteral("LoginScreen.qml"));
        QVERIFY(login);

        const QStringList texts = shownTexts(login.get());
        // The icon names are expected among the texts because an icon is a text item whose font
        // draws the whole name as one glyph. That it is really drawn so is checked separately
        // below.
        for (const char* expected : {"cloud_sync", "เข้าสู่ระบบ Ruvanta", "ใช้บัญชีเดียวกับ Quorvane (127.0.0.1)",
                                     "email", "อีเมล (Email)", "lock", "รหัสผ่าน (Password)", "เข้าสู่ระบบ"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);

        QQuickItem* card = findItem(login.get(), QStringLiteral("loginCard"));
        QVERIFY(card);
        QCOMPARE(card->width(), 400.0);
        QVERIFY2(card->height() < 600, "the card is only as tall as its content");
        // loadView() gets no size here, so the expected centre rests on its default: (500, 350) is
        // the middle of 1000 by 700. One pixel of slack allows for rounding.
        const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
        QVERIFY(qAbs(centre.x() - 500) <= 1 && qAbs(centre.y() - 350) <= 1);

        // Each icon is one glyph of the icon font, not its name spelled out.
        QCOMPARE(spelledOutIcons(login.get()), QStringList());

        QQuickItem* email = findItem(login.get(), QStringLiteral("emailInput"));
        QQuickItem* password = findItem(login.get(), QStringLiteral("passwordInput"));
        QQuickItem* button = findItem(login.get(), QStringLiteral("loginButton"));
        QVERIFY(email && password && button);
        QCOMPARE(accessibleName(email), QStringLiteral("อีเมล (Email)"));
        QCOMPARE(accessibleName(password), QStringLiteral("รหัสผ่าน (Password)"));
        QCOMPARE(accessibleName(button), QStringLiteral("เข้าสู่ระบบ"));
        QVERIFY(email->property("inputMethodHints").toInt() & Qt::ImhEmailCharactersOnly);
        QCOMPARE(password->property("echoMode").toInt(), 2 /* TextInput.Password */);
        // Assistive tools learn from this flag that the field holds a password; the bullets on the
        // screen do not tell them.
        QVERIFY(QAccessible::queryAccessibleInterface(password)->state().passwordEdit);
        QCOMPARE(password->property("passwordCharacter").toString(), QStringLiteral("•"));
        QVERIFY(button->property("font").value<QFont>().bold());
        QCOMPARE(button->width(), email->width()); // as wide as the card's content
    }

    void typingEnterAndTheButton() {
        TestServices services;
        LocalAccountService accounts;
        // The delay of 500 ms holds the reply back long enough to examine the busy state. The
        // message in the body is what the snack bar has to show at the end.
        QJsonObject refusal{{"status", 401},
                            {"contentType", "application/json"},
                            {"json", QJsonObject{{"message", "รหัสผ่านไม่ถูกต้อง"}}},
                            {"delayMs", 500}};
        accounts.play({refusal});
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        QQmlEngine engine;
        QQuickWindow window;
        auto login = loadView(engine, window, QStringLiteral("LoginScreen.qml"));
        QVERIFY(login);
        auto* state = login->property("screenState").value<LoginScreenState*>();
        QVERIFY(state);
        QQuickItem* email = findItem(login.get(), QStringLiteral("emailInput"));
        QQuickItem* password = findItem(login.get(), QStringLiteral("passwordInput"));
        QQuickItem* button = findItem(login.get(), QStringLiteral("loginButton"));
        QQuickItem* busy = findItem(button, QStringLiteral("busyIndicator"));
        QVERIFY(email && password && button && busy);

        // The label's place is relative to the field: a positive y lies inside it, a negative one
        // above its top edge.
        QQuickItem* emailLabel = findItem(email, QStringLiteral("floatingLabel"));
        QVERIFY(emailLabel->y() > 0); // resting inside the empty field
        click(email);
        QTRY_VERIFY(email->hasActiveFocus());
        // The blanks at both ends matter: the field and the state must keep them as typed, while
        // the request must go out without them.
        typeText(&window, QStringLiteral(" demo@ruvanta.test "));
        QTRY_VERIFY(emailLabel->y() < 0); // floated onto the outline
        QTest::keyClick(&window, Qt::Key_Return);
        click(password);
        QTRY_VERIFY(password->hasActiveFocus());
        typeText(&window, QStringLiteral("pw+ไทย "));
        QTest::keyClick(&window, Qt::Key_Enter);
        QTest::keyClick(&window, Qt::Key_Return);

        QCOMPARE(state->emailInput(), QStringLiteral(" demo@ruvanta.test "));
        QCOMPARE(state->passwordInput(), QStringLiteral("pw+ไทย "));
        // Seven bullets for seven characters: p, w, +, three Thai letters and the blank at the
        // end.
        QCOMPARE(password->property("displayText").toString(), QStringLiteral("•••••••"));
        // Enter did nothing.
        QTest::qWait(100);
        // That nothing happens cannot be awaited, so the fixed pause before this line gives a
        // wrongly started login time to show.
        QVERIFY(!state->isBusy());
        QCOMPARE(accounts.requests().size(), 0);
        QCOMPARE(shown.count(), 0);

        QVERIFY(!isShown(busy));
        click(button);
        // Busy has to be set during the click itself. If it came later, a quick second click could
        // send a second request.
        QVERIFY(state->isBusy());
        QTRY_VERIFY(isShown(busy));
        saveScreenshot(&window, QStringLiteral("login-busy"));
        QVERIFY(!button->isEnabled());
        // The button's label gives way to the indicator while the request runs.
        QVERIFY(!shownTexts(button).contains(QStringLiteral("เข้าสู่ระบบ")));
        click(button); // cannot be pressed while busy
        QTRY_COMPARE(accounts.requests().size(), 1);
        const auto fields = accounts.requests().first().formFields();
        // Both values arrive trimmed. The plus sign in the password is a test too: in form
        // encoding a bare + stands for a blank, so it must have been escaped.
        QCOMPARE(fields.at(0).second, QStringLiteral("demo@ruvanta.test"));
        QCOMPARE(fields.at(1).second, QStringLiteral("pw+ไทย"));

        QTRY_VERIFY(!state->isBusy());
        QVERIFY(button->isEnabled());
        QVERIFY(!isShown(busy));
        // Counted again after the reply, when a request from the second click would have arrived
        // as well.
        QCOMPARE(accounts.requests().size(), 1);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().first().toString(), QStringLiteral("รหัสผ่านไม่ถูกต้อง"));
        // After a failed login the typed values stay for another try.
        QCOMPARE(email->property("text").toString(), QStringLiteral(" demo@ruvanta.test "));
        QCOMPARE(password->property("text").toString(), QStringLiteral("pw+ไทย "));
    }

    // In the real root: a successful login replaces the login screen, whose
    // state goes with it, by the main layout showing the stored name.
    void aSuccessfulLoginLeadsToTheMainLayout() {
        TestServices services;
        LocalAccountService accounts;
        // The id is a number in the reply, but the preferences must hold it as the string "42".
        accounts.play(
            {QJsonObject{{"contentType", "application/json"},
                         {"json", QJsonObject{{"token", "tok-1"},
                                              {"user", QJsonObject{{"id", 42}, {"name", "สมชาย ใจดี"}}}}}}});
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        QQmlApplicationEngine engine;
        QVERIFY(RuvantaApp::load(engine));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        // Goes straight to the login screen without waiting for the splash.
        services.navigator->replace(Navigator::Screen::Login);
        QQuickItem* login = nullptr;
        QTRY_VERIFY((login = window->findChild<QQuickItem*>(QStringLiteral("loginScreen"))));
        // Taken while the screen is alive: the QPointer turns null when the state is deleted,
        // which is how its end is noticed below.
        QPointer<LoginScreenState> state = login->property("screenState").value<LoginScreenState*>();
        QVERIFY(state);
        auto* stack = window->findChild<QQuickItem*>(QStringLiteral("navigationStack"));
        // During the transition the fields are still moving, and a click aimed at one could miss
        // it.
        QTRY_VERIFY(!stack->property("busy").toBool()); // the replacing transition has ended

        click(findItem(login, QStringLiteral("emailInput")));
        typeText(window, QStringLiteral("a@b.example"));
        click(findItem(login, QStringLiteral("passwordInput")));
        typeText(window, QStringLiteral("pw"));
        saveScreenshot(window, QStringLiteral("login-filled"));
        click(findItem(login, QStringLiteral("loginButton")));

        QTRY_VERIFY(window->findChild<QQuickItem*>(QStringLiteral("mainLayout")));
        QTRY_VERIFY(!state); // the login screen and its state are gone
        QTRY_VERIFY(shownTexts(window->contentItem()).contains(QStringLiteral("สมชาย ใจดี")));
        QCOMPARE(services.preferences->string(QStringLiteral("userId")), QStringLiteral("42"));
        QCOMPARE(shown.count(), 0);
        saveScreenshot(window, QStringLiteral("main-layout-after-login"));
    }
};

// qExec() returns the number of failed tests, so the process ends with 0 only if all of them
// passed.
int main(int argc, char* argv[]) {
    RuvantaApp::prepare();
    QGuiApplication app(argc, argv);
    LoginScreenViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login_screen_view.moc"
