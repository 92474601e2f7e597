#include "container_engine.h"

#include "engine/docker_search_path.h"
#include "engine/stream_reader.h"
#include "engine/utf8_stream_decoder.h"
#include "services/signal_wait.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <vector>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace ruvanta {

// GCC 12 miscompiles QStringLiteral inside coroutines; the _s literal is safe.
using namespace Qt::StringLiterals;

namespace {

constexpr auto kPathVariable = "PATH";

std::optional<QString> environmentPath() {
    if (!qEnvironmentVariableIsSet(kPathVariable))
        return std::nullopt;
    return qEnvironmentVariable(kPathVariable);
}

// The command line as a person may see it: never with a secret in it.
QString commandLine(const QString& program, const QStringList& arguments, const QStringList& secrets) {
    return redactSecrets((QStringList{program} + arguments).join(u' '), secrets);
}

std::optional<ContainerUser> defaultContainerUser() {
#ifdef Q_OS_LINUX
    const gid_t primary = getgid();
    ContainerUser user{QString::number(getuid()) + u':' + QString::number(primary), {}};
    // Only this process could change its groups between the two calls, and it never does.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    groups.resize(size_t(std::max(count > 0 ? getgroups(count, groups.data()) : 0, 0)));
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    for (const gid_t group : groups)
        if (group != primary)
            user.groups << QString::number(group);
    return user;
#else
    return std::nullopt;
#endif
}

// Tells this application's containers from another one's running beside it.
QString newSession() {
    return QString::number(QCoreApplication::applicationPid()) + u'-' +
           QString::number(QRandomGenerator::global()->generate(), 36);
}

// Emits `ended` once: when the process finished or failed to start. The
// coroutine waits for this alone and never for the raw process signals.
class ProcessWatch : public QObject {
    Q_OBJECT
public:
    explicit ProcessWatch(QProcess* process)
        : QObject(process) {
        connect(process, &QProcess::finished, this, [this] { end(); });
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                end();
        });
    }
    bool hasEnded() const { return m_ended; }

Q_SIGNALS:
    void ended();

private:
    void end() {
        if (m_ended)
            return;
        m_ended = true;
        Q_EMIT ended();
    }
    bool m_ended = false;
};

ProcessWatch* watchOf(QProcess* process) {
    return process->findChild<ProcessWatch*>();
}

QCoro::Task<bool> waitForEnd(QProcess* process, std::optional<std::chrono::milliseconds> limit) {
    ProcessWatch* watch = watchOf(process);
    if (watch->hasEnded())
        co_return true;
    if (!limit) {
        co_await qCoro(watch, &ProcessWatch::ended);
        co_return true;
    }
    co_return co_await waitForSignal(watch, &ProcessWatch::ended, *limit);
}

void throwIfNotStarted(QProcess* process, const QStringList& arguments, const QStringList& secrets) {
    if (process->error() == QProcess::FailedToStart && process->state() == QProcess::NotRunning)
        throw ProcessStartError(
            QStringLiteral("ProcessException: %1\n  Command: %2")
                .arg(process->errorString(), commandLine(process->program(), arguments, secrets)));
}

