/*
 * Declares the clipboard service that writes to the platform's own clipboard.
 */
#pragma once

#include "services/clipboard.h"

namespace ruvanta {

class SystemClipboard : public Clipboard {
public:
    void setText(const QString& text) override;
};

} // namespace ruvanta
