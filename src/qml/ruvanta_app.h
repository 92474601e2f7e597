#pragma once

#include <QString>

class QQmlApplicationEngine;

namespace ruvanta {

// The application shell: title, the one dark Material theme, the language
// settings and the first screen.
class RuvantaApp {
public:
    static constexpr const char* title = "Ruvanta";

    // Before the application object exists: style and locale must be fixed
    // before any QML is loaded.
    static void prepare();
    // The Thai-capable text font and the bundled icon font, before any QML
    // loads. The view tests call it too, so they see the icons as shipped.
    static void prepareFonts();
    // Makes sure the services every screen needs exist, then loads the root window.
    static bool load(QQmlApplicationEngine& engine);
};

} // namespace ruvanta
