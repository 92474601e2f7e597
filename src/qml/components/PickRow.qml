import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// A button that opens a file or folder dialog, and beside it what was chosen
// (or a hint while nothing is), on one line cut with an ellipsis.
RowLayout {
    id: row
    required property string buttonText
    required property string iconName
    required property string placeholder
    property string path
    property bool chosen: path !== ""
    property color chosenColor: Qt.rgba(1, 1, 1, 0.7)
    property bool busy: false
    property alias button: pickButton
    signal pick()

    spacing: 16

    FilledButton {
        id: pickButton
        text: row.buttonText
        iconName: row.iconName
        containerColor: Theme.secondaryContainer
        contentColor: Theme.secondaryContainerContent
        enabled: !row.busy
        onClicked: row.pick()
    }
    Label {
        objectName: "pickedPath"
        Layout.fillWidth: true
        // Shown with the platform's separators (a dialog on Windows gives "C:/...").
        text: row.chosen ? (Qt.platform.os === "windows" ? row.path.replace(/\//g, "\\") : row.path)
                         : row.placeholder
        color: row.chosen ? row.chosenColor : Qt.rgba(1, 1, 1, 0.7)
        elide: Text.ElideMiddle
        maximumLineCount: 1
        textFormat: Text.PlainText
        Accessible.name: text
    }
}
