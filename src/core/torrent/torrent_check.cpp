/*
 * Checks files on disk against the piece hashes of a .torrent, away from the caller's thread.
 * TorrentChecker starts one background thread, which reads the layout and shares the payload out
 * among at most four workers; these read stretches of pieces, hash them and record a state per
 * piece. After the workers are joined, the states become a report per file. Checker and thread
 * share a Run: the stop flag goes in, and the counters come out to be polled by a timer. The
 * outcome returns as a queued call to end(), which clears the run before emitting signals.
 */
#include "torrent_check.h"

#include "services/app_error.h"
#include "torrent/torrent_file.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace ruvanta::torrentCheck {

using namespace Qt::StringLiterals;

// Held by shared_ptr from both the checker and the thread's lambda, so it lasts until the later of
// them lets go. The paths are set before the thread starts and only read afterwards; the atomics
// are what both sides touch while it runs.
struct TorrentChecker::Run {
    QString torrentPath;
    QString contentPath;
    std::atomic<bool> stop = false;
    std::atomic<int> done = 0;
    std::atomic<int> total = -1; // known once the .torrent is read
};

namespace {

// Each thread reads a stretch of this many bytes (whole pieces, at least
// one) while the others hash theirs: large reads keep the disk streaming.
constexpr qint64 stretchBytes = qint64(16) << 20;

// Unchecked is the starting value and remains only where a stop cut the work short. Unreadable
// means that some byte of the piece could not be read, so its hash was never compared.
enum class PieceState : quint8 { Unchecked, Good, Bad, Unreadable };

// The pieces of one payload, checked by several threads: thread i of n takes
// stretches i, i + n, i + 2n, ... each with a file handle and a buffer of its own.
class PayloadCheck {
public:
    // Keeps references to the layout, the flag and the counter, so all three must outlive this
    // object. File presence is settled here, before any worker starts.
    PayloadCheck(const TorrentLayout& layout, const QString& contentPath, const std::atomic<bool>& stop,
                 std::atomic<int>& done)
        : m_layout(layout)
        , m_stop(stop)
        , m_done(done)
        , m_states(size_t(layout.pieceCount()), PieceState::Unchecked)
        , m_present(size_t(layout.files.size()), false)
        , m_shortRead(new std::atomic<bool>[size_t(layout.files.size())]) {
        // Pieces of 256 KiB make 64 to a stretch; a piece of 32 MiB would divide to 0, so it is
        // raised to 1.
        m_piecesPerStretch = std::max<qint64>(1, stretchBytes / layout.pieceLength);
        for (qsizetype i = 0; i < layout.files.size(); ++i) {
            const PayloadFile& file = layout.files[i];
            m_shortRead[size_t(i)] = false;
            m_paths.append(file.padding        ? QString()
                           : layout.singleFile ? contentPath
                                               : QDir(contentPath).filePath(file.path));
            if (!file.padding) {
                const QFileInfo info(m_paths.last());
                // A file shorter than the torrent says counts as absent, and its pieces are not
                // read at all. A longer one is accepted, and the bytes past the expected size are
                // not read.
                m_present[size_t(i)] = info.isFile() && info.size() >= file.size;
            }
        }
    }

    qint64 stretchCount() const {
        // Rounds up so that a short last stretch is counted: 100 pieces at 64 to a stretch make 2.
        return (m_layout.pieceCount() + m_piecesPerStretch - 1) / m_piecesPerStretch;
    }

    // Called once per thread, with `first` as the thread's index and `step` as the thread count.
    // Since no stretch goes to two threads, the piece states need no lock.
    void work(qint64 first, qint64 step) {
        Reader reader(*this);
        for (qint64 stretch = first; stretch < stretchCount() && !m_stop; stretch += step)
            reader.check(stretch);
    }

