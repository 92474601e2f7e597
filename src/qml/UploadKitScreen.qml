import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// The upload kit: media info, full-size stills and a ready description of one
// video, written beside it and shown here.
Page {
    id: screen
    objectName: "uploadKitScreen"
    readonly property alias screenState: pageState

    background: Rectangle { color: Theme.surface }

    header: JobBanner {
        objectName: "jobBanner"
        job: pageState.earlierJob
        onShowJobs: pageState.showJobs()
    }

    UploadKitScreenState {
        id: pageState
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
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
            Flow {
                Layout.fillWidth: true
                spacing: 8
                CheckBox {
                    objectName: "mediaInfoBox"
                    text: "Media Info"
                    checked: pageState.mediaInfoStep
                    enabled: !pageState.isBusy
                    onToggled: pageState.mediaInfoStep = checked
                    Material.accent: Theme.primary
                }
                CheckBox {
                    objectName: "screenshotsBox"
                    text: "ภาพหน้าจอ"
                    checked: pageState.screenshotsStep
                    enabled: !pageState.isBusy
                    onToggled: pageState.screenshotsStep = checked
                    Material.accent: Theme.primary
                }
                SpinBox {
                    objectName: "screenshotCount"
                    implicitWidth: 136 // two digits between its buttons: the row stays one line
                    from: pageState.minScreenshots
                    to: pageState.maxScreenshots
                    value: pageState.screenshotCount
                    enabled: pageState.screenshotsStep && !pageState.isBusy
                    onValueModified: pageState.screenshotCount = value
                    Accessible.name: "จำนวนภาพหน้าจอ"
                    Material.accent: Theme.primary
                }
                CheckBox {
                    objectName: "descriptionBox"
                    text: "คำอธิบาย (BBCode)"
                    checked: pageState.descriptionStep
                    enabled: !pageState.isBusy
                    onToggled: pageState.descriptionStep = checked
                    Material.accent: Theme.primary
                }
            }
            OutlinedArea {
                objectName: "templateArea"
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: pageState.descriptionStep
                label: "แม่แบบคำอธิบาย: {title} {duration} {resolution} {size} {video} {audio} {mediainfo} {screens}"
                minimumLines: 4
                maximumLines: 7
                text: pageState.descriptionTemplate
                textArea.onTextChanged: pageState.descriptionTemplate = textArea.text
                textArea.inputMethodHints: Qt.ImhMultiLine
                textArea.font.family: "Courier"
                textArea.font.pixelSize: 13
            }
            TextButton {
                objectName: "resetTemplateButton"
                visible: pageState.descriptionStep
                text: "ใช้แม่แบบเริ่มต้น"
                iconName: "restart_alt"
                enabled: !pageState.isBusy
                onClicked: pageState.resetTemplate()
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
            RowLayout {
                Layout.fillWidth: true
                visible: pageState.runProgress.active || (pageState.job !== null && pageState.job.running)
                spacing: 16
                RunProgressBar {
                    Layout.fillWidth: true
                    progress: pageState.runProgress
                }
                StopButton {
                    objectName: "stopButton"
                    job: pageState.job
                    onClicked: pageState.stop()
                }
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

                Rectangle {
                    radius: 12
                    color: Qt.rgba(0, 0, 0, 0.26)
                    clip: true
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
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: pageState.screenshotPaths.length === 0
                        name: "photo_library"
                        size: 96
                        color: Qt.rgba(1, 1, 1, 0.12)
                    }
                }
                Rectangle {
                    radius: 12
                    color: Qt.rgba(0, 0, 0, 0.26)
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
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        radius: 12
                        color: Qt.rgba(0, 0, 0, 0.26)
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
