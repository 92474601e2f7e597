/*
 * Holds the torrent client's settings while the user edits, tests and stores them. m_saved is the
 * setup last loaded or saved here and m_form the one being edited: _edit() copies the first over
 * the second, and a successful _save() puts the checked form into both. The typed password is kept
 * apart in m_password and goes to the credential store, not the preferences. Testing and saving
 * both pass through checkedForm() first. A coroutine here may outlive the field, so each keeps a
 * QPointer and touches members after a co_await only while it is set.
 */
#include "client_setup_field.h"

#include "seed/seed_rules.h"

#include "registry/app_services.h"
#include "services/path_rules.h"
#include "services/text_rules.h"

#include <QPointer>
#include <QUrl>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace clientSetup {

namespace {

// The client's own default port on this computer, filled in when a kind is
// chosen and the address is still empty or another kind's default.
QString defaultAddress(seed::ClientKind kind) {
    switch (kind) {
    case seed::ClientKind::QBittorrent:
        return u"http://127.0.0.1:8080"_s;
    case seed::ClientKind::Transmission:
        return u"http://127.0.0.1:9091"_s;
    case seed::ClientKind::None:
        break;
    }
    // None has no address, so switching to it empties an address that was still the old kind's
    // default.
    return {};
}

QString labelOf(seed::ClientKind kind) {
    return choices::labelOf(kindChoices(), seed::kindWord(kind));
}

} // namespace

SplitAddress splitUserPart(const QString& typed) {
    const QString text = trimText(typed);
    const qsizetype schemeEnd = text.indexOf(u"://"_s);
    const qsizetype hostStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    // A client's address never holds "@" of its own: the last one ends a user
    // part, even one whose password holds "/", "?" or "#".
    const qsizetype at = text.lastIndexOf(u'@');
    // Also covers text with no "@": lastIndexOf() then gives -1, and hostStart is never below 0.
    if (at < hostStart)
        return {text, std::nullopt, std::nullopt};
    const QString userInfo = text.mid(hostStart, at - hostStart);
    const qsizetype colon = userInfo.indexOf(u':');
    // Decoding comes after the split at the first colon, so a "%3A" inside a user name is not
    // taken for the separator.
    const auto decoded = [](const QString& part) { return QUrl::fromPercentEncoding(part.toUtf8()); };
    // With no colon, left(-1) returns the whole string: all of it is the user name and the
    // password stays nullopt. "ann:@host" differs, as it carries an empty password.
    SplitAddress split{text.left(hostStart) + text.mid(at + 1), decoded(userInfo.left(colon)), std::nullopt};
    if (colon >= 0)
        split.password = decoded(userInfo.mid(colon + 1));
    return split;
}

ChoiceList kindChoices() {
    return {{seed::kindWord(seed::ClientKind::None), u"ไม่ใช้"_s},
            {seed::kindWord(seed::ClientKind::QBittorrent), u"qBittorrent"_s},
            {seed::kindWord(seed::ClientKind::Transmission), u"Transmission"_s}};
}

QString summary(const seed::ClientSetup& setup) {
    // A kind chosen without an address counts as not set up.
    if (setup.kind == seed::ClientKind::None || setup.address.isEmpty())
        return u"ยังไม่ได้ตั้งค่าโปรแกรม Torrent"_s;
    // Kept without a user part, but an older store is not trusted for it.
    return labelOf(setup.kind) + u" · "_s + seed::shownAddress(setup.address);
}

// Failed becomes an exception, so that a caller such as batch::processVideo() ends the video as
// failed; any other outcome, a stop included, is returned as it is.
QCoro::Task<Job::Outcome> handOver(Job* job, seed::HandOverRequest request) {
    seed::TorrentClient& client = services().torrentClient.get();
    const QString name = PathRules().lastComponent(request.torrentPath);
    // The stored setup is read only for the client's label in the log lines.
    const QString kind = labelOf(seed::loadSetup(services().preferences.get()).kind);
    job->log()->append(u"🤝 กำลังส่ง "_s + name + u" ให้ "_s + kind + u"..."_s);
    const Job::Outcome outcome = co_await client.handOver(job, request);
    // The client tells its own failure; one it only reports still fails the step.
    if (outcome == Job::Outcome::Failed)
        throw AppError(u"ส่ง "_s + name + u" ให้ "_s + kind + u" ไม่สำเร็จ"_s);
    co_return outcome;
}

} // namespace clientSetup

// An unreadable store leaves m_saved at its defaults. The credential store is not asked here;
// _edit() does that, since reading it has to be awaited.
ClientSetupField::ClientSetupField(QObject* parent)
    : QObject(parent) {
    try {
        m_saved = seed::loadSetup(services().preferences.get());
    } catch (const std::exception&) {
        // No store to read: nothing is set up.
    }
    m_form = m_saved;
}

