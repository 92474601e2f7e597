#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace ruvanta::kit {

inline constexpr int fewestScreenshots = 3;
inline constexpr int mostScreenshots = 12;
inline constexpr int defaultScreenshots = 6;
// Tries of one still before its slot is given up.
inline constexpr int stillTries = 3;
// The folder beside the video that holds the stills.
inline constexpr QStringView screensFolder = u"screens";

// One still of the set: where it stands in the video and the file it goes to.
struct PlannedStill {
    int slot = 0;      // from 1
    double moment = 0; // seconds
    QString fileName;  // beside the video: "screens/<title>_01.png"

    bool operator==(const PlannedStill&) const = default;
};

// `count` stills (held to 3..12) of a video `duration` seconds long, named
// after `title` (the video's name without its extension): one at the middle of
// each of `count` equal stretches of the video without its first and last 5 %.
QList<PlannedStill> planScreenshots(const QString& title, double duration, int count);

// The moment of try `attempt` (0 for the first) of a still planned at
// `moment`: 2 % of the duration later for each try before it.
double triedMoment(double moment, double duration, int attempt);

// Two stills closer than this share their picture: 2 % of the duration, the
// step between the tries of one slot.
inline constexpr double stillSpacing = 0.02;

// Where to look next for the still of a slot that its planned moment and
// tries gave nothing usable, in a video `duration` seconds long: the middle of
// the stretch nearest to `planned` among the stretches that the moments known
// so far cut the video into (without its first and last 5 %). `stills` are the
// moments of the stills kept or being taken, `unusable` those found dark, flat
// or unreadable. A stretch between two unusable moments counts as unusable
// all through; one too short to keep the spacing from both its ends is left
// out. Nothing when no stretch is left: the video holds no more stills.
std::optional<double> spareMoment(double planned, double duration, const QList<double>& stills,
                                  const QList<double>& unusable);

// What a still is worth: a nearly black picture (a fade, a blank between
// scenes) or a flat one (a title card of one colour) says nothing of the video.
enum class StillVerdict { Usable, Dark, Flat, Unreadable };

struct LumaStatistics {
    double mean = 0;      // 0..255
    double deviation = 0; // standard deviation, 0..127.5
};
LumaStatistics lumaStatistics(const QImage& image);

// Dark under a mean brightness of 16, flat under a deviation of 6 (JPEG
// noise on a blank picture stays below it, any real scene is far above).
StillVerdict judgeStill(const QImage& image);

} // namespace ruvanta::kit
