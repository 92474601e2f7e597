#pragma once

#include "engine/container_engine.h"
#include "engine/run_progress.h"
#include "engine/tool_grammar.h"
#include "log/log_model.h"

#include <QCoro/QCoroTask>

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

namespace ruvanta {

// One run of a tool page: what it works on, how far it is, its whole log and
// how it ended. It belongs to the application's job list, not to the page
// that started it, so it goes on when the page is left.
class Job : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tool READ tool CONSTANT)
    Q_PROPERTY(QString page READ page CONSTANT)
    Q_PROPERTY(QString input READ input CONSTANT)
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool stopRequested READ stopRequested NOTIFY changed)
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(ruvanta::RunProgress* progress READ progress CONSTANT)
    Q_PROPERTY(ruvanta::LogModel* log READ log CONSTANT)
public:
    enum class State { Running, Done, DoneWithErrors, Failed, Stopped };
    Q_ENUM(State)
    // How a job ended (not exposed to QML, whose unscoped enum names would
    // clash with State's): all its work done; done, but some of its items failed;
    // nothing done (or it could not go on); a stop ended it.
    enum class Outcome { Done, DoneWithErrors, Failed, Stopped };
    // The outcome of a job of several items, `failed` of the `items` failed.
    static Outcome outcomeOf(int items, int failed);

    struct Spec {
        QString tool;  // shown: what the page does ("ดาวน์โหลดวิดีโอ")
        QString page;  // the screen that started it ("YtdScreen")
        QString input; // shown: what it works on (a file's name, "3 ลิงก์")
        QString key;   // the same key on the same page is the same job
        LogModel::Kind logKind = LogModel::Kind::Terminal;
        // Runs the job's tools (see collect(), stream()).
        ContainerEngine* engine = nullptr;
    };

    Job(int number, Spec spec, QObject* parent = nullptr);

    // Tags the job's tool runs at the engine, so that stopping ends them.
    int number() const { return m_number; }
    const QString& tool() const { return m_spec.tool; }
    const QString& page() const { return m_spec.page; }
    const QString& input() const { return m_spec.input; }
    const QString& key() const { return m_spec.key; }
    State state() const { return m_state; }
    bool running() const { return m_state == State::Running; }
    bool stopRequested() const { return m_stopRequested; }
    QString stateText() const;
    QString durationText() const;
    qint64 elapsedMs() const;
    RunProgress* progress() { return &m_progress; }
    LogModel* log() { return &m_log; }

    // Asks the job's runs to end; the job ends once its page's run noticed.
    Q_INVOKABLE void stop();

    // A tool run of this job: stopping the job ends it.
    QCoro::Task<CollectedResult> collect(ToolRun run);
    // A streamed tool run of this job: its rows reach the log, its reports
    // the progress, as the tool's grammar says; the log is followed.
    // `errorText`, if given, gathers its error output.
    QCoro::Task<ToolResult> stream(ToolRun run, ToolGrammar grammar, QString* errorText = nullptr);

    // The run is over with `outcome`. A job asked to stop that did not get
    // all its work done is stopped (the log says so). Later calls change nothing.
    void finish(Outcome outcome);
    // `outcome` as the job ends with it: a job asked to stop that did not
    // get all its work done is stopped.
    Outcome settled(Outcome outcome) const {
        return m_stopRequested && outcome != Outcome::Done ? Outcome::Stopped : outcome;
    }
    // The stop has ended the job's runs and dropped what they half wrote; a
    // stopped job ends only then, so "stopped" means nothing is left over.
    void stopSettled();
    // The clock moved on: the time taken is shown anew.
    void tick() {
        if (running())
            Q_EMIT changed();
    }

    // Asks whoever shows the log to follow it to its newest line.
    void follow() { Q_EMIT followRequested(); }
    // Follows once the event loop turns, once for all the chunks of that turn:
    // a flood hands over many in one.
    void followSoon();

    static QString stoppedLine();

Q_SIGNALS:
    void changed();
    void followRequested();
    void stopAsked();
    void ended();

private:
    int m_number;
    Spec m_spec;
    State m_state = State::Running;
    bool m_stopRequested = false;
    bool m_stopSettled = false;
    std::optional<Outcome> m_pendingOutcome; // finished while the stop was still settling
    bool m_followPending = false;            // followSoon() has its follow on the way
    QElapsedTimer m_clock;
    qint64 m_endedMs = -1;
    RunProgress m_progress;
    LogModel m_log;
};

} // namespace ruvanta
