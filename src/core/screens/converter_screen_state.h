#pragma once

#include "choice_list.h"
#include "engine/tool_run.h"
#include "page_log.h"
#include "tool_page_state.h"
#include "tools/ffmpeg_tool.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

namespace ruvanta {

// The container format converter: one ffmpeg remux of one video, next to it.
class ConverterScreenState : public ToolPageState {
    Q_OBJECT
    Q_PROPERTY(ruvanta::PageLog* statusLog READ statusLog CONSTANT)
    Q_PROPERTY(QString selectedFilePath READ selectedFilePathText NOTIFY changed)
    Q_PROPERTY(bool hasSelectedFile READ hasSelectedFile NOTIFY changed)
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

    void setTargetFormat(const QString& format);

    QCoro::Task<> _pickFile();
    QCoro::Task<> _startConversion();

    Q_INVOKABLE void pickFile() { _pickFile(); }
    Q_INVOKABLE void startConversion() { _startConversion(); }

private:
    struct Fields {
        std::optional<QString> selectedFilePath;
        QString targetFormat;
    };

    static QVariantList formatOptionsForView() { return choices::forView(formatChoices()); }

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    Fields m_fields;
    PageLog m_log;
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

// Remuxes `source` into `format` in `job`: probes its streams, then writes
// the output beside it, which appears only once ffmpeg has succeeded.
QCoro::Task<Job::Outcome> convert(Job* job, QString source, QString format);

} // namespace converter

} // namespace ruvanta
