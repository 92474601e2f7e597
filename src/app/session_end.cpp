/*
 * Ties the end of the session to the running jobs. A session manager's request is cancelled while
 * jobs run, on Windows a shutdown reason follows their count, and aboutToQuit stops every run. The
 * job list must be registered before this object is built, or the count is never followed.
 */
#include "session_end.h"

#include "registry/app_services.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QWindow>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace ruvanta {

namespace {

int runningJobs() {
    return services().jobs.isSet() ? services().jobs.get().runningCount() : 0;
}

#ifdef Q_OS_WIN
HWND mainWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && !window->transientParent())
            return reinterpret_cast<HWND>(window->winId());
    return nullptr;
}
#endif

} // namespace

SessionEnd::SessionEnd(QGuiApplication& app)
    : QObject(&app) {
    // Also the ordinary end: the event loop's last act.
    connect(&app, &QCoreApplication::aboutToQuit, this, [] { services().stopEveryRun(); });
#if QT_CONFIG(sessionmanager)
    // Direct, because the manager is only a reference and the answer must be given before the
    // signal returns.
    connect(&app, &QGuiApplication::commitDataRequest, this, &SessionEnd::answerSessionManager,
            Qt::DirectConnection);
#endif
    if (services().jobs.isSet())
        connect(&services().jobs.get(), &JobList::runningCountChanged, this, &SessionEnd::showShutdownReason);
}

void SessionEnd::answerSessionManager([[maybe_unused]] QSessionManager& manager) {
#if QT_CONFIG(sessionmanager)
    if (runningJobs() == 0 || !manager.allowsInteraction())
        return;
    // Asked to wait, the system shows the user what holds the end; ended
    // anyway, aboutToQuit stops the jobs.
    manager.cancel();
    services().jobs.get().showPanel();
#endif
}

void SessionEnd::showShutdownReason() {
#ifdef Q_OS_WIN
    HWND window = mainWindow();
    if (!window)
        return;
    const bool show = runningJobs() > 0 && !QCoreApplication::closingDown();
    // Only a change between none and some matters: from 1 job to 2 nothing happens, from 1 to 0
    // the reason goes.
    if (show == m_reasonShown)
        return;
    if (show) {
        const QString reason =
            QStringLiteral("Ruvanta ยังมีงานที่กำลังทำอยู่: ถ้าปิดเครื่องตอนนี้ งานจะหยุดและไฟล์ที่ยังทำไม่เสร็จจะถูกลบ");
        // If this fails the flag stays false, so the next change of the count tries again.
        m_reasonShown = ::ShutdownBlockReasonCreate(window, reinterpret_cast<LPCWSTR>(reason.utf16()));
    } else {
        ::ShutdownBlockReasonDestroy(window);
        m_reasonShown = false;
    }
#else
    m_reasonShown = false;
#endif
}

} // namespace ruvanta
