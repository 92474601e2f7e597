#pragma once

#include "log/log_model.h"

#include <QList>
#include <QMetaType>
#include <QStringList>

namespace ruvanta::testing {

// One chunk of a tool's output or error output, as it arrives.
struct ToolChunk {
    LogModel::Stream stream;
    QString text;
};
using ToolChunks = QList<ToolChunk>;

inline ToolChunk outChunk(const QString& text) {
    return {LogModel::Stream::Output, text};
}
inline ToolChunk errChunk(const QString& text) {
    return {LogModel::Stream::Error, text};
}

// The rows once the chunks, in order, land on a log that held the page's own
// lines `before`, each stream under its page's rule.
inline QStringList afterChunks(const QStringList& before, const ToolChunks& chunks, const StreamRule& output,
                               const StreamRule& error) {
    LogModel log;
    log.append(before);
    for (const ToolChunk& chunk : chunks)
        log.feed(chunk.stream, chunk.text, chunk.stream == LogModel::Stream::Output ? output : error);
    return log.lines();
}

} // namespace ruvanta::testing

Q_DECLARE_METATYPE(ruvanta::testing::ToolChunks)
