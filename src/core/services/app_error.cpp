/*
 * Turns exceptions and system errors into QString text for messages.
 */
#include "app_error.h"

namespace ruvanta {

QString describeError(const std::exception& error) {
    // what() of an AppError is UTF-8, not local 8-bit text, so its description is used directly.
    if (auto* appError = dynamic_cast<const AppError*>(&error))
        return appError->description();
    return systemText(error.what());
}

QString systemText(std::string_view text) {
    return QString::fromLocal8Bit(QByteArrayView(text.data(), qsizetype(text.size())));
}

QString systemText(const std::error_code& error) {
    return systemText(error.message());
}

} // namespace ruvanta
