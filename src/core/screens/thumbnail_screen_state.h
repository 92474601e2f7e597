#pragma once

#include "choice_list.h"
#include "engine/tool_run.h"
#include "tool_page_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace ruvanta {

// The thumbnail sheet: one run of the sheet maker on one video, the sheet
// written beside it and shown on the page.
class ThumbnailScreenState : public ToolPageState {
    Q_OBJECT
    Q_PROPERTY(QString selectedFilePath READ selectedFilePathText NOTIFY changed)
    Q_PROPERTY(bool hasSelectedFile READ hasSelectedFile NOTIFY changed)
    Q_PROPERTY(QString thumbnailPath READ thumbnailPathText NOTIFY changed)
    Q_PROPERTY(QUrl thumbnailSource READ thumbnailSource NOTIFY changed)
    Q_PROPERTY(QString columnsInput READ columnsInput WRITE setColumnsInput NOTIFY changed)
    Q_PROPERTY(QString rowsInput READ rowsInput WRITE setRowsInput NOTIFY changed)
    Q_PROPERTY(QString selectedWidth READ selectedWidth WRITE setSelectedWidth NOTIFY changed)
    Q_PROPERTY(QString customWidthInput READ customWidthInput WRITE setCustomWidthInput NOTIFY changed)
    Q_PROPERTY(bool isCustomWidth READ isCustomWidth NOTIFY changed)
    // {value, label}: a width in pixels, or "custom" for the field's.
    Q_PROPERTY(QVariantList widthOptions READ widthOptionsForView CONSTANT)
public:
    // Names the page in the navigation table, its view (ThumbnailScreen.qml) and its jobs.
    static constexpr QStringView pageId = u"ThumbnailScreen";

    explicit ThumbnailScreenState(QObject* parent = nullptr);

    static const ChoiceList& widthChoices();

    std::optional<QString> selectedFilePath() const { return m_fields.selectedFilePath; }
    QString selectedFilePathText() const { return m_fields.selectedFilePath.value_or(QString()); }
    bool hasSelectedFile() const { return m_fields.selectedFilePath.has_value(); }
    std::optional<QString> thumbnailPath() const { return m_fields.thumbnailPath; }
    QString thumbnailPathText() const { return m_fields.thumbnailPath.value_or(QString()); }
    // The sheet to show: empty while there is none or its file is missing
    // now; a new address after every run, so the file is read again.
    QUrl thumbnailSource() const;
    QString columnsInput() const { return m_fields.columnsInput; }
    QString rowsInput() const { return m_fields.rowsInput; }
    QString selectedWidth() const { return m_fields.selectedWidth; }
    QString customWidthInput() const { return m_fields.customWidthInput; }
    bool isCustomWidth() const;

    void setColumnsInput(const QString& text);
    void setRowsInput(const QString& text);
    void setSelectedWidth(const QString& option);
    void setCustomWidthInput(const QString& text);

    QCoro::Task<> _pickFile();
    QCoro::Task<> _generateThumbnail();

    Q_INVOKABLE void pickFile() { _pickFile(); }
    Q_INVOKABLE void generateThumbnail() { _generateThumbnail(); }

private:
    struct Fields {
        std::optional<QString> selectedFilePath;
        std::optional<QString> thumbnailPath;
        int sheetRevision = 0;
        QString columnsInput;
        QString rowsInput;
        QString selectedWidth;
        QString customWidthInput;
    };

    void reportFailure(const QString& text) override;

    static QVariantList widthOptionsForView() { return choices::forView(widthChoices()); }

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    Fields m_fields;
};

namespace thumbnail {

// An integer as the fields read it: trimmed, an optional sign, decimal digits
// or "0x" and hexadecimal ones, within 64 bits; nothing otherwise.
std::optional<qint64> readInteger(QStringView text);

// Wider sheets take minutes and gigabytes to draw; the sheet maker refuses them too.
inline constexpr qint64 maxSheetWidth = 16384;

struct Request {
    qint64 columns = 4;
    qint64 rows = 4;
    qint64 width = 1024;

    QString grid() const { return QString::number(columns) + u'x' + QString::number(rows); }
};

// What the page's inputs ask for, unreadable values replaced by 4, 4 and 1024.
Request readRequest(const QString& columns, const QString& rows, const QString& widthOption,
                    const QString& customWidth);

struct Names {
    QString videoFolder;
    QString videoName;
    QString sheetName;
    QString sheetPath;

    bool operator==(const Names&) const = default;
};

// Only the last extension gives way: clip.part1.mp4 gives clip.part1_thumb.jpg.
Names sheetNames(const QString& videoPath);

// The twelve `docker` arguments of one sheet.
ToolRun sheetRun(const Names& names, const Request& request);

// Makes the sheet of `source` in `job`; `status` gets what the page's status line tells of it.
QCoro::Task<Job::Outcome> makeSheet(Job* job, QString source, Request request, QString* status);

} // namespace thumbnail

} // namespace ruvanta
