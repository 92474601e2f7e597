#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ruvanta::pieceSize {

// Piece lengths offered for a torrent, as n of 2^n bytes: 256 KiB to 16 MiB.
inline constexpr int smallestExponent = 18;
inline constexpr int largestExponent = 24;

// The piece length for a payload of `totalBytes`: the smallest one that
// gives at most 2,000 pieces, which then number at least 1,000. A payload
// too small for 1,000 pieces of 256 KiB gets 256 KiB; one too large for
// 2,000 pieces of 16 MiB gets 16 MiB.
int autoExponent(qint64 totalBytes);

// How many pieces of 2^exponent bytes hold `totalBytes` (the last one may be short).
qint64 pieceCount(qint64 totalBytes, int exponent);

// The piece length with its unit: "256 KiB", "2 MiB".
QString lengthText(int exponent);

// A choice of piece length as a list shows it: "2 MiB · 1,536 ชิ้น".
QString label(qint64 totalBytes, int exponent);

// The value of the choice that follows the payload's size.
inline constexpr QStringView autoValue = u"auto";

// One piece-length choice of the torrent pages: its own label, which names the
// length of a fixed choice ("18 (256 KB)"), and the exponent, none for the
// automatic choice.
struct Choice {
    QString value; // what mktorrent's -l takes ("18"), or autoValue
    QString label;
    std::optional<int> exponent;

    int exponentFor(qint64 totalBytes) const { return exponent ? *exponent : autoExponent(totalBytes); }
    // The label and, once the payload is known, what the choice gives: the
    // length where the label does not name it, and the count of pieces:
    // "18 (256 KB) · 12,288 ชิ้น", "อัตโนมัติ · 2 MiB · 1,536 ชิ้น".
    QString shownLabel(std::optional<qint64> totalBytes) const;
};

// The choices in the order the drop-down shows them, automatic last.
const QList<Choice>& choices();
// The choice with this value, or none.
const Choice* choiceOf(QStringView value);

} // namespace ruvanta::pieceSize
