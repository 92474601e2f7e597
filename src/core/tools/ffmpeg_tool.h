#pragma once

#include "tools/progress.h"
#include "engine/tool_run.h"

#include <optional>

namespace ruvanta::ffmpegTool {

// ffprobe's answer to "how long is this video", in seconds, alone on a line.
ToolRun durationProbe(const QString& folder, const QString& fileName);

// The probe's answer; none unless it is one finite number ("N/A", "inf" give none).
std::optional<double> probedSeconds(QStringView output);

// A moment for "-ss": the fewest digits that read back to the same double,
// always with a fraction: 12.0, 12.5.
QString secondsText(double seconds);

// How far ffmpeg is from one of its statistics rows as the log shows it
// ("frame= 1009 fps= 26 ... time=00:00:33.71 bitrate=... speed=0.864x",
// redrawn with "\r"), against the output's length in seconds: the share of
// that length written, and the time left at the reported speed. "time=N/A",
// or no known length, says it works without saying how far.
std::optional<Progress> progress(QStringView row, double durationSeconds);

} // namespace ruvanta::ffmpegTool
