#pragma once

#include "services/desktop_notifier.h"

#include <QThreadPool>

#include <memory>

class QSystemTrayIcon;

namespace ruvanta {

// The desktop's own notifications: the notification server on the session
// bus on Linux, a tray icon's message elsewhere (a toast on Windows).
class SystemNotifier : public DesktopNotifier {
public:
    SystemNotifier();
    // Waits for the notifications already handed to the bus.
    ~SystemNotifier() override;
    SystemNotifier(const SystemNotifier&) = delete;
    SystemNotifier& operator=(const SystemNotifier&) = delete;

    void notify(const QString& title, const QString& text) override;

private:
    // One thread, so notifications reach the server in the order they came.
    QThreadPool m_bus;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
};

} // namespace ruvanta
