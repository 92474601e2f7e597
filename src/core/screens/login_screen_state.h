#pragma once

#include "services/account_address.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace ruvanta {

// The login with the e-mail address and password of a Quorvane account.
class LoginScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString emailInput READ emailInput WRITE setEmailInput NOTIFY changed)
    Q_PROPERTY(QString passwordInput READ passwordInput WRITE setPasswordInput NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString accountHost READ accountHost CONSTANT)
public:
    explicit LoginScreenState(QObject* parent = nullptr);

    QString emailInput() const { return m_fields.emailInput; }
    QString passwordInput() const { return m_fields.passwordInput; }
    bool isBusy() const { return m_fields.isBusy; }
    // The account service's host, for the subtitle.
    QString accountHost() const { return m_address.host(); }

    void setEmailInput(const QString& text);
    void setPasswordInput(const QString& text);

    // Sends the trimmed address and password, keeps the account of a
    // successful answer and shows the main layout; every failure ends in a
    // snack bar. Never throws.
    QCoro::Task<> _login();

    // From the view: the login button. Ignored while a login is under way.
    Q_INVOKABLE void login();

Q_SIGNALS:
    void changed();

private:
    struct Fields {
        QString emailInput;
        QString passwordInput;
        bool isBusy = false;
    };

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    Fields m_fields;
    AccountAddress m_address;
};

} // namespace ruvanta
