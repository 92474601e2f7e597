/*
 * Holds the jobs as rows of a list model and owns them as their QObject parent. One timer ticks
 * the running jobs each second, from a start until no job runs. A job's ended() signal drives the
 * rest: it announces the new counts, stops the timer after the last job and, if clear() was called
 * meanwhile, takes the job's row away.
 */
#include "job_list.h"

namespace ruvanta {

JobList::JobList(QObject* parent)
    : QAbstractListModel(parent) {
    m_ticks.setInterval(1000);
    connect(&m_ticks, &QTimer::timeout, this, [this] {
        for (Job* job : std::as_const(m_jobs))
            job->tick();
    });
}

Job* JobList::start(Job::Spec spec) {
    auto* job = new Job(++m_started, std::move(spec), this);
    beginInsertRows({}, 0, 0);
    m_jobs.prepend(job);
    endInsertRows();
    connect(job, &Job::ended, this, [this, job] {
        // The job that has just ended no longer counts as running here, so 0 means it was the last
        // one.
        if (runningCount() == 0)
            m_ticks.stop();
        Q_EMIT runningCountChanged();
        Q_EMIT jobsChanged();
        Q_EMIT jobEnded(job);
    });
    m_ticks.start();
    Q_EMIT countChanged();
    Q_EMIT runningCountChanged();
    Q_EMIT jobsChanged();
    return job;
}

int JobList::runningCount() const {
    return int(std::count_if(m_jobs.begin(), m_jobs.end(), [](const Job* job) { return job->running(); }));
}

QList<Job*> JobList::runningJobs() const {
    QList<Job*> running;
    for (Job* job : m_jobs)
        if (job->running())
            running.append(job);
    return running;
}

Job* JobList::runningJob(QStringView page, QStringView key) const {
    for (Job* job : m_jobs)
        if (job->running() && job->page() == page && job->key() == key)
            return job;
    return nullptr;
}

Job* JobList::newestRunning(QStringView page, const Job* except) const {
    // Rows are newest first, so the first match is the newest.
    for (Job* job : m_jobs)
        if (job->running() && job->page() == page && job != except)
            return job;
    return nullptr;
}

void JobList::stopAll() {
    // runningJobs() gives a separate list, so handlers of the stop signals may change m_jobs
    // during the loop.
    for (Job* job : runningJobs())
        job->stop();
}

void JobList::clear() {
    // Loops over a copy, because remove() takes entries out of m_jobs.
    for (Job* job : QList<Job*>(m_jobs)) {
        if (job->running())
            connect(job, &Job::ended, this, [this, job] { remove(job); });
        else
            remove(job);
    }
}

void JobList::remove(Job* job) {
    const qsizetype row = m_jobs.indexOf(job);
    // Calling clear() twice while a job runs connects remove() twice; the second call finds no row
    // and leaves the job alone.
    if (row < 0)
        return;
    beginRemoveRows({}, int(row), int(row));
    m_jobs.removeAt(row);
    endRemoveRows();
    // Its run may still be finishing the step that ended it.
    job->deleteLater();
    Q_EMIT countChanged();
}

int JobList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant JobList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || role != JobRole)
        return {};
    return QVariant::fromValue(static_cast<QObject*>(m_jobs[index.row()]));
}

QHash<int, QByteArray> JobList::roleNames() const {
    return {{JobRole, "job"}};
}

} // namespace ruvanta
