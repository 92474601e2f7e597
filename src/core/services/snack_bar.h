#pragma once

#include <QObject>
#include <QString>

namespace ruvanta {

// Short messages at the bottom of the window; the root's host shows them.
class SnackBar : public QObject {
    Q_OBJECT
public:
    enum class Style { Normal, Error };
    Q_ENUM(Style)
    static constexpr int defaultDurationMs = 4000;

    using QObject::QObject;

    Q_INVOKABLE void show(const QString& text, int durationMs = defaultDurationMs,
                          Style style = Style::Normal) {
        Q_EMIT shown(text, durationMs, style);
    }
    void showError(const QString& text) { show(text, defaultDurationMs, Style::Error); }

Q_SIGNALS:
    void shown(const QString& text, int durationMs, ruvanta::SnackBar::Style style);
};

} // namespace ruvanta
