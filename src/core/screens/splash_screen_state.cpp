/*
 * Runs up to three engine commands in turn and records their answers in flags, from which view()
 * picks what the screen shows. Each command starts only after the one before it exited with 0, and
 * isChecking stays true until the chain has its answer. Only a Linux server leads on to the login
 * screen. The object may be destroyed during a wait, so the coroutines test a QPointer to it
 * before touching it again.
 */
#include "splash_screen_state.h"

#include "engine/container_engine.h"
#include "registry/app_services.h"
#include "services/navigator.h"
#include "services/snack_bar.h"
#include "services/url_launcher.h"

#include <QCoro/QCoroTimer>
#include <QPointer>

#ifndef RUVANTA_DOCKER_DOCS_URL
#define RUVANTA_DOCKER_DOCS_URL "https://docs.docker.com"
#endif

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

SplashScreenState::SplashScreenState(QObject* parent)
    : QObject(parent) {}

// The order of the tests matters: the flags are filled one by one, so until isChecking drops they
// may be half new. With installed true, running true and Linux false, the first three tests pass
// by and the result is WindowsContainers.
SplashScreenState::View SplashScreenState::view() const {
    if (m_fields.isChecking)
        return View::Checking;
    if (m_fields.isDockerInstalled && !m_fields.isDockerRunning)
        return View::NotRunning;
    if (!m_fields.isDockerInstalled)
        return View::NotInstalled;
    if (!m_fields.isLinuxEngine)
        return View::WindowsContainers;
    return View::Ready;
}

QUrl SplashScreenState::downloadPage() {
    return QUrl(QStringLiteral(RUVANTA_DOCKER_DOCS_URL "/desktop/install/windows-install/"));
}

QCoro::Task<> SplashScreenState::_checkSystemReady() {
    QPointer<SplashScreenState> self = this;
    // Copied before the first wait, so a limit set during a check counts from the next one.
    const auto limit = m_commandLimit;
    try {
        ContainerEngine& engine = services().engine.get();
        // Argument lists are named locals: GCC 12 rejects a braced list inside co_await.
        const QStringList versionArgs{u"-v"_s};
        const auto version = co_await engine.collectedRun(versionArgs, PathMode::DockerSearchPath, limit);
        if (!self)
            co_return;
        if (version.exitCode != 0) {
            setState([](Fields& f) {
                f.isDockerInstalled = false;
                f.isChecking = false;
            });
            co_return;
        }
        setState([](Fields& f) { f.isDockerInstalled = true; });

        const QStringList infoArgs{u"info"_s};
        const auto info = co_await engine.collectedRun(infoArgs, PathMode::DockerSearchPath, limit);
        if (!self)
            co_return;
        if (info.exitCode != 0) {
            setState([](Fields& f) {
                f.isDockerRunning = false;
                f.isChecking = false;
            });
            co_return;
        }
        setState([](Fields& f) { f.isDockerRunning = true; });

        // Docker Desktop switched to Windows containers runs `info` happily,
        // and then every Linux image fails.
        const QStringList systemArgs{u"version"_s, u"--format"_s, u"{{.Server.Os}}"_s};
        const auto system = co_await engine.collectedRun(systemArgs, PathMode::DockerSearchPath, limit);
        if (!self)
            co_return;
        if (system.exitCode != 0) {
            // The server stopped answering since `info`.
            setState([](Fields& f) {
                f.isDockerRunning = false;
                f.isChecking = false;
            });
            co_return;
        }
        // The formatted answer ends in a line break, which would make the comparison fail
        // untrimmed.
        const bool linuxServer = system.output.trimmed() == u"linux";
        setState([linuxServer](Fields& f) {
            f.isLinuxEngine = linuxServer;
            f.isChecking = false;
        });
        if (!linuxServer)
            co_return;
    } catch (const std::exception&) {
        // Whatever went wrong, the engine cannot be used: show the installation advice.
        if (self)
            setState([](Fields& f) {
                f.isDockerInstalled = false;
                f.isChecking = false;
            });
        co_return;
    }

    // Reached only with a Linux server; isChecking is already false, so view() gives Ready during
    // this delay.
    co_await QCoro::sleepFor(handOverDelay);
    if (self)
        services().navigator.get().replace(Navigator::Screen::Login);
}

QCoro::Task<> SplashScreenState::_launchDownload() {
    QPointer<SplashScreenState> self = this;
    bool opened = false;
    try {
        opened = co_await services().urlLauncher.get().launch(downloadPage());
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened && self)
        services().snackBar.get().show(u"ไม่สามารถเปิดหน้าเว็บดาวน์โหลดได้"_s);
}

// isChecking starts out true, so checkAgain() would return at once here; the first check has to
// bypass that guard.
void SplashScreenState::startFirstCheck() {
    _checkSystemReady();
}

// Only isChecking is reset. The other flags keep the previous answers until their commands return,
// hidden meanwhile because view() tests isChecking first.
void SplashScreenState::checkAgain() {
    if (m_fields.isChecking)
        return; // a check is under way: never two at once
    setState([](Fields& f) { f.isChecking = true; });
    _checkSystemReady();
}

void SplashScreenState::launchDownload() {
    _launchDownload();
}

} // namespace ruvanta
