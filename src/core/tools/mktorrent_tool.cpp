#include "mktorrent_tool.h"

#include "services/path_rules.h"
#include "tools/tool_images.h"

namespace ruvanta::mktorrentTool {

using namespace Qt::StringLiterals;

ToolRun run(const Params& params) {
    QStringList arguments;
    if (params.isPrivate)
        arguments << u"-p"_s;
    arguments << u"-l"_s << params.pieceSizeExponent;
    if (const QString source = params.source.trimmed(); !source.isEmpty())
        arguments << u"-s"_s << source;
    arguments << u"-a"_s << params.announceUrl << u"-o"_s << toolFileArgument(params.outputName)
              << toolFileArgument(params.fileName);
    ToolRun tool = toolInFolder(toolImages::mktorrent, params.folder, arguments);
    tool.secrets = {params.announceUrl};
    tool.partialOutputs = {PathRules().join(params.folder, params.outputName)};
    return tool;
}

std::optional<Progress> progress(QStringView row) {
    QString store;
    return progressText::countReport(progressText::shownReport(row, store), u"Hashed ", u" pieces.");
}

ToolGrammar grammar() {
    return {{}, {std::nullopt, u"ℹ️ Info/Error: "}, progress, false, u"MkTorrent"};
}

} // namespace ruvanta::mktorrentTool
