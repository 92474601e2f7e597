#include "page_log.h"

namespace ruvanta {

PageLog::PageLog(LogModel::Kind kind, QObject* parent)
    : QObject(parent)
    , m_own(kind) {}

LogModel& PageLog::own() {
    // Copied only when the page writes again: a long log is not copied at
    // the end of every run.
    if (m_job && !m_job->running()) {
        m_own.clear();
        m_own.append(m_job->log()->lines());
        m_job.clear();
        Q_EMIT linesChanged();
    }
    return m_own;
}

void PageLog::show(Job* job, bool fresh, Follow follow) {
    if (!fresh)
        job->log()->append(lines()->lines());
    if (m_job)
        disconnect(m_job, nullptr, this, nullptr);
    m_job = job;
    connect(job, &Job::followRequested, this, &PageLog::scrollToBottom);
    if (follow == Follow::EveryChange) {
        connect(job->log(), &QAbstractItemModel::rowsInserted, this, &PageLog::scrollToBottom);
        connect(job->log(), &QAbstractItemModel::dataChanged, this, &PageLog::scrollToBottom);
    }
    Q_EMIT linesChanged();
}

} // namespace ruvanta
