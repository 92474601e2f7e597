#pragma once

#include <QString>
#include <QStringList>

namespace ruvanta {

class LogModel;

// Whether `piece` takes the place of the newest log line `last` instead of
// following it: how a page folds a tool's progress reports into one row.
using ReplaceRule = bool (*)(QStringView piece, QStringView last);

// What one chunk of tool output does to a log: it may first replace the
// newest line, then it appends lines. Progress reports within the chunk
// already fold into one, so a chunk costs at most two model changes.
struct LogEdit {
    std::optional<QString> replaceLast;
    QStringList append;

    bool operator==(const LogEdit&) const = default;
};

// Splits the chunk at line feeds and keeps the pieces that are not blank,
// untrimmed; each kept piece replaces the newest line when `replaces` says
// so, else it is appended. `last` is the newest line before the chunk, if any.
LogEdit splitIntoLines(QStringView chunk, const std::optional<QString>& last, ReplaceRule replaces = nullptr);

// Applies an edit to the log.
void applyEdit(LogModel& log, const LogEdit& edit);

// The log's newest line, if it has one.
std::optional<QString> lastLine(const LogModel& log);

} // namespace ruvanta
