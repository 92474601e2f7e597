#include "stream_reader.h"

#include <QMutexLocker>
#include <QProcess>

namespace ruvanta {

QProcess* newProcess(const Launch& launch, QObject* parent) {
    auto* process = new QProcess(parent);
    if (launch.environment)
        process->setProcessEnvironment(*launch.environment);
    process->setProgram(launch.program);
    process->setArguments(launch.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    return process;
}

StreamReader::StreamReader(Launch launch)
    : m_launch(std::move(launch)) {}

StreamReader::~StreamReader() {
    // Only when the engine goes during a run: the tool ends with it.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

void StreamReader::start() {
    m_process = newProcess(m_launch, this);
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] { read(Stream::Output); });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] { read(Stream::Error); });
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        read(Stream::Output, true);
        read(Stream::Error, true);
        Q_EMIT ended(status == QProcess::NormalExit ? exitCode : -1, QString());
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Q_EMIT ended(-1, m_process->errorString());
    });
    m_process->start(QIODevice::ReadOnly);
}

void StreamReader::kill() {
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
}

void StreamReader::read(Stream stream, bool atEnd) {
    const bool output = stream == Stream::Output;
    Utf8StreamDecoder& decoder = output ? m_outDecoder : m_errDecoder;
    QString text =
        decoder.decode(output ? m_process->readAllStandardOutput() : m_process->readAllStandardError());
    if (atEnd)
        text += decoder.finish(); // any unfinished character
    gather(stream, text);
}

void StreamReader::gather(Stream stream, const QString& text) {
    if (text.isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_pieces.isEmpty() && m_pieces.last().stream == stream)
            m_pieces.last().text += text;
        else
            m_pieces.append({stream, text});
        if (m_announced)
            return;
        m_announced = true;
    }
    Q_EMIT arrived();
}

QList<StreamPiece> StreamReader::take(qsizetype limit, bool& more) {
    QMutexLocker lock(&m_mutex);
    QList<StreamPiece> taken;
    qsizetype size = 0;
    while (!m_pieces.isEmpty() && size < limit) {
        const StreamPiece& first = m_pieces.first();
        const QStringView rest = QStringView(first.text).sliced(m_taken);
        const qsizetype room = limit - size;
        if (rest.size() <= room) {
            taken.append({first.stream, m_taken ? rest.toString() : first.text});
            size += rest.size();
            m_pieces.removeFirst();
            m_taken = 0;
            continue;
        }
        // After the last line feed that fits; with none, at the limit but
        // never between the two halves of a surrogate pair.
        qsizetype cut = rest.first(room).lastIndexOf(u'\n') + 1;
        if (cut == 0)
            cut = rest[room - 1].isHighSurrogate() ? room + 1 : room;
        taken.append({first.stream, rest.first(cut).toString()});
        m_taken += cut;
        break; // the slice is full
    }
    more = !m_pieces.isEmpty();
    if (!more)
        m_announced = false;
    return taken;
}

} // namespace ruvanta
