import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// A Material 3 filled pill button with an optional leading icon. While busy it
// shows a small progress ring in place of its content and cannot be pressed.
Button {
    id: control
    property string iconName
    property bool busy: false
    property color containerColor: Theme.primary
    property color contentColor: Theme.primaryContent
    property bool boldText: false

    enabled: !busy
    implicitHeight: 48
    leftPadding: iconName ? 16 : 24
    rightPadding: 24
    font.capitalization: Font.MixedCase
    font.bold: boldText
    font.pixelSize: 15
    Accessible.name: text

    background: Rectangle {
        radius: height / 2
        // Busy and disabled alike take the M3 disabled container; the ring on it uses the primary colour.
        color: control.enabled ? control.containerColor
                               : Qt.rgba(Theme.surfaceContent.r, Theme.surfaceContent.g, Theme.surfaceContent.b, 0.12)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.contentColor
            opacity: control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 8
            visible: !control.busy
            MaterialIcon {
                visible: control.iconName !== ""
                name: control.iconName
                size: 18
                color: control.enabled ? control.contentColor : Qt.rgba(Theme.surfaceContent.r, Theme.surfaceContent.g,
                                                                         Theme.surfaceContent.b, 0.38)
            }
            Text {
                text: control.text
                font: control.font
                color: control.enabled ? control.contentColor : Qt.rgba(Theme.surfaceContent.r, Theme.surfaceContent.g,
                                                                         Theme.surfaceContent.b, 0.38)
                textFormat: Text.PlainText
            }
        }
        BusyIndicator {
            objectName: "busyIndicator"
            anchors.centerIn: parent
            visible: control.busy
            running: control.busy
            implicitWidth: 28
            implicitHeight: 28
            Material.accent: Theme.primary
        }
    }
}
