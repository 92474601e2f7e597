#include "container_engine.h"

#include "docker_search_path.h"
#include "services/signal_wait.h"
#include "utf8_stream_decoder.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>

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

// Whoever waits for a process releases it when done with it: at once if it has
// ended, otherwise as soon as it ends, so a run outlives the wait for it.
class ProcessRelease {
public:
    explicit ProcessRelease(QProcess* process)
        : m_process(process) {}
    ~ProcessRelease() {
        if (!m_process)
            return;
        ProcessWatch* watch = watchOf(m_process);
        if (watch->hasEnded())
            m_process->deleteLater();
        else
            QObject::connect(watch, &ProcessWatch::ended, m_process, &QObject::deleteLater);
    }
    ProcessRelease(const ProcessRelease&) = delete;
    ProcessRelease& operator=(const ProcessRelease&) = delete;

private:
    QPointer<QProcess> m_process;
};

} // namespace

QString toolFileArgument(const QString& name) {
    return name.startsWith(u'-') ? u"./"_s + name : name;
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

ContainerEngine::~ContainerEngine() = default;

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
    return count;
}

QProcess* ContainerEngine::start(const QStringList& arguments, PathMode mode) {
    const QString path = searchPath(mode);
    const QString program = findProgram(QStringLiteral("docker"), path, m_host);
    if (program.isEmpty())
        throw ProcessStartError(
            QStringLiteral(
                "ProcessException: docker was not found in the search path\n  Command: %1\n  Search path: %2")
                .arg(commandLine(QStringLiteral("docker"), arguments), path));

    auto* process = new QProcess(this);
    new ProcessWatch(process);
    if (mode == PathMode::DockerSearchPath) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kPathVariable), path);
        process->setProcessEnvironment(environment);
    }
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);
    return process;
}

QCoro::Task<CollectedResult> ContainerEngine::collectedRun(QStringList arguments, PathMode mode,
                                                           std::optional<std::chrono::milliseconds> limit) {
    QProcess* process = start(arguments, mode);
    const ProcessRelease release(process);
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
    QProcess* process = start(arguments, mode);
    const ProcessRelease release(process);
    QPointer<QObject> target = receiver;
    auto outDecoder = std::make_shared<Utf8StreamDecoder>();
    auto errDecoder = std::make_shared<Utf8StreamDecoder>();

    auto deliver = [target](const ChunkHandler& handler, const QString& text) {
        if (target && handler && !text.isEmpty())
            handler(text);
    };
    connect(process, &QProcess::readyReadStandardOutput, process,
            [=] { deliver(onOutput, outDecoder->decode(process->readAllStandardOutput())); });
    connect(process, &QProcess::readyReadStandardError, process,
            [=] { deliver(onError, errDecoder->decode(process->readAllStandardError())); });
    throwIfNotStarted(process, arguments);

    co_await waitForEnd(process, std::nullopt);
    throwIfNotStarted(process, arguments);
    // Whatever arrived with the exit, then any unfinished character.
    deliver(onOutput, outDecoder->decode(process->readAllStandardOutput()) + outDecoder->finish());
    deliver(onError, errDecoder->decode(process->readAllStandardError()) + errDecoder->finish());
    co_return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

} // namespace ruvanta

#include "container_engine.moc"
