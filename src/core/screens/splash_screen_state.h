#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <chrono>

namespace ruvanta {

// The start-up readiness check: is the container engine installed, is it
// running, and does it run Linux containers (the tool images are Linux images)?
class SplashScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY changed)
    Q_PROPERTY(bool isDockerInstalled READ isDockerInstalled NOTIFY changed)
    Q_PROPERTY(bool isDockerRunning READ isDockerRunning NOTIFY changed)
    Q_PROPERTY(bool isLinuxEngine READ isLinuxEngine NOTIFY changed)
    Q_PROPERTY(View view READ view NOTIFY changed)
public:
    enum class View { Checking, NotInstalled, NotRunning, WindowsContainers, Ready };
    Q_ENUM(View)

    static constexpr std::chrono::milliseconds defaultCommandLimit{5000};
    static constexpr std::chrono::milliseconds handOverDelay{1000};

    explicit SplashScreenState(QObject* parent = nullptr);

    bool isChecking() const { return m_fields.isChecking; }
    bool isDockerInstalled() const { return m_fields.isDockerInstalled; }
    bool isDockerRunning() const { return m_fields.isDockerRunning; }
    bool isLinuxEngine() const { return m_fields.isLinuxEngine; }
    View view() const;

    // The installation page that the download button opens.
    static QUrl downloadPage();

    // Runs `docker -v`, then `docker info`, then asks the server's system
    // (Docker Desktop may be switched to Windows containers), each within the command limit.
    QCoro::Task<> _checkSystemReady();
    QCoro::Task<> _launchDownload();

    // From the view: the first check when the screen is shown, and the check-again buttons.
    Q_INVOKABLE void startFirstCheck();
    Q_INVOKABLE void checkAgain();
    Q_INVOKABLE void launchDownload();

    // Tests shorten the wait for a command that does not answer.
    void setCommandLimit(std::chrono::milliseconds limit) { m_commandLimit = limit; }

Q_SIGNALS:
    void changed();

private:
    struct Fields {
        bool isChecking = true;
        bool isDockerInstalled = false;
        bool isDockerRunning = false;
        bool isLinuxEngine = false;
    };

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    Fields m_fields;
    std::chrono::milliseconds m_commandLimit = defaultCommandLimit;
};

} // namespace ruvanta
