/*
 * Builds a Windows-safe name in one pass over the characters, then trims the end and checks for
 * device names. The empty test has to follow the trimming, since a name such as "..." only becomes
 * empty there. The fallback is returned as given.
 */
#include "safe_names.h"

#include <QStringList>

namespace ruvanta {

using namespace Qt::StringLiterals;

namespace {

bool isForbidden(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"<>:\"/\\|?*").contains(c);
}

// Windows reads the part before the first dot, without trailing blanks, as the device.
bool isDeviceName(QStringView name) {
    // "con .txt" is cut to "con " here and to "con" by the loop below.
    QStringView base = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    while (base.endsWith(u' '))
        base.chop(1);
    static const QStringList plain{u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s};
    if (plain.contains(base.toString(), Qt::CaseInsensitive))
        return true;
    if (base.size() != 4)
        return false;
    const QStringView stem = base.left(3);
    const QChar digit = base.at(3);
    // The superscript digits count as well, while "COM0" is not reserved.
    const bool numbered = (digit >= u'1' && digit <= u'9') || digit == u'¹' || digit == u'²' || digit == u'³';
    return numbered &&
           (stem.compare(u"COM", Qt::CaseInsensitive) == 0 || stem.compare(u"LPT", Qt::CaseInsensitive) == 0);
}

} // namespace

QString windowsSafeName(QStringView name, const QString& fallback) {
    QString safe;
    safe.reserve(name.size() + 1);
    for (const QChar c : name)
        safe.append(isForbidden(c) ? u'_' : c);
    while (safe.endsWith(u'.') || safe.endsWith(u' '))
        safe.chop(1);
    if (safe.isEmpty())
        return fallback;
    if (isDeviceName(safe))
        safe.prepend(u'_');
    return safe;
}

} // namespace ruvanta
