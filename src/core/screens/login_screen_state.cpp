#include "login_screen_state.h"

#include "registry/app_services.h"
#include "services/account_client.h"
#include "services/account_keys.h"
#include "services/http_text.h"
#include "services/navigator.h"
#include "services/snack_bar.h"
#include "services/text_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QPointer>
#include <QVariant>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace {

// Any JSON text, also a bare number or string: QJsonDocument alone takes only
// objects and arrays, so the text is read as the one element of an array.
QJsonValue parseJson(const QString& text) {
    QJsonParseError error{};
    const QByteArray wrapped = "[" + text.toUtf8() + "\n]";
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(u"the answer is not JSON: %1 at offset %2"_s.arg(error.errorString())
                           .arg(qMax(0, error.offset - 1)));
    const QJsonArray values = document.array();
    if (values.size() != 1)
        throw AppError(values.isEmpty() ? u"the answer is empty, not JSON"_s
                                        : u"the answer is not one JSON value"_s);
    return values.first();
}

QJsonObject asObject(const QJsonValue& value, const QString& what) {
    if (!value.isObject())
        throw AppError(u"%1 is not a JSON object"_s.arg(what));
    return value.toObject();
}

QJsonValue member(const QJsonObject& object, const QString& name, const QString& where) {
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        throw AppError(u"%1 has no \"%2\""_s.arg(where, name));
    return value;
}

QString textMember(const QJsonObject& object, const QString& name, const QString& where) {
    const QJsonValue value = member(object, name, where);
    if (!value.isString())
        throw AppError(u"\"%1\" in %2 is not text"_s.arg(name, where));
    return value.toString();
}

// A JSON value as text: a string as it is, a number without a needless
// fraction (42 gives "42"), anything else as compact JSON.
QString jsonText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return value.toVariant().toString();
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return u"null"_s;
}

// Keeps the account of a successful answer, each value as soon as it is read:
// when a later one is missing, the earlier ones stay stored.
QCoro::Task<> keepAccount(QJsonValue body) {
    const QString theAnswer = u"the answer"_s;
    const QString theUser = u"the answer's user"_s;

    services().preferences.get().setBool(accountKeys::isLoggedIn, true);

    const QJsonObject answer = asObject(body, theAnswer);
    const QString token = textMember(answer, u"token"_s, theAnswer);
    co_await services().credentialStore.get().write(QString(accountKeys::token), token);

    const QJsonObject user = asObject(member(answer, u"user"_s, theAnswer), theUser);
    const QString userId = jsonText(member(user, u"id"_s, theUser));
    services().preferences.get().setString(accountKeys::userId, userId);

    const QString name = textMember(user, u"name"_s, theUser);
    services().preferences.get().setString(accountKeys::username, name);
}

// The service's own message when it gives one.
QString failureMessage(const QJsonValue& body) {
    const QJsonValue message = body.toObject().value(u"message"_s);
    if (message.isUndefined() || message.isNull())
        return u"เกิดข้อผิดพลาดในการเข้าสู่ระบบ"_s;
    if (!message.isString())
        throw AppError(u"\"message\" in the answer is not text"_s);
    return message.toString();
}

// Called from error paths too, so it never throws.
void notify(const QString& text, SnackBar::Style style) noexcept {
    try {
        services().snackBar.get().show(text, SnackBar::defaultDurationMs, style);
    } catch (...) {
    }
}

} // namespace

LoginScreenState::LoginScreenState(QObject* parent)
    : QObject(parent)
    , m_address(AccountAddress::current()) {}

void LoginScreenState::setEmailInput(const QString& text) {
    if (text != m_fields.emailInput)
        setState([&text](Fields& f) { f.emailInput = text; });
}

void LoginScreenState::setPasswordInput(const QString& text) {
    if (text != m_fields.passwordInput)
        setState([&text](Fields& f) { f.passwordInput = text; });
}

QCoro::Task<> LoginScreenState::_login() {
    QPointer<LoginScreenState> self = this;
    const QString email = trimText(m_fields.emailInput);
    const QString password = trimText(m_fields.passwordInput);
    if (email.isEmpty() || password.isEmpty()) {
        notify(u"กรุณากรอกอีเมลและรหัสผ่าน"_s, SnackBar::Style::Normal);
        co_return;
    }
    const AccountAddress address = m_address;
    setState([](Fields& f) { f.isBusy = true; });

    try {
        const QUrl url = address.loginUrl();
        const FormFields fields{{u"email"_s, email}, {u"password"_s, password}};
        const HttpAnswer answer = co_await services().accountClient.get().postForm(url, fields);
        // The body must be JSON whatever the status says.
        const QJsonValue body = parseJson(bodyText(answer));
        if (answer.status == 200) {
            co_await keepAccount(body);
            if (self)
                services().navigator.get().replace(Navigator::Screen::MainLayout);
        } else {
            const QString message = failureMessage(body);
            if (self)
                notify(message, SnackBar::Style::Error);
        }
    } catch (const std::exception& error) {
        if (self)
            notify(u"เซิร์ฟเวอร์ไม่ตอบสนอง: "_s + describeError(error), SnackBar::Style::Normal);
    } catch (...) {
        if (self)
            notify(u"เซิร์ฟเวอร์ไม่ตอบสนอง: unknown error"_s, SnackBar::Style::Normal);
    }

    if (self)
        setState([](Fields& f) { f.isBusy = false; });
}

void LoginScreenState::login() {
    if (m_fields.isBusy)
        return; // one login at a time
    _login();
}

} // namespace ruvanta
