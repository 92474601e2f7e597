#include "log_rules.h"

#include "log_model.h"
#include "services/text_rules.h"

#include <algorithm>
#include <string_view>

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

bool holds(QStringView text, QStringView part) {
    // Tools put their markers first, where a plain comparison finds them.
    if (text.size() >= part.size() && std::equal(part.begin(), part.end(), text.begin()))
        return true;
    // QStringView::contains builds a skip table on every call; log lines are short.
    const std::u16string_view haystack(text.utf16(), size_t(text.size()));
    return haystack.find(std::u16string_view(part.utf16(), size_t(part.size()))) != haystack.npos;
}

LogEdit splitIntoLines(QStringView chunk, const std::optional<QString>& last,
                       std::optional<ReplaceRule> rule) {
    // Views into the chunk until the end: a stretch of progress reports costs
    // one copy, not one per report.
    std::optional<QStringView> replacement;
    QList<QStringView> appended;
    // Whether the newest line, the log's own until the chunk adds one, can be replaced.
    bool newestReplaceable = rule && last && rule->replaceable(*last);
    qsizetype start = 0;
    while (start <= chunk.size()) {
        qsizetype end = chunk.indexOf(u'\n', start);
        if (end < 0)
            end = chunk.size();
        const QStringView piece = chunk.sliced(start, end - start);
        start = end + 1;
        if (isBlank(piece))
            continue;
        if (rule) {
            const bool replaces = newestReplaceable && rule->replacing(piece);
            newestReplaceable =
                rule->replacing == rule->replaceable && replaces ? true : rule->replaceable(piece);
            if (replaces) {
                (appended.isEmpty() ? replacement.emplace() : appended.last()) = piece;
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
