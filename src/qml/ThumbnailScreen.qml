import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// The thumbnail sheet: a grid of frames of one video in one picture, made
// beside the video and shown below the controls.
PageFrame {
    id: screen
    objectName: "thumbnailScreen"
    screenState: pageState

    ThumbnailScreenState {
        id: pageState
    }

    PageHeading {
        title: "สร้าง Thumbnail อัจฉริยะ"
        titleSize: 28
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 6
        spacing: 16
        OutlinedField {
            objectName: "columnsInput"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "คอลัมน์"
            iconName: "view_column"
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            text: pageState.columnsInput
            onTextChanged: pageState.columnsInput = text
        }
        OutlinedField {
            objectName: "rowsInput"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "แถว"
            iconName: "table_rows"
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            text: pageState.rowsInput
            onTextChanged: pageState.rowsInput = text
        }
        IconDropDown {
            objectName: "widthDropDown"
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            label: "ความกว้างรวมของภาพ"
            iconName: "photo_size_select_large"
            model: pageState.widthOptions
            value: pageState.selectedWidth
            onChosen: value => pageState.selectedWidth = value
        }
    }
    RowLayout {
        objectName: "customWidthRow"
        Layout.fillWidth: true
        visible: pageState.isCustomWidth
        spacing: 16
        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }
        OutlinedField {
            id: customWidthField
            objectName: "customWidthInput"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "ระบุความกว้างรวม (px)"
            iconName: "straighten"
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            placeholderText: labelFloats ? "เช่น 1024" : ""
            placeholderTextColor: Theme.surfaceVariantContent
            text: pageState.customWidthInput
            onTextChanged: pageState.customWidthInput = text
        }
    }
    RowLayout {
        spacing: 16
        FilledButton {
            objectName: "pickButton"
            text: "เลือกไฟล์วิดีโอ"
            iconName: "video_file"
            containerColor: Theme.secondaryContainer
            contentColor: Theme.secondaryContainerContent
            enabled: !pageState.isBusy
            onClicked: pageState.pickFile()
        }
        FilledButton {
            objectName: "startButton"
            visible: pageState.hasSelectedFile
            text: "เริ่มสร้าง Thumbnail"
            iconName: "grid_view"
            enabled: !pageState.isBusy
            onClicked: pageState.generateThumbnail()
        }
        StopButton {
            objectName: "stopButton"
            job: pageState.job
            onClicked: pageState.stop()
        }
    }
    // The stop button stands beside the page's own buttons.
    RunRow {
        Layout.fillWidth: true
        toolPage: pageState
        showStop: false
    }
    Label {
        objectName: "statusText"
        Layout.fillWidth: true
        text: pageState.statusText
        font.pixelSize: 16
        color: pageState.isBusy ? Theme.amber : Theme.lightGrey
        wrapMode: Text.Wrap
        maximumLineCount: 8
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Accessible.name: text
    }
    ResultPanel {
        objectName: "resultArea"
        Layout.fillWidth: true
        Layout.fillHeight: true
        color: "transparent" // the sheet alone, its own corners rounded
        busy: pageState.isBusy
        empty: !sheet.loaded
        placeholderSize: 120
        placeholder.objectName: "sheetPlaceholder"

        RoundedImage {
            id: sheet
            objectName: "sheetImage"
            anchors.fill: parent
            visible: !pageState.isBusy && loaded
            source: pageState.thumbnailSource
            radius: 12
            fillMode: RoundedImage.Fit
            Accessible.role: Accessible.Graphic
            Accessible.name: pageState.thumbnailPath
        }
    }
}
