#include "log_rules.h"

#include "log_model.h"
#include "services/text_rules.h"

namespace ruvanta {

namespace {

// Every white-space character that trimming removes is in the BMP.
bool isBlank(QStringView piece) {
    for (const QChar c : piece)
        if (!isTrimmedSpace(c.unicode()))
            return false;
    return true;
}

} // namespace

LogEdit splitIntoLines(QStringView chunk, const std::optional<QString>& last, ReplaceRule replaces) {
    // Views into the chunk until the end: a stretch of progress reports costs
    // one copy, not one per report.
    std::optional<QStringView> replacement;
    QList<QStringView> appended;
    for (const QStringView piece : chunk.split(u'\n')) {
        if (isBlank(piece))
            continue;
        if (replaces) {
            // The newest line is the last one this chunk appended, else the log's own.
            if (!appended.isEmpty()) {
                if (replaces(piece, appended.last())) {
                    appended.last() = piece;
                    continue;
                }
            } else if (replacement ? replaces(piece, *replacement) : last && replaces(piece, *last)) {
                replacement = piece;
                continue;
            }
        }
        appended.append(piece);
    }
    LogEdit edit;
    if (replacement)
        edit.replaceLast = replacement->toString();
    edit.append.reserve(appended.size());
    for (const QStringView piece : appended)
        edit.append.append(piece.toString());
    return edit;
}

void applyEdit(LogModel& log, const LogEdit& edit) {
    if (edit.replaceLast)
        log.replaceLast(*edit.replaceLast);
    log.append(edit.append);
}

std::optional<QString> lastLine(const LogModel& log) {
    if (log.lines().isEmpty())
        return std::nullopt;
    return log.lines().last();
}

} // namespace ruvanta
