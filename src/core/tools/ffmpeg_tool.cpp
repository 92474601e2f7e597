#include "ffmpeg_tool.h"

#include "services/text_rules.h"
#include "tools/tool_images.h"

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

} // namespace ruvanta::ffmpegTool