void ClientSetupField::setNotice(const QString& text) {
    if (text != m_notice)
        setState([&] { m_notice = text; });
}

void ClientSetupField::setKind(const QString& value) {
    const seed::ClientKind kind = seed::kindOfWord(value);
    if (kind == m_form.kind)
        return;
    setState([&] {
        const QString address = trimText(m_form.address);
        if (address.isEmpty() || address == clientSetup::defaultAddress(m_form.kind))
            m_form.address = clientSetup::defaultAddress(kind);
        m_form.kind = kind;
    });
}

void ClientSetupField::setAddress(const QString& address) {
    const clientSetup::SplitAddress split = clientSetup::splitUserPart(address);
    // Without a user part the text is kept exactly as typed, not the trimmed split.address;
    // checkedForm() trims it later.
    if (!split.user) {
        if (address != m_form.address)
            setState([&] { m_form.address = address; });
        return;
    }
    setState([&] {
        m_form.address = split.address;
        if (!split.user->isEmpty())
            m_form.userName = *split.user;
        if (split.password)
            m_password = *split.password;
        m_notice = u"🔒 ตัดชื่อผู้ใช้และรหัสผ่านออกจากที่อยู่แล้ว ย้ายไปไว้ในช่องชื่อผู้ใช้และรหัสผ่านแทน"_s;
    });
}

void ClientSetupField::setUserName(const QString& name) {
    if (name != m_form.userName)
        setState([&] { m_form.userName = name; });
}

void ClientSetupField::setPassword(const QString& password) {
    if (password != m_password)
        setState([&] { m_password = password; });
}

void ClientSetupField::setPasswordRevealed(bool revealed) {
    if (revealed != m_passwordRevealed)
        setState([&] { m_passwordRevealed = revealed; });
}

void ClientSetupField::setLocalFolder(const QString& folder) {
    if (folder != m_form.localFolder)
        setState([&] { m_form.localFolder = folder; });
}

void ClientSetupField::setClientFolder(const QString& folder) {
    if (folder != m_form.clientFolder)
        setState([&] { m_form.clientFolder = folder; });
}

void ClientSetupField::setCategory(const QString& category) {
    if (category != m_form.category)
        setState([&] { m_form.category = category; });
}

void ClientSetupField::setTags(const QString& tags) {
    if (tags != m_form.tags)
        setState([&] { m_form.tags = tags; });
}

void ClientSetupField::setLetClientCheck(bool on) {
    if (on != m_form.letClientCheck)
        setState([&] { m_form.letClientCheck = on; });
}

void ClientSetupField::setStartPaused(bool on) {
    if (on != m_form.startPaused)
        setState([&] { m_form.startPaused = on; });
}

QCoro::Task<> ClientSetupField::_edit() {
    QPointer<ClientSetupField> self = this;
    // Drops unsaved edits and the last test's answer before the store is awaited, so the form does
    // not show old values while the read is under way.
    setState([&] {
        m_form = m_saved;
        m_password.clear();
        m_passwordRevealed = false;
        m_notice.clear();
        m_testAnswer.clear();
        m_testFailed = false;
    });
    // Stays false when the read fails. Only whether a password exists is kept; its text never
    // reaches m_password.
    bool stored = false;
    try {
        stored = (co_await services().credentialStore.get().read(seed::passwordKey.toString())).has_value();
    } catch (const std::exception& error) {
        if (self)
            setNotice(u"อ่านรหัสผ่านที่บันทึกไว้ไม่ได้: "_s + describeError(error));
    }
    if (self && stored != m_passwordStored)
        setState([&] { m_passwordStored = stored; });
}

QCoro::Task<> ClientSetupField::_pickLocalFolder() {
    QPointer<ClientSetupField> self = this;
    std::optional<QString> folder;
    try {
        folder = co_await services().fileDialogs.get().chooseFolder();
    } catch (const std::exception& error) {
        if (self)
            setNotice(describeError(error));
        co_return;
    }
    // No folder chosen leaves the current one in place.
    if (self && folder)
        setLocalFolder(*folder);
}

