#include "fonts.h"

#include <QFontInfo>
#include <QSet>
#include <QTextLayout>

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
    // Where the face is first asked for (a log panel being built), its Thai
    // and emoji fallbacks are loaded, not with a tool's first lines.
    static QSet<int> readied;
    if (!readied.contains(pixelSize)) {
        readied.insert(pixelSize);
        QTextLayout layout(QStringLiteral("🚀 กำลังดาวน์โหลด [download]"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
    }
    return font;
}

} // namespace ruvanta
