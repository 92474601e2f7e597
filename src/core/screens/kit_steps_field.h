#pragma once

#include "kit/upload_kit.h"

#include <QObject>

namespace ruvanta {

// The upload kit's steps as a page offers them: which parts to make, how many
// stills, and the description's template. Upload Kit and Auto Batch each own
// one; the template starts as the one last run on either page.
class KitStepsField : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool mediaInfo READ mediaInfo WRITE setMediaInfo NOTIFY changed)
    Q_PROPERTY(bool screenshots READ screenshots WRITE setScreenshots NOTIFY changed)
    Q_PROPERTY(int screenshotCount READ screenshotCount WRITE setScreenshotCount NOTIFY changed)
    Q_PROPERTY(bool description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(
        QString descriptionTemplate READ descriptionTemplate WRITE setDescriptionTemplate NOTIFY changed)
    Q_PROPERTY(int minScreenshots READ minScreenshots CONSTANT)
    Q_PROPERTY(int maxScreenshots READ maxScreenshots CONSTANT)
public:
    // `initial` gives which steps are on; its template is replaced by the saved one.
    explicit KitStepsField(const kit::Steps& initial, QObject* parent = nullptr);

    // What a run makes; none of the steps: no kit.
    kit::Steps steps() const { return m_steps; }
    bool any() const { return m_steps.mediaInfo || m_steps.screenshots || m_steps.description; }

    bool mediaInfo() const { return m_steps.mediaInfo; }
    bool screenshots() const { return m_steps.screenshots; }
    int screenshotCount() const { return m_steps.screenshotCount; }
    bool description() const { return m_steps.description; }
    QString descriptionTemplate() const { return m_steps.descriptionTemplate; }
    static int minScreenshots() { return kit::fewestScreenshots; }
    static int maxScreenshots() { return kit::mostScreenshots; }

    void setMediaInfo(bool on);
    void setScreenshots(bool on);
    // Held to minScreenshots..maxScreenshots.
    void setScreenshotCount(int count);
    void setDescription(bool on);
    void setDescriptionTemplate(const QString& text);

    // The template back to the one the application ships.
    Q_INVOKABLE void resetTemplate();
    // Keeps the template for the next kit, when a run makes a description.
    void rememberTemplate() const;

Q_SIGNALS:
    void changed();

private:
    template <class Change> void setState(Change&& change) {
        change(m_steps);
        Q_EMIT changed();
    }

    kit::Steps m_steps;
};

} // namespace ruvanta