// A streamed run as the engine's thread sees it. It hands what its reader
// gathered to the handlers a slice at a time, so that a flood never holds this
// thread for long, and it ends once: after the reader has ended and everything
// read has been handed on.
class StreamedRun : public QObject {
    Q_OBJECT
public:
    StreamedRun(StreamReader* reader, QObject* receiver, ContainerEngine::ChunkHandler onOutput,
                ContainerEngine::ChunkHandler onError, QObject* parent)
        : QObject(parent)
        , m_reader(reader)
        , m_receiver(receiver)
        , m_onOutput(std::move(onOutput))
        , m_onError(std::move(onError)) {
        connect(reader, &StreamReader::arrived, this, &StreamedRun::deliver);
        connect(reader, &StreamReader::ended, this, [this](int exitCode, const QString& startError) {
            m_exitCode = exitCode;
            m_startError = startError;
            m_readerEnded = true;
            deliver();
        });
    }
    ~StreamedRun() override {
        // The reader belongs to the reader thread; it goes there, with its process.
        m_reader->deleteLater();
    }
    bool hasEnded() const { return m_ended; }
    StreamReader* reader() const { return m_reader; }
    int exitCode() const { return m_exitCode; }
    const QString& startError() const { return m_startError; }

Q_SIGNALS:
    void ended();

private:
    void deliver() {
        if (m_ended)
            return;
        // Slices of about a pipe's worth of output, for a few milliseconds; then
        // the events waiting meanwhile (a frame, a click) come first.
        constexpr qsizetype slice = StreamReader::pieceSize;
        constexpr qint64 turnNs = 8'000'000;
        QElapsedTimer turn;
        turn.start();
        bool more = true;
        while (more && turn.nsecsElapsed() < turnNs) {
            for (const StreamPiece& piece : m_reader->take(slice, more)) {
                const bool output = piece.stream == Stream::Output;
                Utf8StreamDecoder& decoder = output ? m_outputDecoder : m_errorDecoder;
                if (!m_receiver || !(output ? m_onOutput : m_onError))
                    continue;
                // One buffer, kept: its text is in the cache when the handler reads it.
                m_text.truncate(0);
                decoder.appendTo(m_text, piece.view());
                handOn(piece.stream, m_text);
            }
        }
        if (more) {
            QMetaObject::invokeMethod(this, &StreamedRun::deliver, Qt::QueuedConnection);
        } else if (m_readerEnded) {
            // A character a stream left unfinished.
            handOn(Stream::Output, m_outputDecoder.finish());
            handOn(Stream::Error, m_errorDecoder.finish());
            m_ended = true;
            Q_EMIT ended();
        }
    }

    void handOn(Stream stream, QStringView text) {
        const ContainerEngine::ChunkHandler& handler = stream == Stream::Output ? m_onOutput : m_onError;
        if (!text.isEmpty() && m_receiver && handler)
            handler(text);
    }

    StreamReader* m_reader; // lives on the reader thread; goes with this run
    QPointer<QObject> m_receiver;
    ContainerEngine::ChunkHandler m_onOutput;
    ContainerEngine::ChunkHandler m_onError;
    Utf8StreamDecoder m_outputDecoder;
    Utf8StreamDecoder m_errorDecoder;
    QString m_text; // the slice being handed on
    int m_exitCode = -1;
    QString m_startError;
    bool m_readerEnded = false;
    bool m_ended = false;
};

// Whoever waits for a run releases it when done with it: at once if it has
// ended, otherwise as soon as it ends, so a run outlives the wait for it.
template <class Watch> class RunRelease {
public:
    RunRelease(QObject* run, Watch* watch)
        : m_run(run)
        , m_watch(watch) {}
    ~RunRelease() {
        if (!m_run)
            return;
        if (m_watch->hasEnded())
            m_run->deleteLater();
        else
            QObject::connect(m_watch, &Watch::ended, m_run, &QObject::deleteLater);
    }
    RunRelease(const RunRelease&) = delete;
    RunRelease& operator=(const RunRelease&) = delete;

private:
    QPointer<QObject> m_run;
    Watch* m_watch; // owned by the run
};

// A half-written file, or a folder of unfinished pieces that the run made.
void removePartialOutput(const QString& path) {
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

// Keeps a container in the engine's list of live ones for as long as its run
// is awaited.
class LiveRunGuard {
public:
    LiveRunGuard(ContainerEngine* engine, QString name)
        : m_engine(engine)
        , m_name(std::move(name)) {}
    ~LiveRunGuard() {
        if (m_engine)
            m_engine->m_live.remove(m_name);
    }
    LiveRunGuard(const LiveRunGuard&) = delete;
    LiveRunGuard& operator=(const LiveRunGuard&) = delete;

private:
    QPointer<ContainerEngine> m_engine;
    QString m_name;
};

QString decodeToolText(const QByteArray& bytes, QStringConverter::Encoding fallback) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder other(fallback, QStringConverter::Flag::Stateless);
    return other.decode(bytes);
}

