import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ruvanta

// A Material 3 outlined text field: a leading icon and a label that rests in
// the field while it is empty and floats onto the outline once it has focus or
// text. `containerColor` must be the colour behind the field, since the label
// hides the outline with it.
TextField {
    id: control
    property string label
    property string iconName
    property color containerColor: Theme.surface
    readonly property bool labelFloats: activeFocus || text.length > 0 || preeditText.length > 0

    implicitWidth: 280
    implicitHeight: 56
    leftPadding: iconName ? 52 : 16
    rightPadding: 16
    topPadding: 16
    bottomPadding: 16
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 16
    color: Theme.surfaceContent
    selectionColor: Theme.primary
    selectedTextColor: Theme.primaryContent
    placeholderText: ""
    Material.accent: Theme.primary

    Accessible.name: label
    // Qt 6.4 withholds the accessible name of a field marked as a password
    // edit, so a screen reader would not say which field it is. The mark only
    // hides the name: the field is still exposed as a password field, since
    // that follows its echo mode.
    Accessible.onPasswordEditChanged: if (Accessible.passwordEdit) Accessible.passwordEdit = false

    background: Rectangle {
        implicitWidth: 280
        implicitHeight: 56
        radius: 4
        color: "transparent"
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.primary
                                          : control.hovered ? Theme.surfaceContent : Theme.outline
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
        id: labelPatch
        objectName: "floatingLabel"
        x: control.labelFloats ? 12 : control.leftPadding - 4
        y: control.labelFloats ? -height / 2 : (control.height - height) / 2
        width: labelText.implicitWidth + 8
        height: labelText.implicitHeight
        color: control.labelFloats ? control.containerColor : "transparent"
        Behavior on x { NumberAnimation { duration: 120 } }
        Behavior on y { NumberAnimation { duration: 120 } }

        Text {
            id: labelText
            x: 4
            text: control.label
            textFormat: Text.PlainText
            font.pixelSize: control.labelFloats ? 12 : 16
            color: control.activeFocus ? Theme.primary : Theme.surfaceVariantContent
            Behavior on font.pixelSize { NumberAnimation { duration: 120 } }
            Accessible.ignored: true
        }
    }
}
