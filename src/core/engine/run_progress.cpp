#include "run_progress.h"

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
    m_active = true;
    m_items = std::max(items, 1);
    m_item = 1;
    update({});
    Q_EMIT changed();
}

void RunProgress::startItem(int number) {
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
                // A flood hands over many chunks in one turn of the event
                // loop: the bar is drawn once for them all, with the newest.
                if (show(*found) && !m_announcing) {
                    m_announcing = true;
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            m_announcing = false;
                            Q_EMIT changed();
                        },
                        Qt::QueuedConnection);
                }
                return;
            }
        end = start - 1;
    }
}

void RunProgress::report(const Progress& progress) {
    if (show(progress))
        Q_EMIT changed();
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
    m_active = false;
    update({});
    Q_EMIT changed();
}

void RunProgress::update(const Progress& progress) {
    m_progress = progress;
    m_text = describe(progress, m_item, m_items);
}

} // namespace ruvanta
