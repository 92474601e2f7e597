#pragma once

#include <functional>

class QQmlApplicationEngine;

namespace ruvanta {

// The whole start: platform services, the application object, the root
// window, the event loop. `loaded` sees the engine once the root is up
// (the start-up benchmark uses it to watch for the first frame).
int runRuvanta(int argc, char* argv[], const std::function<void(QQmlApplicationEngine&)>& loaded = {});

} // namespace ruvanta
