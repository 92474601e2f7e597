#pragma once

#include "engine/tool_run.h"

namespace ruvanta::mediainfoTool {

// mediainfo's text report of `fileName` in `folder`, on the run's output.
ToolRun report(const QString& folder, const QString& fileName);

// The report with each "Complete name" line holding `fileName` alone, whatever
// path mediainfo printed there (the container's /data, a folder of the user's
// machine, "./" in front); every other line as it was, line ends included.
QString cleanedReport(QStringView report, const QString& fileName);

} // namespace ruvanta::mediainfoTool
