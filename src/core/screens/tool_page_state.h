#pragma once

#include "engine/job.h"

#include <QObject>
#include <QPointer>

namespace ruvanta {

// What every tool page shares: the job it started, its progress, its stop
// button, and a banner for a job that an earlier visit of the page started
// and that is still running. The job goes on when the page is left; the run
// works on the job and touches the page only while it exists.
class ToolPageState : public QObject {
    Q_OBJECT
    // The job this visit of the page started, running or ended; none at first.
    Q_PROPERTY(ruvanta::Job* job READ job NOTIFY jobChanged)
    Q_PROPERTY(ruvanta::RunProgress* runProgress READ runProgress NOTIFY jobChanged)
    // The newest running job of this page that an earlier visit started.
    Q_PROPERTY(ruvanta::Job* earlierJob READ earlierJob NOTIFY jobChanged)
public:
    Job* job() const { return m_job; }
    Job* earlierJob() const { return m_earlierJob; }
    RunProgress* runProgress() { return m_job ? m_job->progress() : &m_idleProgress; }

    // Stops this page's running job.
    Q_INVOKABLE void stop();
    // Opens the jobs panel.
    Q_INVOKABLE void showJobs();

Q_SIGNALS:
    void changed();
    void jobChanged();

protected:
    // `page` names the screen, as the navigation rail does ("TorrentScreen").
    ToolPageState(QString page, QObject* parent);

    // Whether a job of this page on `key` is still running; if so the user
    // is told and nothing should start.
    bool refuseRunningJob(const QString& key) const;
    // Registers the page's new job: stopping it ends its tool runs.
    Job* beginJob(const QString& tool, const QString& input, const QString& key,
                  LogModel::Kind logKind = LogModel::Kind::Terminal);

    // A transient message at the bottom of the window.
    static void showSnackBar(const QString& text);

private:
    void findEarlierJob();

    QString m_page;
    QPointer<Job> m_job;
    QPointer<Job> m_earlierJob;
    RunProgress m_idleProgress;
};

} // namespace ruvanta
