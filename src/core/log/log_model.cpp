#include "log_model.h"

#include <algorithm>

namespace ruvanta {
namespace {

const QColor greenAccent{0x69, 0xF0, 0xAE};
const QColor orangeAccent{0xFF, 0xAB, 0x40};
const QColor batchSuccess{0x4C, 0xAF, 0x50};
const QColor batchFailure{0xF4, 0x43, 0x36};
const QColor batchInfo{0xEA, 0x80, 0xFC};

} // namespace

LogModel::LogModel(Kind kind, QObject* parent)
    : QAbstractListModel(parent)
    , m_kind(kind) {}

QColor LogModel::lineColor(Kind kind, QStringView line) {
    switch (kind) {
    case Kind::Terminal:
        return greenAccent;
    case Kind::Hashing:
        return orangeAccent;
    case Kind::Batch:
        // Success wins over failure when a line holds both markers.
        if (line.contains(u"✅"))
            return batchSuccess;
        if (line.contains(u"❌"))
            return batchFailure;
        return batchInfo;
    }
    return greenAccent;
}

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

void LogModel::append(const QString& line) {
    endToolLines();
    const int row = count();
    beginInsertRows({}, row, row);
    m_lines.append(line);
    endInsertRows();
    Q_EMIT countChanged();
}

void LogModel::append(const QStringList& lines) {
    endToolLines();
    appendRows(lines);
}

void LogModel::appendRows(const QStringList& lines) {
    if (lines.isEmpty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
    m_lines.append(lines);
    endInsertRows();
    Q_EMIT countChanged();
}

void LogModel::replaceLast(const QString& line) {
    endToolLines();
    if (m_lines.isEmpty()) {
        append(line);
        return;
    }
    m_lines.last() = line;
    const QModelIndex last = index(count() - 1);
    Q_EMIT dataChanged(last, last);
}

void LogModel::clear() {
    endToolLines();
    if (m_lines.isEmpty())
        return;
    beginResetModel();
    m_lines.clear();
    m_lines.squeeze();
    endResetModel();
    Q_EMIT countChanged();
}

void LogModel::feed(Stream stream, QStringView chunk, const StreamRule& rule) {
    const auto mine = static_cast<size_t>(stream);
    LogEdit edit = feedChunk(m_lines, m_cursors[mine], m_cursors[1 - mine].row, chunk, rule);
    if (!edit.change.isEmpty()) {
        qsizetype first = m_lines.size();
        qsizetype last = -1;
        for (auto& [row, text] : edit.change) {
            m_lines[row] = std::move(text);
            first = std::min(first, row);
            last = std::max(last, row);
        }
        // One signal for every row changed: views redraw only the rows they show.
        Q_EMIT dataChanged(index(int(first)), index(int(last)));
    }
    if (edit.removeNewest > 0) {
        const int first = count() - int(edit.removeNewest);
        beginRemoveRows({}, first, count() - 1);
        m_lines.remove(first, edit.removeNewest);
        endRemoveRows();
        Q_EMIT countChanged();
    }
    appendRows(edit.append);
}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString& line = m_lines.at(index.row());
    switch (role) {
    case TextRole:
        return line;
    case ColorRole:
        return lineColor(m_kind, line);
    case ShownRole:
        return shownText(line);
    default:
        return {};
    }
}

QHash<int, QByteArray> LogModel::roleNames() const {
    return {{TextRole, "line"}, {ColorRole, "lineColor"}, {ShownRole, "shownLine"}};
}

} // namespace ruvanta
