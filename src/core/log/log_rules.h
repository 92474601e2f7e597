#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace ruvanta {

// How a page folds a tool's progress reports into one row: a line that is
// `replacing` takes the place of the newest row when that row is
// `replaceable`, instead of following it. Each test reads one line, so a line
// is tested once however long its stretch of reports.
struct ReplaceRule {
    bool (*replacing)(QStringView line);
    bool (*replaceable)(QStringView newest);
};

// Whether `text` holds `part`: a search that finds a tool's marker at the
// start of its line at once.
bool holds(QStringView text, QStringView part);

// How a page shows one stream of a tool's output.
struct StreamRule {
    // Which rows fold into one; none: every line keeps a row of its own.
    std::optional<ReplaceRule> fold;
    // Put before each row the stream starts; the fold rule reads the tool's
    // text without it. A static text.
    QStringView prefix;
    // Each row shows its line trimmed.
    bool trim = false;
};

// Where one stream of a tool stands in the log, as a terminal's cursor does:
// the line it has not ended yet and the row that shows it. "\r" returns to the
// start of the line, so the next text that is not blank takes its place; "\n"
// ends it.
struct StreamCursor {
    qsizetype row = -1;    // the row showing the unended line; -1: none yet (blank so far)
    bool ownRow = false;   // that row was added for this line, not taken over by a fold
    QString shown;         // the line's last text that was not blank, before the last "\r"
    QString typed;         // the text since the last "\r"
    bool returned = false; // the line holds a "\r"
    bool redrawn = false;  // text followed one: the tool redraws the line, a progress report

    bool operator==(const StreamCursor&) const = default;
};

// A row as a tool's stream leaves it. It is a progress report when the tool
// redrew its line with "\r" or the page's fold rule takes the line for one
// (a replacing line).
struct ToolRow {
    QString text;
    bool report = false;

    bool operator==(const ToolRow&) const = default;
};

// Whether a line the tool wrote redraws itself: text follows a "\r" (a
// "\r" that only ends the line, as in "\r\n", does not count).
bool redraws(QStringView line);

// What one chunk does to a log: rows that exist take new texts, then the
// newest rows go or new rows follow (never both). Views update one range and
// one insertion or removal: at most two model changes a chunk.
struct LogEdit {
    QList<std::pair<qsizetype, ToolRow>> change; // existing rows and what they show now
    qsizetype removeNewest = 0;
    QList<ToolRow> append;

    bool operator==(const LogEdit&) const = default;
};

// Shows one chunk of a stream on a log that holds `lines`, as a terminal
// would: the chunk continues the cursor's unended line, each line is one row,
// blank lines have none, and the text after the last "\n" shows at once as a
// row that the stream's next chunk extends or overwrites. Moves the cursor
// along. `foreignRow` is the row another stream has not ended (-1: none):
// nothing folds onto it.
LogEdit feedChunk(const QStringList& lines, StreamCursor& cursor, qsizetype foreignRow, QStringView chunk,
                  const StreamRule& rule);

} // namespace ruvanta