    // Call only after the workers are joined, since it reads the states without synchronization.
    // Unreadable pieces count as bad in the total, while each file's entry keeps them apart from
    // real mismatches.
    Report report() const {
        Report report;
        report.pieces = m_layout.pieceCount();
        report.badPieces = int(std::count_if(m_states.begin(), m_states.end(),
                                             [](PieceState s) { return s != PieceState::Good; }));
        for (qsizetype i = 0; i < m_layout.files.size(); ++i) {
            const PayloadFile& file = m_layout.files[i];
            if (file.padding)
                continue;
            FileReport entry{file.path, file.size};
            if (!m_present[size_t(i)] || m_shortRead[size_t(i)]) {
                entry.state = FileState::Missing;
            } else if (file.size > 0) {
                // Pieces run across file borders, so neighbouring files can share one. With pieces
                // of 100 bytes, a file at offset 150 of 200 bytes touches pieces 1 to 3, as its
                // last byte is 349. The size check above spares empty files, which have no last
                // byte.
                const qint64 last = (file.offset + file.size - 1) / m_layout.pieceLength;
                for (qint64 piece = file.offset / m_layout.pieceLength; piece <= last; ++piece) {
                    if (m_states[size_t(piece)] == PieceState::Bad && entry.firstBadPiece < 0)
                        entry.firstBadPiece = int(piece);
                    // Its own bytes were read: another file of the piece is missing.
                    else if (m_states[size_t(piece)] == PieceState::Unreadable)
                        entry.uncheckedPieces.append(int(piece));
                }
                entry.state = entry.firstBadPiece >= 0           ? FileState::Damaged
                              : !entry.uncheckedPieces.isEmpty() ? FileState::Unverified
                                                                 : FileState::Complete;
            }
            report.files.append(entry);
        }
        return report;
    }

private:
    // One per thread, reused for all of its stretches, so the buffer is allocated once and a file
    // that spans several stretches stays open between them.
    class Reader {
    public:
        explicit Reader(PayloadCheck& check)
            : m_check(check)
            , m_buffer(new char[size_t(check.m_piecesPerStretch * check.m_layout.pieceLength)])
            , m_unreadable(size_t(check.m_piecesPerStretch)) {}

        void check(qint64 stretch) {
            const TorrentLayout& layout = m_check.m_layout;
            const qint64 length = layout.pieceLength;
            const qint64 firstPiece = stretch * m_check.m_piecesPerStretch;
            const qint64 endPiece =
                std::min<qint64>(firstPiece + m_check.m_piecesPerStretch, layout.pieceCount());
            const qint64 start = firstPiece * length;
            const qint64 end = std::min(endPiece * length, layout.totalSize);
            std::fill(m_unreadable.begin(), m_unreadable.end(), false);

            // The last file that begins at or before `start`; those before it end there.
            const auto after =
                std::upper_bound(layout.files.begin(), layout.files.end(), start,
                                 [](qint64 at, const PayloadFile& f) { return at < f.offset; });
            for (qsizetype i = std::max<qsizetype>(0, after - layout.files.begin() - 1);
                 i < layout.files.size() && layout.files[i].offset < end; ++i) {
                const PayloadFile& file = layout.files[i];
                const qint64 from = std::max(start, file.offset);
                const qint64 to = std::min(end, file.offset + file.size);
                // Empty files, and a file that ends exactly at `start`, have no bytes in this
                // stretch.
                if (from >= to)
                    continue;
                char* into = m_buffer.get() + (from - start);
                if (file.padding) {
                    // Padding has no file on disk; its bytes are hashed as zeros, and the buffer
                    // may still hold data of the previous stretch.
                    std::memset(into, 0, size_t(to - from));
                } else if (!m_check.m_present[size_t(i)] || !read(i, from - file.offset, into, to - from)) {
                    if (m_check.m_present[size_t(i)])
                        m_check.m_shortRead[size_t(i)] = true;
                    // Marks each piece the failed range touches, even partly. With pieces of 100
                    // bytes, bytes 150 up to 250 of the stretch mark pieces 1 and 2; the + 1 makes
                    // the end exclusive.
                    std::fill(m_unreadable.begin() + (from - start) / length,
                              m_unreadable.begin() + (to - 1 - start) / length + 1, true);
                }
                if (m_check.m_stop)
                    return;
            }

            for (qint64 piece = firstPiece; piece < endPiece; ++piece) {
                if (m_check.m_stop)
                    return;
                const qint64 offset = (piece - firstPiece) * length;
                PieceState state = PieceState::Unreadable;
                if (!m_unreadable[size_t(piece - firstPiece)]) {
                    // The payload's last piece may be shorter than the rest, so it is hashed only
                    // up to `end`. Expected hashes lie back to back, 20 bytes for each piece.
                    const Sha1 hash = sha1(m_buffer.get() + offset, std::min(length, end - start - offset));
                    const bool same = std::memcmp(hash.data(), layout.pieceHashes.constData() + piece * 20,
                                                  hash.size()) == 0;
                    state = same ? PieceState::Good : PieceState::Bad;
                }
                m_check.m_states[size_t(piece)] = state;
                // Relaxed order is enough because the count only feeds the progress display; the
                // states themselves become visible to report() through the joins.
                m_check.m_done.fetch_add(1, std::memory_order_relaxed);
            }
        }

