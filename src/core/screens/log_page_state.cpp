#include "log_page_state.h"

namespace ruvanta {

LogPageState::LogPageState(QString page, LogModel::Kind kind, QObject* parent)
    : ToolPageState(std::move(page), parent)
    , m_log(kind) {}

LogModel* LogPageState::logLines() {
    return job() && m_showsJobLog ? job()->log() : &m_log;
}

LogModel& LogPageState::pageLog() {
    // Copied only when the page writes again: a long log is not copied at
    // the end of every run.
    if (job() && m_showsJobLog && !job()->running()) {
        m_log.clear();
        m_log.append(job()->log()->lines());
        m_showsJobLog = false;
        Q_EMIT jobChanged();
    }
    return m_log;
}

Job* LogPageState::beginLoggedJob(const QString& tool, const QString& input, const QString& key, bool freshLog,
                                  Follow follow) {
    const QStringList earlierLines = freshLog ? QStringList() : logLines()->lines();
    m_showsJobLog = true; // the new job's log, from the notification of its start
    Job* job = beginJob(tool, input, key, m_log.kind());
    job->log()->append(earlierLines);
    connect(job, &Job::followRequested, this, &LogPageState::_scrollToBottom);
    if (follow == Follow::EveryChange) {
        connect(job->log(), &QAbstractItemModel::rowsInserted, this, &LogPageState::_scrollToBottom);
        connect(job->log(), &QAbstractItemModel::dataChanged, this, &LogPageState::_scrollToBottom);
    }
    return job;
}

} // namespace ruvanta
