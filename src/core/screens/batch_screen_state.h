#pragma once

#include "announce_url_field.h"
#include "client_setup_field.h"
#include "engine/tool_run.h"
#include "kit/upload_kit.h"
#include "kit_steps_field.h"
#include "page_choices.h"
#include "page_log.h"
#include "tool_page_state.h"
#include "tools/mktorrent_tool.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>

namespace ruvanta {

// Auto Batch: for each chosen video, one after another, a folder of its own
// holding the video, its thumbnail sheet, a private torrent and a poster still.
class BatchScreenState : public ToolPageState {
    Q_OBJECT
    Q_PROPERTY(ruvanta::PageLog* statusLog READ statusLog CONSTANT)
    Q_PROPERTY(ruvanta::AnnounceUrlField* announceUrlField READ announceUrlField CONSTANT)
    Q_PROPERTY(QStringList selectedFilePaths READ selectedFilePaths NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    // 256 KiB for every video unless this is on: then each video's own size picks it.
    Q_PROPERTY(bool autoPieceSize READ autoPieceSize WRITE setAutoPieceSize NOTIFY changed)
    Q_PROPERTY(QString sourceTag READ sourceTag WRITE setSourceTag NOTIFY changed)
    // The upload kit's steps for each video; all off at first.
    Q_PROPERTY(ruvanta::KitStepsField* kitSteps READ kitSteps CONSTANT)
    // The torrent client, and whether each video's torrent is handed to it
    // (kept for the next visit; off at first, and nothing is handed over
    // while no client is set up).
    Q_PROPERTY(ruvanta::ClientSetupField* clientSetup READ clientSetup CONSTANT)
    Q_PROPERTY(bool handOverEach READ handOverEach WRITE setHandOverEach NOTIFY changed)
public:
    // Names the page in the navigation table, its view (BatchScreen.qml) and its jobs.
    static constexpr QStringView pageId = u"BatchScreen";

    AnnounceUrlField* announceUrlField() { return &m_announceUrl; }
    explicit BatchScreenState(QObject* parent = nullptr);

    PageLog* statusLog() { return &m_log; }
    KitStepsField* kitSteps() { return &m_kitSteps; }
    ClientSetupField* clientSetup() { return &m_client; }
    bool handOverEach() const { return m_fields.handOverEach; }
    void setHandOverEach(bool on);
    // The lines the panel shows now.
    const LogModel& log() { return *m_log.lines(); }

    QStringList selectedFilePaths() const { return m_fields.selectedFilePaths; }
    int selectedCount() const { return static_cast<int>(m_fields.selectedFilePaths.size()); }
    QString pieceSizeExponent() const { return m_fields.pieceSizeExponent; }
    bool autoPieceSize() const { return m_fields.pieceSizeExponent == pageChoices::autoPieceSize; }
    QString sourceTag() const { return m_fields.sourceTag; }

    void setAutoPieceSize(bool isAuto);
    void setSourceTag(const QString& tag);

    QCoro::Task<> _loadInitialData() { return m_announceUrl.loadStoredDefault(); }
    QCoro::Task<> _pickFiles();
    QCoro::Task<> _startBatchProcess();

    Q_INVOKABLE void pickFiles() { _pickFiles(); }
    Q_INVOKABLE void startBatchProcess() { _startBatchProcess(); }

private:
    struct Fields {
        QStringList selectedFilePaths;
        QString pieceSizeExponent; // or pageChoices::autoPieceSize
        QString sourceTag;
        bool handOverEach = false;
    };

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    Fields m_fields;
    PageLog m_log;
    AnnounceUrlField m_announceUrl;
    KitStepsField m_kitSteps;
    ClientSetupField m_client;
};

namespace batch {

// The names of one video, from its full path when its turn comes.
struct Names {
    QString fileName;     // My Movie.mkv
    QString title;        // My Movie: blanks and Thai letters stay, what Windows refuses goes
    QString parentFolder; // D:\Rips
    QString videoFolder;  // D:\Rips\My Movie
    QString thumbnailName() const { return title + QStringLiteral("_thumb.jpg"); }
    QString torrentName() const { return title + QStringLiteral(".torrent"); }
    QString posterName() const { return title + QStringLiteral("_poster.jpg"); }

    bool operator==(const Names&) const = default;
};
// A title that cleans to nothing is "video_" and the clock in milliseconds.
Names videoNames(const QString& path, qint64 nowMs);

// The tool runs of one video, each inside its folder.
ToolRun thumbnailRun(const Names& names);
// The torrent of one video: private, into its folder.
mktorrentTool::Params torrentParams(const Names& names, const QString& pieceSizeExponent,
                                    const QString& announceUrl, const QString& source = {});
ToolRun torrentRun(const Names& names, const QString& pieceSizeExponent, const QString& announceUrl,
                   const QString& source = {});
ToolRun durationRun(const Names& names);
// The poster still: two minutes in, or the middle of a shorter video.
ToolRun posterRun(const Names& names, std::optional<double> durationSeconds);

// Every step of one video, logged in the job's log. Uses nothing of the page,
// so it goes on to the video's end when the page is left. A stop ends the step
// under way; the video stays where it was moved to, and the log says where.
struct Choices {
    QString announceUrl;
    QString pieceSize; // an exponent, or pageChoices::autoPieceSize
    QString source;
    kit::Steps kit;        // none of its steps: no kit
    bool handOver = false; // each torrent to the torrent client set up

    bool makesKit() const { return kit.mediaInfo || kit.screenshots || kit.description; }
};
// True when every step of the video was made.
QCoro::Task<bool> processVideo(QString path, QString position, Choices choices, Job* job);

// Every video of the batch in turn, in `job`: done when every video was,
// failed when none was, done with errors otherwise.
QCoro::Task<Job::Outcome> runBatch(Job* job, QStringList videos, Choices choices);

} // namespace batch

} // namespace ruvanta
