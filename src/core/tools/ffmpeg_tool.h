#pragma once

#include "engine/tool_grammar.h"
#include "engine/tool_run.h"
#include "tools/progress.h"

#include <optional>

namespace ruvanta::ffmpegTool {

// ffprobe's answer to "how long is this video", in seconds, alone on a line.
ToolRun durationProbe(const QString& folder, const QString& fileName);

// The probe's answer; none unless it is one finite number ("N/A", "inf" give none).
std::optional<double> probedSeconds(QStringView output);

// A moment for "-ss": the fewest digits that read back to the same double,
// always with a fraction: 12.0, 12.5.
QString secondsText(double seconds);

// How far ffmpeg is from one of its statistics rows as the log shows it
// ("frame= 1009 fps= 26 ... time=00:00:33.71 bitrate=... speed=0.864x",
// redrawn with "\r"), against the output's length in seconds: the share of
// that length written, and the time left at the reported speed. "time=N/A",
// or no known length, says it works without saying how far.
std::optional<Progress> progress(QStringView row, double durationSeconds);

// ffmpeg's output read against an output `durationSeconds` long (0: unknown):
// its standard output rows trimmed; on its error output a stretch of progress
// reports ("frame=", or "size=" after one) shows as one row, and they tell
// the progress.
ToolGrammar grammar(double durationSeconds = 0);

// One still at `moment` seconds, at the video's own size, in the format that
// `outputName`'s extension names (a JPEG at high quality, a PNG, ...): the frame
// on screen at that moment, so that a moment after the last frame's start
// still gives one. The still is half written until the run ends well.
ToolRun still(const QString& folder, const QString& videoName, double moment, const QString& outputName);

// Why an ffmpeg run failed, in one line: the last line of its error output
// (ffmpeg prints its banner first), without the redrawn progress before it.
QString lastErrorLine(QStringView errorOutput);

// The filter that picks the frame on screen at `moment` (see still()).
QString frameOnScreenFilter(double moment);

// One stream of a video, as ffprobe tells it.
struct SourceStream {
    int index = 0;
    QString type;  // video, audio, subtitle, attachment, data
    QString codec; // ffprobe's codec_name
    bool attachedPicture = false;
    // Pictures: their size in pixels and average frame rate ("24000/1001"; "0/0" when unknown).
    int width = 0;
    int height = 0;
    QString frameRate{};
    // Sound: how many channels and their layout ("stereo", "5.1(side)"; empty when untold).
    int channels = 0;
    QString channelLayout{};
    QString language{}; // the stream's language tag ("tha"), if it has one

    bool operator==(const SourceStream&) const = default;
};

// What ffprobe's JSON account of a video tells.
struct ProbedMedia {
    QList<SourceStream> streams;
    std::optional<double> duration; // seconds
    std::optional<qint64> size;     // bytes

    bool operator==(const ProbedMedia&) const = default;
};

// ffprobe's JSON account of a video: its streams and its length and size.
ToolRun streamsProbe(const QString& folder, const QString& videoName);
// That answer read; nothing in it when it is no such answer.
ProbedMedia readProbe(QStringView json);
// The streams of that answer; empty when it holds none.
QList<SourceStream> readStreams(QStringView json);
// The video's duration in that answer, if it tells.
std::optional<double> readDuration(QStringView json);

// Which streams go into a container and how: every video and audio stream as
// it is, text subtitles in a form the container holds, and what it cannot
// hold left out (named in `leftOut`, in Thai, for the log).
struct StreamPlan {
    QStringList arguments; // -map and -c options
    QStringList leftOut;

    bool operator==(const StreamPlan&) const = default;
};
// `container`: MP4, MKV or WEBM, any case.
StreamPlan streamPlan(const QList<SourceStream>& streams, const QString& container);

// A remux of `videoName` into `outputName` (its extension names the container)
// without re-encoding, as `plan` says; the output is half written until the run ends well.
ToolRun remux(const QString& folder, const QString& videoName, const StreamPlan& plan,
              const QString& outputName);

} // namespace ruvanta::ffmpegTool
