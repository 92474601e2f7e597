#pragma once

#include "engine/tool_run.h"
#include "tool_page_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace ruvanta {

// The poster maker: sixteen stills from random moments of a video, one of
// them chosen, with a line of text over it, saved as a PNG image.
class PosterScreenState : public ToolPageState {
    Q_OBJECT
    Q_PROPERTY(QString selectedFilePath READ selectedFilePathText NOTIFY changed)
    Q_PROPERTY(bool hasSelectedFile READ hasSelectedFile NOTIFY changed)
    Q_PROPERTY(QString selectedFramePath READ selectedFramePathText NOTIFY changed)
    Q_PROPERTY(bool hasSelectedFrame READ hasSelectedFrame NOTIFY changed)
    // Its own signal: a grid rebuilds its cells whenever its list is given anew.
    Q_PROPERTY(QStringList framePaths READ framePaths NOTIFY framesChanged)
    Q_PROPERTY(bool isExtracting READ isExtracting NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(QString overlayText READ overlayText WRITE setOverlayText NOTIFY changed)
    // The item whose content the poster is made of (a CaptureSource), set by the view.
    Q_PROPERTY(QObject* previewKey READ previewKey WRITE setPreviewKey NOTIFY previewKeyChanged)
public:
    // Names the page in the navigation table, its view (PosterScreen.qml) and its jobs.
    static constexpr QStringView pageId = u"PosterScreen";

    explicit PosterScreenState(QObject* parent = nullptr);

    std::optional<QString> selectedFilePath() const { return m_fields.selectedFilePath; }
    QString selectedFilePathText() const { return m_fields.selectedFilePath.value_or(QString()); }
    bool hasSelectedFile() const { return m_fields.selectedFilePath.has_value(); }
    std::optional<QString> selectedFramePath() const { return m_fields.selectedFramePath; }
    QString selectedFramePathText() const { return m_fields.selectedFramePath.value_or(QString()); }
    bool hasSelectedFrame() const { return m_fields.selectedFramePath.has_value(); }
    QStringList framePaths() const { return m_fields.framePaths; }
    // The page's run: grabbing the frames.
    bool isExtracting() const { return isBusy(); }
    bool isSaving() const { return m_fields.isSaving; }
    QString overlayText() const { return m_fields.overlayText; }
    QObject* previewKey() const { return m_previewKey.data(); }

    void setOverlayText(const QString& text);
    void setPreviewKey(QObject* key);

    // Tapping a cell: the frame becomes the poster's picture.
    Q_INVOKABLE void selectFrame(const QString& path);
    // The address a view loads a frame from: a new one after every
    // extraction, so a frame shown is always the one just grabbed.
    Q_INVOKABLE QUrl frameSource(const QString& path) const;

    QCoro::Task<> _pickVideo();
    QCoro::Task<> _generateFrames();
    QCoro::Task<> _captureAndSavePoster();

    Q_INVOKABLE void pickVideo() { _pickVideo(); }
    Q_INVOKABLE void generateFrames() { _generateFrames(); }
    Q_INVOKABLE void captureAndSavePoster() { _captureAndSavePoster(); }

Q_SIGNALS:
    void framesChanged();
    void previewKeyChanged();

private:
    struct Fields {
        std::optional<QString> selectedFilePath;
        std::optional<QString> selectedFramePath;
        QStringList framePaths;
        int extraction = 0;
        bool isSaving = false;
        QString overlayText;
    };

    void reportFailure(const QString& text) override;

    template <class Change> void setState(Change&& change) {
        const QStringList frames = m_fields.framePaths;
        const int extraction = m_fields.extraction;
        change(m_fields);
        Q_EMIT changed();
        if (frames != m_fields.framePaths || extraction != m_fields.extraction)
            Q_EMIT framesChanged();
    }

    Fields m_fields;
    QPointer<QObject> m_previewKey;
};

namespace poster {

inline constexpr int frameCount = 16;

struct Names {
    QString videoFolder;
    QString videoName;
    QString frameFolder;

    bool operator==(const Names&) const = default;
};

Names frameNames(const QString& videoPath);

// "frame_3.jpg"
QString frameFileName(int number);

// The duration probe.
ToolRun probeRun(const Names& names);

// Grab `number` at `moment` seconds; it replaces the frame an earlier
// extraction left under the same name.
ToolRun grabRun(const Names& names, int number, double moment);

// The probe's answer in seconds; 10.0 unless it is one finite number.
double readDuration(QStringView output);

// Uniform over [5 % of the duration, the duration) as the draw goes over [0, 1).
double momentAt(double draw, double duration);

// "film.2024.mkv" suggests "film.2024_poster.png".
QString suggestedPosterName(const QString& videoPath);

// What an extraction gave: the frames grabbed (each whole, also before a
// stop) and what the page's status line tells of it.
struct Extraction {
    QStringList frames;
    QString status;
};
// Grabs frameCount stills of `source` at random moments in `job`.
QCoro::Task<Job::Outcome> grabFrames(Job* job, QString source, Extraction* extraction);

} // namespace poster

} // namespace ruvanta
