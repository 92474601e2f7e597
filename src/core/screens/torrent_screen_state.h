#pragma once

#include "announce_url_field.h"
#include "choice_list.h"
#include "client_setup_field.h"
#include "page_log.h"
#include "tool_page_state.h"
#include "torrent/torrent_check.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

namespace ruvanta {

// The torrent creator: one file hashed by mktorrent into a .torrent beside it,
// after the file got a name that is safe everywhere.
class TorrentScreenState : public ToolPageState {
    Q_OBJECT
    Q_PROPERTY(ruvanta::PageLog* statusLog READ statusLog CONSTANT)
    Q_PROPERTY(ruvanta::AnnounceUrlField* announceUrlField READ announceUrlField CONSTANT)
    Q_PROPERTY(QString selectedFilePath READ selectedFilePathText NOTIFY changed)
    Q_PROPERTY(QString selectedFileName READ selectedFileName NOTIFY changed)
    Q_PROPERTY(bool hasSelectedFile READ hasSelectedFile NOTIFY changed)
    Q_PROPERTY(bool isPrivate READ isPrivate WRITE setPrivate NOTIFY changed)
    Q_PROPERTY(QString pieceSizeExponent READ pieceSizeExponent WRITE setPieceSizeExponent NOTIFY changed)
    // {value, label}, the labels telling what each gives for the chosen file.
    Q_PROPERTY(QVariantList pieceSizeChoices READ pieceSizeChoicesForView NOTIFY changed)
    Q_PROPERTY(QString sourceTag READ sourceTag WRITE setSourceTag NOTIFY changed)
    // The check of a torrent against its files: the .torrent, and the file or
    // folder it describes.
    Q_PROPERTY(QString checkTorrentPath READ checkTorrentPath NOTIFY changed)
    Q_PROPERTY(QString checkContentPath READ checkContentPath NOTIFY changed)
    // The torrent client a torrent made here is handed to.
    Q_PROPERTY(ruvanta::ClientSetupField* clientSetup READ clientSetup CONSTANT)
    // The torrent this visit of the page made last; empty before one is made.
    Q_PROPERTY(QString madeTorrentName READ madeTorrentName NOTIFY changed)
    // A client is set up, a torrent was made here and nothing runs.
    Q_PROPERTY(bool canHandOver READ canHandOver NOTIFY changed)
public:
    // Names the page in the navigation table, its view (TorrentScreen.qml) and its jobs.
    static constexpr QStringView pageId = u"TorrentScreen";

    AnnounceUrlField* announceUrlField() { return &m_announceUrl; }
    explicit TorrentScreenState(QObject* parent = nullptr);

    PageLog* statusLog() { return &m_log; }
    // The lines the panel shows now.
    const LogModel& log() { return *m_log.lines(); }

    ChoiceList pieceSizeChoices() const;

    std::optional<QString> selectedFilePath() const { return m_fields.selectedFilePath; }
    QString selectedFilePathText() const { return m_fields.selectedFilePath.value_or(QString()); }
    QString selectedFileName() const;
    bool hasSelectedFile() const { return m_fields.selectedFilePath.has_value(); }
    bool isPrivate() const { return m_fields.isPrivate; }
    QString pieceSizeExponent() const { return m_fields.pieceSizeExponent; }
    QString sourceTag() const { return m_fields.sourceTag; }
    QString checkTorrentPath() const { return m_fields.checkTorrentPath; }
    QString checkContentPath() const { return m_fields.checkContentPath; }
    ClientSetupField* clientSetup() { return &m_client; }
    std::optional<seed::HandOverRequest> madeTorrent() const { return m_fields.madeTorrent; }
    QString madeTorrentName() const;
    bool canHandOver() const { return m_client.isSetUp() && m_fields.madeTorrent && !isBusy(); }

    void setPrivate(bool isPrivate);
    void setPieceSizeExponent(const QString& exponent);
    void setSourceTag(const QString& tag);

    QCoro::Task<> _loadSavedUrl() { return m_announceUrl.loadStoredDefault(); }
    QCoro::Task<> _pickFile();
    QCoro::Task<> _startHashing();

    QCoro::Task<> _pickCheckTorrent();
    QCoro::Task<> _pickCheckContent(bool folder);
    QCoro::Task<> _startCheck();
    // Hands the torrent made last to the client, as a job of the page.
    QCoro::Task<> _handOver();

    Q_INVOKABLE void pickFile() { _pickFile(); }
    Q_INVOKABLE void pickCheckTorrent() { _pickCheckTorrent(); }
    Q_INVOKABLE void pickCheckFile() { _pickCheckContent(false); }
    Q_INVOKABLE void pickCheckFolder() { _pickCheckContent(true); }
    Q_INVOKABLE void startCheck() { _startCheck(); }
    Q_INVOKABLE void startHashing() { _startHashing(); }
    Q_INVOKABLE void handOver() { _handOver(); }

private:
    struct Fields {
        std::optional<QString> selectedFilePath;
        std::optional<qint64> selectedFileBytes;
        bool isPrivate = true;
        QString pieceSizeExponent; // or pageChoices::autoPieceSize
        QString sourceTag;
        QString checkTorrentPath;
        QString checkContentPath;
        std::optional<seed::HandOverRequest> madeTorrent;
    };

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    QVariantList pieceSizeChoicesForView() const { return choices::forView(pieceSizeChoices()); }

    Fields m_fields;
    PageLog m_log;
    AnnounceUrlField m_announceUrl;
    ClientSetupField m_client;
};

namespace torrent {

// A stem that every file system and tracker takes: blanks become "_", all
// but ASCII letters, digits, "_" and "-" go, runs of "_" become one; nothing
// (or "_" alone) left gives "file_" and the clock in milliseconds; a device
// name of Windows gets "_" in front.
QString cleanStem(QStringView stem, qint64 nowMs);

struct Names {
    QString folder;
    QString fileName;    // as it is on disk now
    QString newFileName; // the clean stem and the unchanged extension
    QString outputName;  // the clean stem and ".torrent"

    bool operator==(const Names&) const = default;
};
Names hashingNames(const QString& path, qint64 nowMs);

// One torrent to make, with the page's choices of the moment it starts.
struct Hashing {
    QString source;
    QString announceUrl;
    QString pieceSize; // an exponent, or pageChoices::autoPieceSize
    bool isPrivate = true;
    QString sourceTag;
};
// Gives the file a clean name if it needs one (telling `renamed` its new
// path), then hashes it into a .torrent beside it in `job`, telling `made`
// the torrent and the folder that holds the file.
QCoro::Task<Job::Outcome> makeTorrent(Job* job, Hashing hashing, std::function<void(QString)> renamed,
                                      std::function<void(seed::HandOverRequest)> made = {});

// Checks the files at `contentPath` against the torrent at `torrentPath` in
// `job`. Damage found is a finished check, not a failed one.
QCoro::Task<Job::Outcome> checkTorrent(Job* job, QString torrentPath, QString contentPath);

// One file of a check as the log tells it: complete, missing, damaged with its first bad piece, or
// unverified with the pieces it shares with a missing file.
QString checkLine(const torrentCheck::FileReport& file);

} // namespace torrent

} // namespace ruvanta
