#pragma once

#include "engine/tool_grammar.h"
#include "engine/tool_run.h"
#include "tools/progress.h"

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

// mktorrent in its container; the announce URL is the run's secret, and a
// torrent that a stopped run leaves is half written.
ToolRun run(const Params& params);

// How far the hashing is from one row of mktorrent's output as the log shows
// it: "Hashed 94 of 300 pieces." (redrawn with "\r") is 94/300.
std::optional<Progress> progress(QStringView row);

// Its standard output has rows as a terminal shows them (the redrawn count of
// hashed pieces one row); each row of its error output is marked.
ToolGrammar grammar();

} // namespace ruvanta::mktorrentTool
