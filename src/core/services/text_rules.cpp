/*
 * Trims a text by moving an index inward from each end until it meets a character to keep.
 */
#include "text_rules.h"

namespace ruvanta {

bool isTrimmedSpace(char32_t c) {
    switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        // U+200B lies just past this range, so it is kept.
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString trimText(QStringView text) {
    // None of the trimmed characters lies outside the BMP, so UTF-16 units suffice.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text[begin].unicode()))
        ++begin;
    // Stopping at begin makes a text of blanks alone come out empty.
    while (end > begin && isTrimmedSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin).toString();
}

} // namespace ruvanta
