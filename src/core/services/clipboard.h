#pragma once

#include <QString>

namespace ruvanta {

// The system clipboard, for text the user pastes elsewhere.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

} // namespace ruvanta
