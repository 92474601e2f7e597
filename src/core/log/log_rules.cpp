#include "log_rules.h"

#include "services/text_rules.h"

#include <algorithm>
#include <tuple>

namespace ruvanta {

namespace {

// Where `c` first stands in `text` from `from` on, or -1. QStringView::indexOf
// takes a character as a one-character string and goes the long way round;
// a flood searches every line.
qsizetype find(QStringView text, char16_t c, qsizetype from = 0) {
    const QStringView rest = text.sliced(from);
    const char16_t* found = QtPrivate::qustrchr(rest, c);
    return found == rest.utf16() + rest.size() ? -1 : from + (found - rest.utf16());
}

// Every white-space character that trimming removes is in the BMP.
bool isBlank(QStringView piece) {
    for (const QChar c : piece)
        if (!isTrimmedSpace(c.unicode()))
            return false;
    return true;
}

// What a terminal shows of a line that holds carriage returns: its last part
// that is not blank; empty when every part is.
QStringView lastReport(QStringView line) {
    // Most lines hold no carriage return, and a forward search is the fast one.
    if (find(line, u'\r') < 0)
        return isBlank(line) ? QStringView() : line;
    qsizetype end = line.size();
    for (qsizetype i = end - 1; i >= -1; --i) {
        if (i >= 0 && line[i] != u'\r')
            continue;
        const QStringView part = line.sliced(i + 1, end - i - 1);
        if (!isBlank(part))
            return part;
        end = i;
    }
    return {};
}

QStringView trimmedView(QStringView text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && isTrimmedSpace(text[first].unicode()))
        ++first;
    while (end > first && isTrimmedSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(first, end - first);
}

// How the lines of one chunk read. A chunk without carriage returns (a
// flood of plain lines) spares each of its lines the searches for one.
struct ChunkLines {
    bool returns;

    QStringView report(QStringView line) const {
        if (returns)
            return lastReport(line);
        return isBlank(line) ? QStringView() : line;
    }
    bool redrawn(QStringView line) const { return returns && redraws(line); }
};

// Whether the text holds more than carriage returns.
bool holdsText(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c != u'\r'; });
}

// What the cursor's line shows now.
QStringView visible(const StreamCursor& cursor) {
    return isBlank(cursor.typed) ? QStringView(cursor.shown) : QStringView(cursor.typed);
}

// Types text without line feeds at the cursor.
void type(StreamCursor& cursor, QStringView text) {
    const qsizetype firstReturn = find(text, u'\r');
    if (!cursor.redrawn)
        cursor.redrawn = cursor.returned ? holdsText(text) : redraws(text);
    cursor.returned = cursor.returned || firstReturn >= 0;
    if (firstReturn < 0) {
        cursor.typed.append(text);
        return;
    }
    cursor.typed.append(text.first(firstReturn));
    const qsizetype lastReturn = text.lastIndexOf(u'\r');
    const QStringView between = lastReturn > firstReturn
                                    ? lastReport(text.sliced(firstReturn + 1, lastReturn - firstReturn - 1))
                                    : QStringView();
    if (!between.isEmpty())
        cursor.shown = between.toString();
    else if (!isBlank(cursor.typed))
        cursor.shown = std::move(cursor.typed);
    cursor.typed = text.sliced(lastReturn + 1).toString();
}

// A row as the chunk leaves it: views into the chunk or the cursor, which
// outlive the edit's making.
struct Row {
    QStringView prefix;
    QStringView body;
    bool report = false;

    QString text() const {
        if (prefix.isEmpty())
            return body.toString();
        QString text;
        text.reserve(prefix.size() + body.size());
        return text.append(prefix).append(body);
    }
    bool operator==(QStringView shown) const {
        return shown.size() == prefix.size() + body.size() && shown.startsWith(prefix) &&
               shown.sliced(prefix.size()) == body;
    }
};

// The log as the chunk changes it, without copying the rows it leaves alone.
class Draft {
public:
    explicit Draft(const QStringList& lines)
        : m_lines(lines)
        , m_kept(lines.size()) {}

