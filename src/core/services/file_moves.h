#pragma once

#include "app_error.h"
#include "host_kind.h"

#include <QCoro/QCoroTask>
#include <QFileDevice>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <system_error>

namespace ruvanta {

// How the moves and saves below wait out a refusal that passes: on Windows a
// file that another program holds open for a moment (an antivirus, the
// indexer, Explorer's thumbnails, a player) can be neither replaced nor
// renamed. One policy for every move and save of the user's files.
struct RetryPolicy {
    int tries = 10;
    // The n-th wait is n steps long: 40, 80, ... 360 ms, 1.8 s in all.
    std::chrono::milliseconds step{40};
    // Whether a refusal of the system may pass.
    std::function<bool(const std::error_code&)> passing;
};

// The refusals that pass: on Windows a sharing or lock violation, or access
// denied (what a file held open without FILE_SHARE_DELETE gives); on POSIX a
// busy file (EBUSY, ETXTBSY). `error` is as the host's system gives it.
bool isPassingRefusal(const std::error_code& error, HostKind host = currentHost());

// The policy in force: the host's, unless a ScopedRetryPolicy holds another.
const RetryPolicy& retryPolicy();

// Another policy while it lives (tests: a refusal made on purpose, shorter waits).
class ScopedRetryPolicy {
public:
    explicit ScopedRetryPolicy(RetryPolicy policy);
    ~ScopedRetryPolicy();
    ScopedRetryPolicy(const ScopedRetryPolicy&) = delete;
    ScopedRetryPolicy& operator=(const ScopedRetryPolicy&) = delete;

private:
    RetryPolicy m_previous;
};

// A move that the system still refused when the retries ran out. Its
// description tells the user in Thai where the file is and what to do.
class MoveError : public AppError {
public:
    MoveError(QString description, QString from, QString to)
        : AppError(std::move(description))
        , m_from(std::move(from))
        , m_to(std::move(to)) {}
    const QString& from() const { return m_from; }
    const QString& to() const { return m_to; }

private:
    QString m_from;
    QString m_to;
};

// Renames or moves a file within its volume. A file (or folder, or link)
// already at `to` is never replaced: that throws AppError, as does any other
// refusal of the system, with its description. A refusal that passes is
// waited out (retryPolicy()); one that lasts throws MoveError, the file
// still at `from`.
QCoro::Task<> moveWithoutReplacing(QString from, QString to);

// Puts a finished file (`from`, beside `to`) in its place over `to`,
// replacing what is there in one step: `to` is either the old file or the
// new one, never neither. A refusal that passes is waited out; when the move
// still fails the finished file stays at `from` and MoveError says so. A name
// too long throws AppError.
QCoro::Task<> moveReplacing(QString from, QString to);

// Writes `bytes` to `path` whole or not at all: into a file of its own
// beside `path`, then put in place by moveReplacing() (MoveError when that
// fails: the written file stays and is named). Any other failure throws
// AppError and leaves `path` as it was.
QCoro::Task<> saveReplacing(QString path, QByteArray bytes,
                            std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Creates one folder level; the parent must exist. Throws AppError with the
// system's description when it cannot (also when something is already there).
void makeFolder(const QString& path);

// Whether anything at all (file, folder, even a dangling link) has this path.
// Only an existing path is taken: when the system cannot tell (a name too
// long, no permission) this throws AppError saying why, in Thai.
bool pathIsTaken(const QString& path);

// Throws AppError, as pathIsTaken does, when the system would refuse `name`
// in `folder` (too long for its file system, ...); whether it is taken does
// not matter. Asked of an existing folder before anything is made, it holds
// for every folder made inside it on the same volume.
void requireUsableName(const QString& folder, const QString& name);

// The first name of `candidate(1)`, `candidate(2)`, ... that nothing in
// `folder` has. The search gives up after `tries` names with AppError, and
// stops at once when the system cannot tell (see pathIsTaken).
QString freeName(const QString& folder, const std::function<QString(int)>& candidate, int tries = 100);

} // namespace ruvanta
