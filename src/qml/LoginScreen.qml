import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// Asks for the account's e-mail address and password.
Page {
    id: screen
    objectName: "loginScreen"
    background: Rectangle { color: Theme.surface }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "cloud_sync"
            size: 64
            color: Theme.primary
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "เข้าสู่ระบบ Ruvanta"
            font.pixelSize: 24
            font.bold: true
        }
    }
}
