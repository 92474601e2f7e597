/*
 * Carries one run from Running to a single end state. Tool runs go to the engine tagged with the
 * job's number, and streamed output feeds the log and the progress. stop() only sets a flag and
 * emits signals; the job then needs both finish() and stopSettled(), in either order, and ends at
 * the later of the two. After that the state and the time taken stay fixed.
 */
#include "job.h"

namespace ruvanta {

using namespace Qt::StringLiterals;

Job::Job(int number, Spec spec, QObject* parent)
    : QObject(parent)
    , m_number(number)
    , m_spec(std::move(spec))
    , m_log(m_spec.logKind) {
    m_clock.start();
}

QString Job::stoppedLine() {
    return u"⏹ หยุดโดยผู้ใช้"_s;
}

QString Job::stateText() const {
    switch (m_state) {
    case State::Running:
        return m_stopRequested ? u"กำลังหยุด..."_s : u"กำลังทำงาน"_s;
    case State::Done:
        return u"เสร็จแล้ว"_s;
    case State::DoneWithErrors:
        return u"เสร็จแต่มีบางรายการผิดพลาด"_s;
    case State::Failed:
        return u"ล้มเหลว"_s;
    case State::Stopped:
        return u"หยุดแล้ว"_s;
    }
    return {};
}

qint64 Job::elapsedMs() const {
    return m_endedMs >= 0 ? m_endedMs : m_clock.elapsed();
}

// Whole seconds go in because clockText() rounds up: 7999 ms gives 7 and "0:07", where 7.999 would
// show "0:08".
QString Job::durationText() const {
    return clockText(double(elapsedMs() / 1000));
}

void Job::stopSettled() {
    m_stopSettled = true;
    // With no outcome held back yet, the flag is enough: the later finish() goes straight through.
    if (m_pendingOutcome)
        finish(*m_pendingOutcome);
}

QCoro::Task<CollectedResult> Job::collect(ToolRun run) {
    run.job = m_number;
    co_return co_await m_spec.engine->collectedRun(std::move(run));
}

QCoro::Task<ToolResult> Job::stream(ToolRun run, ToolGrammar grammar, QString* errorText) {
    run.job = m_number;
    // The handlers capture plain pointers: GCC 12 destroys a lambda temporary
    // with a non-trivial capture twice inside a co_await expression.
    Job* job = this;
    // `grammar` lives in this coroutine's frame until the run is over, so the pointer stays valid
    // for the handlers; `errorText` must last as long on the caller's side.
    const ToolGrammar* rules = &grammar;
    co_return co_await m_spec.engine->streamedRun(
        std::move(run), this,
        [job, rules](QStringView chunk) {
            job->log()->feed(LogModel::Stream::Output, chunk, rules->output);
            if (rules->progress && !rules->progressOnError)
                job->progress()->follow(chunk, rules->progress);
            job->followSoon();
        },
        [job, rules, errorText](QStringView chunk) {
            if (errorText)
                errorText->append(chunk);
            job->log()->feed(LogModel::Stream::Error, chunk, rules->error);
            if (rules->progress && rules->progressOnError)
                job->progress()->follow(chunk, rules->progress);
            job->followSoon();
        });
}

void Job::followSoon() {
    if (m_followPending)
        return;
    m_followPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before follow(), so that a followSoon() called while following queues
            // another turn.
            m_followPending = false;
            follow();
        },
        Qt::QueuedConnection);
}

void Job::stop() {
    if (!running() || m_stopRequested)
        return;
    m_stopRequested = true;
    Q_EMIT changed();
    Q_EMIT stopAsked();
}

// With 5 items, 2 failures give DoneWithErrors and 5 give Failed; no failure gives Done, even for
// 0 items.
Job::Outcome Job::outcomeOf(int items, int failed) {
    if (failed <= 0)
        return Outcome::Done;
    return failed >= items ? Outcome::Failed : Outcome::DoneWithErrors;
}

void Job::finish(Outcome outcome) {
    if (!running())
        return;
    if (m_stopRequested && !m_stopSettled) {
        m_pendingOutcome = outcome;
        return;
    }
    // The time and the state are set before the signals go out, since JobList counts the running
    // jobs when ended() arrives.
    m_endedMs = m_clock.elapsed();
    // A run that got to its end before the stop reached it is done.
    switch (settled(outcome)) {
    case Outcome::Done:
        m_state = State::Done;
        break;
    case Outcome::DoneWithErrors:
        m_state = State::DoneWithErrors;
        break;
    case Outcome::Failed:
        m_state = State::Failed;
        break;
    case Outcome::Stopped:
        m_state = State::Stopped;
        break;
    }
    if (m_state == State::Stopped)
        m_log.append(stoppedLine(), LogModel::RowKind::Info);
    m_progress.end();
    Q_EMIT changed();
    Q_EMIT ended();
}

} // namespace ruvanta
