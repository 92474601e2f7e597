import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// A job's whole log, following its newest line while the job runs.
Dialog {
    id: dialog
    property Job job: null

    function show(shown) {
        job = shown
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(900, parent.width * 0.8) : 600
    height: parent ? parent.height * 0.75 : 400
    modal: true
    z: 1 // over the panel that opens it
    padding: 24
    onOpened: {
        dialog.logScroll.scrollToBottomRequested()
        log.listView.forceActiveFocus() // Page Up and the arrows scroll it at once
    }

    readonly property LogScroll logScroll: LogScroll {}
    Connections {
        target: dialog.job
        function onFollowRequested() {
            dialog.logScroll.scrollToBottomRequested()
        }
    }

    // The Material 3 scrim: the page behind darkens.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    background: Rectangle {
        radius: 28
        color: Theme.surfaceContainerHigh
    }
    contentItem: LiveLog {
        id: log
        heading: dialog.job ? dialog.job.tool + " · " + dialog.job.input : ""
        lines: dialog.job ? dialog.job.log : null
        scroll: dialog.logScroll
    }
    footer: RowLayout {
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "closeLogButton"
            Layout.bottomMargin: 16
            Layout.rightMargin: 16
            text: "ปิด"
            onClicked: dialog.close()
        }
    }
}
