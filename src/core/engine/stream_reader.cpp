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
    gather(stream, output ? m_process->readAllStandardOutput() : m_process->readAllStandardError(), atEnd);
}

void StreamReader::gather(Stream stream, QByteArrayView bytes, bool atEnd) {
    Utf8StreamDecoder& decoder = stream == Stream::Output ? m_outDecoder : m_errDecoder;
    // The bytes are decoded straight into the piece that takes them.
    const auto decodeInto = [&](QString& text) {
        decoder.appendTo(text, bytes);
        if (atEnd)
            text += decoder.finish(); // any unfinished character
    };
    {
        QMutexLocker lock(&m_mutex);
        StreamPiece* last =
            m_pieces.isEmpty() || m_pieces.last().stream != stream ? nullptr : &m_pieces.last();
        const qsizetype room = decoder.requiredSpace(bytes.size());
        // A piece another thread holds (see take) would be copied by an
        // append, and one without the room by its growth.
        if (last && last->text.size() < pieceSize && last->text.isDetached() &&
            last->from + last->size == last->text.size() &&
            last->text.capacity() - last->text.size() >= room) {
            const qsizetype before = last->text.size();
            decodeInto(last->text);
            if (last->text.size() == before)
                return;
            last->size += last->text.size() - before;
        } else {
            // The piece before ends at its last line feed; its unended line
            // goes on in the new one. A piece without a line feed ends where it is.
            const qsizetype lineStart = last ? last->view().lastIndexOf(u'\n') + 1 : 0;
            const bool carried = lineStart > 0 && lineStart < last->size;
            QString text;
            text.reserve((carried ? last->size - lineStart : 0) + std::max(room, pieceSize));
            if (carried)
                text.append(last->view().sliced(lineStart));
            const qsizetype before = text.size();
            decodeInto(text);
            if (text.size() == before)
                return; // only part of a character so far
            if (carried)
                last->size = lineStart;
            const qsizetype size = text.size();
            m_pieces.append({stream, std::move(text), 0, size});
        }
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
        // After the last line feed that fits; with none, at the limit but
        // never between the two halves of a surrogate pair.
        const QStringView rest = first.view();
        qsizetype cut = rest.first(room).lastIndexOf(u'\n') + 1;
        if (cut == 0)
            cut = rest[room - 1].isHighSurrogate() ? room + 1 : room;
        taken.append({first.stream, first.text, first.from, cut});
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
