import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// The side sheet of this session's jobs, newest first: what each works on,
// how far it is or how it ended, its time, a stop button while it runs and
// its whole log.
Drawer {
    id: panel
    required property JobList jobs

    parent: Overlay.overlay
    edge: Qt.RightEdge
    dragMargin: 0 // opened from the rail only: the pages' scroll bars sit at this edge
    width: Math.min(440, parent ? parent.width * 0.9 : 440)
    height: parent ? parent.height : 0
    padding: 0
    // Qt 6.4 keeps the wheel from a list in a dialog over a modal drawer: while
    // a job's log shows, the log's own dimmer stands for the panel's.
    modal: !logDialog.visible

    function jobStateColor(state: int): color {
        switch (state) {
        case Job.Running: return Theme.primary
        case Job.Done: return Theme.greenAccent
        case Job.DoneWithErrors: return Theme.logHashing // orange: done, with items that failed
        case Job.Failed: return Theme.error
        }
        return Theme.amber
    }

    // The Material 3 scrim: the page behind darkens.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Theme.surfaceContainerLow
        }
        // Square on the window's edge, round towards the page.
        Rectangle {
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            width: 16
            color: Theme.surfaceContainerLow
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.leftMargin: 24
            Layout.rightMargin: 12
            Label {
                Layout.fillWidth: true
                text: "งานทั้งหมด"
                font.pixelSize: 22
                color: Theme.surfaceContent
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                objectName: "closeJobsButton"
                iconName: "close"
                tooltip: "ปิด"
                onClicked: panel.close()
            }
        }

        Label {
            objectName: "noJobsText"
            Layout.fillWidth: true
            Layout.topMargin: 24
            visible: list.count === 0
            text: "ยังไม่มีงาน"
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 15
            color: Theme.surfaceVariantContent
            textFormat: Text.PlainText
        }

        ListView {
            id: list
            objectName: "jobList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            model: panel.jobs
            spacing: 8
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: "งานทั้งหมด"
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: card
                required property Job job
                required property int index

                objectName: "jobCard" + index
                width: ListView.view.width
                implicitHeight: cardColumn.implicitHeight + 28
                radius: 12
                color: Theme.surfaceContainerHigh
                Accessible.role: Accessible.ListItem
                Accessible.name: card.job.tool + " " + card.job.input + " " + card.job.stateText

                ColumnLayout {
                    id: cardColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 14
                    anchors.leftMargin: 16
                    spacing: 4

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text {
                            objectName: "jobTool"
                            Layout.fillWidth: true
                            text: card.job.tool
                            font.bold: true
                            font.pixelSize: 15
                            color: Theme.surfaceContent
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                        MaterialIcon {
                            name: "schedule"
                            size: 16
                            color: Theme.surfaceVariantContent
                        }
                        Text {
                            objectName: "jobDuration"
                            text: card.job.durationText
                            font.pixelSize: 13
                            color: Theme.surfaceVariantContent
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: "ใช้เวลา " + text
                        }
                    }
                    Text {
                        objectName: "jobInput"
                        Layout.fillWidth: true
                        text: card.job.input
                        font.pixelSize: 13
                        color: Theme.surfaceVariantContent
                        elide: Text.ElideMiddle
                        textFormat: Text.PlainText
                    }
                    RowLayout {
                        Layout.topMargin: 2
                        spacing: 6
                        Rectangle {
                            width: 8
                            height: 8
                            radius: 4
                            color: panel.jobStateColor(card.job.state)
                        }
                        Text {
                            objectName: "jobState"
                            text: card.job.stateText
                            font.pixelSize: 13
                            color: panel.jobStateColor(card.job.state)
                            textFormat: Text.PlainText
                        }
                    }
                    ProgressBar {
                        objectName: "jobProgressBar"
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        visible: card.job.running
                        indeterminate: !card.job.progress.determinate
                        value: card.job.progress.value
                        Material.accent: Theme.primary
                        Accessible.name: card.job.progress.text
                    }
                    Text {
                        objectName: "jobProgressText"
                        Layout.fillWidth: true
                        visible: card.job.running && text !== ""
                        text: card.job.progress.text
                        font.pixelSize: 12
                        color: Theme.surfaceContent
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        TextButton {
                            objectName: "jobLogButton"
                            text: "ดู log"
                            iconName: "subject"
                            implicitHeight: 36
                            onClicked: logDialog.show(card.job)
                        }
                        StopButton {
                            objectName: "jobStopButton"
                            implicitHeight: 36
                            job: card.job
                            onClicked: card.job.stop()
                        }
                    }
                }
            }
        }
    }

    JobLogDialog {
        id: logDialog
        objectName: "jobLogDialog"
    }

    Connections {
        target: panel.jobs
        function onPanelRequested() {
            panel.open()
        }
    }
}
