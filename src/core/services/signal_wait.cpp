/*
 * Lets the first result through and ignores every later call.
 */
#include "signal_wait.h"

namespace ruvanta {

void SignalGate::open(bool signalled) {
    if (m_open)
        return;
    m_open = true;
    Q_EMIT opened(signalled);
}

} // namespace ruvanta
