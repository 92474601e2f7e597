#include "container_engine.h"

#include "docker_search_path.h"
#include "services/signal_wait.h"
#include "stream_reader.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>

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

QString commandLine(const QString& program, const QStringList& arguments) {
    return (QStringList{program} + arguments).join(u' ');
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

void throwIfNotStarted(QProcess* process, const QStringList& arguments) {
    if (process->error() == QProcess::FailedToStart && process->state() == QProcess::NotRunning)
        throw ProcessStartError(QStringLiteral("ProcessException: %1\n  Command: %2")
                                    .arg(process->errorString(), commandLine(process->program(), arguments)));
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
    int exitCode() const { return m_exitCode; }
    const QString& startError() const { return m_startError; }

Q_SIGNALS:
    void ended();

private:
    void deliver() {
        if (m_ended)
            return;
        // Slices of about a pipe's worth of text, for a few milliseconds; then
        // the events waiting meanwhile (a frame, a click) come first.
        constexpr qsizetype slice = 64 * 1024;
        constexpr qint64 turnNs = 8'000'000;
        QElapsedTimer turn;
        turn.start();
        bool more = true;
        while (more && turn.nsecsElapsed() < turnNs) {
            for (const StreamPiece& piece : m_reader->take(slice, more)) {
                const ContainerEngine::ChunkHandler& handler =
                    piece.stream == Stream::Output ? m_onOutput : m_onError;
                if (m_receiver && handler)
                    handler(piece.text);
            }
        }
        if (more) {
            QMetaObject::invokeMethod(this, &StreamedRun::deliver, Qt::QueuedConnection);
        } else if (m_readerEnded) {
            m_ended = true;
            Q_EMIT ended();
        }
    }

    StreamReader* m_reader; // lives on the reader thread; goes with this run
    QPointer<QObject> m_receiver;
    ContainerEngine::ChunkHandler m_onOutput;
    ContainerEngine::ChunkHandler m_onError;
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

} // namespace

QString toolFileArgument(const QString& name) {
    return name.startsWith(u'-') || name.contains(u':') ? u"./"_s + name : name;
}

QString decodeToolText(const QByteArray& bytes, QStringConverter::Encoding fallback) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder other(fallback, QStringConverter::Flag::Stateless);
    return other.decode(bytes);
}

QStringList toolRunArguments(const QString& hostFolder, const QString& containerFolder, const QString& image,
                             const QStringList& toolArguments) {
    return QStringList{QStringLiteral("run"), QStringLiteral("--rm"), QStringLiteral("-v"),
                       hostFolder + u':' + containerFolder, image} +
           toolArguments;
}

ContainerEngine::ContainerEngine(QObject* parent)
    : ContainerEngine(currentHost(), defaultDockerFolders(), parent) {}

ContainerEngine::ContainerEngine(HostKind host, QStringList dockerFolders, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_dockerFolders(std::move(dockerFolders)) {}

ContainerEngine::~ContainerEngine() {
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

Launch ContainerEngine::launchFor(const QStringList& arguments, PathMode mode) const {
    const QString path = searchPath(mode);
    const QString program = findProgram(QStringLiteral("docker"), path, m_host);
    if (program.isEmpty())
        throw ProcessStartError(
            QStringLiteral(
                "ProcessException: docker was not found in the search path\n  Command: %1\n  Search path: %2")
                .arg(commandLine(QStringLiteral("docker"), arguments), path));
    Launch launch{program, arguments, std::nullopt};
    if (mode == PathMode::DockerSearchPath) {
        launch.environment = QProcessEnvironment::systemEnvironment();
        launch.environment->insert(QString::fromLatin1(kPathVariable), path);
    }
    return launch;
}

QProcess* ContainerEngine::start(const QStringList& arguments, PathMode mode) {
    QProcess* process = newProcess(launchFor(arguments, mode), this);
    new ProcessWatch(process);
    process->start(QIODevice::ReadOnly);
    return process;
}

QCoro::Task<CollectedResult> ContainerEngine::collectedRun(QStringList arguments, PathMode mode,
                                                           std::optional<std::chrono::milliseconds> limit) {
    QProcess* process = start(arguments, mode);
    const RunRelease release(process, watchOf(process));
    throwIfNotStarted(process, arguments);

    if (!co_await waitForEnd(process, limit)) {
        // Nobody will read this run: a hung `docker` client must not pile up
        // with every new attempt. It is released once it has ended.
        process->kill();
        throw TimeoutError(
            u"TimeoutException after %1 ms: Future not completed\n  Command: %2"_s.arg(limit->count())
                .arg(commandLine(u"docker"_s, arguments)));
    }
    throwIfNotStarted(process, arguments);

    CollectedResult result;
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.output = decodeToolText(process->readAllStandardOutput());
    result.errorOutput = decodeToolText(process->readAllStandardError());
    co_return result;
}

QCoro::Task<int> ContainerEngine::streamedRun(QStringList arguments, PathMode mode, QObject* receiver,
                                              ChunkHandler onOutput, ChunkHandler onError) {
    const Launch launch = launchFor(arguments, mode);
    auto* reader = new StreamReader(launch);
    reader->moveToThread(readerThread());
    auto* run = new StreamedRun(reader, receiver, std::move(onOutput), std::move(onError), this);
    const RunRelease release(run, run);
    QMetaObject::invokeMethod(reader, &StreamReader::start, Qt::QueuedConnection);

    co_await qCoro(run, &StreamedRun::ended);
    if (!run->startError().isEmpty())
        throw ProcessStartError(u"ProcessException: %1\n  Command: %2"_s.arg(
            run->startError(), commandLine(launch.program, arguments)));
    co_return run->exitCode();
}

} // namespace ruvanta

#include "container_engine.moc"
