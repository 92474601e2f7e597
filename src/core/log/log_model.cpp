/*
 * Holds a log's lines and their kinds in two parallel lists and shows them to views as a flat list
 * model. Text comes in as whole lines, or as raw chunks of a tool's streams that feedChunk turns
 * into changed, removed and added rows. Changes go out as the matching model signals, which views
 * follow and which also drive mirroring: a mirroring log copies its source's rows below its own
 * and repeats later changes there, shifted by m_base.
 */
#include "log_model.h"

#include <algorithm>

namespace ruvanta {
namespace {

// A report row is progress whichever stream it came from; the stream decides the kind of the
// others.
LogModel::RowKind toolRowKind(LogModel::Stream stream, const ToolRow& row) {
    if (row.report)
        return LogModel::RowKind::Progress;
    return stream == LogModel::Stream::Error ? LogModel::RowKind::ToolError : LogModel::RowKind::Tool;
}

} // namespace

LogModel::LogModel(Kind kind, QObject* parent)
    : QAbstractListModel(parent)
    , m_kind(kind) {}

// Gives the last non-empty piece between carriage returns, as a terminal would leave it:
// "10%\r50%\r" gives "50%", because the empty piece after the final return is passed over. A line
// of nothing but returns gives an empty string.
QString LogModel::shownText(QStringView line) {
    qsizetype end = line.size();
    while (end > 0) {
        const qsizetype start = line.lastIndexOf(u'\r', end - 1) + 1;
        if (start < end)
            return line.sliced(start, end - start).toString();
        end = start - 1; // nothing after this carriage return: look before it
    }
    return {};
}

// `fill` must add exactly `rows` entries to both lists, since views are told the range before it
// runs. Zero rows return early: an empty range is not valid for beginInsertRows.
template <class Fill> void LogModel::addRows(qsizetype rows, Fill fill) {
    if (rows <= 0)
        return;
    const int first = count();
    beginInsertRows({}, first, first + int(rows) - 1);
    fill();
    endInsertRows();
    Q_EMIT countChanged();
}

void LogModel::append(const QString& line, RowKind kind) {
    endToolLines();
    addRows(1, [&] {
        m_lines.append(line);
        m_kinds.append(kind);
    });
}

void LogModel::append(const QStringList& lines, RowKind kind) {
    endToolLines();
    appendRows(lines, QList<RowKind>(lines.size(), kind));
}

// A one-time copy with the kinds kept; unlike mirror(), it does not follow later changes of
// `other`.
void LogModel::append(const LogModel& other) {
    endToolLines();
    appendRows(other.m_lines, other.m_kinds);
}

void LogModel::appendRows(const QStringList& lines, const QList<RowKind>& kinds) {
    Q_ASSERT(lines.size() == kinds.size());
    addRows(lines.size(), [&] {
        m_lines.append(lines);
        m_kinds.append(kinds);
    });
}

void LogModel::replaceLast(const QString& line, RowKind kind) {
    endToolLines();
    if (m_lines.isEmpty()) {
        append(line, kind);
        return;
    }
    m_lines.last() = line;
    m_kinds.last() = kind;
    const QModelIndex last = index(count() - 1);
    Q_EMIT dataChanged(last, last);
}

void LogModel::clear() {
    endToolLines();
    // An empty log sends no reset. Otherwise the lists are emptied before endResetModel, so a
    // mirroring log that answers the reset already finds no rows here.
    if (m_lines.isEmpty())
        return;
    beginResetModel();
    m_lines.clear();
    m_lines.squeeze();
    m_kinds.clear();
    m_kinds.squeeze();
    endResetModel();
    Q_EMIT countChanged();
}

// The edit is applied in a fixed order: changed rows first, while their numbers still fit the
// list, then the newest rows removed, then new ones added after those that remain. `1 - mine`
// picks the other stream's cursor, so Stream must have just the values 0 and 1.
void LogModel::feed(Stream stream, QStringView chunk, const StreamRule& rule) {
    const auto mine = static_cast<size_t>(stream);
    LogEdit edit = feedChunk(m_lines, m_cursors[mine], m_cursors[1 - mine].row, chunk, rule);
    if (!edit.change.isEmpty()) {
        // Both bounds start beyond the opposite end, so the first changed row sets them. Changes
        // in rows 3 and 7 are signalled as 3 to 7, with the untouched rows between included.
        qsizetype first = m_lines.size();
        qsizetype last = -1;
        for (auto& [row, to] : edit.change) {
            m_lines[row] = std::move(to.text);
            m_kinds[row] = toolRowKind(stream, to);
            first = std::min(first, row);
            last = std::max(last, row);
        }
        // One signal for every row changed: views redraw only the rows they show.
        Q_EMIT dataChanged(index(int(first)), index(int(last)));
    }
    if (edit.removeNewest > 0) {
        // With 10 rows and 2 to remove, rows 8 and 9 go.
        const int first = count() - int(edit.removeNewest);
        beginRemoveRows({}, first, count() - 1);
        m_lines.remove(first, edit.removeNewest);
        m_kinds.remove(first, edit.removeNewest);
        endRemoveRows();
        Q_EMIT countChanged();
    }
    // The rows' texts move in: no list of them in between.
    addRows(edit.append.size(), [&] {
        for (ToolRow& row : edit.append) {
            m_kinds.append(toolRowKind(stream, row));
            m_lines.append(std::move(row.text));
        }
    });
}

// Rows already here stay above m_base: with 5 of them, source row 2 is kept at row 7. While
// mirroring, new rows must come from the source alone, or this offset no longer finds the right
// row. `source` must not be null.
void LogModel::mirror(LogModel* source) {
    stopMirroring();
    m_source = source;
    m_base = m_lines.size();
    appendRows(source->m_lines, source->m_kinds);
    m_mirroring = {
        connect(source, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { mirrorInserted(first, last); }),
        connect(
            source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { mirrorChanged(from.row(), to.row()); }),
        connect(source, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { mirrorRemoved(first, last); }),
        connect(source, &QAbstractItemModel::modelReset, this, &LogModel::mirrorReset),
        connect(source, &QObject::destroyed, this, &LogModel::stopMirroring),
    };
}

// Copied rows stay in the log. The handles are kept because a connection to a lambda can't be
// disconnected by naming its slot. This also runs when the source is destroyed, so it must not
// read m_source.
void LogModel::stopMirroring() {
    for (const QMetaObject::Connection& connection : std::as_const(m_mirroring))
        disconnect(connection);
    m_mirroring.clear();
    m_source = nullptr;
}

void LogModel::mirrorInserted(int first, int last) {
    // A log grows at its end only.
    appendRows(m_source->m_lines.mid(first, last - first + 1),
               m_source->m_kinds.mid(first, last - first + 1));
}

// Source rows map one to one: with m_base 5, a change in rows 3 to 4 is copied and signalled as
// rows 8 to 9.
void LogModel::mirrorChanged(int first, int last) {
    for (int row = first; row <= last; ++row) {
        m_lines[m_base + row] = m_source->m_lines.at(row);
        m_kinds[m_base + row] = m_source->m_kinds.at(row);
    }
    Q_EMIT dataChanged(index(int(m_base) + first), index(int(m_base) + last));
}

// The source has already dropped these rows when its signal comes, so the numbers are used here
// without reading it.
void LogModel::mirrorRemoved(int first, int last) {
    beginRemoveRows({}, int(m_base) + first, int(m_base) + last);
    m_lines.remove(m_base + first, last - first + 1);
    m_kinds.remove(m_base + first, last - first + 1);
    endRemoveRows();
    Q_EMIT countChanged();
}

// Takes out the mirrored rows as a removal, not a reset, so this log's own rows stay in place for
// its views. Then it copies what the source holds now, which is nothing after a clear().
void LogModel::mirrorReset() {
    if (m_lines.size() > m_base) {
        beginRemoveRows({}, int(m_base), count() - 1);
        m_lines.resize(m_base);
        m_kinds.resize(m_base);
        endRemoveRows();
        Q_EMIT countChanged();
    }
    appendRows(m_source->m_lines, m_source->m_kinds);
}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid and out-of-range indexes, which at() below would not tolerate.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString& line = m_lines.at(index.row());
    switch (role) {
    case TextRole:
        return line;
    case RowKindRole:
        return static_cast<int>(m_kinds.at(index.row()));
    case ShownRole:
        return line.contains(u'\r') ? shownText(line) : line; // shared, not copied
    default:
        return {};
    }
}

// QML delegates reach the roles by these names, so a rename here must be made there too.
QHash<int, QByteArray> LogModel::roleNames() const {
    return {{TextRole, "line"}, {RowKindRole, "rowKind"}, {ShownRole, "shownLine"}};
}

} // namespace ruvanta
