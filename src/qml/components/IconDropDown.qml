import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ruvanta

// A Material 3 outlined drop-down with a leading icon and an optional label
// on its outline. Its items are {value, label} maps: the label is shown, the
// value is what the page keeps.
ComboBox {
    id: control
    property string label
    // What a screen reader says before the chosen item: the label, unless the
    // drop-down is labelled by a text beside it.
    property string accessibleLabel: label
    property string iconName
    property string value
    property color containerColor: Theme.surface
    signal chosen(string value)

    implicitHeight: 56
    // The outline spans the whole height, as an outlined field's does.
    topInset: 0
    bottomInset: 0
    leftPadding: iconName ? 52 : 16
    font.pixelSize: 16
    textRole: "label"
    valueRole: "value"
    // Follows the page's value, also when the items change (new labels, same
    // values); read from the items themselves, which are there before the
    // control's own lookup is.
    currentIndex: {
        const items = control.model
        if (!items)
            return -1
        for (let i = 0; i < items.length; ++i)
            if (items[i].value === control.value)
                return i
        return 0
    }
    onActivated: index => control.chosen(control.valueAt(index))
    // Its list opens above a dialog that holds it, which may have raised itself.
    popup.z: 100
    Material.accent: Theme.primary
    Material.foreground: Theme.surfaceContent

    // A name set here replaces the one the control would give, its chosen item,
    // and Qt 6.4 passes no other value of a combo box to AT-SPI: both go in the name.
    Accessible.name: accessibleLabel !== "" ? accessibleLabel + ": " + displayText : displayText

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 56
        radius: 4
        color: "transparent"
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.primary : control.hovered ? Theme.surfaceContent : Theme.outline
    }

    contentItem: Text {
        leftPadding: 0
        rightPadding: control.indicator.width
        text: control.displayText
        font: control.font
        color: control.enabled ? Theme.surfaceContent : Theme.surfaceVariantContent
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }

    MaterialIcon {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: control.iconName !== ""
        name: control.iconName
        size: 24
        color: Theme.surfaceVariantContent
    }

    Rectangle {
        x: 12
        y: -height / 2
        visible: control.label !== ""
        width: labelText.implicitWidth + 8
        height: labelText.implicitHeight
        color: control.containerColor
        Text {
            id: labelText
            x: 4
            text: control.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: control.activeFocus ? Theme.primary : Theme.surfaceVariantContent
            Accessible.ignored: true
        }
    }
}
