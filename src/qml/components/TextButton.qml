import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// A Material 3 text button with an optional leading icon.
Button {
    id: control
    property string iconName
    property color contentColor: Theme.primary

    flat: true
    implicitHeight: 40
    leftPadding: iconName ? 12 : 16
    rightPadding: 16
    font.capitalization: Font.MixedCase
    font.pixelSize: 14
    Accessible.name: text

    background: Rectangle {
        radius: height / 2
        color: control.contentColor
        opacity: control.down ? 0.12 : control.hovered ? 0.08 : 0
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 8
            MaterialIcon {
                visible: control.iconName !== ""
                name: control.iconName
                size: 18
                color: control.contentColor
            }
            Text {
                text: control.text
                font: control.font
                color: control.contentColor
                textFormat: Text.PlainText
            }
        }
    }
}
