#pragma once

#include <QObject>

namespace ruvanta {

// Ends the event loop when the system asks the application to end (SIGTERM,
// SIGINT, SIGHUP on POSIX), so that the ordinary way out runs: the engine
// stops every container the application started. Nothing on Windows, where
// the session's end reaches Qt as a message.
class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;
};

} // namespace ruvanta
