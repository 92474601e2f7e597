#include "run_progress.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ruvanta {

using namespace Qt::StringLiterals;

QString clockText(double seconds) {
    const qint64 whole = qint64(std::ceil(seconds));
    const qint64 h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
    const QString mmss = QString::number(m).rightJustified(h > 0 ? 2 : 1, u'0') + u':' +
                         QString::number(s).rightJustified(2, u'0');
    return h > 0 ? QString::number(h) + u':' + mmss : mmss;
}

QString RunProgress::describe(const Progress& progress, int item, int items) {
    QStringList parts;
    if (items > 1)
        parts << u"รายการ "_s + QString::number(item) + u" จาก "_s + QString::number(items);
    if (progress.fraction)
        parts << QString::number(int(std::floor(*progress.fraction * 100))) + u'%';
    if (progress.secondsLeft)
        parts << u"เหลืออีก "_s + clockText(*progress.secondsLeft);
    return parts.isEmpty() ? u"กำลังทำงาน..."_s : parts.join(u" · "_s);
}

void RunProgress::begin(int items) {
    flush();
    m_active = true;
    m_items = std::max(items, 1);
    m_item = 1;
    update({});
    Q_EMIT changed();
}

void RunProgress::startItem(int number) {
    flush();
    m_item = number;
    update({});
    Q_EMIT changed();
}

void RunProgress::follow(QStringView chunk, const Parser& parser) {
    // The newest report is the one that counts: read from the end.
    qsizetype end = chunk.size();
    while (end > 0) {
        const qsizetype start = chunk.lastIndexOf(u'\n', end - 1) + 1;
        if (start < end)
            if (const std::optional<Progress> found = parser(chunk.sliced(start, end - start))) {
                if (show(*found))
                    announceSoon();
                return;
            }
        end = start - 1;
    }
}

void RunProgress::announceSoon() {
    if (m_announcing)
        return;
    // A flood hands over many chunks a frame: the bar is drawn once a frame
    // at most, with the newest report.
    constexpr qint64 frameMs = 16;
    const qint64 wait =
        m_sinceAnnounced.isValid() ? std::max<qint64>(0, frameMs - m_sinceAnnounced.elapsed()) : 0;
    m_announcing = true;
    QTimer::singleShot(int(wait), this, [this] {
        if (m_announcing)
            announce();
    });
}

void RunProgress::announce() {
    m_announcing = false;
    m_sinceAnnounced.start();
    Q_EMIT changed();
}

void RunProgress::flush() {
    // A report still to be drawn is drawn before the bar moves on.
    if (m_announcing)
        announce();
}

void RunProgress::report(const Progress& progress) {
    flush();
    if (show(progress))
        announce();
}

bool RunProgress::show(const Progress& progress) {
    if (!m_active)
        return false;
    // A flood of reports redraws the bar only when what it shows changes.
    const QString before = m_text;
    const double shownBefore = std::round(value() * 1000);
    const bool wasDeterminate = determinate();
    update(progress);
    return m_text != before || std::round(value() * 1000) != shownBefore || determinate() != wasDeterminate;
}

void RunProgress::end() {
    flush();
    m_active = false;
    update({});
    Q_EMIT changed();
}

void RunProgress::update(const Progress& progress) {
    m_progress = progress;
    m_text = describe(progress, m_item, m_items);
}

} // namespace ruvanta