// Works on a copy: m_form keeps the user's own text, and the trimmed, completed version reaches it
// only through _save(). A refusal sets the notice and returns nullopt.
std::optional<seed::ClientSetup> ClientSetupField::checkedForm() {
    seed::ClientSetup form = m_form;
    form.address = trimText(form.address);
    form.userName = trimText(form.userName);
    form.localFolder = trimText(form.localFolder);
    form.clientFolder = trimText(form.clientFolder);
    form.category = trimText(form.category);
    form.tags = trimText(form.tags);
    // Turning the client off must work even with a half-filled form, so None skips every check
    // below.
    if (form.kind == seed::ClientKind::None)
        return form;
    if (form.address.isEmpty()) {
        setNotice(u"กรุณากรอกที่อยู่ของโปรแกรม Torrent"_s);
        return std::nullopt;
    }
    if (!form.address.contains(u"://"_s))
        form.address.prepend(u"http://"_s);
    const QUrl url(form.address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s) || url.host().isEmpty()) {
        setNotice(u"ที่อยู่ต้องเป็น http:// หรือ https:// ตามด้วยชื่อเครื่องและพอร์ต เช่น http://127.0.0.1:8080"_s);
        return std::nullopt;
    }
    // The two folders form a pair, so both are filled or both are empty; one alone is refused.
    if (form.localFolder.isEmpty() != form.clientFolder.isEmpty()) {
        setNotice(u"กรุณากรอกทั้งโฟลเดอร์ในเครื่องนี้และพาธที่โปรแกรม Torrent เห็น หรือเว้นว่างทั้งคู่"_s);
        return std::nullopt;
    }
    return form;
}

// Tests the form as it stands, saved or not. m_testing admits one test at a time and is set only
// after the checks pass, so a refused form does not block the next attempt.
QCoro::Task<> ClientSetupField::_testConnection() {
    if (m_testing)
        co_return;
    QPointer<ClientSetupField> self = this;
    const std::optional<seed::ClientSetup> form = checkedForm();
    if (!form)
        co_return;
    if (form->kind == seed::ClientKind::None) {
        setNotice(u"กรุณาเลือกโปรแกรม Torrent ก่อน"_s);
        co_return;
    }
    setState([&] {
        m_testing = true;
        m_notice.clear();
        m_testAnswer.clear();
        m_testFailed = false;
    });
    QString answer;
    bool failed = false;
    try {
        QString password = m_password;
        // A typed password wins; an empty box falls back to the stored one. Both members are read
        // before the first co_await, while the field surely exists.
        if (password.isEmpty() && m_passwordStored)
            password = (co_await services().credentialStore.get().read(seed::passwordKey.toString()))
                           .value_or(QString());
        answer =
            u"✅ เชื่อมต่อสำเร็จ: "_s + co_await services().torrentClient.get().testConnection(*form, password);
    } catch (const std::exception& error) {
        // The failure becomes the answer instead of leaving the coroutine, so the code below still
        // runs and resets m_testing.
        answer = u"❌ "_s + describeError(error);
        failed = true;
    }
    if (!self)
        co_return;
    setState([&] {
        m_testing = false;
        m_testAnswer = answer;
        m_testFailed = failed;
    });
}

void ClientSetupField::save() {
    // A QCoro task starts at once and runs on after its Task is dropped, so the result can be
    // ignored here; failures show in the notice.
    _save();
}

QCoro::Task<bool> ClientSetupField::_save() {
    QPointer<ClientSetupField> self = this;
    const std::optional<seed::ClientSetup> form = checkedForm();
    if (!form)
        co_return false;
    // Saving None also removes the stored password. With any other kind, an empty password box
    // means "keep the stored one", so nothing is written for it.
    const bool forget = form->kind == seed::ClientKind::None;
    const QString password = m_password;
    try {
        // The password before the rest: a store that refuses it leaves the old setup whole.
        CredentialStore& store = services().credentialStore.get();
        if (forget)
            co_await store.remove(seed::passwordKey.toString());
        else if (!password.isEmpty())
            co_await store.write(seed::passwordKey.toString(), password);
        seed::saveSetup(services().preferences.get(), *form);
    } catch (const std::exception& error) {
        if (self)
            setNotice(u"บันทึกการตั้งค่าไม่ได้: "_s + describeError(error));
        co_return false;
    }
    // The setup is already stored by now, so a field that is gone still counts as saved, just
    // without the snack bar and the signal.
    if (!self)
        co_return true;
    setState([&] {
        m_saved = *form;
        m_form = *form;
        m_password.clear();
        m_passwordRevealed = false;
        // An earlier stored password still counts when the box was left empty; after None it is
        // false either way.
        m_passwordStored = !forget && (m_passwordStored || !password.isEmpty());
        m_notice.clear();
    });
    services().snackBar.get().show(u"💾 บันทึกการตั้งค่าโปรแกรม Torrent แล้ว"_s);
    // Emitted last, so that listeners find m_saved and m_form already updated.
    Q_EMIT saved();
    co_return true;
}

// Takes effect at once, without _save(). If the removal fails, m_passwordStored and the typed
// password stay as they were.
QCoro::Task<> ClientSetupField::_forgetPassword() {
    QPointer<ClientSetupField> self = this;
    try {
        co_await services().credentialStore.get().remove(seed::passwordKey.toString());
    } catch (const std::exception& error) {
        if (self)
            setNotice(u"ลบรหัสผ่านที่บันทึกไว้ไม่ได้: "_s + describeError(error));
        co_return;
    }
    if (self)
        setState([&] {
            m_passwordStored = false;
            m_password.clear();
        });
}

} // namespace ruvanta
