#include "ffmpeg_tool.h"

#include "services/text_rules.h"
#include "tools/tool_images.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ruvanta::ffmpegTool {

using namespace Qt::StringLiterals;

ToolRun durationProbe(const QString& folder, const QString& fileName) {
    return toolInFolder(toolImages::ffmpeg, folder,
                        {u"ffprobe"_s, u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration"_s,
                         u"-of"_s, u"default=noprint_wrappers=1:nokey=1"_s, toolFileArgument(fileName)});
}

std::optional<double> probedSeconds(QStringView output) {
    bool ok = false;
    const double seconds = trimText(output).toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

QString secondsText(double seconds) {
    char buffer[400]; // enough for any finite double in fixed notation
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(u'.'))
        text += u".0"_s;
    return text;
}

std::optional<Progress> progress(QStringView row, double durationSeconds) {
    QString store;
    ReportReader reader(progressText::shownReport(row, store));
    reader.skipSpaces();
    // Only the statistics rows; "time=" may stand in a stream's metadata too.
    if (!(reader.rest().startsWith(u"frame=") || reader.rest().startsWith(u"size=")) ||
        !reader.skipPast(u"time="))
        return std::nullopt;
    const std::optional<double> written = reader.clock();
    const std::optional<double> fraction =
        written ? progressText::share(*written, durationSeconds) : std::nullopt;
    if (!fraction)
        return Progress{};
    Progress progress{fraction, std::nullopt};
    if (reader.skipPast(u"speed=")) {
        reader.skipSpaces();
        const std::optional<double> speed = reader.number();
        if (speed && *speed > 0 && reader.skip(u"x"))
            progress.secondsLeft = std::max(0.0, durationSeconds - *written) / *speed;
    }
    return progress;
}

} // namespace ruvanta::ffmpegTool
