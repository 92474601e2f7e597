#pragma once

#include "services/host_kind.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ruvanta {

// The folders where the container engine's installer puts `docker` on a host family.
QStringList defaultDockerFolders(HostKind host = currentHost());

QChar pathListSeparator(HostKind host = currentHost());

// PATH (empty when unset) followed by the engine's folders. On Windows this is
// exactly PATH + ";" + folders joined by ";"; elsewhere empty entries are
// dropped, because on POSIX an empty entry means the current folder.
QString dockerSearchPath(const std::optional<QString>& pathValue, HostKind host = currentHost(),
                         const QStringList& dockerFolders = defaultDockerFolders());

// The full path of the program in the first folder of the list that holds it,
// or an empty string. `name` is the bare name: ".exe" is added on Windows.
QString findProgram(const QString& name, const QString& searchPath, HostKind host = currentHost());

} // namespace ruvanta