    qsizetype count() const { return m_kept + m_added.size(); }

    // The row's text; `scratch` holds it when it has to be put together.
    QStringView text(qsizetype row, QString& scratch) const {
        if (row >= m_kept)
            return compose(m_added.at(row - m_kept), scratch);
        for (const auto& [changed, to] : m_changed)
            if (changed == row)
                return compose(to, scratch);
        return m_lines.at(row);
    }

    void set(qsizetype row, Row to) {
        if (row >= m_kept) {
            m_added[row - m_kept] = to;
            return;
        }
        for (auto& [changed, old] : m_changed)
            if (changed == row) {
                old = to;
                return;
            }
        m_changed.append({row, to});
    }

    void append(Row row) { m_added.append(row); }

    void removeNewest() {
        if (!m_added.isEmpty()) {
            m_added.removeLast();
            return;
        }
        --m_kept;
        m_changed.removeIf([this](const auto& change) { return change.first == m_kept; });
    }

    // Rows past those kept take the first added texts, so that a row taken
    // away and one added make one change, not a removal and an insertion.
    LogEdit edit() const {
        LogEdit edit;
        for (const auto& [row, to] : m_changed)
            edit.change.append({row, {to.text(), to.report}});
        const qsizetype freed = m_lines.size() - m_kept;
        const qsizetype refilled = std::min(freed, m_added.size());
        for (qsizetype i = 0; i < refilled; ++i)
            edit.change.append({m_kept + i, {m_added[i].text(), m_added[i].report}});
        edit.removeNewest = freed - refilled;
        edit.append.reserve(m_added.size() - refilled);
        for (qsizetype i = refilled; i < m_added.size(); ++i)
            edit.append.append({m_added[i].text(), m_added[i].report});
        return edit;
    }

private:
    static QStringView compose(const Row& row, QString& scratch) {
        if (row.prefix.isEmpty())
            return row.body;
        scratch = row.text();
        return scratch;
    }

    const QStringList& m_lines;
    qsizetype m_kept;                           // rows of the log still there
    QList<std::pair<qsizetype, Row>> m_changed; // of those, the ones with new text
    QList<Row> m_added;                         // the rows after them
};

// Puts the lines of one chunk into the draft.
class Feed {
public:
    Feed(Draft& draft, qsizetype foreignRow, const StreamRule& rule)
        : m_draft(draft)
        , m_foreignRow(foreignRow)
        , m_rule(rule) {}

    // A line that shows for the first time: a row of its own, or the newest
    // row's when it folds. Gives the row and whether it was added.
    std::pair<qsizetype, bool> place(QStringView body, bool redrawn) {
        if (m_rule.trim)
            body = trimmedView(body);
        const qsizetype newest = m_draft.count() - 1;
        const bool replacing = m_rule.fold && m_rule.fold->replacing(body);
        const bool replaces = replacing && newest >= 0 && newest != m_foreignRow && newestReplaceable();
        if (replaces)
            m_draft.set(newest, {m_rule.prefix, body, true});
        else
            m_draft.append({m_rule.prefix, body, redrawn || replacing});
        // A replacing line is a replaceable one under the usual rule of a single test.
        if (replacing && m_rule.fold->replaceable == m_rule.fold->replacing)
            m_newestReplaceable = true;
        else
            m_newestReplaceable.reset();
        return {m_draft.count() - 1, !replaces};
    }

