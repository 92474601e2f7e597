#pragma once

#include "engine/tool_grammar.h"
#include "engine/tool_run.h"
#include "tools/progress.h"

namespace ruvanta::sheetTool {

// One contact sheet of a video, written beside it.
struct Params {
    QString folder;
    QString videoName;
    QString sheetName;
    qint64 columns = 4;
    qint64 rows = 4;
    qint64 width = 1024; // of the whole sheet, in pixels
};

// The sheet maker in its container; a sheet that a stopped run leaves is half written.
ToolRun run(const Params& params);

// How far the sheet maker is from one row of its output: "frame 3 of 16" as
// each tile is grabbed (it prints "frame 0 of 16" before the first). Drawing
// and saving the sheet follow the last one.
std::optional<Progress> progress(QStringView row);

// Rows as a terminal shows them; its failures are named "VCSI", the tool it stands in for.
ToolGrammar grammar();

} // namespace ruvanta::sheetTool
