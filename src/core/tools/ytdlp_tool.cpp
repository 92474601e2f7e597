#include "ytdlp_tool.h"

#include "services/path_rules.h"
#include "tools/tool_images.h"

namespace ruvanta::ytdlpTool {

using namespace Qt::StringLiterals;

ToolRun run(const Params& params) {
    QStringList arguments;
    if (!params.proxy.isEmpty())
        arguments << u"--proxy"_s << params.proxy;
    if (params.maxHeight)
        arguments << u"-f"_s << u"bestvideo[height<=%1]+bestaudio/best"_s.arg(*params.maxHeight);
    if (params.audioAsMp3)
        arguments << u"-x"_s << u"--audio-format"_s << u"mp3"_s;
    else if (!params.remuxTo.isEmpty())
        arguments << u"--remux-video"_s << params.remuxTo;
    arguments << u"--restrict-filenames"_s;
    if (params.unfinishedFolder.isEmpty()) {
        arguments << u"-o"_s << u"/downloads/%(title)s_[%(id)s].%(ext)s"_s;
    } else {
        // yt-dlp ignores its paths for an absolute output template.
        arguments << u"-P"_s << u"/downloads"_s << u"-P"_s << u"temp:/downloads/"_s + params.unfinishedFolder
                  << u"-o"_s << u"%(title)s_[%(id)s].%(ext)s"_s;
    }
    // A line that begins with "-" is an address, never an option of the downloader.
    if (params.url.startsWith(u'-'))
        arguments << u"--"_s;
    arguments << params.url;
    ToolRun run = toolInFolder(toolImages::ytdlp, params.outputFolder, arguments);
    run.containerFolder = u"/downloads"_s;
    if (!params.unfinishedFolder.isEmpty())
        run.partialOutputs = {PathRules().join(params.outputFolder, params.unfinishedFolder)};
    return run;
}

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

ToolGrammar grammar() {
    // Measured once, not at every line.
    static constexpr QStringView marker = u"[download]";
    const auto isReport = [](QStringView line) { return holds(line, marker); };
    return {{ReplaceRule{isReport, isReport}, {}}, {std::nullopt, u"❌ Error: "}, progress, false, u"yt-dlp"};
}

} // namespace ruvanta::ytdlpTool
