// The progress parsers on the rows a flood brings: yt-dlp reports (plain and
// redrawn with "\r"), rows that are no reports, ffmpeg statistics and
// mktorrent's count. Prints nanoseconds per row. Usage: bench_progress [rows]

#include "tools/ffmpeg_tool.h"
#include "tools/mktorrent_tool.h"
#include "tools/ytdlp_tool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>

using namespace ruvanta;
using namespace Qt::StringLiterals;

namespace {

// Times `count` calls of one parser, going round the rows as often as needed; `rows` must not be
// empty, since the index is taken modulo its size. Rows that give no progress are timed too but
// add nothing to the sum.
template <typename Parse> void measure(const char* what, const QStringList& rows, qint64 count, Parse parse) {
    QElapsedTimer timer;
    timer.start();
    double sink = 0; // keeps the work from being optimised away
    for (qint64 i = 0; i < count; ++i)
        if (const std::optional<Progress> p = parse(rows[i % rows.size()]))
            sink += p->fraction.value_or(0) + p->secondsLeft.value_or(0);
    // Half a second for 2,000,000 rows is 250 ns per row, printed below as 5 ms per 20,000.
    const double ns = double(timer.nsecsElapsed()) / double(count);
    std::printf("%-28s %8.1f ns/row  %6.2f ms per 20,000 rows  (%g)\n", what, ns, ns * 20000 / 1e6, sink);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 2'000'000;

    QStringList ytdlp, redrawn, other, ffmpeg, mktorrent;
    // A hundred different rows of each kind, so the figure does not rest on one text. Row 75 reads
    // 75.0% with an ETA of 00:15.
    for (int i = 0; i < 100; ++i) {
        ytdlp << u"[download] %1% of ~ 512.34MiB at    8.21MiB/s ETA 00:%2 (frag %3/120)"_s
                     .arg(double(i), 5, 'f', 1)
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(i);
        // Two copies, each led by a carriage return, make one row of twice the length.
        redrawn << u"\r"_s + ytdlp.last() + u"\r"_s + ytdlp.last();
        other << u"[youtube] abc%1: Downloading webpage"_s.arg(i);
        ffmpeg
            << u"frame=%1 fps= 26 q=29.0 size=  512kB time=00:%2:33.71 bitrate= 124.4kbits/s speed=0.864x    "_s
                   .arg(i * 30, 5)
                   .arg(i % 60, 2, 10, QLatin1Char('0'));
        // Runs from 0 to 4752 of 4800 pieces, that is 0 to 99%.
        mktorrent << u"Hashed %1 of 4800 pieces."_s.arg(i * 48);
    }
    measure("yt-dlp report", ytdlp, count, [](QStringView r) { return ytdlpTool::progress(r); });
    measure("yt-dlp redrawn (2 x \\r)", redrawn, count, [](QStringView r) { return ytdlpTool::progress(r); });
    measure("yt-dlp other line", other, count, [](QStringView r) { return ytdlpTool::progress(r); });
    // The rows name a position but no total, so the parser is given 3600; their last time,
    // 00:59:33.71, is 3573.71 seconds and stays below it.
    measure("ffmpeg statistics", ffmpeg, count, [](QStringView r) { return ffmpegTool::progress(r, 3600); });
    measure("mktorrent count", mktorrent, count, [](QStringView r) { return mktorrentTool::progress(r); });
    return 0;
}
