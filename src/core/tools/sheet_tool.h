#pragma once

#include "tools/progress.h"

namespace ruvanta::sheetTool {

// How far the sheet maker is from one row of its output: "frame 3 of 16" as
// each tile is grabbed (it prints "frame 0 of 16" before the first). Drawing
// and saving the sheet follow the last one.
std::optional<Progress> progress(QStringView row);

} // namespace ruvanta::sheetTool
