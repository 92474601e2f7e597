/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary quit of the event loop. The handler only
 * writes a byte to a socket pair; a notifier on the other end reads it in the event loop, where
 * calling Qt is allowed. The pair is shared by the whole file, so only one instance may exist at a
 * time.
 */
#include "quit_on_signals.h"

#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ruvanta {

#ifdef Q_OS_UNIX
namespace {

int wakeFds[2] = {-1, -1};
constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only what is safe in a signal handler: one write.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wakeFds[0], &byte, 1);
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject* parent)
    : QObject(parent) {
    // Without the pair no handler is installed, and the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wakeFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [notifier] {
        notifier->setEnabled(false);
        char byte;
        [[maybe_unused]] const auto read = ::read(wakeFds[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : quitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
    // Handlers go before the descriptors close, so none starts with a closed one.
    for (const int signal : quitSignals)
        ::signal(signal, SIG_DFL);
    for (int& fd : wakeFds)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}
#else
QuitOnSignals::QuitOnSignals(QObject* parent)
    : QObject(parent) {}
QuitOnSignals::~QuitOnSignals() = default;
#endif

} // namespace ruvanta
