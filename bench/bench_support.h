#pragma once

// What the page benchmarks share: a dialog service that always answers with
// the same file and folder, a secret store and a preferences store in memory,
// the services a page needs, and the median of timed runs.

#include "registry/app_services.h"
#include "services/clock.h"
#include "services/credential_store.h"
#include "services/file_dialogs.h"
#include "services/preferences.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <QVariant>

#include <cstdio>

#include <algorithm>
#include <random>
#include <vector>

namespace ruvanta::bench {

class FixedAnswerDialogs : public FileDialogs {
public:
    FixedAnswerDialogs(QString file, QString folder)
        : m_file(std::move(file))
        , m_folder(std::move(folder)) {}
    // QCoro 0.8 moves from a member named in `co_return`: each answer is a copy.
    QCoro::Task<std::optional<QString>> openFile(std::optional<FileFilter>) override {
        co_return QString(m_file);
    }
    QCoro::Task<QStringList> openFiles(std::optional<FileFilter>) override { co_return QStringList{m_file}; }
    QCoro::Task<std::optional<QString>> chooseFolder() override { co_return QString(m_folder); }
    QCoro::Task<std::optional<QString>> saveFile(FileFilter, QString) override { co_return QString(m_file); }

private:
    QString m_file;
    QString m_folder;
};

// Keeps the stored default in memory: the benchmark leaves the user's keyring alone.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<> write(QString key, QString secret) override {
        m_secrets.insert(key, secret);
        co_return;
    }
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_return m_secrets.contains(key) ? std::optional<QString>(m_secrets.value(key)) : std::nullopt;
    }
    QCoro::Task<> remove(QString key) override {
        m_secrets.remove(key);
        co_return;
    }

private:
    QMap<QString, QString> m_secrets;
};

// Keeps the pages' choices in memory: the benchmark leaves the user's settings alone.
class MemoryPreferences : public Preferences {
public:
    std::optional<QString> string(const QString& key) const override {
        return m_values.contains(key) ? std::optional<QString>(m_values.value(key).toString()) : std::nullopt;
    }
    std::optional<bool> boolean(const QString& key) const override {
        return m_values.contains(key) ? std::optional<bool>(m_values.value(key).toBool()) : std::nullopt;
    }
    void setString(const QString& key, const QString& value) override { m_values.insert(key, value); }
    void setBool(const QString& key, bool value) override { m_values.insert(key, value); }
    bool contains(const QString& key) const override { return m_values.contains(key); }
    void clear() override { m_values.clear(); }

private:
    QMap<QString, QVariant> m_values;
};

inline double seconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

// Runs the event loop until the page's run has ended. The loop sleeps between
// events, as the application's own does; a loop of processEvents() calls would
// spin and take a core from the tool being measured.
template <class State> void waitUntilIdle(State& state) {
    QEventLoop loop;
    QObject::connect(&state, &State::changed, &loop, [&] {
        if (!state.isBusy())
            loop.quit();
    });
    if (state.isBusy())
        loop.exec();
}

// Watches the user-interface thread without keeping it busy: a 5-ms timer
// records the longest gap between its ticks, which bounds the longest time
// the thread spent on anything else.
class StallWatch {
public:
    StallWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.start();
        });
    }
    void start() {
        m_sinceTick.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return double(m_longestNs) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
};

// A file of `mebibytes` MiB, incompressible and different in every block, written once.
inline bool writeRandomFile(const QString& path, qint64 mebibytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 random(20240611);
    QByteArray block(1 << 20, Qt::Uninitialized);
    auto* words = reinterpret_cast<quint64*>(block.data());
    for (qint64 i = 0; i < mebibytes; ++i) {
        for (qsizetype w = 0; w < block.size() / qsizetype(sizeof(quint64)); ++w)
            words[w] = random();
        if (file.write(block) != block.size())
            return false;
    }
    return file.flush();
}

// The file a benchmark hashes: kept from an earlier run when it has the size,
// written otherwise; false (and said) when it cannot be.
inline bool ensureRandomFile(const QString& path, qint64 mebibytes) {
    if (QFileInfo(path).size() == mebibytes << 20)
        return true;
    std::printf("writing %lld MiB to %s ...\n", static_cast<long long>(mebibytes), qPrintable(path));
    if (writeRandomFile(path, mebibytes))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// The middle value; the mean of the two middle ones for an even count.
template <class Values> double median(Values values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What a tool page needs around it, real where the benchmark measures it:
// the engine, the job list, the clock, a snack bar, a secret store and a
// preferences store in memory (the user's keyring and settings are left
// alone) and dialogs that answer at once.
inline void useBenchServices(std::unique_ptr<ContainerEngine> engine, std::unique_ptr<FileDialogs> dialogs) {
    AppServices& s = services();
    s.engine.set(std::move(engine));
    s.jobs.set(std::make_unique<JobList>());
    s.clock.set(std::make_unique<SystemClock>());
    s.snackBar.set(std::make_unique<SnackBar>());
    s.credentialStore.set(std::make_unique<MemoryCredentialStore>());
    s.preferences.set(std::make_unique<MemoryPreferences>());
    s.fileDialogs.set(std::move(dialogs));
}

} // namespace ruvanta::bench
