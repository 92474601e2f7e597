#include "piece_size.h"

#include <QLocale>

#include <algorithm>

namespace ruvanta::pieceSize {

using namespace Qt::StringLiterals;

int autoExponent(qint64 totalBytes) {
    constexpr qint64 mostPieces = 2000;
    for (int exponent = smallestExponent; exponent < largestExponent; ++exponent)
        if (pieceCount(totalBytes, exponent) <= mostPieces)
            return exponent;
    return largestExponent;
}

qint64 pieceCount(qint64 totalBytes, int exponent) {
    if (totalBytes <= 0)
        return 0;
    // (totalBytes + length - 1) would overflow near the top of qint64.
    return ((totalBytes - 1) >> exponent) + 1;
}

QString lengthText(int exponent) {
    if (exponent >= 20)
        return QString::number(qint64(1) << (exponent - 20)) + u" MiB"_s;
    if (exponent >= 10)
        return QString::number(qint64(1) << (exponent - 10)) + u" KiB"_s;
    return QString::number(qint64(1) << std::max(exponent, 0)) + u" B"_s;
}

QString label(qint64 totalBytes, int exponent) {
    // Thousands grouped with a comma whatever the user's locale.
    static const QLocale grouping(QLocale::English, QLocale::UnitedStates);
    return lengthText(exponent) + u" · "_s + grouping.toString(pieceCount(totalBytes, exponent)) + u" ชิ้น"_s;
}

} // namespace ruvanta::pieceSize
