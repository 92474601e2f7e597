/*
 * Hands text to the system clipboard, which needs a living QGuiApplication.
 */
#include "system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ruvanta {

void SystemClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

} // namespace ruvanta
