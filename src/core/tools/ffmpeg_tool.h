#pragma once

#include "tools/tool_run.h"

#include <optional>

namespace ruvanta::ffmpegTool {

// ffprobe's answer to "how long is this video", in seconds, alone on a line.
ToolRun durationProbe(const QString& folder, const QString& fileName);

// The probe's answer; none unless it is one finite number ("N/A", "inf" give none).
std::optional<double> probedSeconds(QStringView output);

// A moment for "-ss": the fewest digits that read back to the same double,
// always with a fraction: 12.0, 12.5.
QString secondsText(double seconds);

} // namespace ruvanta::ffmpegTool
