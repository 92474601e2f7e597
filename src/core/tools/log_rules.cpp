#include "log_rules.h"

#include "log_model.h"
#include "services/text_rules.h"

namespace ruvanta {

LogEdit splitIntoLines(QStringView chunk, const std::optional<QString>& last, ReplaceRule replaces) {
    LogEdit edit;
    for (const QStringView piece : chunk.split(u'\n')) {
        if (trimText(piece).isEmpty())
            continue;
        if (replaces) {
            // The newest line is the last one this chunk appended, else the log's own.
            if (!edit.append.isEmpty()) {
                if (replaces(piece, edit.append.last())) {
                    edit.append.last() = piece.toString();
                    continue;
                }
            } else {
                const std::optional<QString>& newest = edit.replaceLast ? edit.replaceLast : last;
                if (newest && replaces(piece, *newest)) {
                    edit.replaceLast = piece.toString();
                    continue;
                }
            }
        }
        edit.append.append(piece.toString());
    }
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
