#pragma once

#include "engine/job.h"
#include "page_log.h"
#include "services/app_error.h"
#include "services/path_rules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace ruvanta {

// What every tool page shares: busy and status, the guarded asynchronous
// step, the job it started with its progress and stop button, and a banner
// for a job that an earlier visit of the page started and that is still
// running. The job goes on when the page is left; the run works on the job
// and touches the page only while it exists.
class ToolPageState : public QObject {
    Q_OBJECT
    // From the press of the start button to the end of the run.
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // The job this visit of the page started, running or ended; none at first.
    Q_PROPERTY(ruvanta::Job* job READ job NOTIFY jobChanged)
    Q_PROPERTY(ruvanta::RunProgress* runProgress READ runProgress NOTIFY jobChanged)
    // The newest running job of this page that an earlier visit started.
    Q_PROPERTY(ruvanta::Job* earlierJob READ earlierJob NOTIFY jobChanged)
public:
    bool isBusy() const { return m_busy; }
    QString statusText() const { return m_status; }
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

    // What a job of the page is, for runJob().
    struct JobSpec {
        QString tool;  // shown: what the page does ("ดาวน์โหลดวิดีโอ")
        QString input; // shown: what it works on
        QString key;   // the same key on this page is the same job: refused while it runs
        int items = 1; // of a queue, for the progress bar
        // The page's log, which shows the job's from its start; none: the
        // page tells the job on its status line, the jobs panel shows its log.
        PageLog* log = nullptr;
        bool freshLog = true; // false: the page shows the job's rows after its earlier ones
        PageLog::Follow follow = PageLog::Follow::EveryChange;
        // A failure the body throws is logged as this and the error's description.
        QString failurePrefix;
    };
    // A job's work: a free function over the job, which ends with the job's
    // outcome or throws (AppError, a tool's failure). A stop ends its tool runs.
    using JobBody = std::function<QCoro::Task<Job::Outcome>(Job*)>;
    struct JobEnd {
        Job::Outcome outcome = Job::Outcome::Failed;
        QString error; // the description of what the body threw, if it did
    };
    // Runs one job of this page, and everything around it once: refuses a
    // job whose key runs already, keeps the page busy, registers the job
    // (stamping its tool runs, so that a stop ends them), shows its log,
    // begins its progress, runs `body`, logs a failure it throws and ends the
    // job with its outcome (the jobs panel and the desktop notice read it).
    // Gives how it ended while the page still exists; none when the page is
    // gone meanwhile or the job was refused.
    QCoro::Task<std::optional<JobEnd>> runJob(JobSpec spec, JobBody body);

    // Busy while it lives; it also tells whether the page still exists, for
    // a run to check after each wait.
    class Run {
    public:
        explicit Run(ToolPageState* page);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        bool pageAlive() const { return !m_page.isNull(); }

    private:
        QPointer<ToolPageState> m_page;
    };
    // Marks the page busy until the run ends, even one that the page does not see end.
    [[nodiscard]] Run beginRun() { return Run(this); }

    void setStatus(const QString& text);

    template <class T> struct Guarded { using Value = std::optional<T>; };
    template <class T> struct Guarded<std::optional<T>> { using Value = std::optional<T>; };
    // Awaits a step that may fail: its value, or nothing when it failed (the
    // failure told with reportFailure()) or when the page is gone by then.
    template <class T> QCoro::Task<typename Guarded<T>::Value> guarded(QCoro::Task<T> step);

    // How a failed guarded step is told: a snack bar, unless the page has a status line for it.
    virtual void reportFailure(const QString& text);

    // Whether a job of this page on `key` is still running; if so the user
    // is told and nothing should start.
    bool refuseRunningJob(const QString& key) const;
    // A path as a job's key holds it: two spellings of one file, as the host
    // compares paths, are one key.
    static QString keyOf(QStringView path) { return PathRules().comparable(path); }
    // Registers the page's new job: stopping it ends its tool runs.
    Job* beginJob(const QString& tool, const QString& input, const QString& key,
                  LogModel::Kind logKind = LogModel::Kind::Terminal);

    // A transient message at the bottom of the window.
    static void showSnackBar(const QString& text);

private:
    void findEarlierJob();
    void setBusy(bool busy);

    QString m_page;
    int m_runs = 0; // runs under way; busy while any is
    bool m_startingJob = false; // within beginJob(), before the page knows its new job
    bool m_busy = false;
    QString m_status;
    QPointer<Job> m_job;
    QPointer<Job> m_earlierJob;
    RunProgress m_idleProgress;
};

template <class T>
QCoro::Task<typename ToolPageState::Guarded<T>::Value> ToolPageState::guarded(QCoro::Task<T> step) {
    QPointer<ToolPageState> self = this;
    typename Guarded<T>::Value value;
    try {
        value = co_await std::move(step);
    } catch (const std::exception& error) {
        if (self)
            reportFailure(describeError(error));
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;
    co_return value;
}

} // namespace ruvanta
