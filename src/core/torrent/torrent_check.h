#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QThread;
class QTimer;

namespace ruvanta::torrentCheck {

enum class FileState {
    Complete,   // every piece of it hashes as the torrent says
    Missing,    // absent, unreadable, not a file, or shorter than the torrent says
    Damaged,    // all there, but a piece of it hashes otherwise
    Unverified, // all there, none hashes otherwise, but a piece shared with a missing file goes unchecked
};

struct FileReport {
    QString path; // as the torrent lists it: below the torrent's folder, or its name for a one-file torrent
    qint64 size = 0;
    FileState state = FileState::Complete;
    int firstBadPiece = -1;       // the first piece of a damaged file that hashes otherwise
    QList<int> uncheckedPieces{}; // pieces of a file that is there which could not be checked
};

struct Report {
    QList<FileReport> files; // pad files left out
    int pieces = 0;
    // Pieces that hash otherwise or cannot be read whole. A piece shared with
    // a missing file cannot be checked: the file beside it is never complete.
    int badPieces = 0;
};

// Checks the files of a v1 torrent against its piece hashes, reading them from
// disk on threads of its own. `contentPath` is what the torrent describes: the
// file itself for a one-file torrent; for a torrent of a folder, the folder
// that holds its files (the one named as the torrent).
//
// Exactly one of finished, failed or stopped ends each run, always after the
// last progress, and then ended. Destroying a checker stops its run and waits
// for its threads.
class TorrentChecker : public QObject {
    Q_OBJECT
public:
    explicit TorrentChecker(QObject* parent = nullptr);
    ~TorrentChecker() override;

    // False, and nothing happens, while a run is under way.
    bool start(const QString& torrentPath, const QString& contentPath);
    // The run ends within a piece or a block read; `stopped` follows.
    void stop();
    bool isRunning() const { return m_thread != nullptr; }

Q_SIGNALS:
    // Pieces checked so far of all the torrent's pieces, now and then; the last
    // is (total, total) on a run that finishes.
    void progress(int done, int total);
    void finished(const ruvanta::torrentCheck::Report& report);
    // The .torrent cannot be read ("อ่านไฟล์ .torrent ไม่ได้: ..."), or the check broke off.
    void failed(const QString& message);
    void stopped();
    void ended();

private:
    struct Run;
    void reportProgress();
    void end(std::optional<Report> report, const QString& error);

    std::shared_ptr<Run> m_run;
    QThread* m_thread = nullptr;
    QTimer* m_poll = nullptr;
    int m_shownDone = -1;
};

// One run of `checker` from its start to its end: the report, or nothing when
// it was stopped. Throws AppError when the .torrent cannot be read or a run is
// already under way. The checker must outlive the wait.
QCoro::Task<std::optional<Report>> check(TorrentChecker* checker, QString torrentPath, QString contentPath);

} // namespace ruvanta::torrentCheck
