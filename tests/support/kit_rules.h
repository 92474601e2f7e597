#pragma once

#include "engine/tool_run.h"
#include "fake_engine.h"
#include "tools/tool_images.h"

#include <QRegularExpression>
#include <QStringList>

namespace ruvanta::testing {

// The upload kit's two looks at the video of this name on the fake engine:
// mediainfo names it as the container sees it (under /data), and ffprobe's
// JSON tells a 65 s 1280x720 H.264 picture and one Thai AAC stereo track.
// Appended to `rules`; they must stand ahead of a plain duration probe's
// rule, since that one runs ffprobe too.
inline QJsonArray kitMediaRules(const QString& videoName, QJsonArray rules = {}) {
    const QString image = toolImages::ffmpeg.toString();
    const QString argument = toolFileArgument(videoName); // as the tools are given it
    rules.append(FakeEngine::containing(
        FakeEngine::rule(
            {QStringLiteral("run")}, 0,
            {FakeEngine::out(QStringLiteral("General\nComplete name                            : /data/") +
                             videoName +
                             QStringLiteral("\nFormat                                   : Matroska\n"))}),
        {image, QStringLiteral("mediainfo"), argument}));
    rules.append(FakeEngine::containing(
        FakeEngine::rule(
            {QStringLiteral("run")}, 0,
            {FakeEngine::out(QStringLiteral(
                R"({ "streams": [ { "index": 0, "codec_name": "h264", "codec_type": "video", "width": 1280,
                 "height": 720, "avg_frame_rate": "25/1", "disposition": { "attached_pic": 0 } },
               { "index": 1, "codec_name": "aac", "codec_type": "audio", "channels": 2,
                 "channel_layout": "stereo", "disposition": { "attached_pic": 0 }, "tags": { "language": "tha" } } ],
               "format": { "duration": "65.000000", "size": "1048576" } })"))}),
        {image, QStringLiteral("ffprobe"), QStringLiteral("json"), argument}));
    return rules;
}

// The BBCode tags of `text` as a tracker's reader finds them: a name right
// after "[", any case, maybe "=value"; lower-cased, in order.
inline QStringList bbcodeTags(const QString& text) {
    static const QRegularExpression tag(QStringLiteral("\\[/?(\\*|[a-z]+)(=[^\\]\n]*)?\\]"),
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (auto match = tag.globalMatch(text); match.hasNext();)
        found << match.next().captured().toLower();
    return found;
}

} // namespace ruvanta::testing
