#pragma once

#include "tools/progress.h"

#include <QObject>

#include <functional>

namespace ruvanta {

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
    void follow(QStringView chunk, const Parser& parser);
    void report(const Progress& progress);
    void end();

    // "รายการ 2 จาก 5 · 42% · เหลืออีก 1:07"; the parts that are known.
    static QString describe(const Progress& progress, int item, int items);

Q_SIGNALS:
    void changed();

private:
    void update(const Progress& progress);

    bool m_active = false;
    Progress m_progress;
    int m_item = 1;
    int m_items = 1;
    QString m_text;
};

} // namespace ruvanta
