import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ruvanta

// The root: one dark window, one navigation stack where each screen replaces
// the last, and the host of the snack bars. Closing it while jobs run asks first.
ApplicationWindow {
    id: window
    required property Navigator navigator
    required property SnackBar snackBar
    required property JobList jobs
    // The user chose to stop the jobs and leave: the next close goes through.
    property bool leaving: false

    title: "Ruvanta"
    width: 1280
    height: 800
    minimumWidth: 960
    minimumHeight: 640
    visible: true
    locale: Qt.locale("en_US")
    color: Theme.surface

    Material.theme: Material.Dark
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.surfaceContent

    onClosing: close => {
        if (window.leaving || window.jobs.runningCount === 0)
            return
        close.accepted = false
        quitDialog.open()
    }

    // Later screens are named by file so that they load when first shown, not at start.
    function screenComponent(screen) {
        switch (screen) {
        case Navigator.Login: return Qt.resolvedUrl("LoginScreen.qml")
        case Navigator.MainLayout: return Qt.resolvedUrl("MainLayout.qml")
        }
        return null
    }

    StackView {
        id: stack
        objectName: "navigationStack"
        anchors.fill: parent
        // Made by the stack from a component, so that replacing it destroys it.
        initialItem: Component { SplashScreen {} }
    }

    Connections {
        target: window.navigator
        function onReplaced(screen) {
            const next = window.screenComponent(screen)
            if (next)
                stack.replace(null, next)
        }
    }

    SnackBarHost {
        objectName: "snackBarHost"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        source: window.snackBar
        z: 100
    }

    LeaveDialog {
        id: quitDialog
        objectName: "quitDialog"
        runningCount: window.jobs ? window.jobs.runningCount : 0 // none while the window is torn down
        onLeaveChosen: {
            window.jobs.stopAll()
            window.leaving = true
            window.close()
        }
    }
}
