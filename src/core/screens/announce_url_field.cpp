/*
 * Holds an announce URL that can be edited through a partly hidden view, and moves it between the
 * field, text files and the credential store. maskedUrl hides characters one for one, and
 * editedUrl relies on those equal lengths to carry an edit of the view back to the real URL. The
 * loading and saving methods are coroutines: the field may be destroyed while they wait, so they
 * hold a QPointer to it and test it before touching members again.
 */
#include "announce_url_field.h"

#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/file_moves.h"
#include "services/text_rules.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace announce {

namespace {

FileFilter textFiles() {
    return {u"Text Files"_s, {u"txt"_s}};
}

void showSnackBar(const QString& text) {
    services().snackBar.get().show(text);
}

} // namespace

QString readUrlFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"Cannot open \"%1\": %2"_s.arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll() cannot report a failure itself: an empty or short result looks like a short file
    // until error() is asked.
    if (file.error() != QFileDevice::NoError)
        throw AppError(u"Cannot read \"%1\": %2"_s.arg(path, file.errorString()));
    // Stateless: a character cut off at the end is an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString. With auto here, hasError()
    // would be asked before anything was decoded.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw AppError(u"\"%1\" is not UTF-8 text"_s.arg(path));
    return trimText(text);
}

// Both parameters are taken by value, so the coroutine owns them across its wait.
QCoro::Task<> writeUrlFile(QString path, QString url) {
    // Written beside and put in place whole: a failed write leaves the old file.
    QByteArray bytes = url.toUtf8();
    co_await saveReplacing(path, std::move(bytes));
}

QString maskedUrl(const QString& url) {
    const qsizetype schemeEnd = url.indexOf(u"://"_s);
    // A scheme still being typed ("https:/") hides nothing yet.
    static const QRegularExpression partScheme(u"^[A-Za-z][A-Za-z0-9+.-]*:/?$"_s);
    if (schemeEnd < 0 && partScheme.match(url).hasMatch())
        return url;
    const qsizetype hostStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    qsizetype hostEnd = hostStart;
    while (hostEnd < url.size() && !QStringView(u"/?#").contains(url.at(hostEnd)) &&
           !url.at(hostEnd).isSpace())
        ++hostEnd;
    QString shown = url;
    constexpr QChar dot = u'•';
    // The last "@" counts, so a password that holds one is hidden whole.
    if (const qsizetype at = QStringView(url).mid(hostStart, hostEnd - hostStart).lastIndexOf(u'@'); at >= 0)
        for (qsizetype i = hostStart; i < hostStart + at; ++i)
            shown[i] = dot;
    // The slash after the host stays: "https://host/•••".
    const qsizetype hiddenFrom = hostEnd < url.size() && url.at(hostEnd) == u'/' ? hostEnd + 1 : hostEnd;
    for (qsizetype i = hiddenFrom; i < url.size(); ++i)
        shown[i] = dot;
    return shown;
}

QString editedUrl(const QString& url, const QString& shown, const QString& edited, int cursor) {
    if (shown.size() != url.size())
        return edited; // not a view of this URL: the edit is the whole text
    // After the cursor: the end of `shown`, untouched.
    const qsizetype suffix = std::clamp<qsizetype>(edited.size() - cursor, 0, shown.size());
    // Before the edit: what `shown` and `edited` have in common up to it.
    const qsizetype limit =
        std::min<qsizetype>(std::clamp<qsizetype>(cursor, 0, edited.size()), shown.size() - suffix);
    qsizetype prefix = 0;
    while (prefix < limit && shown.at(prefix) == edited.at(prefix))
        ++prefix;
    return url.left(prefix) + edited.mid(prefix, edited.size() - suffix - prefix) + url.right(suffix);
}

} // namespace announce

AnnounceUrlField::AnnounceUrlField(QObject* parent)
    : QObject(parent)
    , m_text(announce::placeholderUrl.toString()) {}

void AnnounceUrlField::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT changed();
}

void AnnounceUrlField::setRevealed(bool revealed) {
    if (revealed == m_revealed)
        return;
    m_revealed = revealed;
    Q_EMIT changed();
}

// shownText() is read before setText changes anything, so it stands for the view as it was before
// the edit.
void AnnounceUrlField::editShown(const QString& edited, int cursor) {
    setText(announce::editedUrl(m_text, shownText(), edited, cursor));
}

QCoro::Task<> AnnounceUrlField::loadStoredDefault() {
    QPointer<AnnounceUrlField> self = this;
    try {
        const QString key{announce::savedAnnounceUrlKey};
        const std::optional<QString> stored = co_await services().credentialStore.get().read(key);
        // An empty stored value counts as no default.
        if (self && stored && !stored->isEmpty())
            setText(*stored);
    } catch (const std::exception&) {
        // No stored default to be had: the placeholder stays.
    }
}

QCoro::Task<> AnnounceUrlField::loadFromFile() {
    QPointer<AnnounceUrlField> self = this;
    try {
        const std::optional<QString> path =
            co_await services().fileDialogs.get().openFile(announce::textFiles());
        if (!self || !path)
            co_return;
        const QString url = announce::readUrlFile(*path);
        // Nothing waits between the test of self and this call, so the field is still there. It
        // keeps the loaded URL even if storing it below fails.
        setText(url);
        const QString key{announce::savedAnnounceUrlKey};
        co_await services().credentialStore.get().write(key, url);
        if (self)
            announce::showSnackBar(u"✅ โหลด URL และบันทึกเป็นค่าเริ่มต้นสำเร็จ"_s);
    } catch (const std::exception& error) {
        if (self)
            announce::showSnackBar(u"❌ เกิดข้อผิดพลาดในการอ่านไฟล์: "_s + describeError(error));
    }
}

QCoro::Task<> AnnounceUrlField::saveToFile() {
    QPointer<AnnounceUrlField> self = this;
    try {
        if (trimText(m_text).isEmpty()) {
            announce::showSnackBar(u"⚠️ ไม่มี URL ให้บันทึก"_s);
            co_return;
        }
        const QString suggested = u"announce_url.txt"_s;
        const std::optional<QString> path =
            co_await services().fileDialogs.get().saveFile(announce::textFiles(), suggested);
        if (!self || !path)
            co_return;
        // The text of the moment the user chose where to save it.
        const QString url = trimText(m_text);
        // No member is touched after this wait, so self needs no test: the write works on its own
        // copy of the URL.
        co_await announce::writeUrlFile(*path, url);
        announce::showSnackBar(u"✅ บันทึก URL เป็นไฟล์ .txt สำเร็จแล้ว"_s);
    } catch (const std::exception& error) {
        if (self)
            announce::showSnackBar(u"❌ เกิดข้อผิดพลาดในการบันทึก: "_s + describeError(error));
    }
}

// Leaves the field's own text alone and says nothing on success; self only decides whether a
// failure is still worth showing.
QCoro::Task<> AnnounceUrlField::rememberAsDefault(QString url) {
    QPointer<AnnounceUrlField> self = this;
    try {
        const QString key{announce::savedAnnounceUrlKey};
        co_await services().credentialStore.get().write(key, url);
    } catch (const std::exception& error) {
        if (self)
            announce::showSnackBar(
                u"⚠️ ไม่สามารถจำ Announce URL เป็นค่าเริ่มต้นได้: "_s +
                describeError(error));
    }
}

} // namespace ruvanta
