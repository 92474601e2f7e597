#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace ruvanta {

// Opens once: with true when the awaited signal came, false when the limit ran out.
class SignalGate : public QObject {
    Q_OBJECT
public:
    void open(bool signalled);

Q_SIGNALS:
    void opened(bool signalled);

private:
    bool m_open = false;
};

// Waits at most `limit` for `signal` of `sender`; true when it came.
// QCoro's own wait with a limit (0.8) can be resumed by a signal queued just
// before the limit ran out, after that wait is over: a crash. Here both ends
// meet in one gate that opens once.
template <class Sender, class Signal>
QCoro::Task<bool> waitForSignal(Sender* sender, Signal signal, std::chrono::milliseconds limit) {
    auto* gate = new SignalGate;
    QObject::connect(sender, signal, gate, [gate] { gate->open(true); });
    QTimer::singleShot(limit, gate, [gate] { gate->open(false); });
    const bool signalled = co_await qCoro(gate, &SignalGate::opened);
    gate->deleteLater();
    co_return signalled;
}

} // namespace ruvanta
