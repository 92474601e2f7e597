#pragma once

#include "engine/tool_run.h"

namespace ruvanta {

// The images the tools run in, each with its working folder.
namespace toolImages {
inline constexpr QStringView ytdlp = u"zandrivo/my-ytdlp";
inline constexpr QStringView sheetMaker = u"zandrivo/my-vcsi";
inline constexpr QStringView mktorrent = u"zandrivo/my-mktorrent";
// ffmpeg, ffprobe or mediainfo, by the first argument.
inline constexpr QStringView ffmpeg = u"zandrivo/my-ffmpeg";
inline constexpr QStringView dataFolder = u"/data";
} // namespace toolImages

// A run of `image` with `hostFolder` as its working folder.
inline ToolRun toolInFolder(QStringView image, const QString& hostFolder, QStringList arguments) {
    ToolRun run;
    run.image = image.toString();
    run.hostFolder = hostFolder;
    run.containerFolder = toolImages::dataFolder.toString();
    run.arguments = std::move(arguments);
    return run;
}

} // namespace ruvanta
