#pragma once

#include <QString>

namespace ruvanta {

// A line of 41 hyphen-minus characters that separates sections of a log.
inline constexpr QStringView logSeparator = u"-----------------------------------------";

// Removes Unicode White_Space characters and U+FEFF from both ends.
QString trimText(QStringView text);
bool isTrimmedSpace(char32_t c);

} // namespace ruvanta
