import QtQuick
import QtQuick.Controls
import Ruvanta

// The tracker announce URL of the torrent pages: an outlined field with a
// link icon and, at its right end, the buttons that load the URL from a text
// file and save it to one. They stay enabled while the page runs a tool.
OutlinedField {
    id: field
    required property AnnounceUrlFieldState urlField

    iconName: "link"
    rightPadding: buttons.width + 12
    text: urlField.text
    onTextChanged: urlField.text = text

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        IconButton {
            objectName: "loadUrlButton"
            iconName: "folder_open"
            tooltip: "โหลด URL จากไฟล์ .txt"
            onClicked: field.urlField.load()
        }
        IconButton {
            objectName: "saveUrlButton"
            iconName: "save"
            tooltip: "บันทึก URL เป็นไฟล์ .txt"
            onClicked: field.urlField.save()
        }
    }
}
