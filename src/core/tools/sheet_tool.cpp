/*
 * Builds the container run that makes a contact sheet and reads its "frame N of M" rows as
 * progress, a parser that grammar() hands on with the tool's name.
 */
#include "sheet_tool.h"

#include "services/path_rules.h"
#include "tools/tool_images.h"

namespace ruvanta::sheetTool {

using namespace Qt::StringLiterals;

ToolRun run(const Params& params) {
    ToolRun tool =
        toolInFolder(toolImages::sheetMaker, params.folder,
                     {toolFileArgument(params.videoName), u"-g"_s,
                      QString::number(params.columns) + u'x' + QString::number(params.rows), u"-w"_s,
                      QString::number(params.width), u"-o"_s, toolFileArgument(params.sheetName)});
    tool.partialOutputs = {PathRules().join(params.folder, params.sheetName)};
    return tool;
}

std::optional<Progress> progress(QStringView row) {
    // Must outlive the parsing below, because the view returned by shownReport may point into it.
    QString store;
    return progressText::countReport(progressText::shownReport(row, store), u"frame ", {});
}

ToolGrammar grammar() {
    return {{}, {}, progress, false, u"VCSI"};
}

} // namespace ruvanta::sheetTool
