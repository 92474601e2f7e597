#pragma once

#include <QString>

namespace ruvanta {

// A notification on the desktop, outside the window ("a job ended"), for
// when the window is not in front.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Fire and forget: never throws, never waits for the desktop on the
    // calling thread. Where the desktop cannot show one it is dropped.
    virtual void notify(const QString& title, const QString& text) = 0;
};

} // namespace ruvanta
