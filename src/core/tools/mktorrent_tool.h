#pragma once

#include "engine/tool_grammar.h"
#include "engine/tool_run.h"
#include "tools/progress.h"

#include <QCoro/QCoroTask>

namespace ruvanta::mktorrentTool {

// What one torrent is made of.
struct Params {
    QString folder;   // holds the file; the torrent is written there too
    QString fileName; // the file to hash
    QString outputName;
    QString announceUrl;
    QString pieceSizeExponent; // n of a piece length of 2^n bytes, passed on unchanged
    bool isPrivate = false;
    // Written into the info dictionary (a tracker's tag): the same file with
    // another source has another info hash. Blank: none.
    QString source = {};
};

// What mktorrent is told to announce to. The tracker's passkey must never
// reach a command line, where every local user sees it (`ps`): mktorrent
// hashes with this address and writeAnnounce() puts the real one in. The
// announce lies outside the info dictionary, so the info hash is the one
// mktorrent would have made with the real address.
inline constexpr QStringView placeholderAnnounce = u"http://announce.invalid/announce";

// mktorrent in its container, announcing to the placeholder; the announce
// URL stays the run's secret, and a torrent that a stopped run leaves is half
// written.
ToolRun run(const Params& params);

// After a run that ended with 0: the torrent that `params` describes announces
// to `params.announceUrl`, exactly as mktorrent writes `-a URL` (a URL with
// commas gives one tier of several trackers). The info dictionary stays as it
// is, byte for byte; the file is replaced in one step. A torrent that cannot
// be finished is removed (it would announce to the placeholder) and AppError
// says why; MoveError when the finished one could not take its place (the
// torrent held open): it stays beside, under the name the error gives.
QCoro::Task<> writeAnnounce(Params params);

// The same on bytes: `torrent` announcing to `announceUrl`. Throws BencodeError.
QByteArray withAnnounce(const QByteArray& torrent, const QString& announceUrl);

// How far the hashing is from one row of mktorrent's output as the log shows
// it: "Hashed 94 of 300 pieces." (redrawn with "\r") is 94/300.
std::optional<Progress> progress(QStringView row);

// Its standard output has rows as a terminal shows them (the redrawn count of
// hashed pieces one row); each row of its error output is marked.
ToolGrammar grammar();

} // namespace ruvanta::mktorrentTool
