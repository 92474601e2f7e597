#include "ytdlp_tool.h"

namespace ruvanta::ytdlpTool {

namespace {

std::optional<Progress> reportProgress(QStringView row) {
    ReportReader reader(row);
    reader.skipSpaces();
    if (!reader.skip(u"[download]"))
        return std::nullopt;
    reader.skipSpaces();
    if (reader.rest().startsWith(u"Destination:"))
        return Progress{};
    if (reader.rest().trimmed().endsWith(u"has already been downloaded"))
        return Progress{1.0, 0.0};

    const std::optional<double> amount = reader.number();
    if (!amount) // "  N/A%", or a message such as "Resuming download at byte 1024"
        return reader.rest().startsWith(u"N/A%") ? std::optional(Progress{}) : std::nullopt;
    if (!reader.skip(u"%")) // bytes so far of an unknown size: "4.00MiB at ..."
        return !reader.atEnd() && reader.rest().front().isLetter() ? std::optional(Progress{}) : std::nullopt;
    Progress progress{progressText::share(*amount, 100), std::nullopt};
    // The closing report of a file ("100% of X in 00:00:06") has no ETA.
    if (reader.skipPast(u" ETA ")) {
        reader.skipSpaces();
        progress.secondsLeft = reader.clock(); // none for "Unknown" or "--:--:--"
    } else if (progress.fraction == 1.0) {
        progress.secondsLeft = 0.0;
    }
    return progress;
}

} // namespace

std::optional<Progress> progress(QStringView row) {
    QString store;
    return reportProgress(progressText::shownReport(row, store));
}

} // namespace ruvanta::ytdlpTool
