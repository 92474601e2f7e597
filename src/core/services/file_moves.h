#pragma once

#include <QString>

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
bool pathIsTaken(const QString& path);

} // namespace ruvanta
