/*
 * Holds one set of kit steps and changes it through setters that emit changed() only when a value
 * really differs, so a view writing back the same value causes no further signal.
 */
#include "kit_steps_field.h"

#include "kit/description.h"
#include "page_choices.h"

#include <algorithm>

namespace ruvanta {

KitStepsField::KitStepsField(const kit::Steps& initial, QObject* parent)
    : QObject(parent)
    , m_steps(initial) {
    // The initial count bypasses the setter, so it is clamped here too.
    m_steps.screenshotCount =
        std::clamp(m_steps.screenshotCount, kit::fewestScreenshots, kit::mostScreenshots);
    m_steps.descriptionTemplate = pageChoices::savedKitTemplate();
}

void KitStepsField::setMediaInfo(bool on) {
    if (on != m_steps.mediaInfo)
        setState([&](kit::Steps& s) { s.mediaInfo = on; });
}

void KitStepsField::setScreenshots(bool on) {
    if (on != m_steps.screenshots)
        setState([&](kit::Steps& s) { s.screenshots = on; });
}

void KitStepsField::setScreenshotCount(int count) {
    count = std::clamp(count, kit::fewestScreenshots, kit::mostScreenshots);
    // Compared after clamping: at the maximum, a higher request changes nothing and emits nothing.
    if (count != m_steps.screenshotCount)
        setState([&](kit::Steps& s) { s.screenshotCount = count; });
}

void KitStepsField::setDescription(bool on) {
    if (on != m_steps.description)
        setState([&](kit::Steps& s) { s.description = on; });
}

void KitStepsField::setDescriptionTemplate(const QString& text) {
    if (text != m_steps.descriptionTemplate)
        setState([&](kit::Steps& s) { s.descriptionTemplate = text; });
}

void KitStepsField::resetTemplate() {
    // Changes this field only; the remembered template stays until rememberTemplate() runs.
    setDescriptionTemplate(kit::defaultDescriptionTemplate());
}

void KitStepsField::rememberTemplate() const {
    // With the description off, edits to the template are not remembered.
    if (m_steps.description)
        pageChoices::rememberKitTemplate(m_steps.descriptionTemplate);
}

} // namespace ruvanta
