/*
 * Asks the user for files or folders through QFileDialog's static functions. These block until the
 * dialog closes, so the coroutines return their result without suspending. A file filter is first
 * turned into Qt's filter text, and a single path passes through a check that tells a choice from
 * a cancelled dialog.
 */
#include "native_file_dialogs.h"

#include <QFileDialog>

namespace ruvanta {
namespace {

// "Video (*.mp4 *.mkv)"
QString filterText(const std::optional<FileFilter>& filter) {
    if (!filter)
        return {};
    QStringList patterns;
    for (const QString& extension : filter->extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return QStringLiteral("%1 (%2)").arg(filter->name, patterns.join(u' '));
}

// Qt returns an empty path when the user cancels; callers get nullopt instead. openFiles needs no
// such step, as its list is then empty.
std::optional<QString> chosen(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

QCoro::Task<std::optional<QString>> NativeFileDialogs::openFile(std::optional<FileFilter> filter) {
    co_return chosen(QFileDialog::getOpenFileName(nullptr, {}, {}, filterText(filter)));
}

QCoro::Task<QStringList> NativeFileDialogs::openFiles(std::optional<FileFilter> filter) {
    co_return QFileDialog::getOpenFileNames(nullptr, {}, {}, filterText(filter));
}

QCoro::Task<std::optional<QString>> NativeFileDialogs::chooseFolder() {
    co_return chosen(QFileDialog::getExistingDirectory(nullptr));
}

QCoro::Task<std::optional<QString>> NativeFileDialogs::saveFile(FileFilter filter, QString suggestedName) {
    co_return chosen(QFileDialog::getSaveFileName(nullptr, {}, suggestedName, filterText(filter)));
}

} // namespace ruvanta
