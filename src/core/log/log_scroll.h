#pragma once

#include <QObject>

namespace ruvanta {

// The scroll position holder of a log panel. A page asks it to follow the
// newest line; the panel that is attached to it does the scrolling after the
// next frame, so the end includes lines appended just before the request.
class LogScroll : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool attached READ isAttached WRITE setAttached NOTIFY attachedChanged)
    Q_PROPERTY(int animationDuration READ animationDuration CONSTANT)
public:
    int animationDuration() const { return 200; }

    using QObject::QObject;

    bool isAttached() const { return m_attached; }
    void setAttached(bool attached) {
        if (attached == m_attached)
            return;
        m_attached = attached;
        Q_EMIT attachedChanged();
    }

    // Returns at once; nothing happens when no panel is attached.
    void scrollToBottom() { Q_EMIT scrollToBottomRequested(); }

Q_SIGNALS:
    void scrollToBottomRequested();
    void attachedChanged();

private:
    bool m_attached = false;
};

} // namespace ruvanta
