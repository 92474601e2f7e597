#pragma once

#include "engine/job.h"

#include <QAbstractListModel>
#include <QList>
#include <QTimer>

namespace ruvanta {

// This session's jobs, newest first, for the jobs panel: each row's `job` is
// the Job itself.
class JobList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int runningCount READ runningCount NOTIFY runningCountChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { JobRole = Qt::UserRole + 1 };

    explicit JobList(QObject* parent = nullptr);

    // A new running job at the top of the list.
    Job* start(Job::Spec spec);

    int count() const { return int(m_jobs.size()); }
    int runningCount() const;
    QList<Job*> runningJobs() const;
    Job* at(int row) const { return m_jobs.value(row); }
    // The running job of `page` on `key`, if any: the same job may not start twice.
    Job* runningJob(QStringView page, QStringView key) const;
    // The newest running job of `page` other than `except`, if any.
    Job* newestRunning(QStringView page, const Job* except = nullptr) const;

    // Asks every running job to stop.
    Q_INVOKABLE void stopAll();
    // Takes every job listed now off the list: an ended one at once, a
    // running one once it has ended (its run still reports to it until then).
    // What the jobs worked on and logged goes with them.
    void clear();
    // Asks whoever shows the panel to open it.
    Q_INVOKABLE void showPanel() { Q_EMIT panelRequested(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void runningCountChanged();
    void countChanged();
    // A job began or ended (the running ones changed).
    void jobsChanged();
    void jobEnded(ruvanta::Job* job);
    void panelRequested();

private:
    void remove(Job* job);

    QList<Job*> m_jobs; // newest first; owned
    QTimer m_ticks;     // moves the time taken of running jobs on
    int m_started = 0;
};

} // namespace ruvanta
