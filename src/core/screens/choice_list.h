#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

namespace ruvanta {

// One item of a drop-down: what the state keeps, and the text shown for it.
struct Choice {
    QString value;
    QString label;

    bool operator==(const Choice&) const = default;
};

// A drop-down's items, in the order shown.
using ChoiceList = QList<Choice>;

namespace choices {

// The items as the view's drop-down takes them: {value, label} maps.
QVariantList forView(const ChoiceList& list);

bool offers(const ChoiceList& list, QStringView value);

// The label shown for `value`; the value itself when the list does not offer it.
QString labelOf(const ChoiceList& list, QStringView value);

} // namespace choices

} // namespace ruvanta
