/*
 * Works out when stills are taken and whether a picture is worth keeping, with no tool run and no
 * file touched. Planned moments spread over the middle 90 % of the video, later tries step forward
 * from them, and a slot whose tries fail gets the middle of a free stretch. A picture is judged by
 * the mean and spread of its brightness.
 */
#include "screenshots.h"

#include <algorithm>
#include <cmath>

namespace ruvanta::kit {

using namespace Qt::StringLiterals;

QList<PlannedStill> planScreenshots(const QString& title, double duration, int count) {
    count = std::clamp(count, fewestScreenshots, mostScreenshots);
    const double start = duration * 0.05;
    // For 100 s and 6 stills, start is 5 and stretch 15, so slot 1 stands at 12.5 s and slot 6 at
    // 87.5 s.
    const double stretch = duration * 0.9 / count;
    QList<PlannedStill> plan;
    for (int slot = 1; slot <= count; ++slot)
        plan.append({slot, start + stretch * (slot - 0.5),
                     screensFolder.toString() + u'/' + title + u'_' + u"%1"_s.arg(slot, 2, 10, QChar(u'0')) +
                         u".png"_s});
    return plan;
}

double triedMoment(double moment, double duration, int attempt) {
    return moment + duration * 0.02 * attempt;
}

std::optional<double> spareMoment(double planned, double duration, const QList<double>& stills,
                                  const QList<double>& unusable) {
    struct Point {
        double at;
        bool unusable;
    };
    const double start = duration * 0.05;
    const double end = duration * 0.95;
    // The ends of the span count as neither: past them no still is taken.
    QList<Point> points{{start, false}, {end, false}};
    for (const double at : stills)
        points.append({at, false});
    for (const double at : unusable)
        points.append({at, true});
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.at < b.at; });
    std::optional<double> best;
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1];
        // A late try can lie past the end: the third of slot 12 in 100 s is at 95.25 s, so pairs
        // reaching outside the span are skipped. There a gap under 4 s is too short, as its middle
        // would be less than 2 s from both ends.
        if (a.at < start || b.at > end || (a.unusable && b.unusable) ||
            b.at - a.at < 2 * stillSpacing * duration)
            continue;
        const double middle = (a.at + b.at) / 2;
        // On a tie the earlier stretch wins.
        if (!best || std::abs(middle - planned) < std::abs(*best - planned))
            best = middle;
    }
    return best;
}

LumaStatistics lumaStatistics(const QImage& image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull() || gray.width() == 0 || gray.height() == 0)
        return {};
    // Sums of whole numbers: exact at any size a video has.
    quint64 sum = 0;
    quint64 squares = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            sum += row[x];
            squares += quint64(row[x]) * row[x];
        }
    }
    const double count = double(gray.width()) * gray.height();
    const double mean = double(sum) / count;
    // Rounding can take the variance of an even picture just below zero; its root would be NaN,
    // which fails the "under 6" test and would pass a flat still as usable.
    return {mean, std::sqrt(std::max(0.0, double(squares) / count - mean * mean))};
}

StillVerdict judgeStill(const QImage& image) {
    if (image.isNull())
        return StillVerdict::Unreadable;
    const LumaStatistics luma = lumaStatistics(image);
    // Black pictures are flat too, so this test comes first to have them reported as dark.
    if (luma.mean < 16)
        return StillVerdict::Dark;
    if (luma.deviation < 6)
        return StillVerdict::Flat;
    return StillVerdict::Usable;
}

} // namespace ruvanta::kit
