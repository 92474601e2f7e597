#pragma once

#include "tools/ffmpeg_tool.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace ruvanta::kit {

// The BBCode a description starts from when the user gives no template of their own.
QString defaultDescriptionTemplate();

// `text` with every field of `fields` written as {name} replaced by its value,
// in one pass: a value is never read for fields again. Any other brace, an
// unknown field included, stays as typed.
QString fillTemplate(QStringView text, const QHash<QString, QString>& fields);

// `value` as plain text wherever BBCode is read: a zero-width space (U+200B)
// after every "[", so that no tag opens or closes inside it ("[/code]" in a
// video's title tag stays text). It shows as typed; the space is invisible.
QString bbcodeText(QStringView value);

// What a description tells of one video.
struct DescriptionFacts {
    QString title;                 // the video's name without its extension
    ffmpegTool::ProbedMedia media; // ffprobe's account of it
    QString mediaInfo;             // the cleaned mediainfo report
    QStringList screenNames;       // the stills' file names, in order
};

// The template's fields: title, duration ("1:02:03"), resolution ("1920x1080"),
// size ("1.23 GiB"), video ("H.264, 1920x1080, 23.976 fps"), audio (a line per
// track: "AAC, 2 ch (stereo), tha"), mediainfo, screens ("[img]name[/img]" a line
// each). What the probe does not tell reads "-". Every value is text (see
// bbcodeText): the video's name and tags never become markup.
QHash<QString, QString> descriptionFields(const DescriptionFacts& facts);

// Whole seconds, rounded, as h:mm:ss: "0:05:00", "12:03:09".
QString durationText(double seconds);
// Bytes in binary units with two decimals: "512 B", "1.50 KiB", "1.23 GiB".
QString sizeText(qint64 bytes);
// "24000/1001" as "23.976", "25/1" as "25"; empty when it tells no rate.
QString frameRateText(QStringView rate);
// A video stream: codec, size and frame rate; an audio stream: codec, channels and language.
QString videoText(const ffmpegTool::SourceStream& stream);
QString audioText(const ffmpegTool::SourceStream& stream);
// The picture of the video: its first video stream that is not a cover; none when it has none.
std::optional<ffmpegTool::SourceStream> mainPicture(const QList<ffmpegTool::SourceStream>& streams);

} // namespace ruvanta::kit
