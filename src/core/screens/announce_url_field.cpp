#include "announce_url_field.h"

#include "registry/app_services.h"
#include "services/file_dialogs.h"
#include "services/text_rules.h"

#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QStringDecoder>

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
    if (file.error() != QFileDevice::NoError)
        throw AppError(u"Cannot read \"%1\": %2"_s.arg(path, file.errorString()));
    // Stateless: a character cut off at the end is an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw AppError(u"\"%1\" is not UTF-8 text"_s.arg(path));
    return trimText(text);
}

void writeUrlFile(const QString& path, const QString& url) {
    // Written beside and put in place whole: a failed write leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(u"Cannot write \"%1\": %2"_s.arg(path, file.errorString()));
    file.write(url.toUtf8());
    if (!file.commit())
        throw AppError(u"Cannot write \"%1\": %2"_s.arg(path, file.errorString()));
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

QCoro::Task<> AnnounceUrlField::loadStoredDefault() {
    QPointer<AnnounceUrlField> self = this;
    try {
        const QString key{announce::savedAnnounceUrlKey};
        const std::optional<QString> stored = co_await services().credentialStore.get().read(key);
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
        announce::writeUrlFile(*path, trimText(m_text));
        announce::showSnackBar(u"✅ บันทึก URL เป็นไฟล์ .txt สำเร็จแล้ว"_s);
    } catch (const std::exception& error) {
        if (self)
            announce::showSnackBar(u"❌ เกิดข้อผิดพลาดในการบันทึก: "_s + describeError(error));
    }
}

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
