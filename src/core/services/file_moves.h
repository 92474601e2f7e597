#pragma once

#include <QString>

#include <functional>

namespace ruvanta {

// Renames or moves a file within its volume. A file (or folder, or link)
// already at `to` is never replaced: that throws AppError, as does any
// refusal of the system, with its description.
void moveWithoutReplacing(const QString& from, const QString& to);

// Moves a file over `to` within its volume, replacing what is there in one
// step: `to` is either the old file or the new one, never neither. Throws
// AppError with the system's description when it cannot.
void moveReplacing(const QString& from, const QString& to);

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
