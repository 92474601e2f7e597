#include "system_notifier.h"

#include <QSystemTrayIcon>
#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#define RUVANTA_NOTICES_ON_DBUS 1
#else
#include <QApplication>
#include <QIcon>
#include <QStyle>
#endif

namespace ruvanta {
namespace {

#ifdef RUVANTA_NOTICES_ON_DBUS
// A server that does not answer within this is taken for gone.
constexpr int busTimeoutMs = 5000;

QDBusMessage notificationsCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), method);
}

// Blocking: runs on the notifier's own thread, since even connecting to a
// stuck bus may never end.
void sendToNotificationServer(const QString& title, const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QDBusMessage capabilities =
        bus.call(notificationsCall(QStringLiteral("GetCapabilities")), QDBus::Block, busTimeoutMs);
    if (capabilities.type() != QDBusMessage::ReplyMessage)
        return; // no notification server on this desktop
    // A server that reads the body as markup would swallow a file name's
    // "<" or "&"; the summary is always plain text.
    const bool bodyIsMarkup =
        capabilities.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
    QDBusMessage notify = notificationsCall(QStringLiteral("Notify"));
    notify << QStringLiteral("Ruvanta") << uint(0) << QString() << title
           << (bodyIsMarkup ? text.toHtmlEscaped() : text) << QStringList() << QVariantMap() << qint32(-1);
    bus.send(notify);
}
#endif

} // namespace

SystemNotifier::SystemNotifier() {
    m_bus.setMaxThreadCount(1);
}

SystemNotifier::~SystemNotifier() = default;

void SystemNotifier::notify(const QString& title, const QString& text) {
#ifdef RUVANTA_NOTICES_ON_DBUS
    m_bus.start([title, text] { sendToNotificationServer(title, text); });
#else
    // The tray icon is a widget: it needs QApplication, and a tray to sit in.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_trayIcon) {
        QIcon icon = QGuiApplication::windowIcon();
        if (icon.isNull()) // a tray icon without an image is never shown
            icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        m_trayIcon = std::make_unique<QSystemTrayIcon>(icon);
        m_trayIcon->setToolTip(QCoreApplication::applicationName());
        m_trayIcon->show();
    }
    m_trayIcon->showMessage(title, text);
#endif
}

} // namespace ruvanta
