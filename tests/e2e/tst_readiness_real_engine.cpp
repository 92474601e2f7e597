// The start-up readiness check against the real engine, as the application starts it.

#include "screens/splash_screen_state.h"
#include "task_wait.h"
#include "test_services.h"

#include <QSignalSpy>
#include <QTest>

using namespace ruvanta;
using namespace ruvanta::testing;

using View = SplashScreenState::View;

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvironmentOverride {
public:
    // Whether the variable was set is kept apart from its old value, because qgetenv returns an
    // empty array both for an unset variable and for one set to nothing. Both are read in the
    // initialiser list, before qputenv overwrites them.
    EnvironmentOverride(const char* name, const QByteArray& value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvironmentOverride() {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

} // namespace

class ReadinessRealEngineTest : public QObject {
    Q_OBJECT

    // The application's own engine, with the engine's usual installation folders.
    static ContainerEngine& useApplicationEngine() {
        // Both tests call this after creating TestServices and before creating the screen state,
        // so that the check finds this engine in the services.
        services().engine.set(std::make_unique<ContainerEngine>());
        return services().engine.get();
    }

private slots:
    // A skip in here skips every test of the class. A missing engine can show itself in two ways:
    // the run throws, or `docker info` ends with an exit code other than 0.
    void initTestCase() {
        ContainerEngine engine;
        const QStringList info{QStringLiteral("info")};
        CollectedResult answer;
        try {
            answer =
                awaitTask(engine.collectedRun(info, PathMode::DockerSearchPath, std::chrono::seconds(30)));
        } catch (const std::exception& e) {
            QSKIP(qPrintable(QStringLiteral("no Docker engine: %1").arg(QString::fromUtf8(e.what()))));
        }
        if (answer.exitCode != 0)
            QSKIP(qPrintable(QStringLiteral("no Docker engine answers (%1); scripts/engine starts one")
                                 .arg(answer.errorOutput.trimmed())));
    }

    void aRunningEngineLeadsToTheLoginScreen() {
        TestServices testServices;
        useApplicationEngine();
        // Connected before the check starts, so that even a quick hand-over is counted.
        QSignalSpy replaced(testServices.navigator, &Navigator::replaced);
        SplashScreenState state;
        state.startFirstCheck();
        QTRY_VERIFY_WITH_TIMEOUT(state.view() != View::Checking, 15000);
        QCOMPARE(state.view(), View::Ready);
        QVERIFY(state.isDockerInstalled());
        QVERIFY(state.isDockerRunning());
        QTRY_COMPARE_WITH_TIMEOUT(replaced.count(), 1, 5000);
        QCOMPARE(replaced.first().first().value<Navigator::Screen>(), Navigator::Screen::Login);
    }

    void anEngineAddressWhereNothingListensShowsNotRunning() {
        // Declared first and therefore destroyed last: DOCKER_HOST keeps the dead address until
        // the state and the services are gone.
        EnvironmentOverride host("DOCKER_HOST", "unix:///tmp/nonexistent.sock");
        TestServices testServices;
        useApplicationEngine();
        QSignalSpy replaced(testServices.navigator, &Navigator::replaced);
        SplashScreenState state;
        awaitTask(state._checkSystemReady());
        QCOMPARE(state.view(), View::NotRunning);
        QVERIFY(state.isDockerInstalled()); // `docker -v` needs no engine
        QVERIFY(!state.isDockerRunning());
        // Waits 200 ms beyond the hand-over delay, so that a hand-over started by mistake would
        // have been counted by the next line.
        QTest::qWait(int(SplashScreenState::handOverDelay.count()) + 200);
        QCOMPARE(replaced.count(), 0); // stays on the readiness screen
    }
};

QTEST_GUILESS_MAIN(ReadinessRealEngineTest)
#include "tst_readiness_real_engine.moc"
