import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// Stands for a tool page that is not built yet.
Page {
    property string pageTitle
    property string iconName
    background: Rectangle { color: Theme.surface }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: iconName
            size: 56
            color: Theme.primary
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: pageTitle
            font.pixelSize: 28
            font.bold: true
            textFormat: Text.PlainText
        }
    }
}
