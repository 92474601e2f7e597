import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Shapes
import Ruvanta

// The poster maker: on the left sixteen random stills of a video to choose
// from, on the right the chosen one with a line of text, saved as a PNG.
PageFrame {
    id: screen
    objectName: "posterScreen"
    screenState: pageState

    PosterScreenState {
        id: pageState
        previewKey: previewLoader.item
    }

    // Paints the corners outside a rounded outline in the colour behind it:
    // what clipping the content to the rounded corners would show.
    component CornerMask: Shape {
        id: mask
        property real radius: 12
        property color color: Theme.surface
        readonly property real r: radius
        ShapePath {
            fillColor: mask.color
            strokeColor: "transparent"
            startX: 0; startY: 0
            PathLine { x: mask.r; y: 0 }
            PathArc { x: 0; y: mask.r; radiusX: mask.r; radiusY: mask.r; direction: PathArc.Counterclockwise }
            PathLine { x: 0; y: 0 }
        }
        ShapePath {
            fillColor: mask.color
            strokeColor: "transparent"
            startX: mask.width; startY: 0
            PathLine { x: mask.width; y: mask.r }
            PathArc { x: mask.width - mask.r; y: 0; radiusX: mask.r; radiusY: mask.r; direction: PathArc.Counterclockwise }
            PathLine { x: mask.width; y: 0 }
        }
        ShapePath {
            fillColor: mask.color
            strokeColor: "transparent"
            startX: mask.width; startY: mask.height
            PathLine { x: mask.width - mask.r; y: mask.height }
            PathArc { x: mask.width; y: mask.height - mask.r; radiusX: mask.r; radiusY: mask.r; direction: PathArc.Counterclockwise }
            PathLine { x: mask.width; y: mask.height }
        }
        ShapePath {
            fillColor: mask.color
            strokeColor: "transparent"
            startX: 0; startY: mask.height
            PathLine { x: 0; y: mask.height - mask.r }
            PathArc { x: mask.r; y: mask.height; radiusX: mask.r; radiusY: mask.r; direction: PathArc.Counterclockwise }
            PathLine { x: 0; y: mask.height }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 24

        // Frame extraction.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            spacing: 16

            PageHeading {
                title: "Poster Maker"
                titleSize: 28
            }
            FilledButton {
                objectName: "pickButton"
                text: "เลือกไฟล์วิดีโอ"
                iconName: "video_file"
                containerColor: Theme.secondaryContainer
                contentColor: Theme.secondaryContainerContent
                enabled: !pageState.isExtracting && !pageState.isSaving
                onClicked: pageState.pickVideo()
            }
            Label {
                objectName: "statusText"
                Layout.fillWidth: true
                text: pageState.statusText
                font.pixelSize: 15
                color: Theme.lightGrey
                wrapMode: Text.Wrap
                maximumLineCount: 6
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.name: text
            }
            StartButton {
                objectName: "extractButton"
                Layout.fillWidth: true
                visible: pageState.hasSelectedFile
                iconName: "casino"
                text: "สุ่มดึงรูปจากวิดีโอ (Docker)"
                busyText: "กำลังสุ่มดึงรูป..."
                busy: pageState.isExtracting
                enabled: !pageState.isExtracting && !pageState.isSaving
                onClicked: pageState.generateFrames()
            }
            RunRow {
                Layout.fillWidth: true
                toolPage: pageState
            }
            ResultPanel {
                objectName: "framePanel"
                Layout.fillWidth: true
                Layout.fillHeight: true
                busy: pageState.isExtracting
                empty: pageState.framePaths.length === 0
                placeholderIcon: "image_search"
                placeholder.objectName: "framesPlaceholder"
                GridView {
                    id: frameGrid
                    objectName: "frameGrid"
                    anchors.fill: parent
                    anchors.margins: 8
                    visible: !pageState.isExtracting && pageState.framePaths.length > 0
                    model: pageState.framePaths
                    cellWidth: Math.floor(width / 4)
                    cellHeight: cellWidth
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    Accessible.role: Accessible.List
                    Accessible.name: "ภาพที่ดึงได้"

                    delegate: AbstractButton {
                        id: cell
                        required property string modelData
                        required property int index
                        readonly property bool chosen: pageState.selectedFramePath === modelData

                        objectName: "frameCell" + index
                        width: frameGrid.cellWidth
                        height: frameGrid.cellHeight
                        padding: 4 // half the gap on each side
                        text: modelData.split(/[\\/]/).pop()
                        checkable: false
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        onClicked: pageState.selectFrame(modelData)

                        contentItem: Item {
                            RoundedImage {
                                objectName: "frameImage"
                                anchors.fill: parent
                                source: pageState.frameSource(cell.modelData)
                                fillMode: RoundedImage.Cover
                                radius: 4
                                decodeSize: Qt.size(320, 320)
                            }
                            Rectangle {
                                objectName: "chosenBorder"
                                anchors.fill: parent
                                visible: cell.chosen
                                radius: 4
                                color: "transparent"
                                border.width: 3
                                border.color: Theme.blueAccent
                            }
                        }
                        background: null
                    }
                }
            }
        }

        // Composition and export.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            spacing: 16

            Label {
                text: "พรีวิวโปสเตอร์ (16:9)"
                font.pixelSize: 18
                font.bold: true
                color: Theme.surfaceContent
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            OutlinedField {
                objectName: "overlayInput"
                Layout.fillWidth: true
                Layout.topMargin: 6
                label: "ข้อความที่จะแทรกบนโปสเตอร์"
                iconName: "title"
                text: pageState.overlayText
                onTextChanged: pageState.overlayText = text
            }
            Pane {
                id: card
                objectName: "previewCard"
                Layout.fillWidth: true
                Layout.fillHeight: true
                padding: 0
                // A raised card: a tonal surface over a soft shadow, drawn without
                // shader effects so that every scene graph backend shows it.
                background: Item {
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 1
                        anchors.bottomMargin: -3
                        anchors.leftMargin: -1
                        anchors.rightMargin: -1
                        radius: 13
                        color: Qt.rgba(0, 0, 0, 0.45)
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: Theme.surfaceContainerLow
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.05)
                    }
                }

                Item {
                    id: previewArea
                    anchors.fill: parent
                    readonly property int boxWidth: Math.floor(Math.min(width, height * 16 / 9))

                    Item {
                        id: previewBox
                        objectName: "previewBox"
                        width: previewArea.boxWidth
                        height: Math.floor(previewArea.boxWidth * 9 / 16)
                        x: Math.round((previewArea.width - width) / 2)
                        y: Math.round((previewArea.height - height) / 2)

                        MaterialIcon {
                            objectName: "previewPlaceholder"
                            anchors.centerIn: parent
                            visible: !pageState.hasSelectedFrame
                            name: "photo"
                            size: 96
                            color: Qt.rgba(1, 1, 1, 0.12)
                        }
                        Loader {
                            id: previewLoader
                            anchors.fill: parent
                            active: pageState.hasSelectedFrame
                            sourceComponent: CaptureBoundary {
                                objectName: "captureBoundary"
                                RoundedImage {
                                    objectName: "previewImage"
                                    anchors.fill: parent
                                    source: pageState.frameSource(pageState.selectedFramePath)
                                    fillMode: RoundedImage.Cover
                                    Accessible.role: Accessible.Graphic
                                    Accessible.name: "พรีวิวโปสเตอร์"
                                }
                                Rectangle {
                                    objectName: "overlayBand"
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.bottom: parent.bottom
                                    anchors.margins: 20
                                    height: overlayLabel.implicitHeight
                                    color: Qt.rgba(0, 0, 0, 0.4)
                                    Text {
                                        id: overlayLabel
                                        objectName: "overlayLabel"
                                        width: parent.width
                                        leftPadding: 10
                                        rightPadding: 10
                                        topPadding: 5
                                        bottomPadding: 5
                                        text: pageState.overlayText
                                        horizontalAlignment: Text.AlignHCenter
                                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                        color: "white"
                                        font.family: "Courier"
                                        font.pixelSize: 26
                                        font.bold: true
                                        textFormat: Text.PlainText
                                    }
                                }
                            }
                        }
                    }
                    CornerMask {
                        anchors.fill: parent
                        radius: 12
                        color: Theme.surface
                    }
                }
            }
            FilledButton {
                objectName: "saveButton"
                Layout.fillWidth: true
                iconName: "save"
                text: pageState.isSaving ? "กำลังบันทึก..." : "บันทึกโปสเตอร์"
                enabled: !pageState.isExtracting && !pageState.isSaving && pageState.hasSelectedFrame
                onClicked: pageState.captureAndSavePoster()
            }
        }
    }
}
