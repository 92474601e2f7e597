#pragma once

#include <QString>

namespace ruvanta {

// A file or folder name that Windows takes, and that stays inside the folder
// it is joined to: the characters <>:"/\|?* and control characters become
// "_", trailing dots and blanks go (so "." and ".." are never left), a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case, with or
// without an extension) gets "_" in front, and a name that cleans to nothing
// is `fallback`.
QString windowsSafeName(QStringView name, const QString& fallback);

} // namespace ruvanta
