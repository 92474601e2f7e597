import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// The upload kit: media info, full-size stills and a ready description of one
// video, written beside it and shown here.
PageFrame {
    id: screen
    objectName: "uploadKitScreen"
    screenState: pageState

    UploadKitScreenState {
        id: pageState
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 24

        // What to make, and the run.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            spacing: 12

            PageHeading {
                title: "Upload Kit"
                subtitle: "Media Info · ภาพหน้าจอ · คำอธิบายพร้อมโพสต์"
            }
            PickRow {
                objectName: "fileRow"
                Layout.fillWidth: true
                buttonText: "เลือกไฟล์วิดีโอ"
                iconName: "video_file"
                placeholder: "ยังไม่ได้เลือกไฟล์"
                path: pageState.selectedFilePath
                chosen: pageState.hasSelectedFile
                chosenColor: Theme.greenAccent
                busy: pageState.isBusy
                onPick: pageState.pickFile()
            }
            KitSteps {
                Layout.fillWidth: true
                steps: pageState.kitSteps
                busy: pageState.isBusy
            }
            StartButton {
                objectName: "startButton"
                Layout.fillWidth: true
                iconName: "inventory_2"
                text: "สร้างชุดอัปโหลด"
                busyText: "กำลังสร้างชุดอัปโหลด..."
                busy: pageState.isBusy
                enabled: !pageState.isBusy && pageState.hasSelectedFile
                onClicked: pageState.startKit()
            }
            RunRow {
                Layout.fillWidth: true
                toolPage: pageState
            }
            LiveLog {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 100
                heading: "Kit Log:"
                lines: pageState.statusLog.lines
                scroll: pageState.statusLog.scroll
            }
        }

        // What was made.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            spacing: 8

            TabBar {
                id: resultTabs
                objectName: "resultTabs"
                Layout.fillWidth: true
                Material.accent: Theme.primary
                TabButton {
                    objectName: "stillsTab"
                    text: "ภาพหน้าจอ (" + pageState.screenshotPaths.length + ")"
                    font.capitalization: Font.MixedCase
                }
                TabButton {
                    objectName: "mediaInfoTab"
                    text: "Media Info"
                    font.capitalization: Font.MixedCase
                }
                TabButton {
                    objectName: "descriptionTab"
                    text: "คำอธิบาย"
                    font.capitalization: Font.MixedCase
                }
            }
            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: resultTabs.currentIndex

                ResultPanel {
                    empty: pageState.screenshotPaths.length === 0
                    placeholderIcon: "photo_library"
                    GridView {
                        id: stillGrid
                        objectName: "stillGrid"
                        anchors.fill: parent
                        anchors.margins: 8
                        model: pageState.screenshotPaths
                        cellWidth: Math.floor(width / 2)
                        cellHeight: Math.floor(cellWidth * 9 / 16)
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}
                        Accessible.role: Accessible.List
                        Accessible.name: "ภาพหน้าจอ"
                        delegate: AbstractButton {
                            id: still
                            required property string modelData
                            required property int index
                            objectName: "stillCell" + index
                            width: stillGrid.cellWidth
                            height: stillGrid.cellHeight
                            padding: 4
                            text: modelData.split(/[\\/]/).pop()
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            onClicked: {
                                fullStill.path = modelData
                                fullStill.open()
                            }
                            contentItem: RoundedImage {
                                source: pageState.stillSource(still.modelData)
                                fillMode: RoundedImage.Fit
                                radius: 4
                                decodeSize: Qt.size(480, 270)
                            }
                            background: null
                        }
                    }
                }
                ResultPanel {
                    empty: false
                    ScrollView {
                        anchors.fill: parent
                        anchors.margins: 8
                        clip: true
                        TextArea {
                            objectName: "mediaInfoText"
                            readOnly: true
                            selectByMouse: true
                            text: pageState.mediaInfoText
                            placeholderText: "ยังไม่มี Media Info"
                            font.family: "Courier"
                            font.pixelSize: 12
                            color: Theme.surfaceContent
                            wrapMode: TextEdit.NoWrap
                            textFormat: TextEdit.PlainText
                            background: null
                            Accessible.name: "Media Info"
                        }
                    }
                }
                ColumnLayout {
                    spacing: 8
                    ResultPanel {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        empty: false
                        ScrollView {
                            anchors.fill: parent
                            anchors.margins: 8
                            clip: true
                            TextArea {
                                objectName: "descriptionText"
                                readOnly: true
                                selectByMouse: true
                                text: pageState.descriptionText
                                placeholderText: "ยังไม่มีคำอธิบาย"
                                font.family: "Courier"
                                font.pixelSize: 12
                                color: Theme.surfaceContent
                                wrapMode: TextEdit.Wrap
                                textFormat: TextEdit.PlainText
                                background: null
                                Accessible.name: "คำอธิบาย"
                            }
                        }
                    }
                    FilledButton {
                        objectName: "copyDescriptionButton"
                        Layout.alignment: Qt.AlignRight
                        text: "คัดลอกคำอธิบาย"
                        iconName: "content_copy"
                        enabled: pageState.descriptionText !== ""
                        onClicked: pageState.copyDescription()
                    }
                }
            }
        }
    }

    // A still at its own size, as far as the window holds it.
    Popup {
        id: fullStill
        objectName: "fullStill"
        property string path
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? parent.width - 64 : 0
        height: parent ? parent.height - 64 : 0
        modal: true
        padding: 0
        background: Rectangle { color: "black"; radius: 8 }
        Image {
            anchors.fill: parent
            source: fullStill.opened ? pageState.stillSource(fullStill.path) : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            smooth: true
        }
        MouseArea {
            anchors.fill: parent
            onClicked: fullStill.close()
        }
    }
}
