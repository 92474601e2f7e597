import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// The screen after login: the navigation rail, a divider, and the page of the
// selected destination. Only that page exists; switching makes the next one afresh.
Page {
    id: screen
    objectName: "mainLayout"
    readonly property alias screenState: layoutState
    readonly property alias currentPage: pageLoader.item

    background: Rectangle { color: Theme.surface }

    MainLayoutState {
        id: layoutState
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
            onDestinationSelected: index => layoutState.select(index)
            onLogoutRequested: layoutState.logout()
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
}
