#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ruvanta {

class LogModel;

// How a page folds a tool's progress reports into one row: a piece that is
// `replacing` takes the place of the newest log line when that line is
// `replaceable`, instead of following it. Each test reads one line, so a line
// is tested once however long its stretch of reports.
struct ReplaceRule {
    bool (*replacing)(QStringView piece);
    bool (*replaceable)(QStringView newest);
};

// Whether `text` holds `part`: a search that finds a tool's marker at the
// start of its line at once.
bool holds(QStringView text, QStringView part);

// What one chunk of tool output does to a log: it may first replace the
// newest line, then it appends lines. Progress reports within the chunk
// already fold into one, so a chunk costs at most two model changes.
struct LogEdit {
    std::optional<QString> replaceLast;
    QStringList append;

    bool operator==(const LogEdit&) const = default;
};

// Splits the chunk at line feeds and keeps the pieces that are not blank,
// untrimmed; each kept piece replaces the newest line when `rule` says
// so, else it is appended. `last` is the newest line before the chunk, if any.
LogEdit splitIntoLines(QStringView chunk, const std::optional<QString>& last,
                       std::optional<ReplaceRule> rule = std::nullopt);

// Applies an edit to the log.
void applyEdit(LogModel& log, const LogEdit& edit);

// The log's newest line, if it has one.
std::optional<QString> lastLine(const LogModel& log);

} // namespace ruvanta
