#include "stream_reader.h"

#include <QMutexLocker>
#include <QProcess>

#include <algorithm>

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
        read(Stream::Output);
        read(Stream::Error);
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

void StreamReader::read(Stream stream) {
    m_process->setReadChannel(stream == Stream::Output ? QProcess::StandardOutput : QProcess::StandardError);
    const qint64 available = m_process->bytesAvailable();
    if (available <= 0)
        return;
    {
        QMutexLocker lock(&m_mutex);
        // Read straight into the piece that keeps the bytes: they are copied once.
        StreamPiece& piece = pieceWithRoom(stream, available);
        const qsizetype before = piece.bytes.size();
        piece.bytes.resize(before + available);
        const qint64 read = m_process->read(piece.bytes.data() + before, available);
        piece.bytes.resize(before + std::max<qint64>(read, 0));
        piece.size += piece.bytes.size() - before;
        if (piece.size == 0) {
            m_pieces.removeLast();
            return;
        }
        if (m_announced)
            return;
        m_announced = true;
    }
    Q_EMIT arrived();
}

StreamPiece& StreamReader::pieceWithRoom(Stream stream, qsizetype bytes) {
    StreamPiece* last = m_pieces.isEmpty() || m_pieces.last().stream != stream ? nullptr : &m_pieces.last();
    // A piece another thread holds (see take) would be copied by a write, and
    // one without the room by its growth.
    if (last && last->bytes.size() < pieceSize && last->bytes.isDetached() &&
        last->from + last->size == last->bytes.size() && last->bytes.capacity() - last->bytes.size() >= bytes)
        return *last;
    // The piece before ends at its last line feed; its unended line goes on
    // in the new one. A piece without a line feed ends where it is.
    const qsizetype lineStart = last ? last->view().lastIndexOf('\n') + 1 : 0;
    const bool carried = lineStart > 0 && lineStart < last->size;
    QByteArray bytesKept;
    bytesKept.reserve((carried ? last->size - lineStart : 0) + std::max(bytes, pieceSize));
    if (carried) {
        bytesKept.append(last->view().sliced(lineStart));
        last->size = lineStart;
    }
    const qsizetype size = bytesKept.size();
    m_pieces.append({stream, std::move(bytesKept), 0, size});
    return m_pieces.last();
}

QList<StreamPiece> StreamReader::take(qsizetype limit, bool& more) {
    QMutexLocker lock(&m_mutex);
    QList<StreamPiece> taken;
    qsizetype size = 0;
    while (!m_pieces.isEmpty() && size < limit) {
        StreamPiece& first = m_pieces.first();
        const qsizetype room = limit - size;
        if (first.size <= room) {
            size += first.size;
            taken.append(std::move(first));
            m_pieces.removeFirst();
            continue;
        }
        if (!taken.isEmpty())
            break; // the piece comes whole, or as the first of the next slice
        // After the last line feed that fits; with none, at the limit.
        qsizetype cut = first.view().first(room).lastIndexOf('\n') + 1;
        if (cut == 0)
            cut = room;
        taken.append({first.stream, first.bytes, first.from, cut});
        first.from += cut;
        first.size -= cut;
        break; // the slice is full
    }
    more = !m_pieces.isEmpty();
    if (!more)
        m_announced = false;
    return taken;
}

} // namespace ruvanta
