#include "fonts.h"

#include <QFontInfo>

namespace ruvanta {

QStringList Fonts::withThaiFallbacks(const QString& first) {
#ifdef Q_OS_WIN
    return {first, QStringLiteral("Leelawadee UI"), QStringLiteral("Segoe UI Emoji")};
#else
    return {first, QStringLiteral("Noto Sans Thai"), QStringLiteral("Noto Color Emoji")};
#endif
}

QFont Fonts::mono(int pixelSize) {
    // "Courier" is often an alias: named beside other families, a missing
    // one would give way to them, so the family that stands in for it is named.
    static const QStringList families = [] {
        QFont courier(QStringLiteral("Courier"));
        courier.setStyleHint(QFont::TypeWriter);
        return withThaiFallbacks(QFontInfo(courier).family());
    }();
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace ruvanta