ContainerEngine::ContainerEngine(QObject* parent)
    : ContainerEngine(currentHost(), defaultDockerFolders(), parent) {}

ContainerEngine::ContainerEngine(HostKind host, QStringList dockerFolders, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_dockerFolders(std::move(dockerFolders))
    , m_session(newSession())
    , m_user(defaultContainerUser()) {}

ContainerEngine::~ContainerEngine() {
    stopAll();
    if (!m_readerThread)
        return;
    // Streamed runs still going end with the engine, as its own processes do:
    // their readers, processes included, go once the reader thread stops.
    qDeleteAll(findChildren<StreamedRun*>(Qt::FindDirectChildrenOnly));
    m_readerThread->quit();
    m_readerThread->wait();
}

QThread* ContainerEngine::readerThread() {
    if (!m_readerThread) {
        m_readerThread = std::make_unique<QThread>();
        m_readerThread->setObjectName(u"tool output"_s);
        m_readerThread->start();
    }
    return m_readerThread.get();
}

QString ContainerEngine::searchPath(PathMode mode) const {
    if (mode == PathMode::OwnPath)
        return environmentPath().value_or(QString());
    return dockerSearchPath(environmentPath(), m_host, m_dockerFolders);
}

int ContainerEngine::runningCount() const {
    int count = 0;
    for (auto* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        if (!watchOf(process)->hasEnded())
            ++count;
    for (auto* run : findChildren<StreamedRun*>(Qt::FindDirectChildrenOnly))
        if (!run->hasEnded())
            ++count;
    return count;
}

Launch ContainerEngine::launchFor(const QStringList& arguments, PathMode mode, const QStringList& secrets,
                                  const QMap<QString, QString>& environment) const {
    const QString path = searchPath(mode);
    const QString program = findProgram(QStringLiteral("docker"), path, m_host);
    if (program.isEmpty())
        throw ProcessStartError(
            QStringLiteral(
                "ProcessException: docker was not found in the search path\n  Command: %1\n  Search path: %2")
                .arg(commandLine(QStringLiteral("docker"), arguments, secrets), path));
    Launch launch{program, arguments, std::nullopt};
    if (mode == PathMode::DockerSearchPath || !environment.isEmpty()) {
        launch.environment = QProcessEnvironment::systemEnvironment();
        if (mode == PathMode::DockerSearchPath)
            launch.environment->insert(QString::fromLatin1(kPathVariable), path);
        for (auto variable = environment.cbegin(); variable != environment.cend(); ++variable)
            launch.environment->insert(variable.key(), variable.value());
    }
    return launch;
}

QProcess* ContainerEngine::start(const QStringList& arguments, PathMode mode, const QStringList& secrets,
                                 const QMap<QString, QString>& environment) {
    QProcess* process = newProcess(launchFor(arguments, mode, secrets, environment), this);
    new ProcessWatch(process);
    process->start(QIODevice::ReadOnly);
    return process;
}

QCoro::Task<CollectedResult> ContainerEngine::collectedRun(QStringList arguments, PathMode mode,
                                                           std::optional<std::chrono::milliseconds> limit) {
    return collected(std::move(arguments), mode, limit, {});
}

QCoro::Task<int> ContainerEngine::streamedRun(QStringList arguments, PathMode mode, QObject* receiver,
                                              ChunkHandler onOutput, ChunkHandler onError) {
    return streamed(std::move(arguments), mode, receiver, std::move(onOutput), std::move(onError), {});
}

QCoro::Task<CollectedResult> ContainerEngine::collectedRun(ToolRun run) {
    const QString name = beginContainer(run);
    const LiveRunGuard live(this, name);
    QPointer<ContainerEngine> self = this;
    CollectedResult result =
        co_await collected(dockerRunArguments(run, m_session, name, m_user), PathMode::DockerSearchPath,
                           std::nullopt, run.secrets, name, run.environment);
    result.output = redactSecrets(result.output, run.secrets);
    result.errorOutput = redactSecrets(result.errorOutput, run.secrets);
    if (self)
        static_cast<ToolResult&>(result) = toolResult(run, result.exitCode);
    co_return result;
}

QCoro::Task<ToolResult> ContainerEngine::streamedRun(ToolRun run, QObject* receiver, ChunkHandler onOutput,
                                                     ChunkHandler onError) {
    const QString name = beginContainer(run);
    const LiveRunGuard live(this, name);
    if (!run.secrets.isEmpty()) {
        // A tool may echo a secret (a proxy in an error): it never reaches a
        // screen. (One split between two chunks would, in part.)
        const auto redacted = [secrets = run.secrets](ChunkHandler handler) -> ChunkHandler {
            if (!handler)
                return handler;
            return
                [secrets, handler](QStringView chunk) { handler(redactSecrets(chunk.toString(), secrets)); };
        };
        onOutput = redacted(std::move(onOutput));
        onError = redacted(std::move(onError));
    }
    QPointer<ContainerEngine> self = this;
    const int exitCode = co_await streamed(dockerRunArguments(run, m_session, name, m_user),
                                           PathMode::DockerSearchPath, receiver, std::move(onOutput),
                                           std::move(onError), run.secrets, name, run.environment);
    ToolResult result;
    result.exitCode = exitCode;
    if (self)
        result = toolResult(run, exitCode);
    co_return result;
}

ToolResult ContainerEngine::toolResult(const ToolRun& run, int exitCode) const {
    ToolResult result;
    result.exitCode = exitCode;
    result.stopped = exitCode != 0 && run.job != 0 && m_stoppedJobs.contains(run.job);
    if (result.stopped)
        return result;
    for (const QString& output : run.partialOutputs)
        if (QFileInfo::exists(output))
            result.outputs.append(output);
    return result;
}

void ContainerEngine::requireMountable(const QString& hostFolder) const {
    if (const std::optional<QString> refusal = mountRefusal(hostFolder, m_host))
        throw AppError(*refusal);
}

QString ContainerEngine::beginContainer(const ToolRun& run) {
    if (run.job != 0 && m_stoppedJobs.contains(run.job))
        throw RunStoppedError(u"The job was stopped: "_s + run.image + u" was not started"_s);
    requireMountable(run.hostFolder);
    const QString name = u"ruvanta-"_s + m_session + u'-' + QString::number(++m_containers);
    LiveRun& live = m_live[name];
    live.job = run.job;
    for (const QString& output : run.partialOutputs)
        if (!QFileInfo::exists(output))
            live.partialOutputs.append(output);
    return name;
}

CollectedResult ContainerEngine::runNow(const QStringList& arguments) {
    CollectedResult result;
    try {
        const std::unique_ptr<QProcess> process(
            newProcess(launchFor(arguments, PathMode::DockerSearchPath), nullptr));
        process->start(QIODevice::ReadOnly);
        if (!process->waitForFinished(10'000)) {
            process->kill();
            process->waitForFinished(1000);
        }
        // A client that never started or was ended here removed nothing.
        const bool finished =
            process->error() == QProcess::UnknownError && process->exitStatus() == QProcess::NormalExit;
        result.exitCode = finished ? process->exitCode() : -1;
        result.output = decodeToolText(process->readAllStandardOutput());
        result.errorOutput = decodeToolText(process->readAllStandardError());
    } catch (const std::exception& error) {
        result.errorOutput = describeError(error);
    }
    return result;
}

void ContainerEngine::stopAll() {
    if (m_live.isEmpty())
        return;
    const QHash<QString, LiveRun> live = std::exchange(m_live, {});
    const CollectedResult removal = runNow(QStringList{u"rm"_s, u"--force"_s} + live.keys());

    // A client still starting may create its container after the removal:
    // the clients end now, and whatever they made goes by the session's label.
    for (auto* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        if (!watchOf(process)->hasEnded())
            process->kill();
    if (m_readerThread && m_readerThread->isRunning())
        for (auto* run : findChildren<StreamedRun*>(Qt::FindDirectChildrenOnly))
            if (!run->hasEnded())
                QMetaObject::invokeMethod(run->reader(), &StreamReader::kill, Qt::BlockingQueuedConnection);
    if (removal.exitCode != 0) {
        const CollectedResult left = runNow({u"ps"_s, u"--all"_s, u"--quiet"_s, u"--filter"_s,
                                             u"label="_s + containerLabel.toString() + u'=' + m_session});
        const QStringList ids = left.output.split(u'\n', Qt::SkipEmptyParts);
        if (!ids.isEmpty())
            runNow(QStringList{u"rm"_s, u"--force"_s} + ids);
    }

    // Only now nothing writes any more. A run whose tool got to its end keeps what it wrote.
    for (const LiveRun& run : live)
        if (!run.end->finished)
            for (const QString& output : run.partialOutputs)
                removePartialOutput(output);
}

void ContainerEngine::attachClient(const QString& container, QObject* client) {
    const auto live = m_live.find(container);
    if (live == m_live.end())
        return;
    live->client = client;
    // Told at once, not when the run's waiter resumes: a stop that waits for
    // the client must know whether the tool got to its end.
    std::shared_ptr<ClientEnd> end = live->end;
    if (auto* process = qobject_cast<QProcess*>(client)) {
        const auto tell = [end, process] {
            end->ended = true;
            end->finished = process->error() != QProcess::FailedToStart &&
                            process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        };
        if (watchOf(process)->hasEnded())
            tell();
        else
            connect(watchOf(process), &ProcessWatch::ended, this, tell);
    } else if (auto* run = qobject_cast<StreamedRun*>(client)) {
        connect(run, &StreamedRun::ended, this, [end, run] {
            end->ended = true;
            end->finished = run->startError().isEmpty() && run->exitCode() == 0;
        });
    }
}

void ContainerEngine::endClients(const QList<QPointer<QObject>>& clients) {
    for (const QPointer<QObject>& client : clients) {
        if (auto* process = qobject_cast<QProcess*>(client.data())) {
            if (!watchOf(process)->hasEnded())
                process->kill();
        } else if (auto* run = qobject_cast<StreamedRun*>(client.data())) {
            if (!run->hasEnded())
                QMetaObject::invokeMethod(run->reader(), &StreamReader::kill, Qt::QueuedConnection);
        }
    }
}

QCoro::Task<> ContainerEngine::stopJob(int job) {
    if (job == 0)
        co_return;
    m_stoppedJobs.insert(job);
    QStringList names;
    QList<LiveRun> runs;
    // They stay on the list of live ones until they are gone: a stopAll()
    // meanwhile (the application closing) still ends them.
    for (auto live = m_live.cbegin(); live != m_live.cend(); ++live) {
        if (live->job == job) {
            names.append(live.key());
            runs.append(*live);
        }
    }
    if (names.isEmpty())
        co_return;
    QPointer<ContainerEngine> self = this;
    const QStringList removal = QStringList{u"rm"_s, u"--force"_s} + names;
    constexpr std::chrono::milliseconds limit{10'000};
    try {
        co_await collected(removal, PathMode::DockerSearchPath, limit, {});
    } catch (const std::exception&) {
    }
    // A client ends by itself once its container is gone, with the tool's
    // exit code: 0 tells a tool that got to its end before the stop reached
    // it. Only a client that is still starting its container is ended here.
    const auto allEnded = [&runs] {
        return std::all_of(runs.cbegin(), runs.cend(), [](const LiveRun& run) { return run.end->ended; });
    };
    constexpr auto tick = std::chrono::milliseconds(20);
    QElapsedTimer waited;
    waited.start();
    while (self && !allEnded() && waited.elapsed() < 3000)
        co_await QCoro::sleepFor(tick);
    if (!self)
        co_return;
    if (!allEnded()) {
        QList<QPointer<QObject>> late;
        for (const LiveRun& run : std::as_const(runs))
            if (!run.end->ended)
                late.append(run.client);
        endClients(late);
        // A client still starting may have made its container after the
        // first removal; with the clients ended, nothing makes one now.
        try {
            co_await collected(removal, PathMode::DockerSearchPath, limit, {});
        } catch (const std::exception&) {
        }
        waited.restart();
        while (self && !allEnded() && waited.elapsed() < 3000)
            co_await QCoro::sleepFor(tick);
        if (!self)
            co_return;
    }
    for (const LiveRun& run : std::as_const(runs))
        if (!run.end->finished)
            for (const QString& output : run.partialOutputs)
                removePartialOutput(output);
}

QCoro::Task<CollectedResult> ContainerEngine::collected(QStringList arguments, PathMode mode,
                                                        std::optional<std::chrono::milliseconds> limit,
                                                        QStringList secrets, QString container,
                                                        QMap<QString, QString> environment) {
    QProcess* process = start(arguments, mode, secrets, environment);
    attachClient(container, process);
    const RunRelease release(process, watchOf(process));
    throwIfNotStarted(process, arguments, secrets);

    const QPointer<QProcess> alive = process;
    const bool ended = co_await waitForEnd(process, limit);
    if (!alive) // the engine went first (the application is ending)
        throw RunStoppedError(u"The engine ended before the run: "_s +
                              commandLine(u"docker"_s, arguments, secrets));
    if (!ended) {
        // Nobody will read this run: a hung `docker` client must not pile up
        // with every new attempt. It is released once it has ended.
        process->kill();
        throw TimeoutError(
            u"TimeoutException after %1 ms: Future not completed\n  Command: %2"_s.arg(limit->count())
                .arg(commandLine(u"docker"_s, arguments, secrets)));
    }
    throwIfNotStarted(process, arguments, secrets);

    CollectedResult result;
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.output = decodeToolText(process->readAllStandardOutput());
    result.errorOutput = decodeToolText(process->readAllStandardError());
    co_return result;
}

QCoro::Task<int> ContainerEngine::streamed(QStringList arguments, PathMode mode, QObject* receiver,
                                           ChunkHandler onOutput, ChunkHandler onError, QStringList secrets,
                                           QString container, QMap<QString, QString> environment) {
    const Launch launch = launchFor(arguments, mode, secrets, environment);
    auto* reader = new StreamReader(launch);
    reader->moveToThread(readerThread());
    auto* run = new StreamedRun(reader, receiver, std::move(onOutput), std::move(onError), this);
    attachClient(container, run);
    const RunRelease release(run, run);
    QMetaObject::invokeMethod(reader, &StreamReader::start, Qt::QueuedConnection);

    const QPointer<StreamedRun> alive = run;
    co_await qCoro(run, &StreamedRun::ended);
    if (!alive)
        throw RunStoppedError(u"The engine ended before the run: "_s +
                              commandLine(launch.program, arguments, secrets));
    if (!run->startError().isEmpty())
        throw ProcessStartError(u"ProcessException: %1\n  Command: %2"_s.arg(
            run->startError(), commandLine(launch.program, arguments, secrets)));
    co_return run->exitCode();
}

} // namespace ruvanta

#include "container_engine.moc"
