#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>

namespace ruvanta {
class Job;
class JobList;
} // namespace ruvanta

namespace ruvanta {

// One destination of the navigation rail: what to show, never a living page.
struct PageDescription {
    QString icon;  // Material icon name
    QString label; // shown under the icon
    QString page;  // the screen that the destination shows
};

// The layout after login: the rail with the user's name and the page of the
// selected destination.
class MainLayoutState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE select NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(QVariantList pages READ pagesForView CONSTANT)
    // Whether the window is in front; the view keeps it up to date.
    Q_PROPERTY(bool windowActive READ windowActive WRITE setWindowActive NOTIFY changed)
    // This session's jobs, for the jobs panel and the question before leaving.
    Q_PROPERTY(ruvanta::JobList* jobs READ jobs CONSTANT)
public:
    explicit MainLayoutState(QObject* parent = nullptr);

    static const QList<PageDescription>& pages();
    // The destination that shows `page` (a state's pageId), or -1.
    static int indexOf(QStringView page);

    // What the desktop notification of a job that ended says.
    struct Notice {
        QString title;
        QString text;
        bool operator==(const Notice&) const = default;
    };
    static Notice noticeOf(const Job& job);

    int selectedIndex() const { return m_fields.selectedIndex; }
    QString userName() const { return m_fields.userName; }
    bool windowActive() const { return m_fields.windowActive; }
    JobList* jobs() const;
    void setWindowActive(bool active);

    // Selecting the destination already selected changes nothing.
    Q_INVOKABLE void select(int index);

    QCoro::Task<> _loadUserData();
    // Clears the whole preferences store and the token, then shows the login screen.
    QCoro::Task<> _logout();

    Q_INVOKABLE void loadUserData() { _loadUserData(); }
    Q_INVOKABLE void logout() { _logout(); }

Q_SIGNALS:
    void changed();

private:
    struct Fields {
        int selectedIndex = 0;
        QString userName = QStringLiteral("User");
        bool windowActive = true;
    };

    template <class Change> void setState(Change&& change) {
        change(m_fields);
        Q_EMIT changed();
    }

    QVariantList pagesForView() const;
    // A job that ended out of the user's sight is told on the desktop.
    void tellEnded(Job* job);

    Fields m_fields;
};

} // namespace ruvanta
