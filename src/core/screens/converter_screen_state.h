#pragma once

#include "choice_list.h"
#include "engine/tool_run.h"
#include "page_log.h"
#include "tool_page_state.h"
#include "tools/ffmpeg_tool.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>

#include <memory>
#include <optional>

namespace ruvanta {

namespace converter {
class PickedProbe;
}

// The container format converter: one ffmpeg remux of one video, next to it.
class ConverterScreenState : public ToolPageState {
    Q_OBJECT
    Q_PROPERTY(ruvanta::PageLog* statusLog READ statusLog CONSTANT)
    Q_PROPERTY(QString selectedFilePath READ selectedFilePathText NOTIFY changed)
    Q_PROPERTY(bool hasSelectedFile READ hasSelectedFile NOTIFY changed)
    // What the picked file holds, or a note while it is read or when it could not be.
    Q_PROPERTY(QString streamsText READ streamsText NOTIFY changed)
    Q_PROPERTY(QString targetFormat READ targetFormat WRITE setTargetFormat NOTIFY changed)
    // {value, label}
    Q_PROPERTY(QVariantList formatOptions READ formatOptionsForView CONSTANT)
public:
    // Names the page in the navigation table, its view (ConverterScreen.qml) and its jobs.
    static constexpr QStringView pageId = u"ConverterScreen";

    explicit ConverterScreenState(QObject* parent = nullptr);

    PageLog* statusLog() { return &m_log; }
    // The lines the panel shows now.
    const LogModel& log() { return *m_log.lines(); }

    static const ChoiceList& formatChoices();

    std::optional<QString> selectedFilePath() const { return m_fields.selectedFilePath; }
    QString selectedFilePathText() const { return m_fields.selectedFilePath.value_or(QString()); }
    bool hasSelectedFile() const { return m_fields.selectedFilePath.has_value(); }
    QString targetFormat() const { return m_fields.targetFormat; }
    QString streamsText() const { return m_fields.streamsText; }

    void setTargetFormat(const QString& format);

    QCoro::Task<> _pickFile();
    QCoro::Task<> _startConversion();

    Q_INVOKABLE void pickFile() { _pickFile(); }
    Q_INVOKABLE void startConversion() { _startConversion(); }

private:
    struct Fields {
        std::optional<QString> selectedFilePath;
        QString targetFormat;
        QString streamsText;
    };

    static QVariantList formatOptionsForView() { return choices::forView(formatChoices()); }

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    // What the page says of the picked file's streams now.
    QString streamsNote() const;
    void showStreams();

    Fields m_fields;
    PageLog m_log;
    // The probe of the picked file, made as it was picked.
    std::shared_ptr<converter::PickedProbe> m_probe;
};

namespace converter {

struct Names {
    QString sourceFolder;
    QString inputName;
    QString outputName;

    bool operator==(const Names&) const = default;
};

// Only the last extension gives way: a.b.mkv to MP4 is a.b_converted.mp4.
Names conversionNames(const QString& sourcePath, const QString& targetFormat);

// Where ffmpeg writes until it has succeeded: a free name beside the output,
// with the output's extension (ffmpeg picks the container by it). Throws
// AppError when the system refuses the name (too long) or none is free.
QString partialName(const Names& names);

// ffprobe's view of the source's streams.
ToolRun probeRun(const Names& names);

// The remux into `partial`; the page moves it over the output once ffmpeg succeeded.
ToolRun conversionRun(const Names& names, const ffmpegTool::StreamPlan& plan, const QString& partial);

// A file as it stands on disk: its size, when its contents changed and when
// its entry did (a file put in its place under the same name).
struct FileStamp {
    qint64 size = 0;
    QDateTime modified;
    QDateTime metadataChanged;

    bool operator==(const FileStamp&) const = default;
};
// None when the file cannot be read: such a file counts as changed.
std::optional<FileStamp> fileStamp(const QString& path);

// What a video holds, for the page: "วิดีโอ 1 · เสียง 2 · ซับไตเติล 1", then
// covers, attachments and data streams where there are any.
QString streamsSummary(const QList<ffmpegTool::SourceStream>& streams);

// The streams of the picked file, probed as it is picked, so that a
// conversion starts at once. Not a job: the jobs panel never shows it. Shared
// by the page and the conversions started while it holds.
class PickedProbe : public QObject {
    Q_OBJECT
public:
    // Stamps the file now, before the probe reads it.
    explicit PickedProbe(QString path);

    const QString& path() const { return m_path; }
    bool pending() const { return m_pending; }
    // ffprobe's answer; none while pending, or when the probe failed or found no streams.
    const std::optional<ffmpegTool::ProbedMedia>& media() const { return m_media; }

    // Runs ffprobe once; never throws.
    QCoro::Task<> run();
    // A conversion's own probe of the file, as it stood at `stamp`: later starts use it.
    void adopt(std::optional<FileStamp> stamp, ffmpegTool::ProbedMedia media);
    // The answer for a conversion of `source` that starts now: none when the
    // probe is of another file, failed, or the file changed since the pick.
    // Waits for a probe still under way, or until `job` is asked to stop.
    QCoro::Task<std::optional<ffmpegTool::ProbedMedia>> answerFor(Job* job, QString source);

Q_SIGNALS:
    // The answer came, or changed.
    void settled();

private:
    QString m_path;
    std::optional<FileStamp> m_stamp;
    bool m_pending = false;
    std::optional<ffmpegTool::ProbedMedia> m_media;
};

// Remuxes `source` into `format` in `job`: takes its streams from the probe
// made when it was picked, or probes them when there is none for the file as
// it stands, then writes the output beside it, which appears only once ffmpeg
// has succeeded.
QCoro::Task<Job::Outcome> convert(Job* job, QString source, QString format,
                                  std::shared_ptr<PickedProbe> picked = {});

} // namespace converter

} // namespace ruvanta
