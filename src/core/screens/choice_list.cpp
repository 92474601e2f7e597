/*
 * Turns a drop-down's choices into view data and looks them up by value. Both lookups compare
 * values exactly and scan from the front, so among duplicate values the first one's label wins.
 */
#include "choice_list.h"

#include <QVariantMap>

#include <algorithm>

namespace ruvanta::choices {

using namespace Qt::StringLiterals;

QVariantList forView(const ChoiceList& list) {
    QVariantList items;
    items.reserve(list.size());
    for (const Choice& choice : list)
        items.append(QVariantMap{{u"value"_s, choice.value}, {u"label"_s, choice.label}});
    return items;
}

bool offers(const ChoiceList& list, QStringView value) {
    return std::any_of(list.begin(), list.end(), [&](const Choice& c) { return c.value == value; });
}

QString labelOf(const ChoiceList& list, QStringView value) {
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const Choice& c) { return c.value == value; });
    // An empty list ends here too and gives back the value.
    return found != list.end() ? found->label : value.toString();
}

} // namespace ruvanta::choices
