#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

class QProcess;

namespace ruvanta {

// What starting a process needs, worked out before it starts.
struct Launch {
    QString program;
    QStringList arguments;
    std::optional<QProcessEnvironment> environment; // none: the application's own
};

// A process set up as `launch` describes, owned by `parent`, with no input;
// not started yet, so that its signals can be connected first.
QProcess* newProcess(const Launch& launch, QObject* parent);

enum class Stream { Output, Error };

// A stretch of one stream's bytes: a part of an array the reader gathered,
// shared with it, not copied.
struct StreamPiece {
    Stream stream;
    QByteArray bytes;
    qsizetype from = 0;
    qsizetype size = 0;

    QByteArrayView view() const { return QByteArrayView(bytes).sliced(from, size); }
};

// Runs one process on a thread of its own choosing (see moveToThread) and
// reads it there as the bytes arrive. A tool thus never waits on a full pipe
// while the user-interface thread is busy drawing a frame. Another thread
// takes what has gathered, in arrival order, and decodes it as it hands it on:
// a slice decoded just before it is read is still in the cache. The reader
// joins the consecutive bytes of one stream into pieces of about a slice each
// (see pieceSize), never into one array that grows with the flood: a piece is
// handed on whole, and one that is full takes no more bytes, so the reader
// never copies what it has gathered again and never writes into a piece the
// other thread holds.
class StreamReader : public QObject {
    Q_OBJECT
public:
    explicit StreamReader(Launch launch);
    ~StreamReader() override;

    // Call on the reader's own thread.
    Q_INVOKABLE void start();
    // Call on the reader's own thread: ends the process, if it runs.
    Q_INVOKABLE void kill();

    // How many bytes a piece gathers before the next ones start another.
    static constexpr qsizetype pieceSize = 64 * 1024;

    // Any thread: what has gathered since the last call, up to about `limit`
    // bytes, cut after a line feed where one fits; `more` tells whether
    // anything is left. `arrived` comes again only once all has been taken.
    // Where the bytes of one stream go on in the next piece, the cut lies
    // after a line feed too, unless the line is longer than a piece. A cut
    // may split a character: the taker decodes each stream as one.
    QList<StreamPiece> take(qsizetype limit, bool& more);

Q_SIGNALS:
    // Something gathered that nobody has taken; not again until take().
    void arrived();
    // After the last arrival: the exit code (-1 after a crash), or, when the
    // process could not start, why.
    void ended(int exitCode, const QString& startError);

private:
    // Keeps what a stream brought.
    void read(Stream stream);
    // The newest piece of `stream` when it can take `bytes` more in place,
    // otherwise a new one; with the mutex held.
    StreamPiece& pieceWithRoom(Stream stream, qsizetype bytes);

    Launch m_launch;
    QProcess* m_process = nullptr;
    QMutex m_mutex;              // guards what follows
    QList<StreamPiece> m_pieces; // each a whole text (from 0) but the first
    bool m_announced = false;
};

} // namespace ruvanta
