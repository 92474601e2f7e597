#pragma once

#include "choice_list.h"
#include "engine/job.h"
#include "seed/torrent_client.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>

namespace ruvanta {

namespace clientSetup {

// An address as typed, split from a "user:password@" in it, which must never
// be kept or shown.
struct SplitAddress {
    QString address; // what is left, trimmed
    std::optional<QString> user;
    std::optional<QString> password;

    bool operator==(const SplitAddress&) const = default;
};
SplitAddress splitUserPart(const QString& typed);

// The drop-down of kinds; "none" first.
ChoiceList kindChoices();

// One line about a setup: the kind and its address, or that none is set up.
QString summary(const seed::ClientSetup& setup);

// One torrent handed to the client in `job`: a line saying so, the client's
// own steps, and a failure when the client did not take it.
QCoro::Task<Job::Outcome> handOver(Job* job, seed::HandOverRequest request);

} // namespace clientSetup

// The torrent client as the torrent creator and Auto Batch each offer it:
// the setup kept in the preferences (the password only in the credential
// store, and never shown back), a form to change it, and its test.
class ClientSetupField : public QObject {
    Q_OBJECT
    // The setup saved: whether anything is handed over, and a line about it.
    Q_PROPERTY(bool isSetUp READ isSetUp NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    // The form, as edit() fills it from the saved setup.
    Q_PROPERTY(QVariantList kindChoices READ kindChoicesForView CONSTANT)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY changed)
    // A new password as typed; empty keeps the stored one.
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool passwordRevealed READ passwordRevealed WRITE setPasswordRevealed NOTIFY changed)
    Q_PROPERTY(bool passwordStored READ passwordStored NOTIFY changed)
    Q_PROPERTY(QString localFolder READ localFolder WRITE setLocalFolder NOTIFY changed)
    Q_PROPERTY(QString clientFolder READ clientFolder WRITE setClientFolder NOTIFY changed)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY changed)
    Q_PROPERTY(QString tags READ tags WRITE setTags NOTIFY changed)
    Q_PROPERTY(bool letClientCheck READ letClientCheck WRITE setLetClientCheck NOTIFY changed)
    Q_PROPERTY(bool startPaused READ startPaused WRITE setStartPaused NOTIFY changed)
    // A line under the form: what was done to the address, what is missing, why saving failed.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY changed)
    // The test's answer ("✅ ..." or "❌ ..."), empty before a test.
    Q_PROPERTY(QString testAnswer READ testAnswer NOTIFY changed)
    Q_PROPERTY(bool testFailed READ testFailed NOTIFY changed)
public:
    // Reads the saved setup from the preferences.
    explicit ClientSetupField(QObject* parent = nullptr);

    seed::ClientSetup savedSetup() const { return m_saved; }
    bool isSetUp() const { return m_saved.kind != seed::ClientKind::None && !m_saved.address.isEmpty(); }
    QString summary() const { return clientSetup::summary(m_saved); }

    QString kind() const { return seed::kindWord(m_form.kind); }
    QString address() const { return m_form.address; }
    QString userName() const { return m_form.userName; }
    QString password() const { return m_password; }
    bool passwordRevealed() const { return m_passwordRevealed; }
    bool passwordStored() const { return m_passwordStored; }
    QString localFolder() const { return m_form.localFolder; }
    QString clientFolder() const { return m_form.clientFolder; }
    QString category() const { return m_form.category; }
    QString tags() const { return m_form.tags; }
    bool letClientCheck() const { return m_form.letClientCheck; }
    bool startPaused() const { return m_form.startPaused; }
    QString notice() const { return m_notice; }
    bool isTesting() const { return m_testing; }
    QString testAnswer() const { return m_testAnswer; }
    bool testFailed() const { return m_testFailed; }

    void setKind(const QString& value);
    // A user part typed into the address is taken out of it at once, into the
    // user name and password fields, and the notice says so.
    void setAddress(const QString& address);
    void setUserName(const QString& name);
    void setPassword(const QString& password);
    void setPasswordRevealed(bool revealed);
    void setLocalFolder(const QString& folder);
    void setClientFolder(const QString& folder);
    void setCategory(const QString& category);
    void setTags(const QString& tags);
    void setLetClientCheck(bool on);
    void setStartPaused(bool on);

    // The form afresh from the saved setup, and whether a password is stored.
    QCoro::Task<> _edit();
    QCoro::Task<> _pickLocalFolder();
    // Asks the client with the form's setup and the typed password (else the stored one).
    QCoro::Task<> _testConnection();
    // Keeps the form: the password in the credential store first, then the
    // rest in the preferences. True when it was kept.
    QCoro::Task<bool> _save();
    QCoro::Task<> _forgetPassword();

    Q_INVOKABLE void edit() { _edit(); }
    Q_INVOKABLE void pickLocalFolder() { _pickLocalFolder(); }
    Q_INVOKABLE void testConnection() { _testConnection(); }
    Q_INVOKABLE void save();
    Q_INVOKABLE void forgetPassword() { _forgetPassword(); }

Q_SIGNALS:
    void changed();
    // The form was kept: the dialog closes.
    void saved();

private:
    template <class Change> void setState(Change&& change) {
        change();
        Q_EMIT changed();
    }
    QVariantList kindChoicesForView() const { return choices::forView(clientSetup::kindChoices()); }
    // The form ready to keep or test, or nothing with the notice saying what is missing.
    std::optional<seed::ClientSetup> checkedForm();
    void setNotice(const QString& text);

    seed::ClientSetup m_saved;
    seed::ClientSetup m_form;
    QString m_password;
    bool m_passwordRevealed = false;
    bool m_passwordStored = false;
    QString m_notice;
    bool m_testing = false;
    QString m_testAnswer;
    bool m_testFailed = false;
};

} // namespace ruvanta
