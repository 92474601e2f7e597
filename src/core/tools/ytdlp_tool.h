#pragma once

#include "engine/tool_grammar.h"
#include "engine/tool_run.h"
#include "tools/progress.h"

#include <optional>

namespace ruvanta::ytdlpTool {

// One download into a folder of the user's.
struct Params {
    QString outputFolder;
    QString url;
    QString proxy;                // none when empty
    std::optional<int> maxHeight; // the best video up to this height, with the best audio
    bool audioAsMp3 = false;      // the sound alone, as MP3
    QString remuxTo;              // "mp4" or "mkv"; the site's own container when empty
    // A folder (a name inside outputFolder) where yt-dlp keeps what it has not
    // finished; only whole files reach outputFolder. None: beside the output.
    QString unfinishedFolder;
};

// yt-dlp in its container, the folder mounted at /downloads; file names of
// plain letters, "<title>_[<id>].<ext>". A proxy goes to yt-dlp through its
// environment (see proxyVariables), never on a command line, and is one of
// the run's secrets.
ToolRun run(const Params& params);

// Where yt-dlp looks for a proxy when no --proxy is given (Python's
// getproxies(): every scheme, or "all"); ffmpeg, which yt-dlp starts for some
// streams, reads http_proxy.
inline const QStringList proxyVariables{QStringLiteral("all_proxy"), QStringLiteral("http_proxy"),
                                        QStringLiteral("https_proxy")};

// The proxy as yt-dlp reads it: an address without a scheme is HTTP.
QString proxyAddress(const QString& proxy);

// What of a proxy is never shown: the address as typed and as read, and its
// "user:password" part.
QStringList proxySecrets(const QString& proxy);

// How far a download is from one row of yt-dlp's output as the log shows it
// (a row redrawn with "\r" reads as its last report):
//   "[download]  42.3% of ~  12.34MiB at 1.23MiB/s ETA 00:07 (frag 3/20)":
//       0.423 and 7 s left ("ETA Unknown": no time);
//   "[download] 100% of 6.00MiB in 00:00:06 at ...", "... has already been
//       downloaded": done;
//   "[download] Destination: ...", "[download]  4.00MiB at ... (00:00:04)":
//       a file is under way, how far unknown.
// Each file of a run (video, audio) counts from 0 to 1 on its own.
std::optional<Progress> progress(QStringView row);

// Its output: a stretch of "[download]" lines shows as one row that the
// newest overwrites; each row of its error output is marked as an error.
ToolGrammar grammar();

} // namespace ruvanta::ytdlpTool
