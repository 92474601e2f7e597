#include "ytdlp_tool.h"

#include "services/path_rules.h"
#include "tools/tool_images.h"

#include <QRegularExpression>

namespace ruvanta::ytdlpTool {

using namespace Qt::StringLiterals;

QString proxyAddress(const QString& proxy) {
    // yt-dlp's own reading of --proxy: an address without a scheme is HTTP.
    static const QRegularExpression scheme(u"^[A-Za-z0-9]+://"_s);
    if (proxy.isEmpty() || scheme.match(proxy).hasMatch())
        return proxy;
    return u"http://"_s + (proxy.startsWith(u"//") ? proxy.mid(2) : proxy);
}

QStringList proxySecrets(const QString& proxy) {
    if (proxy.isEmpty())
        return {};
    QStringList secrets{proxy, proxyAddress(proxy)};
    // The password also stands alone in what a tool may write of it.
    const QString address = proxyAddress(proxy);
    const qsizetype authority = address.indexOf(u"://") + 3;
    const qsizetype end = address.indexOf(u'/', authority);
    const QString hostPart = address.mid(authority, end < 0 ? -1 : end - authority);
    if (const qsizetype at = hostPart.lastIndexOf(u'@'); at > 0)
        secrets << hostPart.left(at);
    secrets.removeDuplicates();
    return secrets;
}

ToolRun run(const Params& params) {
    QStringList arguments;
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
    if (!params.proxy.isEmpty()) {
        // The proxy never reaches a command line: yt-dlp reads these as it
        // reads --proxy, and the ffmpeg it may start reads http_proxy.
        const QString address = proxyAddress(params.proxy);
        for (const QString& name : proxyVariables)
            run.environment.insert(name, address);
        run.secrets = proxySecrets(params.proxy);
    }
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
