#pragma once

#include "log/log_model.h"
#include "log/log_rules.h"
#include "log/log_scroll.h"
#include "tool_page_state.h"

namespace ruvanta {

// A tool page with a live status log: the page's own lines until it starts a
// job, then the job's log, which goes on with the page's lines.
class LogPageState : public ToolPageState {
    Q_OBJECT
    Q_PROPERTY(ruvanta::LogModel* logLines READ logLines NOTIFY jobChanged)
    Q_PROPERTY(ruvanta::LogScroll* logScroll READ logScroll CONSTANT)
public:
    // The log of the page's job, once it has one; the page's own lines before.
    LogModel* logLines();
    LogScroll* logScroll() { return &m_scroll; }
    const LogModel& log() { return *logLines(); }

    // Asks the panel to glide to the newest line after the next frame; returns at once.
    void _scrollToBottom() { m_scroll.scrollToBottom(); }

protected:
    LogPageState(QString page, LogModel::Kind kind, QObject* parent = nullptr);

    enum class Follow {
        EveryChange, // the panel follows each line the job adds or redraws
        WhenAsked,   // only when the run calls Job::follow()
    };
    // The page's new job; its log begins with the page's lines unless `freshLog`.
    Job* beginLoggedJob(const QString& tool, const QString& input, const QString& key, bool freshLog,
                        Follow follow);

    // The page's own lines, for the page to write to. Once its job has
    // ended they begin with the job's lines, and the next job goes on from them.
    LogModel& pageLog();

private:
    LogModel m_log;
    LogScroll m_scroll;
    bool m_showsJobLog = false;
};

} // namespace ruvanta
