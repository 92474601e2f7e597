#pragma once

#include "kit/upload_kit.h"
#include "kit_steps_field.h"
#include "page_log.h"
#include "tool_page_state.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace ruvanta {

// The upload kit: what a tracker asks for beside the torrent, made from one
// video and written beside it: a media info report, full-size stills and a
// description filled from the page's template.
class UploadKitScreenState : public ToolPageState {
    Q_OBJECT
    Q_PROPERTY(ruvanta::PageLog* statusLog READ statusLog CONSTANT)
    Q_PROPERTY(QString selectedFilePath READ selectedFilePathText NOTIFY changed)
    Q_PROPERTY(bool hasSelectedFile READ hasSelectedFile NOTIFY changed)
    // What to make; every step on at first.
    Q_PROPERTY(ruvanta::KitStepsField* kitSteps READ kitSteps CONSTANT)
    Q_PROPERTY(QStringList screenshotPaths READ screenshotPaths NOTIFY changed)
    Q_PROPERTY(QString mediaInfoText READ mediaInfoText NOTIFY changed)
    Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY changed)
public:
    // Names the page in the navigation table, its view (UploadKitScreen.qml) and its jobs.
    static constexpr QStringView pageId = u"UploadKitScreen";

    explicit UploadKitScreenState(QObject* parent = nullptr);

    PageLog* statusLog() { return &m_log; }
    KitStepsField* kitSteps() { return &m_kitSteps; }
    // The lines the panel shows now.
    const LogModel& log() { return *m_log.lines(); }

    std::optional<QString> selectedFilePath() const { return m_fields.selectedFilePath; }
    QString selectedFilePathText() const { return m_fields.selectedFilePath.value_or(QString()); }
    bool hasSelectedFile() const { return m_fields.selectedFilePath.has_value(); }
    QStringList screenshotPaths() const { return m_fields.result.screenshotPaths; }
    QString mediaInfoText() const { return m_fields.result.mediaInfoText; }
    QString descriptionText() const { return m_fields.result.descriptionText; }

    // A still to show: a new address after every run, so the file is read again.
    Q_INVOKABLE QUrl stillSource(const QString& path) const;

    QCoro::Task<> _pickFile();
    QCoro::Task<> _startKit();

    Q_INVOKABLE void pickFile() { _pickFile(); }
    Q_INVOKABLE void startKit() { _startKit(); }
    // The description, for the user to paste on the tracker's upload form.
    Q_INVOKABLE void copyDescription();

private:
    struct Fields {
        std::optional<QString> selectedFilePath;
        kit::Result result;
        int revision = 0;
    };

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    Fields m_fields;
    PageLog m_log;
    KitStepsField m_kitSteps;
};

namespace uploadKit {

// Makes the kit of `source` as `steps` ask in `job`; `result` holds what was
// made, also before a stop or a failure (each file is whole).
QCoro::Task<Job::Outcome> makeKit(Job* job, QString source, kit::Steps steps, kit::Result* result);

} // namespace uploadKit

} // namespace ruvanta
