#include "mediainfo_tool.h"

#include "tools/tool_images.h"

namespace ruvanta::mediainfoTool {

using namespace Qt::StringLiterals;

ToolRun report(const QString& folder, const QString& fileName) {
    return toolInFolder(toolImages::ffmpeg, folder, {u"mediainfo"_s, toolFileArgument(fileName)});
}

namespace {

// "Complete name                            : /data/film.mkv": the start of its value, or -1
// for any other line. The name is padded with blanks up to the colon; the value may hold
// colons of its own.
qsizetype completeNameValue(QStringView line) {
    static constexpr QStringView key = u"Complete name";
    if (!line.startsWith(key))
        return -1;
    qsizetype at = key.size();
    while (at < line.size() && line[at] == u' ')
        ++at;
    if (at >= line.size() || line[at] != u':')
        return -1;
    ++at;
    return at < line.size() && line[at] == u' ' ? at + 1 : at;
}

} // namespace

QString cleanedReport(QStringView report, const QString& fileName) {
    QString cleaned;
    cleaned.reserve(report.size());
    qsizetype start = 0;
    while (start < report.size()) {
        qsizetype end = report.indexOf(u'\n', start);
        end = end < 0 ? report.size() : end + 1;
        QStringView line = report.sliced(start, end - start);
        QStringView ending;
        for (const QStringView candidate : {QStringView(u"\r\n"), QStringView(u"\n")})
            if (ending.isEmpty() && line.endsWith(candidate))
                ending = line.last(candidate.size());
        line.chop(ending.size());
        const qsizetype value = completeNameValue(line);
        cleaned += value < 0 ? line : line.first(value);
        if (value >= 0)
            cleaned += fileName;
        cleaned += ending;
        start = end;
    }
    return cleaned;
}

} // namespace ruvanta::mediainfoTool
