#pragma once

#include "log/log_rules.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include <array>

namespace ruvanta {

// The lines of a live status log, oldest first, each with what it is (its
// row kind). Only the owning page changes it; views build rows lazily from it
// and colour each by the log's palette and the row's kind. A tool's output
// and error output each have a line in the making (see feed); a line the page
// appends or replaces itself ends both, so later tool text starts a row of
// its own.
class LogModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
public:
    // Which page owns the log: the palette its rows are coloured from.
    enum class Kind { Terminal, Hashing, Batch };
    Q_ENUM(Kind)
    // What a row is. The page's own lines are Info, Success or Failure as
    // their writer says; a tool's lines are Tool (ToolError from its error
    // stream), or Progress when they are progress reports (see ToolRow).
    enum class RowKind { Info, Progress, Success, Failure, Tool, ToolError };
    Q_ENUM(RowKind)
    enum Role { TextRole = Qt::DisplayRole, RowKindRole = Qt::UserRole + 1, ShownRole };
    enum class Stream { Output, Error };

    explicit LogModel(Kind kind = Kind::Terminal, QObject* parent = nullptr);

    // What a terminal shows of a line that tools redrew with carriage
    // returns: the last report, i.e. the text after the last "\r" that is
    // followed by any.
    static QString shownText(QStringView line);

    Kind kind() const { return m_kind; }
    int count() const { return static_cast<int>(m_lines.size()); }
    const QStringList& lines() const { return m_lines; }
    RowKind rowKind(int row) const { return m_kinds.at(row); }

    void append(const QString& line, RowKind kind = RowKind::Info);
    void append(const QStringList& lines, RowKind kind = RowKind::Info);
    // Every row of `other`, each with its kind.
    void append(const LogModel& other);
    // Replaces the newest line; on an empty log it appends.
    void replaceLast(const QString& line, RowKind kind = RowKind::Info);
    void clear();

    // Shows `source`'s rows after the rows this log holds now, and follows
    // every change of them, until stopMirroring(). Nothing else may write
    // this log meanwhile.
    void mirror(LogModel* source);
    void stopMirroring();

    // Shows a chunk of a tool's stream as a terminal would (see feedChunk):
    // at most two model changes.
    void feed(Stream stream, QStringView chunk, const StreamRule& rule);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    // Adds `rows` rows at the end, which `fill` appends, and tells the views once.
    template <class Fill> void addRows(qsizetype rows, Fill fill);
    void appendRows(const QStringList& lines, const QList<RowKind>& kinds);
    void endToolLines() { m_cursors.fill({}); }

    void mirrorInserted(int first, int last);
    void mirrorChanged(int first, int last);
    void mirrorRemoved(int first, int last);
    void mirrorReset();

    Kind m_kind;
    LogModel* m_source = nullptr; // the log mirrored from row m_base on
    qsizetype m_base = 0;
    QList<QMetaObject::Connection> m_mirroring;
    QStringList m_lines;
    QList<RowKind> m_kinds;                // by row, beside m_lines
    std::array<StreamCursor, 2> m_cursors; // by Stream
};

} // namespace ruvanta
