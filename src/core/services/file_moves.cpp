#include "file_moves.h"

#include "app_error.h"
#include "path_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <filesystem>
#include <system_error>

namespace ruvanta {

using namespace Qt::StringLiterals;

namespace {

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

// How long the system counts a name: bytes of UTF-8 on Linux and macOS
// (a Thai letter is three), UTF-16 units on Windows.
qsizetype nameLength(const QString& name) {
    return currentHost() == HostKind::Windows ? name.size() : QFile::encodeName(name).size();
}

// Most file systems take names of up to 255 (NTFS, ext4, APFS, Btrfs).
constexpr qsizetype usualNameLimit = 255;

// Why the system refused `path`, for the user: a name too long says which
// name and by how much, anything else gives the system's own words.
QString refusal(const QString& path, std::error_code error) {
    if (error == std::errc::filename_too_long) {
        const PathRules rules;
        QString longest;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= path.size(); ++i) {
            if (i < path.size() && !rules.isSeparator(path.at(i)))
                continue;
            if (const QString part = path.mid(start, i - start); nameLength(part) > nameLength(longest))
                longest = part;
            start = i + 1;
        }
        if (nameLength(longest) > usualNameLimit)
            return u"ชื่อ \"%1\" ยาวเกินกว่าที่ระบบไฟล์รับได้ (%2 ไบต์ รับได้ไม่เกิน %3 ไบต์ "
                   u"อักษรไทยหนึ่งตัวใช้ 3 ไบต์): กรุณาเปลี่ยนชื่อไฟล์ให้สั้นลงแล้วลองใหม่"_s.arg(longest)
                       .arg(nameLength(longest))
                       .arg(usualNameLimit);
        return u"ตำแหน่ง \"%1\" ยาวเกินกว่าที่ระบบไฟล์รับได้: กรุณาย้ายไฟล์ไปไว้ในโฟลเดอร์ที่สั้นกว่านี้แล้วลองใหม่"_s.arg(path);
    }
    return u"ตรวจสอบ \"%1\" ไม่ได้: %2"_s.arg(path, QString::fromLocal8Bit(error.message()));
}

// Whether something is at `path`; throws when the system cannot tell.
bool lookUp(const QString& path) {
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::symlink_status(nativePath(path), error).type();
    // A missing folder on the way is "not found" too: nothing is there.
    if (type == std::filesystem::file_type::not_found)
        return false;
    if (error)
        throw AppError(refusal(path, error));
    return true;
}

} // namespace

bool pathIsTaken(const QString& path) {
    return lookUp(path);
}

void requireUsableName(const QString& folder, const QString& name) {
    lookUp(PathRules().join(folder, name));
}

QString freeName(const QString& folder, const std::function<QString(int)>& candidate, int tries) {
    const PathRules rules;
    for (int n = 1; n <= tries; ++n)
        if (const QString name = candidate(n); !pathIsTaken(rules.join(folder, name)))
            return name;
    throw AppError(u"ไม่พบชื่อไฟล์ชั่วคราวที่ว่างใน \"%1\" (ลองแล้ว %2 ชื่อ เช่น \"%3\"): "
                   u"กรุณาลบไฟล์ที่ค้างอยู่แล้วลองใหม่"_s.arg(folder)
                       .arg(tries)
                       .arg(candidate(1)));
}

void moveReplacing(const QString& from, const QString& to) {
    std::error_code error;
    // rename() replaces in one step: POSIX rename, MoveFileExW with REPLACE_EXISTING.
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    if (error == std::errc::filename_too_long)
        throw AppError(refusal(to, error));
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
    if (error == std::errc::filename_too_long)
        throw AppError(refusal(path, error));
    if (!error)
        error = std::make_error_code(std::errc::file_exists);
    throw AppError(QStringLiteral("Cannot create the folder \"%1\": %2").arg(path, systemText(error)));
}

} // namespace ruvanta
