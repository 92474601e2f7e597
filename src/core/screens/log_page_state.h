#pragma once

#include "log/log_model.h"
#include "log/log_rules.h"
#include "log/log_scroll.h"
#include "run_progress.h"

#include <QObject>

namespace ruvanta {

// What every tool page with a live status log shares: the log, its scroll
// holder, and the one notification of a state update. The page's own fields
// live in the page's state class.
class LogPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(ruvanta::LogModel* logLines READ logLines CONSTANT)
    Q_PROPERTY(ruvanta::LogScroll* logScroll READ logScroll CONSTANT)
    Q_PROPERTY(ruvanta::RunProgress* runProgress READ runProgress CONSTANT)
public:
    LogModel* logLines() { return &m_log; }
    LogScroll* logScroll() { return &m_scroll; }
    RunProgress* runProgress() { return &m_progress; }
    const LogModel& log() const { return m_log; }

    // Asks the panel to glide to the newest line after the next frame; returns at once.
    void _scrollToBottom() { m_scroll.scrollToBottom(); }

Q_SIGNALS:
    void changed();

protected:
    explicit LogPageState(LogModel::Kind kind, QObject* parent = nullptr)
        : QObject(parent)
        , m_log(kind) {}

    // Log changes and the request to follow them.
    void appendLines(const QStringList& lines) {
        m_log.append(lines);
        _scrollToBottom();
    }
    // A chunk of a tool's stream, shown as a terminal would.
    void feedAndFollow(LogModel::Stream stream, const QString& chunk, const StreamRule& rule) {
        m_log.feed(stream, chunk, rule);
        _scrollToBottom();
    }
    LogModel& mutableLog() { return m_log; }

    // A transient message at the bottom of the window.
    static void showSnackBar(const QString& text);

private:
    LogModel m_log;
    LogScroll m_scroll;
    RunProgress m_progress;
};

} // namespace ruvanta
