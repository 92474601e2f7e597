#include "tool_page_state.h"

#include "engine/job_list.h"
#include "registry/app_services.h"
#include "services/snack_bar.h"

#include <QScopedValueRollback>

namespace ruvanta {

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> settleStop(ContainerEngine* engine, QPointer<Job> job) {
    co_await engine->stopJob(job->number());
    if (job)
        job->stopSettled();
}

} // namespace

ToolPageState::ToolPageState(QString page, QObject* parent)
    : QObject(parent)
    , m_page(std::move(page)) {
    if (!services().jobs.isSet())
        return;
    connect(&services().jobs.get(), &JobList::jobsChanged, this, &ToolPageState::findEarlierJob);
    findEarlierJob();
}

ToolPageState::Run::Run(ToolPageState* page)
    : m_page(page) {
    page->setBusy(true);
}

ToolPageState::Run::~Run() {
    if (m_page)
        m_page->setBusy(false);
}

void ToolPageState::setBusy(bool busy) {
    // Runs may nest (a page busy before its job starts): busy until the last ends.
    m_runs += busy ? 1 : -1;
    busy = m_runs > 0;
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

void ToolPageState::setStatus(const QString& text) {
    if (text == m_status)
        return;
    m_status = text;
    Q_EMIT changed();
}

void ToolPageState::reportFailure(const QString& text) {
    showSnackBar(text);
}

void ToolPageState::findEarlierJob() {
    if (m_startingJob)
        return;
    Job* earlier = services().jobs.get().newestRunning(m_page, m_job);
    if (earlier != m_earlierJob) {
        m_earlierJob = earlier;
        Q_EMIT jobChanged();
    }
}

void ToolPageState::stop() {
    if (m_job)
        m_job->stop();
}

void ToolPageState::showJobs() {
    services().jobs.get().showPanel();
}

bool ToolPageState::refuseRunningJob(const QString& key) const {
    if (!services().jobs.get().runningJob(m_page, key))
        return false;
    showSnackBar(u"งานนี้ยังทำอยู่ รอให้เสร็จหรือหยุดได้ที่แผงงาน"_s);
    return true;
}

Job* ToolPageState::beginJob(const QString& tool, const QString& input, const QString& key,
                             LogModel::Kind logKind) {
    ContainerEngine* engine = &services().engine.get();
    Job* job = nullptr;
    {
        // The list tells of the new job before this page knows it is its own:
        // it is no earlier job, not even for a moment (the banner would be laid out).
        const QScopedValueRollback starting(m_startingJob, true);
        job = services().jobs.get().start({tool, m_page, input, key, logKind, engine});
    }
    // The engine outlives every page: a stop from the panel still reaches it.
    connect(job, &Job::stopAsked, engine, [engine, job] { settleStop(engine, job); });
    m_job = job;
    findEarlierJob();
    Q_EMIT jobChanged();
    return job;
}

QCoro::Task<std::optional<ToolPageState::JobEnd>> ToolPageState::runJob(JobSpec spec, JobBody body) {
    if (refuseRunningJob(spec.key))
        co_return std::nullopt;
    const Run run = beginRun();
    Job* job = beginJob(spec.tool, spec.input, spec.key,
                        spec.log ? spec.log->lines()->kind() : LogModel::Kind::Terminal);
    if (spec.log)
        spec.log->show(job, spec.freshLog, spec.follow);
    job->progress()->begin(spec.items);

    JobEnd end;
    try {
        QCoro::Task<Job::Outcome> work = body(job);
        end.outcome = co_await std::move(work);
    } catch (const std::exception& error) {
        // A stop may end a run with an error (a run refused, a tool killed): only a stop to tell.
        end.error = describeError(error);
        if (!job->stopRequested()) {
            job->log()->append(spec.failurePrefix + end.error, LogModel::RowKind::Failure);
            job->follow();
        }
        end.outcome = Job::Outcome::Failed;
    }
    end.outcome = job->settled(end.outcome);
    job->finish(end.outcome);
    if (!run.pageAlive())
        co_return std::nullopt;
    co_return end;
}

void ToolPageState::showSnackBar(const QString& text) {
    services().snackBar.get().show(text);
}

} // namespace ruvanta
