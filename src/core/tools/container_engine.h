#pragma once

#include "services/app_error.h"
#include "services/host_kind.h"
#include "tools/stream_reader.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringConverter>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QProcess;
class QThread;

namespace ruvanta {

// How `docker` is found: through the engine's search path (PATH followed by the
// engine's installation folders, also given to the child as its PATH), or
// through the application's own PATH with the environment left as it is.
enum class PathMode { DockerSearchPath, OwnPath };

struct CollectedResult {
    int exitCode = -1;
    QString output;
    QString errorOutput;
};

// The program could not be started (not found, not executable, ...).
class ProcessStartError : public AppError {
public:
    using AppError::AppError;
};

// A time limit ran out. The run was ended: nothing waits for it any more.
class TimeoutError : public AppError {
public:
    using AppError::AppError;
};

// `run --rm -v HOST:CONTAINER IMAGE ARGS...`: how every tool runs in its container.
QStringList toolRunArguments(const QString& hostFolder, const QString& containerFolder, const QString& image,
                             const QStringList& toolArguments);

// A bare file name as a tool argument: one that begins with "-" or holds a
// ":" gets "./" in front, so that no tool reads it as an option, nor ffmpeg
// as a protocol ("part1:intro.mp4").
QString toolFileArgument(const QString& name);

// Text a tool wrote: UTF-8 when the bytes are valid UTF-8 (what `docker` and
// the tools in the images write everywhere), otherwise in `fallback`.
QString decodeToolText(const QByteArray& bytes,
                       QStringConverter::Encoding fallback = QStringConverter::System);

// Starts `docker` and owns its processes. It outlives every screen, so a run
// always finishes even when the screen that started it is gone. The one run
// ever ended early is a collected run past its time limit.
class ContainerEngine : public QObject {
    Q_OBJECT
public:
    using ChunkHandler = std::function<void(const QString&)>;

    explicit ContainerEngine(QObject* parent = nullptr);
    // Tests choose the engine's installation folders so that a real engine on
    // the machine does not answer in place of the fake one.
    ContainerEngine(HostKind host, QStringList dockerFolders, QObject* parent = nullptr);
    ~ContainerEngine() override;

    // Waits for the exit, then gives the exit code and both outputs (see
    // decodeToolText). Past `limit` the process is ended and TimeoutError thrown.
    QCoro::Task<CollectedResult> collectedRun(QStringList arguments, PathMode mode,
                                              std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // Hands each chunk of output and error output to its handler as it
    // arrives, in order, decoded as UTF-8, then gives the exit code. The run is
    // read on a thread of the engine's, so the tool never waits for this one;
    // what arrives while this thread is busy comes as one larger chunk.
    // Handlers are called only while `receiver` exists.
    QCoro::Task<int> streamedRun(QStringList arguments, PathMode mode, QObject* receiver,
                                 ChunkHandler onOutput, ChunkHandler onError);

    // The search path a run with this mode would use now.
    QString searchPath(PathMode mode) const;

    // Processes started by this engine that have not ended yet.
    int runningCount() const;

private:
    Launch launchFor(const QStringList& arguments, PathMode mode) const;
    QProcess* start(const QStringList& arguments, PathMode mode);
    // Where streamed runs are read; made with the first one.
    QThread* readerThread();

    HostKind m_host;
    QStringList m_dockerFolders;
    std::unique_ptr<QThread> m_readerThread;
};

} // namespace ruvanta
