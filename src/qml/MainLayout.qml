import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// The screen after login: the navigation rail, a divider, and the page of the
// selected destination. Only that page exists; switching makes the next one afresh.
// The jobs panel slides in over the page from the right.
Page {
    id: screen
    objectName: "mainLayout"
    readonly property alias screenState: layoutState
    readonly property alias currentPage: pageLoader.item
    readonly property alias jobsPanel: jobsPanel

    background: Rectangle { color: Theme.surface }

    MainLayoutState {
        id: layoutState
        // A job that ends while the window is behind others is told on the desktop.
        windowActive: screen.Window.active
    }
    Component.onCompleted: layoutState.loadUserData()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        NavigationRail {
            Layout.fillHeight: true
            destinations: layoutState.pages
            currentIndex: layoutState.selectedIndex
            userName: layoutState.userName
            runningJobs: layoutState.jobs.runningCount
            onDestinationSelected: index => layoutState.select(index)
            onJobsRequested: jobsPanel.open()
            onLogoutRequested: {
                if (layoutState.jobs.runningCount > 0)
                    logoutDialog.open()
                else
                    layoutState.logout()
            }
        }
        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.outlineVariant
        }
        Loader {
            id: pageLoader
            objectName: "pageLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Each destination names its screen, a view of this module.
            source: layoutState.pages[layoutState.selectedIndex].page + ".qml"
        }
    }

    JobsPanel {
        id: jobsPanel
        objectName: "jobsPanel"
        jobs: layoutState.jobs
    }

    // Logging out stops every job.
    LeaveDialog {
        id: logoutDialog
        objectName: "logoutDialog"
        runningCount: layoutState.jobs.runningCount
        onLeaveChosen: {
            layoutState.jobs.stopAll()
            layoutState.logout()
        }
    }
}
