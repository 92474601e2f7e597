#pragma once

#include "choice_list.h"
#include "engine/tool_run.h"
#include "page_log.h"
#include "tool_page_state.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

namespace ruvanta {

// The video downloader: a queue of web addresses, one yt-dlp run each, into one folder.
class YtdScreenState : public ToolPageState {
    Q_OBJECT
    Q_PROPERTY(ruvanta::PageLog* statusLog READ statusLog CONSTANT)
    Q_PROPERTY(QString urlInput READ urlInput WRITE setUrlInput NOTIFY changed)
    Q_PROPERTY(QString proxyInput READ proxyInput WRITE setProxyInput NOTIFY changed)
    Q_PROPERTY(QString outputFolder READ outputFolderText NOTIFY changed)
    Q_PROPERTY(bool hasOutputFolder READ hasOutputFolder NOTIFY changed)
    // The values of the drop-downs' choices; the items are {value, label}.
    Q_PROPERTY(QString selectedQuality READ selectedQuality WRITE setSelectedQuality NOTIFY changed)
    Q_PROPERTY(QVariantList qualityOptions READ qualityOptionsForView CONSTANT)
    Q_PROPERTY(QString selectedContainer READ selectedContainer WRITE setSelectedContainer NOTIFY changed)
    Q_PROPERTY(QVariantList containerOptions READ containerOptionsForView CONSTANT)
public:
    // Names the page in the navigation table, its view (YtdScreen.qml) and its jobs.
    static constexpr QStringView pageId = u"YtdScreen";

    explicit YtdScreenState(QObject* parent = nullptr);

    PageLog* statusLog() { return &m_log; }
    // The lines the panel shows now.
    const LogModel& log() { return *m_log.lines(); }

    static const ChoiceList& qualityChoices();
    static const ChoiceList& containerChoices();

    QString urlInput() const { return m_fields.urlInput; }
    QString proxyInput() const { return m_fields.proxyInput; }
    std::optional<QString> outputFolder() const { return m_fields.outputFolder; }
    QString outputFolderText() const { return m_fields.outputFolder.value_or(QString()); }
    bool hasOutputFolder() const { return m_fields.outputFolder.has_value(); }
    QString selectedQuality() const { return m_fields.selectedQuality; }
    QString selectedContainer() const { return m_fields.selectedContainer; }

    void setUrlInput(const QString& text);
    void setProxyInput(const QString& text);
    void setSelectedQuality(const QString& quality);
    void setSelectedContainer(const QString& container);

    QCoro::Task<> _pickDirectory();
    QCoro::Task<> _startDownload();

    Q_INVOKABLE void pickDirectory() { _pickDirectory(); }
    Q_INVOKABLE void startDownload() { _startDownload(); }

private:
    struct Fields {
        QString urlInput;
        QString proxyInput;
        std::optional<QString> outputFolder;
        QString selectedQuality;
        QString selectedContainer;
    };

    static QVariantList qualityOptionsForView() { return choices::forView(qualityChoices()); }
    static QVariantList containerOptionsForView() { return choices::forView(containerChoices()); }

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    Fields m_fields;
    PageLog m_log;
};

namespace ytd {

// The queue of one run: the box's lines, trimmed, blanks dropped, duplicates kept.
QStringList urlList(QStringView text);

// The `docker` arguments of one queue item, from the values of the quality and
// container choices; what is unfinished waits in
// `unfinishedFolder` (a name inside the output folder) if one is given.
ToolRun downloadRun(const QString& outputFolder, const QString& proxy, const QString& quality,
                    const QString& container, const QString& url, const QString& unfinishedFolder = {});

// What each item of a queue is downloaded as.
struct Format {
    QString quality;
    QString container;
};

// One queue: every address into one folder.
struct Queue {
    QStringList urls;
    QString folder;
    QString proxy;
};

// Downloads the queue one item after another in `job`; each item takes the
// format `format` gives when it starts. Done when every item was, failed
// when none was.
QCoro::Task<Job::Outcome> download(Job* job, Queue queue, std::function<Format()> format);

} // namespace ytd

} // namespace ruvanta