    private:
        // All `size` bytes at `position` of file `index`, or false.
        bool read(qsizetype index, qint64 position, char* into, qint64 size) {
            if (m_openIndex != index) {
                m_file.close();
                // Recorded before the open is tried, so a file that fails to open is not tried
                // again for each following range of it; the isOpen() test below answers instead.
                m_openIndex = index;
                m_file.setFileName(m_check.m_paths.at(index));
                if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                    return false;
            }
            if (!m_file.isOpen() || !m_file.seek(position))
                return false;
            for (qint64 got = 0; got < size;) {
                const qint64 n = m_file.read(into + got, size - got);
                // Zero means the file ended early, for example because it shrank after its size
                // was checked; a short read that got something just loops on.
                if (n <= 0)
                    return false;
                got += n;
            }
            return true;
        }

        PayloadCheck& m_check;
        std::unique_ptr<char[]> m_buffer;
        std::vector<bool> m_unreadable;
        QFile m_file;
        qsizetype m_openIndex = -1;
    };

    const TorrentLayout& m_layout;
    const std::atomic<bool>& m_stop;
    std::atomic<int>& m_done;
    qint64 m_piecesPerStretch = 1;
    QStringList m_paths;
    std::vector<PieceState> m_states; // each written by the one thread of its stretch
    std::vector<bool> m_present;      // read only once the threads run
    // Atomic because two threads can fail on the same file at once, in different stretches.
    std::unique_ptr<std::atomic<bool>[]> m_shortRead;
};

// Two threads keep one reading while the other hashes; more help where the
// files sit in memory or on a fast disk, up to the cores a desktop spares.
int threadCount(qint64 stretches) {
    // Eight cores and two stretches give 2 threads. The inner max keeps the upper bound from
    // falling below 1, which clamp requires.
    return int(std::clamp<qint64>(std::min<qint64>(QThread::idealThreadCount(), 4), 1,
                                  std::max<qint64>(1, stretches)));
}

// The report, or nothing once `stop` is set.
std::optional<Report> checkPayload(const TorrentLayout& layout, const QString& contentPath,
                                   const std::atomic<bool>& stop, std::atomic<int>& done) {
    PayloadCheck check(layout, contentPath, stop, done);
    const int threads = threadCount(check.stretchCount());
    std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
    // An exception that left a helper thread would end the program, so each is stored in its
    // thread's own slot and rethrown after the joins.
    const auto work = [&check, &errors, threads](int i) {
        try {
            check.work(i, threads);
        } catch (...) {
            errors[size_t(i)] = std::current_exception();
        }
    };
    // Joined on every way out, a failure to start one included.
    std::vector<std::jthread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(work, i);
    // The calling thread takes share 0 itself, so only threads - 1 helpers are started.
    work(0);
    for (std::jthread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
    if (stop)
        return std::nullopt;
    return check.report();
}

} // namespace

TorrentChecker::TorrentChecker(QObject* parent)
    : QObject(parent)
    , m_poll(new QTimer(this)) {
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, &TorrentChecker::reportProgress);
}

