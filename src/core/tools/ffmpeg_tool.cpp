#include "ffmpeg_tool.h"

#include "services/text_rules.h"
#include "tools/tool_images.h"

#include "services/path_rules.h"
#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>

namespace ruvanta::ffmpegTool {

using namespace Qt::StringLiterals;

ToolRun durationProbe(const QString& folder, const QString& fileName) {
    return toolInFolder(toolImages::ffmpeg, folder,
                        {u"ffprobe"_s, u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration"_s,
                         u"-of"_s, u"default=noprint_wrappers=1:nokey=1"_s, toolFileArgument(fileName)});
}

std::optional<double> probedSeconds(QStringView output) {
    bool ok = false;
    const double seconds = trimText(output).toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

QString secondsText(double seconds) {
    char buffer[400]; // enough for any finite double in fixed notation
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(u'.'))
        text += u".0"_s;
    return text;
}

std::optional<Progress> progress(QStringView row, double durationSeconds) {
    QString store;
    ReportReader reader(progressText::shownReport(row, store));
    reader.skipSpaces();
    // Only the statistics rows; "time=" may stand in a stream's metadata too.
    if (!(reader.rest().startsWith(u"frame=") || reader.rest().startsWith(u"size=")) ||
        !reader.skipPast(u"time="))
        return std::nullopt;
    const std::optional<double> written = reader.clock();
    const std::optional<double> fraction =
        written ? progressText::share(*written, durationSeconds) : std::nullopt;
    if (!fraction)
        return Progress{};
    Progress progress{fraction, std::nullopt};
    if (reader.skipPast(u"speed=")) {
        reader.skipSpaces();
        const std::optional<double> speed = reader.number();
        if (speed && *speed > 0 && reader.skip(u"x"))
            progress.secondsLeft = std::max(0.0, durationSeconds - *written) / *speed;
    }
    return progress;
}

ProbedMedia readProbe(QStringView json) {
    ProbedMedia media;
    const QJsonObject answer = QJsonDocument::fromJson(json.toUtf8()).object();
    for (const QJsonValue& value : answer.value(u"streams"_s).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString language = stream.value(u"tags"_s).toObject().value(u"language"_s).toString();
        media.streams.append({stream.value(u"index"_s).toInt(), stream.value(u"codec_type"_s).toString(),
                              stream.value(u"codec_name"_s).toString(),
                              stream.value(u"disposition"_s).toObject().value(u"attached_pic"_s).toInt() == 1,
                              stream.value(u"width"_s).toInt(), stream.value(u"height"_s).toInt(),
                              stream.value(u"avg_frame_rate"_s).toString(),
                              stream.value(u"channels"_s).toInt(),
                              stream.value(u"channel_layout"_s).toString(),
                              // "und" is ffmpeg's word for no language.
                              language == u"und" ? QString() : language});
    }
    const QJsonObject format = answer.value(u"format"_s).toObject();
    media.duration = probedSeconds(format.value(u"duration"_s).toString());
    bool sized = false;
    const qint64 size = format.value(u"size"_s).toString().toLongLong(&sized);
    if (sized && size >= 0)
        media.size = size;
    return media;
}

std::optional<double> readDuration(QStringView json) {
    return readProbe(json).duration;
}

QList<SourceStream> readStreams(QStringView json) {
    return readProbe(json).streams;
}

ToolRun streamsProbe(const QString& folder, const QString& videoName) {
    return toolInFolder(toolImages::ffmpeg, folder,
                        {u"ffprobe"_s, u"-v"_s, u"error"_s, u"-show_entries"_s,
                         u"stream=index,codec_type,codec_name,width,height,avg_frame_rate,channels,"
                         u"channel_layout:stream_tags=language:stream_disposition=attached_pic:"
                         u"format=duration,size"_s,
                         u"-of"_s, u"json"_s, toolFileArgument(videoName)});
}

namespace {

bool isTextSubtitle(const QString& codec) {
    static const QStringList text{u"subrip"_s, u"srt"_s,      u"ass"_s,  u"ssa"_s,
                                  u"webvtt"_s, u"mov_text"_s, u"text"_s, u"microdvd"_s};
    return text.contains(codec);
}

QString streamName(const SourceStream& stream, QStringView kind) {
    return kind.toString() + u" #"_s + QString::number(stream.index) + u" ("_s + stream.codec + u')';
}

} // namespace

StreamPlan streamPlan(const QList<SourceStream>& streams, const QString& container) {
    const QString target = container.toUpper();
    const bool mkv = target == u"MKV";
    StreamPlan plan;
    QStringList conversions;
    int output = 0;
    const auto keep = [&](const SourceStream& stream, QStringView codec = {}) {
        plan.arguments << u"-map"_s << u"0:"_s + QString::number(stream.index);
        if (!codec.isEmpty())
            conversions << u"-c:"_s + QString::number(output) << codec.toString();
        ++output;
    };
    for (const SourceStream& stream : streams) {
        if (stream.type == u"video" && stream.attachedPicture && target == u"WEBM")
            plan.leftOut << streamName(stream, u"ภาพปก");
        else if (stream.type == u"video" || stream.type == u"audio")
            keep(stream);
        else if (stream.type == u"subtitle" && mkv)
            keep(stream, stream.codec == u"mov_text" ? u"srt" : u"");
        else if (stream.type == u"subtitle" && isTextSubtitle(stream.codec))
            keep(stream, target == u"MP4" ? u"mov_text" : u"webvtt");
        else if (stream.type == u"subtitle")
            plan.leftOut << streamName(stream, u"ซับไตเติลแบบภาพ");
        else if (stream.type == u"attachment" && mkv)
            keep(stream);
        else if (stream.type == u"attachment")
            plan.leftOut << streamName(stream, u"ไฟล์แนบ");
        else
            plan.leftOut << streamName(stream, u"ข้อมูล");
    }
    plan.arguments << u"-c"_s << u"copy"_s << conversions;
    return plan;
}

ToolRun remux(const QString& folder, const QString& videoName, const StreamPlan& plan,
              const QString& outputName) {
    ToolRun run = toolInFolder(toolImages::ffmpeg, folder,
                               QStringList{u"ffmpeg"_s, u"-y"_s, u"-i"_s, toolFileArgument(videoName)} +
                                   plan.arguments + QStringList{toolFileArgument(outputName)});
    run.partialOutputs = {PathRules().join(folder, outputName)};
    return run;
}

QString frameOnScreenFilter(double moment) {
    // Each frame is stamped with its successor's start (one frame later) and the last one is
    // repeated after the end, for as long as the moment could lie past it (the sound may run
    // on); the first frame stamped past the moment is the one shown at it. A microsecond of
    // slack: a frame that starts exactly at the moment is the one shown.
    const QString padding = secondsText(std::ceil(moment) + 1);
    return u"tpad=start=1:start_mode=clone:stop_duration="_s + padding +
           u":stop_mode=clone,select=gt(t\\,"_s + secondsText(moment) + u"+0.000001)"_s;
}

ToolRun still(const QString& folder, const QString& videoName, double moment, const QString& outputName) {
    // A plain -ss gives the first frame that starts at or after the moment, and none at all past
    // the last frame's start. Instead: seek to the keyframe before it, keep the file's own
    // timestamps (counted from its start, as -ss is) and pick the frame on screen.
    QStringList arguments{u"ffmpeg"_s,
                          u"-y"_s,
                          u"-ss"_s,
                          secondsText(moment),
                          u"-noaccurate_seek"_s,
                          u"-copyts"_s,
                          u"-start_at_zero"_s,
                          u"-i"_s,
                          toolFileArgument(videoName),
                          u"-map"_s,
                          u"0:V:0"_s,
                          u"-vf"_s,
                          frameOnScreenFilter(moment),
                          u"-vframes"_s,
                          u"1"_s};
    // Only JPEG has a quality scale; PNG is lossless.
    const QString extension = PathRules().extension(outputName).toLower();
    if (extension == u".jpg" || extension == u".jpeg")
        arguments << u"-q:v"_s << u"2"_s;
    // One file, never a numbered series: a "%" in the name stays a "%".
    arguments << u"-update"_s << u"1"_s << toolFileArgument(outputName);
    ToolRun run = toolInFolder(toolImages::ffmpeg, folder, arguments);
    run.partialOutputs = {PathRules().join(folder, outputName)};
    return run;
}

QString lastErrorLine(QStringView errorOutput) {
    const QList<QStringView> lines = errorOutput.split(u'\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        // A progress report ends with a carriage return, not a line feed.
        const QString text = trimText(line->sliced(line->lastIndexOf(u'\r') + 1));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

ToolGrammar grammar(double durationSeconds) {
    // Measured once, not at every line.
    static constexpr QStringView frame = u"frame=";
    static constexpr QStringView size = u"size=";
    return {{std::nullopt, {}, true},
            {ReplaceRule{[](QStringView line) { return holds(line, frame) || holds(line, size); },
                         [](QStringView newest) { return holds(newest, frame); }},
             {}},
            [durationSeconds](QStringView row) { return progress(row, durationSeconds); },
            true,
            u"FFmpeg"};
}

} // namespace ruvanta::ffmpegTool
