#pragma once

// How the fake engine and the tests read a `docker run` command line, as the
// real client does.

#include "engine/tool_run.h"

#include <QStringList>

namespace ruvanta::testing {

// One CSV record, as Go's encoding/csv reads it (Docker's `--mount`): a field
// that begins with a quote runs to the closing quote, "" inside stands for
// one quote; a bare quote elsewhere makes the record invalid (empty result).
// Every CR LF, quoted or not, reads as LF.
inline QStringList csvFields(QString record) {
    record.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList fields;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < record.size(); ++i) {
        const QChar c = record.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < record.size() && record.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == u',') {
            fields.append(field);
            field.clear();
            wasQuoted = false;
        } else if (c == u'"' || wasQuoted) {
            return {};
        } else {
            field += c;
        }
    }
    if (quoted)
        return {};
    fields.append(field);
    return fields;
}

// The tool run a `docker run` command line holds (image, mount, tool
// arguments); none of the engine's own options.
inline ToolRun toolRunOf(const QStringList& args) {
    ToolRun run;
    static const QStringList withValue{"--name", "--label", "--user", "--group-add", "--env", "--mount", "-v"};
    qsizetype i = args.value(0) == QLatin1String("run") ? 1 : 0;
    for (; i < args.size() && args.at(i).startsWith(u'-'); ++i) {
        if (!withValue.contains(args.at(i)))
            continue;
        if (args.at(i) == QLatin1String("--mount"))
            for (const QString& field : csvFields(args.value(i + 1))) {
                if (field.startsWith(QLatin1String("source=")))
                    run.hostFolder = field.mid(7);
                else if (field.startsWith(QLatin1String("target=")))
                    run.containerFolder = field.mid(7);
            }
        ++i;
    }
    run.image = args.value(i);
    run.arguments = args.mid(i + 1);
    return run;
}

// What of a tool run reaches the command line (of its environment, only the
// names, which toolRunOf() leaves out with the engine's own options).
inline ToolRun commandPart(ToolRun run) {
    run.secrets.clear();
    run.partialOutputs.clear();
    run.environment.clear();
    return run;
}

} // namespace ruvanta::testing
