#pragma once

#include "engine/job.h"
#include "log/log_model.h"
#include "log/log_scroll.h"

#include <QPointer>

namespace ruvanta {

// A page's live status log: the page's own lines until it starts a job, then
// the job's log. A job's log holds the job's rows only; a page whose log goes
// on across its jobs shows them after the lines it showed before.
class PageLog : public QObject {
    Q_OBJECT
    Q_PROPERTY(ruvanta::LogModel* lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(ruvanta::LogScroll* scroll READ scroll CONSTANT)
public:
    explicit PageLog(LogModel::Kind kind, QObject* parent = nullptr);

    // The log of the page's job, once it has one; the page's own lines before
    // (and while a job's rows follow them).
    LogModel* lines() { return m_job && !m_mirrored ? m_job->log() : &m_own; }
    LogScroll* scroll() { return &m_scroll; }

    // The page's own lines, for the page to write to. Once its job has ended
    // they begin with the job's lines, and the next job goes on from them.
    LogModel& own();

    enum class Follow {
        EveryChange, // the panel follows each line the job adds or redraws
        WhenAsked,   // only when the run calls Job::follow()
    };
    // Shows `job`'s log from now on; after the lines shown so far unless `fresh`.
    void show(Job* job, bool fresh, Follow follow);

    // Asks the panel to glide to the newest line after the next frame; returns at once.
    void scrollToBottom() { m_scroll.scrollToBottom(); }

Q_SIGNALS:
    void linesChanged();

private:
    LogModel m_own;
    LogScroll m_scroll;
    QPointer<Job> m_job;
    bool m_mirrored = false; // the job's rows follow the page's own
};

} // namespace ruvanta
