#pragma once

#include <QFont>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace ruvanta {

// The application's text families. Each names the Thai and emoji families
// after its own, so a line with Thai or an emoji finds its glyphs at once
// instead of making the font system search every installed font for them (tens
// of milliseconds on the first such line of a family).
class Fonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // `first`, then the families with the Thai and emoji glyphs.
    static QStringList withThaiFallbacks(const QString& first);

    // The fixed-width face of logs and reports, `pixelSize` pixels high.
    Q_INVOKABLE static QFont mono(int pixelSize);
};

} // namespace ruvanta