    // A shown line whose text changed, or that the tool has begun to redraw.
    // It folds now when its row is still the newest and it has become a line
    // that replaces the row before.
    void update(qsizetype& row, bool& ownRow, QStringView body, bool redrawn, bool wasRedrawn) {
        if (m_rule.trim)
            body = trimmedView(body);
        QString scratch;
        if (redrawn == wasRedrawn && Row{m_rule.prefix, body} == m_draft.text(row, scratch))
            return;
        const bool replacing = m_rule.fold && m_rule.fold->replacing(body);
        m_draft.set(row, {m_rule.prefix, body, redrawn || replacing});
        m_newestReplaceable.reset();
        const qsizetype before = row - 1;
        if (!ownRow || !replacing || row != m_draft.count() - 1 || before < 0 || before == m_foreignRow ||
            !m_rule.fold->replaceable(m_draft.text(before, scratch)))
            return;
        m_draft.removeNewest();
        m_draft.set(before, {m_rule.prefix, body, true});
        row = before;
        ownRow = false;
    }

private:
    bool newestReplaceable() {
        if (!m_newestReplaceable) {
            QString scratch;
            m_newestReplaceable = m_rule.fold->replaceable(m_draft.text(m_draft.count() - 1, scratch));
        }
        return *m_newestReplaceable;
    }

    Draft& m_draft;
    qsizetype m_foreignRow;
    const StreamRule& m_rule;
    std::optional<bool> m_newestReplaceable; // of the newest row, once asked
};

} // namespace

bool redraws(QStringView line) {
    const qsizetype firstReturn = find(line, u'\r');
    return firstReturn >= 0 && holdsText(line.sliced(firstReturn + 1));
}

bool holds(QStringView text, QStringView part) {
    // Tools put their markers first, where a plain comparison finds them.
    if (text.size() >= part.size() && std::equal(part.begin(), part.end(), text.begin()))
        return true;
    if (part.isEmpty())
        return true;
    if (text.size() <= part.size())
        return false;
    // QStringView::contains builds a skip table on every call; log lines are
    // short: the part's first character after the start, then the rest compared.
    const QStringView rest = part.sliced(1);
    const qsizetype last = text.size() - part.size();
    for (qsizetype at = find(text, part.front().unicode(), 1); at >= 0 && at <= last;
         at = find(text, part.front().unicode(), at + 1))
        if (text.sliced(at + 1, rest.size()) == rest)
            return true;
    return false;
}

LogEdit feedChunk(const QStringList& lines, StreamCursor& cursor, qsizetype foreignRow, QStringView chunk,
                  const StreamRule& rule) {
    Draft draft(lines);
    Feed feed(draft, foreignRow, rule);
    const ChunkLines read{find(chunk, u'\r') >= 0};

    // The text up to the first line feed continues the cursor's line.
    const qsizetype firstFeed = find(chunk, u'\n');
    const QStringView head = firstFeed < 0 ? chunk : chunk.first(firstFeed);
    QString ended; // the text of that line once the chunk ends it, as the cursor starts afresh
    const bool fresh = cursor.row < 0 && cursor.typed.isEmpty() && cursor.shown.isEmpty();
    if (fresh && firstFeed >= 0) {
        // A whole line: read in place, as the ones after it.
        const QStringView body = read.report(head);
        if (!body.isEmpty())
            feed.place(body, read.redrawn(head));
    } else if (!head.isEmpty()) {
        const bool wasRedrawn = cursor.redrawn;
        type(cursor, head);
        QStringView body = visible(cursor);
        if (firstFeed >= 0) {
            ended = body.toString();
            body = ended;
        }
        if (!body.isEmpty()) {
            if (cursor.row < 0)
                std::tie(cursor.row, cursor.ownRow) = feed.place(body, cursor.redrawn);
            else
                feed.update(cursor.row, cursor.ownRow, body, cursor.redrawn, wasRedrawn);
        }
    }
    if (firstFeed < 0)
        return draft.edit();
    cursor = {};

    // Whole lines, then the start of the next one.
    qsizetype start = firstFeed + 1;
    while (start < chunk.size()) {
        const qsizetype end = find(chunk, u'\n', start);
        if (end < 0) {
            type(cursor, chunk.sliced(start));
            const QStringView body = visible(cursor);
            if (!body.isEmpty())
                std::tie(cursor.row, cursor.ownRow) = feed.place(body, cursor.redrawn);
            break;
        }
        const QStringView line = chunk.sliced(start, end - start);
        const QStringView body = read.report(line);
        if (!body.isEmpty())
            feed.place(body, read.redrawn(line));
        start = end + 1;
    }
    return draft.edit();
}

} // namespace ruvanta
