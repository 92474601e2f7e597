#pragma once

#include "engine/run_progress.h"
#include "log/log_rules.h"

#include <QString>
#include <QStringView>

namespace ruvanta {

// What a tool prints and how it is read: which rows fold into one, what is
// put before them, where its progress reports stand and how its failures are
// named. Each tool's module owns its grammar; pages only use it.
struct ToolGrammar {
    StreamRule output;            // its standard output
    StreamRule error;             // its error output
    RunProgress::Parser progress; // reads a chunk's newest report; none: it reports none
    bool progressOnError = false; // the reports come on the error output (ffmpeg)
    // Names the tool in a failure told in one line: "<name> Error: <what it said>".
    QStringView name;

    QString failure(const QString& said) const { return name.toString() + QStringLiteral(" Error: ") + said; }
};

} // namespace ruvanta
