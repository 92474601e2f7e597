// The application's own start routine, told that the session ends while a
// tool's container runs. Windows ends a session by emitting aboutToQuit and
// killing the process right after, so the containers and what they half wrote
// must be gone when the signal returns; the ordinary end (the event loop
// quits) must leave nothing either.

#include "fake_engine.h"
#include "registry/app_services.h"
#include "ruvanta_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(RuvantaPlugin)

using namespace ruvanta;
using namespace ruvanta::testing;

namespace {

QStringList containersOf(const FakeEngine& fake) {
    return QDir(fake.workFolder() + QStringLiteral("/../containers")).entryList(QDir::Files);
}

// A tool run of a job of its own whose container writes `output` and then runs on.
QCoro::Task<ToolResult> startRun(const FakeEngine& fake, const QString& output, QObject* receiver) {
    Job* job = services().jobs.get().start(
        {QStringLiteral("แปลงไฟล์"), QStringLiteral("ConverterScreen"), output, output});
    const ToolRun run{QStringLiteral("img"),
                      fake.workFolder(),
                      QStringLiteral("/data"),
                      {output},
                      {},
                      {fake.workFolder() + u'/' + output},
                      job->number()};
    const auto ignore = [](QStringView) {};
    return services().engine.get().streamedRun(run, receiver, ignore, ignore);
}

} // namespace

class SessionEndTest : public QObject {
    Q_OBJECT
public:
    explicit SessionEndTest(FakeEngine& fake)
        : m_fake(fake) {}

private slots:
    void theSessionsEndStopsEverythingBeforeTheProcessIsKilled() {
        auto run = startRun(m_fake, QStringLiteral("half.mkv"), this);
        QTRY_COMPARE(containersOf(m_fake).size(), 1);
        QTRY_VERIFY(QFile::exists(m_fake.workFolder() + QStringLiteral("/half.mkv")));
        QCOMPARE(services().jobs.get().runningCount(), 1);

        // What Qt does on Windows at WM_ENDSESSION; the process is killed after it.
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(containersOf(m_fake), QStringList());
        QVERIFY(!QFile::exists(m_fake.workFolder() + QStringLiteral("/half.mkv")));
        QVERIFY(services().engine.get().liveContainers().isEmpty());
        QVERIFY(services().jobs.get().at(0)->stopRequested());
    }

    // The ordinary end is checked by main once the event loop is over.
    void aRunLeftForTheOrdinaryEnd() {
        startRun(m_fake, QStringLiteral("left.mkv"), this); // runs on without the test
        QTRY_COMPARE(containersOf(m_fake).size(), 1);
        QTRY_VERIFY(QFile::exists(m_fake.workFolder() + QStringLiteral("/left.mkv")));
    }

private:
    FakeEngine& m_fake;
};

int main(int argc, char* argv[]) {
    // Settings and data in folders of the test's own, never the user's.
    const QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("RUVANTA_FAKE_DOCKER_HANG_MS", "60000"); // far longer than the test

    std::unique_ptr<FakeEngine> fake;
    int failures = -1;
    const int code = runRuvanta(argc, argv, [&](QQmlApplicationEngine&) {
        fake = std::make_unique<FakeEngine>();
        // The readiness check finds no engine and stays on its screen.
        // The readiness check finds no engine and stays on its screen; each
        // container writes the file it is named after and runs on.
        QJsonArray rules{FakeEngine::rule({QStringLiteral("-v")}, 1)};
        for (const QString& name : {QStringLiteral("half.mkv"), QStringLiteral("left.mkv")})
            rules.append(FakeEngine::containing(
                FakeEngine::rule({QStringLiteral("run")}, 0,
                                 {FakeEngine::write(QStringLiteral("/data/") + name, QStringLiteral("half")),
                                  FakeEngine::hang()}),
                {name}));
        fake->setRules(rules);
        SessionEndTest test(*fake);
        failures = QTest::qExec(&test, argc, argv);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    if (failures != 0 || code != 0)
        return 1;
    if (!containersOf(*fake).isEmpty() || QFile::exists(fake->workFolder() + QStringLiteral("/left.mkv"))) {
        std::fputs("FAIL: the ordinary end left a container or a half-written file behind\n", stderr);
        return 1;
    }
    std::puts("PASS: the ordinary end left nothing behind");
    return 0;
}

#include "tst_session_end.moc"
