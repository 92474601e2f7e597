#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringView>

#include <functional>
#include <optional>

namespace ruvanta {

// How far a tool run is, as far as its output tells. A parser gives none for
// a row that says nothing about progress; a Progress without a fraction means
// the tool works but does not say how far (an indeterminate bar).
struct Progress {
    std::optional<double> fraction;    // 0..1
    std::optional<double> secondsLeft; // >= 0

    bool operator==(const Progress&) const = default;
};

// "0:07", "12:30", "1:02:03": a duration rounded up to whole seconds.
QString clockText(double seconds);

// How far a page's run is, for its progress bar: determinate with percent and
// time left where the tool tells, indeterminate otherwise, and which item of
// a queue is under way.
class RunProgress : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool determinate READ determinate NOTIFY changed)
    Q_PROPERTY(double value READ value NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    using Parser = std::function<std::optional<Progress>(QStringView row)>;

    explicit RunProgress(QObject* parent = nullptr)
        : QObject(parent) {}

    bool active() const { return m_active; }
    bool determinate() const { return m_progress.fraction.has_value(); }
    double value() const { return m_progress.fraction.value_or(0.0); }
    QString text() const { return m_text; }

    // A run of `items` items begins, the first under way, how far unknown.
    void begin(int items = 1);
    // Item `number` (from 1) begins, how far unknown.
    void startItem(int number);
    // The newest report of a chunk of tool output, if `parser` finds one.
    // The values change at once; `changed` comes once the event loop turns,
    // at most once a frame for all the chunks meanwhile, and before the bar
    // begins, moves to another item, takes a page's own report or ends.
    void follow(QStringView chunk, const Parser& parser);
    void report(const Progress& progress);
    void end();

    // "รายการ 2 จาก 5 · 42% · เหลืออีก 1:07"; the parts that are known.
    static QString describe(const Progress& progress, int item, int items);

Q_SIGNALS:
    void changed();

private:
    // Takes `progress` in; whether what the bar shows changed.
    bool show(const Progress& progress);
    void update(const Progress& progress);
    void announceSoon();
    void announce();
    void flush();

    bool m_active = false;
    Progress m_progress;
    int m_item = 1;
    int m_items = 1;
    QString m_text;
    bool m_announcing = false; // `changed` is on its way for the chunks followed
    QElapsedTimer m_sinceAnnounced;
};

} // namespace ruvanta
