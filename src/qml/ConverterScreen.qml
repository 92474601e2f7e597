import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// The container format converter: one video remuxed into another container, next to it.
PageFrame {
    id: screen
    objectName: "converterScreen"
    screenState: pageState

    ConverterScreenState {
        id: pageState
    }

    PageHeading {
        title: "Smart Video Converter"
        subtitle: "แปลงนามสกุลไฟล์ความเร็วสูง (ไม่สูญเสียความคมชัดต้นฉบับ)"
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
    // What the picked file holds, read as it is picked.
    Label {
        objectName: "streamsText"
        Layout.fillWidth: true
        visible: text !== ""
        text: pageState.streamsText
        color: Theme.surfaceContent
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Label {
            text: "แปลงนามสกุลเป็น: "
            font.pixelSize: 15
            color: Theme.surfaceContent
            textFormat: Text.PlainText
        }
        IconDropDown {
            objectName: "formatDropDown"
            Layout.fillWidth: true
            iconName: "transform"
            model: pageState.formatOptions
            value: pageState.targetFormat
            onChosen: value => pageState.targetFormat = value
            accessibleLabel: "แปลงนามสกุลเป็น"
        }
    }
    StartButton {
        objectName: "startButton"
        Layout.fillWidth: true
        iconName: "autorenew"
        text: "เริ่มแปลงไฟล์ (Convert)"
        busyText: "กำลังแปลงไฟล์..."
        busy: pageState.isBusy
        onClicked: pageState.startConversion()
    }
    RunRow {
        Layout.fillWidth: true
        toolPage: pageState
    }
    LiveLog {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 120
        heading: "Live Terminal Log:"
        lines: pageState.statusLog.lines
        scroll: pageState.statusLog.scroll
    }
}
