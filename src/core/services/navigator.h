#pragma once

#include <QObject>

namespace ruvanta {

// The one navigation stack of the application, where each screen replaces the
// current one and there is never a way back.
class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(Screen current READ current NOTIFY replaced)
public:
    enum class Screen { Splash, Login, MainLayout };
    Q_ENUM(Screen)

    using QObject::QObject;

    Screen current() const { return m_current; }
    void replace(Screen next) {
        m_current = next;
        Q_EMIT replaced(next);
    }

Q_SIGNALS:
    void replaced(ruvanta::Navigator::Screen screen);

private:
    Screen m_current = Screen::Splash;
};

} // namespace ruvanta
