/*
 * Sends notifications through SystemNotifier and checks what a fake server receives over the real
 * session bus. A test that expects delivery creates the FakeNotificationServer first, confirms
 * that it is registered, and then calls notify(). The QTRY waits run the event loop, which lets
 * the fake's slots be called and fill its received list. The server claims the well-known
 * notification name, so one can hold it at a time, and its destructor frees the name for the next
 * test.
 */
#include "system_notifier.h"

#include <QDBusConnection>
#include <QTest>
#include <QVariantMap>

using namespace ruvanta;

namespace {

// A desktop notification server as the notifier sees it: it tells its
// capabilities and records every Notify call. On a connection of its own, so
// the notifier's calls go through the bus as they would to a real server.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The fields follow the argument order of Notify, which fills them by position; the hints are
    // left out.
    struct Notice {
        QString appName;
        uint replacesId;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        int expireTimeout;
    };

    explicit FakeNotificationServer(QStringList capabilities)
        : m_capabilities(std::move(capabilities)) {
        // Numbers the connections so that each server gets its own, such as notification-server-1
        // and then notification-server-2. QtDBus hands back the existing connection when a name is
        // used again.
        static int made = 0;
        m_connection = QStringLiteral("notification-server-%1").arg(++made);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connection);
        // The object is exported before the service name is requested, so a caller that finds the
        // name also finds the object. If the export fails, the name is not requested and
        // registered() stays false.
        m_registered = bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                          QDBusConnection::ExportAllSlots) &&
                       bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Gives up the name before the object, the reverse of the constructor, and then closes the
    // connection, which stays open until it is disconnected by its name.
    ~FakeNotificationServer() override {
        QDBusConnection bus(m_connection);
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(m_connection);
    }

    bool registered() const { return m_registered; }
    QList<Notice> received;

public Q_SLOTS:
    // ExportAllSlots publishes the slots under their C++ names, so the spelling and capitals here
    // are the D-Bus method names and must not change.
    QStringList GetCapabilities() { return m_capabilities; }
    // The parameter types form the D-Bus signature, susssasa{sv}i, so hints must stay although it
    // is not used. The returned id is the new length of the list: 1 for the first notice, and so
    // never 0.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expireTimeout) {
        Q_UNUSED(hints);
        received.append({appName, replacesId, appIcon, summary, body, actions, expireTimeout});
        return uint(received.size());
    }

private:
    QStringList m_capabilities;
    QString m_connection;
    bool m_registered = false;
};

// An upper bound only: the waits end as soon as the notices have arrived.
constexpr int arrivalLimitMs = 15000;

} // namespace

class SystemNotifierTest : public QObject {
    Q_OBJECT
private slots:
    // A skip in initTestCase skips the whole test class, so without the wrapper's variable nothing
    // here touches the user's own session bus.
    void initTestCase() {
        if (qEnvironmentVariable("RUVANTA_SESSION_BUS") != u"running")
            QSKIP("needs dbus-run-session (run through with_session_bus.sh)");
    }

    void theNotificationReachesTheServer_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain text") << QStringList{"body"} << QStringLiteral("ดาวน์โหลดเสร็จแล้ว")
                                    << QStringLiteral("clip.mp4") << QStringLiteral("clip.mp4");
        // The capabilities lack body-markup, so the & and < characters must arrive unescaped.
        QTest::newRow("server without markup: as written")
            << QStringList{"body", "actions"} << QStringLiteral("Tom & Jerry <1>")
            << QStringLiteral("Tom & Jerry <1>.mkv") << QStringLiteral("Tom & Jerry <1>.mkv");
        // The summary is plain text on every server; only the body is markup.
        QTest::newRow("server reading markup: body escaped")
            << QStringList{"body", "body-markup"} << QStringLiteral("Tom & Jerry <1>")
            << QStringLiteral("a <b>bold</b> & \"q\".mkv")
            << QStringLiteral("a &lt;b&gt;bold&lt;/b&gt; &amp; &quot;q&quot;.mkv");
    }

    void theNotificationReachesTheServer() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, body);
        // The row's capabilities are fixed before the notifier exists, so they are in place
        // whenever it asks for them.
        FakeNotificationServer server(capabilities);
        QVERIFY(server.registered());
        SystemNotifier notifier;

        notifier.notify(title, text);

        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, arrivalLimitMs);
        const FakeNotificationServer::Notice& notice = server.received.first();
        QCOMPARE(notice.appName, QStringLiteral("Ruvanta"));
        QCOMPARE(notice.summary, title);
        QCOMPARE(notice.body, body);
        QCOMPARE(notice.replacesId, 0u); // a new notification, never one replacing another
        QVERIFY(notice.actions.isEmpty());
        QCOMPARE(notice.expireTimeout, -1); // the server's own time
    }

    void notificationsArriveInTheOrderTheyCame() {
        FakeNotificationServer server({QStringLiteral("body")});
        QVERIFY(server.registered());
        SystemNotifier notifier;
        const QStringList titles{"first", "second", "third", "fourth"};

        // All four are sent without waiting in between, so several can be on their way at once.
        for (const QString& title : titles)
            notifier.notify(title, QStringLiteral("done"));

        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), titles.size(), arrivalLimitMs);
        QStringList arrived;
        for (const auto& notice : server.received)
            arrived << notice.summary;
        // Comparing the whole lists catches a swapped, lost or doubled notice alike.
        QCOMPARE(arrived, titles);
    }

    void withoutAServerTheNotificationIsDropped() {
        {
            // The inner block destroys this notifier before any server exists, so its message has
            // no one to reach.
            SystemNotifier notifier;
            notifier.notify(QStringLiteral("unheard"), QStringLiteral("no server yet"));
        } // a notifier that goes waits for what it handed to the bus

        // Nothing was kept for a server that comes later.
        FakeNotificationServer server({QStringLiteral("body")});
        QVERIFY(server.registered());
        SystemNotifier notifier;
        notifier.notify(QStringLiteral("heard"), QStringLiteral("the server is up"));
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, arrivalLimitMs);
        // Had "unheard" been kept, it would have reached the server too, and either the count of 1
        // or this summary would not match.
        QCOMPARE(server.received.first().summary, QStringLiteral("heard"));
    }
};

QTEST_GUILESS_MAIN(SystemNotifierTest)
#include "tst_system_notifier.moc"
