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

QString Job::durationText() const {
    return clockText(double(elapsedMs() / 1000));
}

void Job::stopSettled() {
    m_stopSettled = true;
    if (m_pendingOutcome)
        finish(*m_pendingOutcome);
}

void Job::stop() {
    if (!running() || m_stopRequested)
        return;
    m_stopRequested = true;
    Q_EMIT changed();
    Q_EMIT stopAsked();
}

void Job::finish(bool succeeded) {
    if (!running())
        return;
    if (m_stopRequested && !m_stopSettled) {
        m_pendingOutcome = succeeded;
        return;
    }
    m_endedMs = m_clock.elapsed();
    // A run that got to its end before the stop reached it is done.
    m_state = succeeded ? State::Done : m_stopRequested ? State::Stopped : State::Failed;
    if (m_state == State::Stopped)
        m_log.append(stoppedLine());
    m_progress.end();
    Q_EMIT changed();
    Q_EMIT ended();
}

} // namespace ruvanta
