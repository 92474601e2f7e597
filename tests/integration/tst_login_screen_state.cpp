/*
 * Runs whole logins through the login screen state against a local account service that plays
 * scripted JSON answers. Helpers build the answers and the expected journal, and a large table
 * checks for each answer what was sent, which keys were stored and in what order, which snack bar
 * appeared and whether the screen changed. The later tests cover what a table cannot show: request
 * encoding, the busy flag, time limits, unreachable addresses, a failing store and a screen
 * deleted during the request. Answers have to be scripted and spies attached before the login
 * starts.
 */
#include "local_account_service.h"
#include "screens/login_screen_state.h"
#include "services/account_address.h"
#include "task_wait.h"
#include "test_services.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QJsonObject)

namespace {

const QString emptyFields = QStringLiteral("กรุณากรอกอีเมลและรหัสผ่าน");
const QString loginFailed = QStringLiteral("เกิดข้อผิดพลาดในการเข้าสู่ระบบ");
// Only a prefix: the error's own description follows it, so tests match it with startsWith and
// look for a hint in the rest.
const QString noAnswer = QStringLiteral("เซิร์ฟเวอร์ไม่ตอบสนอง: ");

QJsonObject json(int status, const QJsonValue& body, const char* contentType = "application/json") {
    return {{"status", status}, {"contentType", contentType}, {"json", body}};
}
// The body travels as hex because JSON strings hold Unicode text, not raw bytes: "OK" becomes
// "4f4b", and a lone 0xEB or the zero bytes of UTF-16 survive too. A null contentType leaves the
// key out of the answer, which is not the same as an empty type.
QJsonObject bytes(int status, const char* contentType, const QByteArray& body) {
    QJsonObject answer{{"status", status}, {"bodyHex", QString::fromLatin1(body.toHex())}};
    if (contentType)
        answer.insert("contentType", contentType);
    return answer;
}
// The parameters are JSON values and not strings so that rows can put a wrong type in a field,
// such as a null name or the number 12345 as token.
QJsonObject account(const QJsonValue& id, const QJsonValue& name, const QJsonValue& token = "tok-1") {
    return {{"token", token}, {"user", QJsonObject{{"id", id}, {"name", name}}}};
}
// Built as text so that rows can patch single bytes of it. The name is not escaped, so it must not
// contain quotes or backslashes, and the patches rely on this exact spacing, as in ":7," for the
// id.
QByteArray utf8Account(const QString& name) {
    return "{\"token\":\"tok-1\",\"user\":{\"id\":7,\"name\":\"" + name.toUtf8() + "\"}}";
}
// The journal of a complete login in the order of the writes. The lists are compared element by
// element, so storing the same keys in another order fails.
QStringList stored(const QString& id, const QString& name) {
    return {"bool isLoggedIn=true", "secret token=tok-1", "string userId=" + id, "string username=" + name};
}

struct Snack {
    QString text;
    SnackBar::Style style;
    int durationMs;
};

QList<Snack> snacks(const QSignalSpy& spy) {
    QList<Snack> result;
    // The signal carries text, duration, style, while Snack holds text, style, duration; hence the
    // indices 0, 2, 1.
    for (const auto& args : spy)
        result.append({args.at(0).toString(), args.at(2).value<SnackBar::Style>(), args.at(1).toInt()});
    return result;
}

} // namespace

// Each test function that logs in builds its own TestServices and LocalAccountService, so journals
// and scripted answers start empty. The account address goes through an environment variable,
// which belongs to the whole process.
class LoginScreenStateTest : public QObject {
    Q_OBJECT
private slots:
    // An empty snack means that no snack bar may appear. With an errorHint, snack holds only the
    // prefix and the hint must occur somewhere in the text; without one, the text must equal snack
    // exactly.
    void answers_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QStringList>("journal");
        QTest::addColumn<QString>("snack"); // the whole text, or where a server error starts
        QTest::addColumn<QString>("errorHint"); // set for "เซิร์ฟเวอร์ไม่ตอบสนอง: ..." snack bars
        QTest::addColumn<bool>("toMainLayout");

