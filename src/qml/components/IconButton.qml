import QtQuick
import QtQuick.Controls
import Ruvanta

// A round icon-only button; its tooltip is also its accessible name.
ToolButton {
    id: control
    required property string iconName
    required property string tooltip

    implicitWidth: 40
    implicitHeight: 40
    padding: 8
    Accessible.name: tooltip
    ToolTip.text: tooltip
    ToolTip.visible: hovered || visualFocus
    ToolTip.delay: 500

    background: Rectangle {
        radius: width / 2
        color: Theme.surfaceContent
        opacity: control.down ? 0.12 : control.hovered ? 0.08 : 0
    }
    contentItem: MaterialIcon {
        name: control.iconName
        size: 24
        color: control.enabled ? Theme.surfaceVariantContent : Theme.outline
    }
}
