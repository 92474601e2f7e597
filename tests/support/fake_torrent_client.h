#pragma once

#include "engine/job.h"
#include "registry/app_services.h"
#include "seed/torrent_client.h"
#include "services/app_error.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMap>
#include <QTimer>

namespace ruvanta::testing {

// Stands in for the user's torrent client: records what it is asked, answers
// as the test set, and tells its steps in the job's log as a real one does.
class FakeTorrentClient : public seed::TorrentClient {
public:
    struct Test {
        seed::ClientSetup setup;
        QString password;
    };
    struct HandOver {
        seed::HandOverRequest request;
        bool torrentExisted = false; // the .torrent was on disk when it was handed over
    };

    QCoro::Task<QString> testConnection(seed::ClientSetup setup, QString password) override {
        tests.append({setup, password});
        co_await wait();
        if (testFailure)
            throw AppError(*testFailure);
        co_return version;
    }

    QCoro::Task<Job::Outcome> handOver(Job* job, seed::HandOverRequest request) override {
        handedOver.append({request, QFileInfo::exists(request.torrentPath)});
        const QString name = QFileInfo(request.torrentPath).fileName();
        job->log()->append(QStringLiteral("client: ") + name + QStringLiteral(" in ") +
                           request.contentFolder);
        const QDeadlineTimer deadline(holdMs);
        while (!deadline.hasExpired() && !job->stopRequested())
            co_await wait(20);
        if (job->stopRequested())
            co_return Job::Outcome::Stopped;
        if (failures.contains(name))
            throw AppError(failures.value(name));
        if (reported.contains(name))
            co_return reported.value(name);
        job->log()->append(QStringLiteral("client: seeding"));
        co_return Job::Outcome::Done;
    }

    QString version = QStringLiteral("qBittorrent v4.5.2");
    std::optional<QString> testFailure;
    int answerMs = 0; // how long the test takes to answer
    int holdMs = 0;   // how long a hand-over takes unless stopped
    // By torrent file name: the client's words of a failure it throws, or an outcome it only reports.
    QMap<QString, QString> failures;
    QMap<QString, Job::Outcome> reported;

    QList<Test> tests;
    QList<HandOver> handedOver;

private:
    QCoro::Task<> wait(int ms = -1) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(ms < 0 ? answerMs : ms);
        co_await timer;
    }
};

// A client of `kind` at `address` set up in `preferences`, and the fake
// registered to stand in for it.
inline FakeTorrentClient* setUpFakeClient(Preferences& preferences, seed::ClientKind kind,
                                          const QString& address) {
    seed::ClientSetup setup;
    setup.kind = kind;
    setup.address = address;
    seed::saveSetup(preferences, setup);
    auto client = std::make_unique<FakeTorrentClient>();
    FakeTorrentClient* fake = client.get();
    ruvanta::services().torrentClient.set(std::move(client));
    return fake;
}

} // namespace ruvanta::testing
