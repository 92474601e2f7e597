#include "file_moves.h"

#include "app_error.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace ruvanta {

namespace {

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

bool pathIsTaken(const QString& path) {
    std::error_code error;
    return std::filesystem::symlink_status(nativePath(path), error).type() !=
           std::filesystem::file_type::not_found;
}

void moveReplacing(const QString& from, const QString& to) {
    std::error_code error;
    // rename() replaces in one step: POSIX rename, MoveFileExW with REPLACE_EXISTING.
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    if (error)
        throw AppError(QStringLiteral("Cannot move \"%1\" to \"%2\": %3").arg(from, to, systemText(error)));
}

void moveWithoutReplacing(const QString& from, const QString& to) {
    if (pathIsTaken(to))
        throw AppError(
            QStringLiteral("Cannot move \"%1\" to \"%2\": a file of that name already exists").arg(from, to));
    // QFile::rename itself refuses an existing target, also one that appears
    // between the check and the rename.
    QFile file(from);
    if (!file.rename(to))
        throw AppError(QStringLiteral("Cannot move \"%1\" to \"%2\": %3").arg(from, to, file.errorString()));
}

void makeFolder(const QString& path) {
    std::error_code error;
    if (std::filesystem::create_directory(nativePath(path), error))
        return;
    if (!error)
        error = std::make_error_code(std::errc::file_exists);
    throw AppError(QStringLiteral("Cannot create the folder \"%1\": %2").arg(path, systemText(error)));
}

} // namespace ruvanta
