#include "log_page_state.h"

namespace ruvanta {

LogPageState::LogPageState(QString page, LogModel::Kind kind, QObject* parent)
    : ToolPageState(std::move(page), parent)
    , m_log(kind) {}

Job* LogPageState::beginLoggedJob(const QString& tool, const QString& input, const QString& key, bool freshLog,
                                  Follow follow) {
    Job* job = beginJob(tool, input, key, m_log.kind());
    if (!freshLog)
        job->log()->append(m_log.lines());
    connect(job, &Job::followRequested, this, &LogPageState::_scrollToBottom);
    if (follow == Follow::EveryChange) {
        connect(job->log(), &QAbstractItemModel::rowsInserted, this, &LogPageState::_scrollToBottom);
        connect(job->log(), &QAbstractItemModel::dataChanged, this, &LogPageState::_scrollToBottom);
    }
    connect(job, &Job::ended, this, [this, job] {
        m_log.clear();
        m_log.append(job->log()->lines());
        Q_EMIT jobChanged();
    });
    return job;
}

} // namespace ruvanta
