#include "file_moves.h"

#include "app_error.h"
#include "path_rules.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>
#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#endif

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

bool isPassingRefusal(const std::error_code& error, HostKind host) {
    if (!error)
        return false;
    if (host == HostKind::Posix)
        return error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy;
    // ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION.
    if (error.category() == std::system_category())
        return error.value() == 5 || error.value() == 32 || error.value() == 33;
    // The C library's word for the same (_wrename).
    return error == std::errc::permission_denied || error == std::errc::device_or_resource_busy;
}

namespace {

RetryPolicy hostPolicy() {
    return {10, std::chrono::milliseconds(40),
            [](const std::error_code& error) { return isPassingRefusal(error); }};
}

RetryPolicy& policyInForce() {
    static RetryPolicy policy = hostPolicy();
    return policy;
}

#ifdef Q_OS_WIN
std::error_code lastSystemError() {
    return {int(GetLastError()), std::system_category()};
}
#endif

// One try of a move that replaces: MoveFileExW with REPLACE_EXISTING, as
// std::filesystem and QFile do it on Windows; rename() elsewhere.
std::error_code renameReplacing(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(source.utf16()),
                    reinterpret_cast<const wchar_t*>(target.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return lastSystemError();
#else
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    return error;
#endif
}

// One try of a move that never replaces: the system refuses an existing
// target itself, also one that appears after the caller looked.
std::error_code renameKeeping(const QString& from, const QString& to) {
#if defined(Q_OS_WIN)
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(source.utf16()),
                    reinterpret_cast<const wchar_t*>(target.utf16()), MOVEFILE_WRITE_THROUGH))
        return {};
    return lastSystemError();
#else
#if defined(Q_OS_LINUX)
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
        return {};
    // A file system without it (some network and FUSE ones) says EINVAL.
    if (const int error = errno; error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return {error, std::system_category()};
#endif
    if (pathIsTaken(to))
        return std::make_error_code(std::errc::file_exists);
    std::error_code error;
    std::filesystem::rename(nativePath(from), nativePath(to), error);
    return error;
#endif
}

struct Refusal {
    std::error_code error; // none: it went through
    bool passing = false;  // still refused as a file in use is
};

// `attempt` until it goes through, is refused for good, or the policy's
// tries run out; the waits between run on the event loop.
QCoro::Task<Refusal> patiently(std::function<std::error_code()> attempt) {
    const RetryPolicy policy = retryPolicy(); // a copy: the policy in force may change meanwhile
    for (int tried = 1;; ++tried) {
        Refusal refusal;
        refusal.error = attempt();
        refusal.passing = refusal.error && policy.passing && policy.passing(refusal.error);
        if (!refusal.passing || tried >= policy.tries)
            co_return refusal;
        const std::chrono::milliseconds wait = policy.step * tried;
        co_await QCoro::sleepFor(wait);
    }
}

QString heldOpenText(const std::error_code& error) {
    return u"มีโปรแกรมอื่นเปิดไฟล์อยู่ ("_s + systemText(error) + u')';
}

} // namespace

const RetryPolicy& retryPolicy() {
    return policyInForce();
}

ScopedRetryPolicy::ScopedRetryPolicy(RetryPolicy policy)
    : m_previous(std::exchange(policyInForce(), std::move(policy))) {}

ScopedRetryPolicy::~ScopedRetryPolicy() {
    policyInForce() = std::move(m_previous);
}

QCoro::Task<> moveReplacing(QString from, QString to) {
    // Built before the co_await: GCC 12 may destroy a temporary in that expression twice.
    std::function<std::error_code()> attempt = [from, to] { return renameReplacing(from, to); };
    const Refusal outcome = co_await patiently(std::move(attempt));
    if (!outcome.error)
        co_return;
    if (outcome.error == std::errc::filename_too_long)
        throw AppError(refusal(to, outcome.error));
    const PathRules rules;
    const QString name = rules.lastComponent(to);
    const QString why = outcome.passing ? heldOpenText(outcome.error) : systemText(outcome.error);
    const QString advice = outcome.passing ? u"กรุณาปิดโปรแกรมที่เปิด \"%1\" อยู่ (เช่น โปรแกรมเล่นวิดีโอ) "
                                             u"แล้วเปลี่ยนชื่อไฟล์ที่เก็บไว้เป็น \"%1\" เอง"_s.arg(name)
                                           : u"กรุณาเปลี่ยนชื่อไฟล์ที่เก็บไว้เป็น \"%1\" เอง"_s.arg(name);
    throw MoveError(u"วางไฟล์ที่เสร็จแล้วแทน \"%1\" ไม่ได้: %2 ไฟล์ที่เสร็จแล้วเก็บไว้ที่ \"%3\": %4"_s.arg(
                        rules.shown(to), why, rules.shown(from), advice),
                    from, to);
}

QCoro::Task<> moveWithoutReplacing(QString from, QString to) {
    const auto exists = [&] {
        return AppError(u"Cannot move \"%1\" to \"%2\": a file of that name already exists"_s.arg(from, to));
    };
    if (pathIsTaken(to))
        throw exists();
    std::function<std::error_code()> attempt = [from, to] { return renameKeeping(from, to); };
    const Refusal outcome = co_await patiently(std::move(attempt));
    if (!outcome.error)
        co_return;
    if (outcome.error == std::errc::file_exists)
        throw exists();
    if (outcome.error == std::errc::filename_too_long)
        throw AppError(refusal(to, outcome.error));
    if (!outcome.passing)
        throw AppError(u"Cannot move \"%1\" to \"%2\": %3"_s.arg(from, to, systemText(outcome.error)));
    const PathRules rules;
    throw MoveError(u"ย้าย \"%1\" ไปเป็น \"%2\" ไม่ได้: %3 ไฟล์ยังอยู่ที่เดิม: "
                    u"กรุณาปิดโปรแกรมที่เปิดไฟล์นี้อยู่ (เช่น โปรแกรมเล่นวิดีโอ) แล้วลองใหม่"_s.arg(
                        rules.shown(from), rules.shown(to), heldOpenText(outcome.error)),
                    from, to);
}

QCoro::Task<> saveReplacing(QString path, QByteArray bytes,
                            std::optional<QFileDevice::Permissions> permissions) {
    const PathRules rules;
    // A short name of its own beside the target, whose name may already be
    // as long as the file system allows.
    QTemporaryFile file(rules.join(rules.folderOf(path), u".ruvanta-XXXXXX"_s + rules.extension(path)));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        throw AppError(u"FileSystemException: "_s + file.errorString() + u", path = '"_s + path + u'\'');
    if (permissions)
        file.setPermissions(*permissions);
    file.close();
    file.setAutoRemove(false);
    const QString written = file.fileName();
    try {
        co_await moveReplacing(written, path);
    } catch (const MoveError&) {
        throw; // what was written stays, and the error names it
    } catch (...) {
        QFile::remove(written);
        throw;
    }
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