// The flag must be set before the wait, or the wait would last for the whole check.
TorrentChecker::~TorrentChecker() {
    if (m_run)
        m_run->stop = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

// Refuses while a run is held, which lasts until end() has executed, not merely until the thread
// is done.
bool TorrentChecker::start(const QString& torrentPath, const QString& contentPath) {
    if (m_thread)
        return false;
    auto run = std::make_shared<Run>();
    run->torrentPath = torrentPath;
    run->contentPath = contentPath;
    m_run = run;
    // No real count equals -1, so the first report is emitted even at 0 pieces.
    m_shownDone = -1;
    // The checker outlives the thread (its destructor waits), so the thread
    // may name it; a call queued for a checker already gone is dropped.
    m_thread = QThread::create([run, self = this] {
        std::optional<Report> report;
        QString error;
        try {
            const TorrentLayout layout = readTorrent(run->torrentPath);
            run->total = layout.pieceCount();
            // Shows the total as soon as it is known, without waiting for the next timer tick.
            QMetaObject::invokeMethod(self, &TorrentChecker::reportProgress, Qt::QueuedConnection);
            report = checkPayload(layout, run->contentPath, run->stop, run->done);
        } catch (const AppError& e) {
            error = e.description();
        } catch (const std::exception& e) {
            error = u"ตรวจไฟล์ไม่สำเร็จ: "_s + systemText(e.what());
        }
        QMetaObject::invokeMethod(
            self, [self, report, error] { self->end(report, error); }, Qt::QueuedConnection);
    });
    m_thread->start();
    m_poll->start();
    return true;
}

// Only asks: the workers notice the flag between files, pieces or stretches, and the outcome still
// arrives through end().
void TorrentChecker::stop() {
    if (m_run)
        m_run->stop = true;
}

// Reached from the timer and from the queued call in start(). It does nothing before the total is
// known or after end() has dropped the run.
void TorrentChecker::reportProgress() {
    if (!m_run || m_run->total < 0)
        return;
    const int done = m_run->done;
    if (done != m_shownDone) {
        m_shownDone = done;
        Q_EMIT progress(done, m_run->total);
    }
}

// Runs in the checker's thread. The worker queued this call as its last step and may still be
// winding down, hence the wait before the delete. Thread and run are cleared before any signal, so
// a handler finds the checker ready to start again.
void TorrentChecker::end(std::optional<Report> report, const QString& error) {
    m_poll->stop();
    m_thread->wait();
    delete std::exchange(m_thread, nullptr);
    const std::shared_ptr<Run> run = std::exchange(m_run, {});

    // A handler may delete the checker.
    const QPointer<TorrentChecker> alive(this);
    if (report) {
        // The last poll may have come before the last pieces, so the full count is emitted here
        // unless it was already shown.
        if (m_shownDone != report->pieces)
            Q_EMIT progress(report->pieces, report->pieces);
        if (alive)
            Q_EMIT finished(*report);
    } else if (run->stop) {
        // Tested before failure, so an error that occurs in a run already asked to stop is
        // reported as a stop.
        Q_EMIT stopped();
    } else {
        Q_EMIT failed(error);
    }
    if (alive)
        Q_EMIT ended();
}

// Wraps one run as an awaitable: the report on success, an empty optional when stopped, an
// AppError on failure or when the checker is busy. The paths are taken by value because the
// coroutine suspends.
QCoro::Task<std::optional<Report>> check(TorrentChecker* checker, QString torrentPath, QString contentPath) {
    std::optional<Report> report;
    QString error;
    // Holds the connections for this one run.
    auto* receiver = new QObject;
    QObject::connect(checker, &TorrentChecker::finished, receiver,
                     [into = &report](const Report& made) { *into = made; });
    QObject::connect(checker, &TorrentChecker::failed, receiver,
                     [into = &error](const QString& message) { *into = message; });
    if (!checker->start(torrentPath, contentPath)) {
        delete receiver;
        throw AppError(u"กำลังตรวจไฟล์ของ torrent อื่นอยู่"_s);
    }
    // ended comes after finished or failed, so the report or the error is already filled in when
    // this resumes.
    co_await qCoro(checker, &TorrentChecker::ended);
    delete receiver;
    if (!error.isEmpty())
        throw AppError(error);
    co_return report;
}

} // namespace ruvanta::torrentCheck
