#pragma once

#include <QObject>

class QGuiApplication;
class QSessionManager;

namespace ruvanta {

// No container outlives the application, nor what it half wrote, however it
// ends. When the session ends (logging off, shutting down, an update's
// restart) Qt emits aboutToQuit and the process is killed right after, so the
// stop happens there and not after the event loop. While jobs run, the session
// manager is asked to wait (on Windows with the reason in the list of
// applications that hold the shutdown), so the user can let them finish.
class SessionEnd : public QObject {
    Q_OBJECT
public:
    explicit SessionEnd(QGuiApplication& app);

private:
    void answerSessionManager(QSessionManager& manager);
    // Windows: names the reason the shutdown waits while jobs run.
    void showShutdownReason();
    bool m_reasonShown = false;
};

} // namespace ruvanta
