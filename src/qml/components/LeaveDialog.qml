import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// Asked before leaving while jobs still run: leaving stops them all. Once no
// job runs any more there is nothing to ask.
Dialog {
    id: dialog
    property int runningCount: 0
    signal leaveChosen()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 24
    bottomPadding: 8
    onRunningCountChanged: if (runningCount === 0) close()

    // The Material 3 scrim: the page behind darkens.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    background: Rectangle {
        radius: 28
        color: Theme.surfaceContainerHigh
    }
    contentItem: RowLayout {
        spacing: 16
        MaterialIcon {
            Layout.alignment: Qt.AlignTop
            name: "warning"
            color: Theme.amber
        }
        Label {
            objectName: "leaveQuestion"
            Layout.minimumWidth: 280
            Layout.maximumWidth: 420
            text: dialog.runningCount + " งานยังทำอยู่ หยุดทั้งหมดแล้วออก?"
            font.pixelSize: 16
            wrapMode: Text.Wrap
            color: Theme.surfaceContent
            textFormat: Text.PlainText
            Accessible.name: text
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "stayButton"
            Layout.bottomMargin: 24
            text: "อยู่ต่อ"
            onClicked: dialog.close()
        }
        FilledButton {
            objectName: "leaveButton"
            Layout.bottomMargin: 24
            Layout.rightMargin: 24
            implicitHeight: 40
            text: "หยุดทั้งหมดแล้วออก"
            containerColor: Theme.error
            contentColor: Theme.errorContent
            onClicked: {
                dialog.close()
                dialog.leaveChosen()
            }
        }
    }
}
