#pragma once

#include "engine/stream_reader.h"
#include "engine/tool_run.h"
#include "services/app_error.h"
#include "services/host_kind.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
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

// A collected run: how it ended and everything it wrote.
struct CollectedResult : ToolResult {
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

// Text a tool wrote: UTF-8 when the bytes are valid UTF-8 (what `docker` and
// the tools in the images write everywhere), otherwise in `fallback`.
QString decodeToolText(const QByteArray& bytes,
                       QStringConverter::Encoding fallback = QStringConverter::System);

// A run of a job that was stopped was not started.
class RunStoppedError : public AppError {
public:
    using AppError::AppError;
};

// Starts `docker` and owns its processes. It outlives every screen, so a run
// always finishes even when the screen that started it is gone. Every tool
// container has a name of the engine's own: stopAll() ends those still
// running, and none outlives the engine.
class ContainerEngine : public QObject {
    Q_OBJECT
public:
    // A chunk is valid during the call only.
    using ChunkHandler = std::function<void(QStringView)>;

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

    // A tool in its container, through the engine's search path. Errors show
    // the command line with the run's secrets redacted.
    QCoro::Task<CollectedResult> collectedRun(ToolRun run);
    QCoro::Task<ToolResult> streamedRun(ToolRun run, QObject* receiver, ChunkHandler onOutput,
                                        ChunkHandler onError);

    // Stops and removes every container of this engine that is still running,
    // ends their `docker` clients, then deletes what those runs half wrote.
    // Blocks until the engine has answered (a few seconds at most).
    void stopAll();
    // Ends the containers of job `job` (see ToolRun::job) and their clients,
    // then deletes what the runs it ended half wrote; a run that got to its
    // end meanwhile (exit code 0) keeps its outputs. The job's later runs are
    // refused with RunStoppedError. Returns once the engine has answered and
    // the clients have ended.
    QCoro::Task<> stopJob(int job);

    // Containers run as this user; by default the application's own on Linux
    // with its supplementary groups, so that outputs belong to the user and a
    // folder it writes through a group can be written. Docker Desktop maps
    // ownership itself.
    void setContainerUser(std::optional<ContainerUser> user) { m_user = std::move(user); }
    const std::optional<ContainerUser>& containerUser() const { return m_user; }
    // Marks this engine's containers (see containerLabel).
    const QString& session() const { return m_session; }
    // Names of the containers started and not yet ended.
    QStringList liveContainers() const { return m_live.keys(); }

    // The search path a run with this mode would use now.
    QString searchPath(PathMode mode) const;

    // Throws AppError, in Thai, for a folder that this engine cannot mount
    // (see mountRefusal): every run is refused one, and a page asks before
    // it changes anything for a run.
    void requireMountable(const QString& hostFolder) const;

    // Processes started by this engine that have not ended yet.
    int runningCount() const;

private:
    // How a client ended, as soon as it has; shared with a stop that waits for it.
    struct ClientEnd {
        bool ended = false;
        bool finished = false; // ended by itself with exit code 0: the tool got to its end
    };
    struct LiveRun {
        QStringList partialOutputs; // those that did not exist when the run started
        int job = 0;
        QPointer<QObject> client; // the `docker` client's process or streamed run
        std::shared_ptr<ClientEnd> end = std::make_shared<ClientEnd>();
    };
    friend class LiveRunGuard;

    // `container` names the live container whose client this is, if any;
    // `environment` goes into the client's own (see ToolRun::environment).
    QCoro::Task<CollectedResult> collected(QStringList arguments, PathMode mode,
                                           std::optional<std::chrono::milliseconds> limit,
                                           QStringList secrets, QString container = {},
                                           QMap<QString, QString> environment = {});
    QCoro::Task<int> streamed(QStringList arguments, PathMode mode, QObject* receiver, ChunkHandler onOutput,
                              ChunkHandler onError, QStringList secrets, QString container = {},
                              QMap<QString, QString> environment = {});
    void attachClient(const QString& container, QObject* client);
    // Ends clients that may still be starting their containers.
    void endClients(const QList<QPointer<QObject>>& clients);
    // Registers a new container; gives its name.
    QString beginContainer(const ToolRun& run);
    // What a tool run that ended with `exitCode` left: stopped when a stop of
    // its job ended it, and the outputs that stand.
    ToolResult toolResult(const ToolRun& run, int exitCode) const;
    // `docker ARGS` now, blocking, for at most a few seconds.
    CollectedResult runNow(const QStringList& arguments);
    Launch launchFor(const QStringList& arguments, PathMode mode, const QStringList& secrets = {},
                     const QMap<QString, QString>& environment = {}) const;
    QProcess* start(const QStringList& arguments, PathMode mode, const QStringList& secrets,
                    const QMap<QString, QString>& environment = {});
    // Where streamed runs are read; made with the first one.
    QThread* readerThread();

    HostKind m_host;
    QStringList m_dockerFolders;
    std::unique_ptr<QThread> m_readerThread;
    QString m_session;
    std::optional<ContainerUser> m_user;
    int m_containers = 0;
    QHash<QString, LiveRun> m_live;
    QSet<int> m_stoppedJobs;
};

} // namespace ruvanta
