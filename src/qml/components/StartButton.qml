import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// The start button across a page: its icon and text, or while the page is
// busy a small spinner and the working text; busy, it cannot be pressed.
Button {
    id: control
    required property string iconName
    required property string busyText
    property bool busy: false

    enabled: !busy
    implicitHeight: 52
    font.capitalization: Font.MixedCase
    font.bold: true
    font.pixelSize: 16
    Accessible.name: busy ? busyText : text

    background: Rectangle {
        radius: height / 2
        color: control.enabled ? Theme.primary
                               : Qt.rgba(Theme.surfaceContent.r, Theme.surfaceContent.g, Theme.surfaceContent.b, 0.12)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.primaryContent
            opacity: control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 10
            MaterialIcon {
                visible: !control.busy
                name: control.iconName
                size: 20
                color: Theme.primaryContent
            }
            BusyIndicator {
                objectName: "busyIndicator"
                visible: control.busy
                running: control.busy
                implicitWidth: 24
                implicitHeight: 24
                padding: 0
                Material.accent: Theme.primary
            }
            Text {
                text: control.busy ? control.busyText : control.text
                font: control.font
                color: control.enabled ? Theme.primaryContent
                                       : Qt.rgba(Theme.surfaceContent.r, Theme.surfaceContent.g, Theme.surfaceContent.b, 0.6)
                textFormat: Text.PlainText
            }
        }
    }
}
