import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// The Material 3 navigation rail: the user on top, then every destination with
// its label always shown and the selected one marked by a pill.
Rectangle {
    id: rail
    required property var destinations
    required property int currentIndex
    required property string userName
    property int runningJobs: 0
    signal destinationSelected(int index)
    signal logoutRequested()
    signal jobsRequested()

    implicitWidth: 112
    color: Theme.surfaceContainerLow

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 20
        anchors.bottomMargin: 16
        spacing: 4

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 48
            height: 48
            radius: 24
            color: Theme.primaryContainer
            MaterialIcon {
                anchors.centerIn: parent
                name: "person"
                size: 28
                color: Theme.primaryContainerContent
            }
        }
        Label {
            objectName: "userNameLabel"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: rail.width - 12
            Layout.topMargin: 6
            text: rail.userName
            font.bold: true
            font.pixelSize: 14
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            color: Theme.surfaceContent
        }
        TextButton {
            objectName: "logoutButton"
            Layout.alignment: Qt.AlignHCenter
            iconName: "logout"
            text: "ออกระบบ"
            contentColor: Theme.redAccent
            implicitHeight: 32
            font.pixelSize: 12
            onClicked: rail.logoutRequested()
        }

        Item { Layout.preferredHeight: 16 }

        Repeater {
            model: rail.destinations
            delegate: AbstractButton {
                id: destination
                required property var modelData
                required property int index
                readonly property bool selected: index === rail.currentIndex

                objectName: "destination" + index
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: rail.width
                implicitHeight: 68
                checkable: false
                text: modelData.label
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.selected: selected
                onClicked: rail.destinationSelected(index)

                contentItem: Item {}
                background: ColumnLayout {
                    spacing: 4
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 4
                        width: 56
                        height: 32
                        radius: 16
                        color: destination.selected ? Theme.secondaryContainer
                                                    : destination.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                        Behavior on color { ColorAnimation { duration: 150 } }
                        MaterialIcon {
                            anchors.centerIn: parent
                            name: destination.modelData.icon
                            size: 24
                            color: destination.selected ? Theme.secondaryContainerContent : Theme.surfaceVariantContent
                        }
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: destination.modelData.label
                        font.pixelSize: 12
                        font.bold: destination.selected
                        textFormat: Text.PlainText
                        color: destination.selected ? Theme.surfaceContent : Theme.surfaceVariantContent
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }

        // This session's jobs, with how many still run.
        AbstractButton {
            id: jobsButton
            objectName: "jobsButton"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: rail.width
            implicitHeight: 68
            text: "งานทั้งหมด"
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.description: rail.runningJobs > 0 ? rail.runningJobs + " งานยังทำอยู่" : ""
            onClicked: rail.jobsRequested()

            contentItem: Item {}
            background: ColumnLayout {
                spacing: 4
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    width: 56
                    height: 32
                    radius: 16
                    color: jobsButton.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: "assignment"
                        size: 24
                        color: Theme.surfaceVariantContent
                    }
                    // The Material 3 large badge, on the icon's upper right.
                    Label {
                        objectName: "jobsBadge"
                        visible: rail.runningJobs > 0
                        x: 30
                        y: -2
                        width: Math.max(16, implicitWidth)
                        height: 16
                        leftPadding: 4
                        rightPadding: 4
                        text: rail.runningJobs
                        font.pixelSize: 11
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.errorContent
                        textFormat: Text.PlainText
                        Accessible.ignored: true
                        background: Rectangle {
                            radius: 8
                            color: Theme.error
                        }
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: jobsButton.text
                    font.pixelSize: 12
                    textFormat: Text.PlainText
                    color: Theme.surfaceVariantContent
                }
            }
        }
    }
}
