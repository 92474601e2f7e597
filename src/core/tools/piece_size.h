#pragma once

#include <QString>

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

} // namespace ruvanta::pieceSize