        const QString thai = QStringLiteral("สมชาย ใจดี");
        const QByteArray thaiUtf8 = utf8Account(thai);
        // Latin-1 turns each byte into one character, so a Thai letter of three UTF-8 bytes
        // becomes three characters. Rows that expect this string prove that the body was not read
        // as UTF-8.
        const QString thaiAsLatin1 = QString::fromLatin1(thai.toUtf8());
        const QJsonObject ok = json(200, account(7, "Somchai"));
        const QStringList none;
        const QString noSnack;

        QTest::newRow("e-mail of only spaces sends nothing")
            << "   "
            << "secret" << ok << false << none << emptyFields << "" << false;
        // QString::trimmed() removes the no-break space, the tab and the space but not U+FEFF, so
        // this row passes only if the login counts that character as blank as well.
        QTest::newRow("password of only blanks sends nothing")
            << "a@b.example" << QStringLiteral("\u00A0\uFEFF\t ") << ok << false << none << emptyFields << ""
            << false;
        // Only the ends are trimmed: "pass word " is sent as "pass word", with its inner space.
        QTest::newRow("200 stores every key in order; blanks around the fields are not sent")
            << " a@b.example "
            << "pass word " << ok << true << stored("7", "Somchai") << noSnack << "" << true;
        QTest::newRow("Thai name under application/json without a charset")
            << "a@b.example"
            << "pw" << bytes(200, "application/json", thaiUtf8) << true << stored("7", thai) << noSnack << ""
            << true;
        // A lone 0xEB is not valid UTF-8, so the name comes out as "Zoë" only when the named
        // charset is used in place of the default for application/json.
        QTest::newRow("charset=iso-8859-1")
            << "a@b.example"
            << "pw"
            << bytes(200, "application/json; charset=iso-8859-1", utf8Account("Zo").replace("Zo", "Zo\xEB"))
            << true << stored("7", QStringLiteral("Zoë")) << noSnack << "" << true;
        QTest::newRow("a quoted charset in any case is used")
            << "a@b.example"
            << "pw"
            << bytes(200, "application/json; Charset=\"UTF-16LE\"",
                     QStringEncoder(QStringEncoder::Utf16LE).encode(QString::fromUtf8(thaiUtf8)))
            << true << stored("7", thai) << noSnack << "" << true;
        // Without a charset text/plain reads as Latin-1, as a later row shows, so the correct Thai
        // name can only come from the parameter.
        QTest::newRow("a named charset beats the type")
            << "a@b.example"
            << "pw" << bytes(200, "text/plain; charset=utf-8", thaiUtf8) << true << stored("7", thai)
            << noSnack << "" << true;
        // The login still succeeds here: an unknown charset garbles the name but is not an error.
        QTest::newRow("an unknown charset reads as Latin-1")
            << "a@b.example"
            << "pw" << bytes(200, "application/json; charset=x-no-such-set", thaiUtf8) << true
            << stored("7", thaiAsLatin1) << noSnack << "" << true;
        QTest::newRow("another type without a charset reads as Latin-1")
            << "a@b.example"
            << "pw" << bytes(200, "text/plain", thaiUtf8) << true << stored("7", thaiAsLatin1) << noSnack
            << "" << true;
        QTest::newRow("no content type reads as Latin-1")
            << "a@b.example"
            << "pw" << bytes(200, nullptr, thaiUtf8) << true << stored("7", thaiAsLatin1) << noSnack << ""
            << true;
        QTest::newRow("numeric id 42 is stored as \"42\"")
            << "a@b.example"
            << "pw" << json(200, account(42, "A")) << true << stored("42", "A") << noSnack << "" << true;
        // The id is 2^53 + 1, which a double cannot hold: passing through one would store
        // 9007199254740992.
        QTest::newRow("a large numeric id keeps every digit")
            << "a@b.example"
            << "pw" << bytes(200, "application/json", utf8Account("A").replace(":7,", ":9007199254740993,"))
            << true << stored("9007199254740993", "A") << noSnack << "" << true;
        QTest::newRow("a text id stays as it is") << "a@b.example"
                                                  << "pw" << json(200, account("u-0042", "A")) << true
                                                  << stored("u-0042", "A") << noSnack << "" << true;
        QTest::newRow("401 shows the service's message")
            << "a@b.example"
            << "pw" << json(401, QJsonObject{{"message", "รหัสผ่านไม่ถูกต้อง"}}) << true << none
            << QStringLiteral("รหัสผ่านไม่ถูกต้อง") << "" << false;
        QTest::newRow("401 without a message")
            << "a@b.example"
            << "pw" << json(401, QJsonObject{}) << true << none << loginFailed << "" << false;
        QTest::newRow("500 with a JSON message shows it")
            << "a@b.example"
            << "pw" << json(500, QJsonObject{{"message", "maintenance"}}) << true << none << "maintenance"
            << "" << false;
        // The body is a complete account, so the status alone makes this a failure, and nothing
        // may be stored.
        QTest::newRow("201 is a failure, even with an account")
            << "a@b.example"
            << "pw" << json(201, account(7, "A")) << true << none << loginFailed << "" << false;
        // The page contains a fragment that looks like a JSON message. The body has to be parsed
        // as a whole, so "no" must not be shown.
        QTest::newRow("500 with an error page is a parse error, not a message")
            << "a@b.example"
            << "pw"
            << bytes(500, "text/html",
                     "<html><body>{\"message\": \"no\"} Internal Server Error</body></html>")
            << true << none << noAnswer << "not JSON" << false;
        QTest::newRow("200 that is not JSON stores nothing")
            << "a@b.example"
            << "pw" << bytes(200, "application/json", "OK") << true << none << noAnswer << "not JSON"
            << false;
        // The hint is the quoted field name, so the error has to say which field had the wrong
        // type.
        QTest::newRow("a message that is not text")
            << "a@b.example"
            << "pw" << json(400, QJsonObject{{"message", QJsonObject{{"th", "x"}}}}) << true << none
            << noAnswer << "\"message\"" << false;
        // The keys are written one by one as the answer is read: the flag, the token, then the
        // user's id and name. A field that fails stops the run there and earlier writes stay, so
        // this journal ends after the token.
        QTest::newRow("a missing user keeps isLoggedIn and the token")
            << "a@b.example"
            << "pw" << json(200, QJsonObject{{"token", "tok-1"}}) << true
            << QStringList{"bool isLoggedIn=true", "secret token=tok-1"} << noAnswer << "\"user\"" << false;
        // The flag is written before the token is checked, so it is the only entry left.
        QTest::newRow("a token that is not text")
            << "a@b.example"
            << "pw" << json(200, account(7, "A", 12345)) << true << QStringList{"bool isLoggedIn=true"}
            << noAnswer << "\"token\"" << false;
        QTest::newRow("a name that is not text keeps the id")
            << "a@b.example"
            << "pw" << json(200, account(7, QJsonValue::Null)) << true
            << QStringList{"bool isLoggedIn=true", "secret token=tok-1", "string userId=7"} << noAnswer
            << "\"name\"" << false;
    }
    void answers() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, sent);
        QFETCH(QString, snack);
        QFETCH(QString, errorHint);

        TestServices services;
        LocalAccountService accounts;
        accounts.play({answer});
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        QSignalSpy replaced(services.navigator, &Navigator::replaced);

        LoginScreenState state;
        state.setEmailInput(email);
        state.setPasswordInput(password);
        // Attached after the inputs are set, so it counts only the signals of the login itself.
        QSignalSpy changed(&state, &LoginScreenState::changed);
        awaitTask(state._login());

        if (sent) {
            QCOMPARE(accounts.requests().size(), 1);
            const auto fields = accounts.requests().first().formFields();
            QCOMPARE(fields.size(), 2);
            // Plain trimmed() is enough for the expected value because the rows that send
            // something have only ordinary spaces around their fields. Comparing by index also
            // fixes the order, e-mail first.
            QCOMPARE(fields[0], std::pair(QStringLiteral("email"), email.trimmed()));
            QCOMPARE(fields[1], std::pair(QStringLiteral("password"), password.trimmed()));
            QCOMPARE(changed.count(), 2); // busy, then idle
        } else {
            QCOMPARE(accounts.requests().size(), 0);
            QCOMPARE(changed.count(), 0);
        }
        // QTEST compares with the named column of the current row, which is why journal and
        // toMainLayout are not fetched above.
        QTEST(services.storeJournal, "journal");
        QVERIFY(!state.isBusy());

        QTEST(replaced.count() == 1, "toMainLayout");
        if (!replaced.isEmpty())
            QCOMPARE(replaced.first().first().value<Navigator::Screen>(), Navigator::Screen::MainLayout);

        const QList<Snack> seen = snacks(shown);
        if (snack.isEmpty()) {
            QCOMPARE(seen.size(), 0);
            return;
        }
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().durationMs, 4000);
        if (!errorHint.isEmpty()) {
            QVERIFY2(seen.first().text.startsWith(noAnswer) && seen.first().text.contains(errorHint),
                     qPrintable(seen.first().text));
            QCOMPARE(seen.first().style, SnackBar::Style::Normal);
        } else {
            // Without a hint the whole text has to match, so a service message must be shown
            // without the prefix.
            QCOMPARE(seen.first().text, snack);
            // Only the service's refusal is red; the empty-fields hint is not.
            QCOMPARE(seen.first().style,
                     snack == emptyFields ? SnackBar::Style::Normal : SnackBar::Style::Error);
        }
    }

    void theRequestIsAUtf8FormPostAskingForJson() {
        TestServices services;
        LocalAccountService accounts;
        accounts.play({json(401, QJsonObject{})});
        LoginScreenState state;
        // Each character tests a decoding trap: a bare + would come back as a space, & and = would
        // split the field, and %41 would turn into "A" if its percent sign were not encoded.
        const QString password = QStringLiteral("a+b&c=d %41 ไทย;");
        state.setEmailInput(QStringLiteral("ผู้ใช้+tag@example.com"));
        state.setPasswordInput(password);
        awaitTask(state._login());

        QCOMPARE(accounts.requests().size(), 1);
        const auto& request = accounts.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/api/mobile/login"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Content-Type"),
                 QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
        QVERIFY2(request.body.startsWith("email=") && request.body.contains("&password="),
                 request.body.constData());
        // Nothing that a form decoder would read differently stays unencoded.
        const QByteArray passwordPart = request.body.sliced(request.body.indexOf("&password=") + 10);
        for (char c : {'+', '&', '=', ' ', ';'})
            QVERIFY2(!passwordPart.contains(c), passwordPart.constData());
        const auto fields = request.formFields();
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields[0].second, QStringLiteral("ผู้ใช้+tag@example.com"));
        QCOMPARE(fields[1].second, password);
    }

    // Uses login(), which returns while the request is under way, where most tests await _login().
    // The delay of 300 ms keeps the answer away until the second press has been made.
    void busyFromThePressUntilTheAnswerAndOneLoginAtATime() {
        TestServices services;
        LocalAccountService accounts;
        QJsonObject slow = json(401, QJsonObject{});
        slow.insert("delayMs", 300);
        accounts.play({slow});
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        LoginScreenState state;
        state.setEmailInput(QStringLiteral("a@b.example"));
        state.setPasswordInput(QStringLiteral("pw"));
        QSignalSpy changed(&state, &LoginScreenState::changed);

        state.login();
        QVERIFY(state.isBusy());
        // Checked before the event loop runs again, so the state has to turn busy inside login()
        // itself and not later.
        QCOMPARE(changed.count(), 1);
        state.login(); // the button cannot be pressed while busy
        QTRY_VERIFY(!state.isBusy());
        // One request and one snack bar show that the second press was dropped, not queued until
        // the first login ended.
        QCOMPARE(accounts.requests().size(), 1);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().first().toString(), loginFailed);
        QCOMPARE(state.emailInput(), QStringLiteral("a@b.example")); // kept for another try
    }

    void noAnswerWithinTheLimitEndsTheWaitAndFreesTheButton() {
        TestServices services;
        LocalAccountService::Options options;
        options.clientLimit = 300ms;
        LocalAccountService accounts(options);
        // The first request gets no answer and runs into the client's limit of 300 ms; the second
        // answer is for the press that follows.
        accounts.play({QJsonObject{{"silent", true}}, json(401, QJsonObject{{"message", "second try"}})});
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        LoginScreenState state;
        state.setEmailInput(QStringLiteral("a@b.example"));
        state.setPasswordInput(QStringLiteral("pw"));

        awaitTask(state._login());
        QVERIFY(!state.isBusy());
        QCOMPARE(shown.count(), 1);
        const QString text = shown.first().first().toString();
        QVERIFY2(text.startsWith(noAnswer) && text.contains(u"no answer"), qPrintable(text));
        QCOMPARE(shown.first().at(2).value<SnackBar::Style>(), SnackBar::Style::Normal);

        // The user can press again at once.
        state.login();
        QTRY_COMPARE(shown.count(), 2);
        QCOMPARE(shown.last().first().toString(), QStringLiteral("second try"));
        // Both requests reached the service, so the first one ended by waiting too long and not by
        // failing to connect.
        QCOMPARE(accounts.requests().size(), 2);
    }

    void noConnectionShowsTheServerSnackBar() {
        TestServices services;
        // Listening and closing again gives a port that was just free and now has no listener, so
        // the connection is refused at once and the test need not wait for a time limit.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        LocalAccountService accounts; // for its client; the address is another one
        // Set after the service is constructed, so that nothing its constructor does can replace
        // this address.
        qputenv(AccountAddress::overrideVariable, QByteArray("http://127.0.0.1:") + QByteArray::number(port));
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        LoginScreenState state;
        state.setEmailInput(QStringLiteral("a@b.example"));
        state.setPasswordInput(QStringLiteral("pw"));
        awaitTask(state._login());
        QCOMPARE(shown.count(), 1);
        const QString text = shown.first().first().toString();
        QVERIFY2(text.startsWith(noAnswer) && text.contains(u"refused", Qt::CaseInsensitive),
                 qPrintable(text));
        QVERIFY(!state.isBusy());
    }

    void plainHttpToAnotherComputerIsRefusedBeforeSending() {
        TestServices services;
        LocalAccountService accounts;
        // Names under .invalid are reserved and do not resolve. An attempt to connect would
        // therefore end in a lookup error, and the text expected below shows that the address was
        // turned down before that.
        qputenv(AccountAddress::overrideVariable, "http://accounts.example.invalid:8080");
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        LoginScreenState state;
        // The port 8080 is not part of the host shown to the user.
        QCOMPARE(state.accountHost(), QStringLiteral("accounts.example.invalid"));
        state.setEmailInput(QStringLiteral("a@b.example"));
        state.setPasswordInput(QStringLiteral("pw"));
        awaitTask(state._login());
        QCOMPARE(shown.count(), 1);
        const QString text = shown.first().first().toString();
        QVERIFY2(text.startsWith(noAnswer + QStringLiteral("Exception: ")) &&
                     text.contains(u"not this computer"),
                 qPrintable(text));
        QVERIFY(!state.isBusy());
        QVERIFY(services.storeJournal.isEmpty());
    }

    void aFailingCredentialStoreStopsTheLogin() {
        TestServices services;
        services.credentialStore->fails = true;
        LocalAccountService accounts;
        // The service accepts the login, so only the failing store can stop it. The flag is
        // written before the token, which is why it is the single journal entry, and the
        // navigation after the writes is not reached.
        accounts.play({json(200, account(7, "A"))});
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        QSignalSpy replaced(services.navigator, &Navigator::replaced);
        LoginScreenState state;
        state.setEmailInput(QStringLiteral("a@b.example"));
        state.setPasswordInput(QStringLiteral("pw"));
        awaitTask(state._login());
        QCOMPARE(services.storeJournal, QStringList{"bool isLoggedIn=true"});
        QCOMPARE(shown.count(), 1);
        // The store's own message has to follow the prefix unchanged.
        QCOMPARE(shown.first().first().toString(), noAnswer + QStringLiteral("the keyring is locked"));
        QCOMPARE(replaced.count(), 0);
        QVERIFY(!state.isBusy());
    }

    void theSubtitleNamesTheServiceHost() {
        TestServices services;
        LocalAccountService accounts;
        LoginScreenState state;
        QCOMPARE(state.accountHost(), QStringLiteral("127.0.0.1"));
    }

    // The screen may be replaced while the request is under way: the run then
    // must not touch the state, the snack bar or the navigation (ASan sees any
    // use of the state after it is gone), but what it stores is still stored.
    void aScreenGoneDuringTheRequestTouchesNothing_data() {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("storedKeys");
        QJsonObject success = json(200, account(7, "A"));
        // The delay leaves time to delete the state after the request has arrived and before the
        // answer goes out.
        success.insert("delayMs", 200);
        QJsonObject refusal = json(401, QJsonObject{{"message", "no"}});
        refusal.insert("delayMs", 200);
        // The four entries are isLoggedIn, token, userId and username.
        QTest::newRow("success") << success << 4;
        QTest::newRow("refusal") << refusal << 0;
        // This body is not JSON, so the run ends in the parse error path, which would otherwise
        // show a snack bar.
        QTest::newRow("error page") << QJsonObject{{"status", 502}, {"body", "<html/>"}, {"delayMs", 200}}
                                    << 0;
    }
    void aScreenGoneDuringTheRequestTouchesNothing() {
        QFETCH(QJsonObject, answer);
        QFETCH(int, storedKeys);
        TestServices services;
        LocalAccountService accounts;
        accounts.play({answer});
        QSignalSpy shown(services.snackBar, &SnackBar::shown);
        QSignalSpy replaced(services.navigator, &Navigator::replaced);
        QSignalSpy answered(&accounts.server, &accounts::AccountService::answered);

        // On the heap, so that the test can end its life in the middle of the request.
        auto* state = new LoginScreenState;
        state->setEmailInput(QStringLiteral("a@b.example"));
        state->setPasswordInput(QStringLiteral("pw"));
        state->login();
        // Waits until the service has the request; deleting earlier could end the state before
        // anything was sent.
        QTRY_COMPARE(accounts.requests().size(), 1);
        delete state;

        QTRY_COMPARE(answered.count(), 1);
        // On success this waits for the writes that follow the answer, made with the state already
        // gone. With 0 keys it holds at once, so the fixed wait below is what gives a late snack
        // bar or navigation time to show up.
        QTRY_COMPARE(services.storeJournal.size(), storedKeys);
        QTest::qWait(100); // let anything that would still follow happen
        QCOMPARE(shown.count(), 0);
        QCOMPARE(replaced.count(), 0);
    }
};

QTEST_GUILESS_MAIN(LoginScreenStateTest)
#include "tst_login_screen_state.moc"
