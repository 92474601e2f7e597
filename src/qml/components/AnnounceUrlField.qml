import QtQuick
import QtQuick.Controls
import Ruvanta

// The tracker announce URL of the torrent pages: an outlined field with a
// link icon and, at its right end, the buttons that show or hide the passkey,
// load the URL from a text file and save it to one. They stay enabled while
// the page runs a tool. The field shows the URL with its passkey part masked
// until the eye button reveals it, as a password field does; what the user
// types goes through the state, which keeps the URL itself.
OutlinedField {
    id: field
    required property AnnounceUrlFieldState urlField

    iconName: "link"
    rightPadding: buttons.width + 12
    text: urlField.shownText
    onTextEdited: {
        const cursor = cursorPosition
        urlField.editShown(text, cursor)
        // The shown text may have been set afresh (a typed passkey letter shows
        // as a dot), which puts the cursor at the end.
        cursorPosition = cursor
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        IconButton {
            objectName: "revealUrlButton"
            iconName: field.urlField.revealed ? "visibility_off" : "visibility"
            tooltip: field.urlField.revealed ? "ซ่อน Passkey" : "แสดง Passkey"
            onClicked: field.urlField.revealed = !field.urlField.revealed
        }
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
