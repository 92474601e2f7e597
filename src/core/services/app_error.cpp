#include "app_error.h"

namespace ruvanta {

QString describeError(const std::exception& error) {
    if (auto* appError = dynamic_cast<const AppError*>(&error))
        return appError->description();
    return QString::fromUtf8(error.what());
}

} // namespace ruvanta
