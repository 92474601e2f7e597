#include "page_log.h"

namespace ruvanta {

PageLog::PageLog(LogModel::Kind kind, QObject* parent)
    : QObject(parent)
    , m_own(kind) {}

LogModel& PageLog::own() {
    if (m_job && !m_job->running()) {
        if (m_mirrored) {
            m_own.stopMirroring();
        } else {
            // Copied only when the page writes again: a long log is not
            // copied at the end of every run.
            m_own.clear();
            m_own.append(*m_job->log());
        }
        disconnect(m_job, nullptr, this, nullptr);
        m_job.clear();
        m_mirrored = false;
        Q_EMIT linesChanged();
    }
    return m_own;
}

void PageLog::show(Job* job, bool fresh, Follow follow) {
    if (!fresh)
        own();
    if (m_job)
        disconnect(m_job, nullptr, this, nullptr);
    m_own.stopMirroring();
    if (fresh) {
        m_mirrored = false;
    } else {
        // The page writes its own rows before the job's; the job's log keeps its own.
        m_own.mirror(job->log());
        m_mirrored = true;
    }
    m_job = job;
    connect(job, &Job::followRequested, this, &PageLog::scrollToBottom);
    if (follow == Follow::EveryChange) {
        connect(job->log(), &QAbstractItemModel::rowsInserted, this, &PageLog::scrollToBottom);
        connect(job->log(), &QAbstractItemModel::dataChanged, this, &PageLog::scrollToBottom);
    }
    Q_EMIT linesChanged();
}

} // namespace ruvanta
