#include "sheet_tool.h"

namespace ruvanta::sheetTool {

std::optional<Progress> progress(QStringView row) {
    QString store;
    return progressText::countReport(progressText::shownReport(row, store), u"frame ", {});
}

} // namespace ruvanta::sheetTool
