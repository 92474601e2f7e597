#pragma once

#include "announce_url_field.h"
#include "page_log.h"
#include "tool_page_state.h"

#include <QCoro/QCoroTask>
#include <QStringList>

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
    Q_PROPERTY(QString pieceSizeLabel READ pieceSizeLabel WRITE setPieceSizeLabel NOTIFY changed)
    Q_PROPERTY(QStringList pieceSizeLabels READ pieceSizeLabels CONSTANT)
public:
    AnnounceUrlField* announceUrlField() { return &m_announceUrl; }
    explicit TorrentScreenState(QObject* parent = nullptr);

    PageLog* statusLog() { return &m_log; }
    // The lines the panel shows now.
    const LogModel& log() { return *m_log.lines(); }

    static QStringList pieceSizeLabels();

    std::optional<QString> selectedFilePath() const { return m_fields.selectedFilePath; }
    QString selectedFilePathText() const { return m_fields.selectedFilePath.value_or(QString()); }
    QString selectedFileName() const;
    bool hasSelectedFile() const { return m_fields.selectedFilePath.has_value(); }
    bool isPrivate() const { return m_fields.isPrivate; }
    QString pieceSizeExponent() const { return m_fields.pieceSizeExponent; }
    QString pieceSizeLabel() const;

    void setPrivate(bool isPrivate);
    void setPieceSizeExponent(const QString& exponent);
    void setPieceSizeLabel(const QString& label);

    QCoro::Task<> _loadSavedUrl() { return m_announceUrl.loadStoredDefault(); }
    QCoro::Task<> _pickFile();
    QCoro::Task<> _startHashing();

    Q_INVOKABLE void pickFile() { _pickFile(); }
    Q_INVOKABLE void startHashing() { _startHashing(); }

private:
    struct Fields {
        std::optional<QString> selectedFilePath;
        bool isPrivate = true;
        QString pieceSizeExponent;
    };

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    Fields m_fields;
    PageLog m_log;
    AnnounceUrlField m_announceUrl;
};

namespace torrent {

struct PieceSize {
    QString label;
    QString exponent; // n of a piece length of 2^n bytes, passed on unchanged
};
const QList<PieceSize>& pieceSizes();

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

// mktorrent's error output: each row marked. Its standard output has rows as
// a terminal shows them, the redrawn count of hashed pieces one row.
StreamRule errorRule();

} // namespace torrent

} // namespace ruvanta
