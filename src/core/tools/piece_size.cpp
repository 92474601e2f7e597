/*
 * Works out how many pieces a file gives at a piece length of 2^exponent bytes, and words that for
 * the list of choices. The automatic choice has no exponent of its own, so its text depends on the
 * file's size, while a fixed one only gains a count.
 */
#include "piece_size.h"

#include <QLocale>

#include <algorithm>

namespace ruvanta::pieceSize {

using namespace Qt::StringLiterals;

// Takes the smallest exponent that keeps the count within the limit: 1 GiB gives 2048 pieces at
// 19, too many, and 1024 at 20. The largest exponent is the fallback, even where its count is
// still above the limit.
int autoExponent(qint64 totalBytes) {
    constexpr qint64 mostPieces = 2000;
    for (int exponent = smallestExponent; exponent < largestExponent; ++exponent)
        if (pieceCount(totalBytes, exponent) <= mostPieces)
            return exponent;
    return largestExponent;
}

qint64 pieceCount(qint64 totalBytes, int exponent) {
    // Rounds up: at exponent 18, 262144 bytes are one piece and 262145 are two.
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
    // A negative exponent would make the shift undefined, so it counts as 0.
    return QString::number(qint64(1) << std::max(exponent, 0)) + u" B"_s;
}

namespace {
QString countText(qint64 totalBytes, int exponent) {
    // Thousands grouped with a comma whatever the user's locale.
    static const QLocale grouping(QLocale::English, QLocale::UnitedStates);
    return grouping.toString(pieceCount(totalBytes, exponent)) + u" ชิ้น"_s;
}
} // namespace

QString label(qint64 totalBytes, int exponent) {
    return lengthText(exponent) + u" · "_s + countText(totalBytes, exponent);
}

QString Choice::shownLabel(std::optional<qint64> totalBytes) const {
    if (!totalBytes)
        return label;
    const int chosen = exponentFor(*totalBytes);
    // A fixed choice already names its length, so only the count follows. The qualified call is
    // needed because the member `label` hides the function.
    return label + u" · "_s +
           (exponent ? countText(*totalBytes, chosen) : pieceSize::label(*totalBytes, chosen));
}

const QList<Choice>& choices() {
    // Built once and never changed, so pointers from choiceOf() stay valid while the program runs.
    static const QList<Choice> table{
        {u"18"_s, u"18 (256 KB)"_s, 18}, {u"19"_s, u"19 (512 KB)"_s, 19},
        {u"20"_s, u"20 (1 MB)"_s, 20},   {u"21"_s, u"21 (2 MB)"_s, 21},
        {u"22"_s, u"22 (4 MB)"_s, 22},   {autoValue.toString(), u"อัตโนมัติ"_s, std::nullopt},
    };
    return table;
}

const Choice* choiceOf(QStringView value) {
    for (const Choice& choice : choices())
        if (choice.value == value)
            return &choice;
    return nullptr;
}

} // namespace ruvanta::pieceSize
