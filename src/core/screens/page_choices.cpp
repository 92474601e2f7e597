/*
 * Reads and writes the tool pages' remembered choices in the preferences store. The readers put a
 * default in place of a missing value, while the writers pass their change through store(), which
 * turns an exception from the write into a snack bar. Nothing is cached here, so each read goes to
 * the store.
 */
#include "page_choices.h"

#include "kit/description.h"
#include "registry/app_services.h"
#include "services/app_error.h"

#include <functional>

namespace ruvanta::pageChoices {

using namespace Qt::StringLiterals;

namespace {
const QString sourceKey = u"torrentSource"_s;
const QString batchAutoKey = u"batchAutoPieceSize"_s;
const QString kitTemplateKey = u"uploadKitTemplate"_s;
const QString batchHandOverKey = u"batchHandOver"_s;

void store(const std::function<void(Preferences&)>& write) {
    try {
        write(services().preferences.get());
    } catch (const std::exception& error) {
        services().snackBar.get().show(u"จำค่าที่เลือกไม่ได้: "_s + describeError(error));
    }
}
} // namespace

QString savedSource() {
    return services().preferences.get().string(sourceKey).value_or(QString());
}

void rememberSource(const QString& source) {
    if (source != savedSource())
        store([&](Preferences& p) { p.setString(sourceKey, source); });
}

bool batchPieceSizeIsAuto() {
    return services().preferences.get().boolean(batchAutoKey).value_or(false);
}

void rememberBatchPieceSizeIsAuto(bool isAuto) {
    store([&](Preferences& p) { p.setBool(batchAutoKey, isAuto); });
}

bool batchHandsOver() {
    return services().preferences.get().boolean(batchHandOverKey).value_or(false);
}

void rememberBatchHandsOver(bool on) {
    store([&](Preferences& p) { p.setBool(batchHandOverKey, on); });
}

// Without an entry from choiceOf() the text is taken as the exponent itself and returned
// unchecked, whatever `bytes` is.
QString exponentFor(const QString& choice, qint64 bytes) {
    const pieceSize::Choice* offered = pieceSize::choiceOf(choice);
    return offered ? QString::number(offered->exponentFor(bytes)) : choice;
}

QString savedKitTemplate() {
    const std::optional<QString> saved = services().preferences.get().string(kitTemplateKey);
    // A blank template counts as none; any other comes back untrimmed.
    return saved && !saved->trimmed().isEmpty() ? *saved : kit::defaultDescriptionTemplate();
}

void rememberKitTemplate(const QString& text) {
    // Once a template is stored, even the default text must be written: skipping it would let
    // savedKitTemplate() bring the older one back.
    if (text == kit::defaultDescriptionTemplate() && !services().preferences.get().contains(kitTemplateKey))
        return;
    store([&](Preferences& p) { p.setString(kitTemplateKey, text); });
}

} // namespace ruvanta::pageChoices
