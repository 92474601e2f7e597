import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ruvanta

// The root: one dark window, one navigation stack where each screen replaces
// the last, and the host of the snack bars.
ApplicationWindow {
    id: window
    required property Navigator navigator
    required property SnackBar snackBar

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

    Component { id: splashScreen; SplashScreen {} }
    Component { id: loginScreen; LoginScreen {} }
    Component { id: mainLayout; MainLayout {} }

    function screenComponent(screen) {
        switch (screen) {
        case Navigator.Splash: return splashScreen
        case Navigator.Login: return loginScreen
        case Navigator.MainLayout: return mainLayout
        }
        return null
    }

    StackView {
        id: stack
        objectName: "navigationStack"
        anchors.fill: parent
        initialItem: splashScreen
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
}
