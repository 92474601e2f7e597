import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// The torrent creator: one file, a safe name for it, and mktorrent's .torrent beside it.
PageFrame {
    id: screen
    objectName: "torrentScreen"
    screenState: pageState

    TorrentScreenState {
        id: pageState
    }

    PageHeading {
        title: "สร้างไฟล์ mktorrent"
    }
    AnnounceUrlField {
        objectName: "announceUrlField"
        Layout.fillWidth: true
        Layout.topMargin: 6
        label: "Announce URL (Tracker)"
        urlField: pageState.announceUrlField
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        IconDropDown {
            objectName: "pieceSizeDropDown"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "Piece Size (-l)"
            iconName: "data_usage"
            model: pageState.pieceSizeChoices
            value: pageState.pieceSizeExponent
            onChosen: value => pageState.pieceSizeExponent = value
        }
        // The box first, then its title and a line that says what it means;
        // the whole line toggles it.
        CheckBox {
            id: privateBox
            objectName: "privateBox"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            checked: pageState.isPrivate
            onToggled: pageState.isPrivate = checked
            verticalPadding: 4
            Material.accent: Theme.primary
            text: "Private Tracker (-p)"
            Accessible.name: text
            Accessible.description: "ไม่แชร์ข้อมูลผ่าน DHT/PEX"
            contentItem: ColumnLayout {
                spacing: 2
                Label {
                    leftPadding: privateBox.indicator.width + privateBox.spacing
                    text: privateBox.text
                    font.pixelSize: 15
                    color: Theme.surfaceContent
                    textFormat: Text.PlainText
                }
                Label {
                    leftPadding: privateBox.indicator.width + privateBox.spacing
                    text: "ไม่แชร์ข้อมูลผ่าน DHT/PEX"
                    font.pixelSize: 13
                    color: Theme.surfaceVariantContent
                    textFormat: Text.PlainText
                }
            }
        }
    }
    OutlinedField {
        objectName: "sourceField"
        Layout.fillWidth: true
        label: "Source (-s) ไม่บังคับ: แท็กของ Tracker"
        iconName: "sell"
        text: pageState.sourceTag
        onTextEdited: pageState.sourceTag = text
        enabled: !pageState.isBusy
    }
    PickRow {
        objectName: "fileRow"
        Layout.fillWidth: true
        buttonText: "เลือกไฟล์ต้นฉบับ (.mkv, .mp4, ฯลฯ)"
        iconName: "upload"
        placeholder: "ยังไม่ได้เลือกไฟล์"
        path: "เป้าหมาย: " + pageState.selectedFileName
        chosen: pageState.hasSelectedFile
        busy: pageState.isBusy
        onPick: pageState.pickFile()
    }
    StartButton {
        objectName: "startButton"
        Layout.fillWidth: true
        iconName: "play_arrow"
        text: "เริ่มสร้างไฟล์ Torrent"
        busyText: "กำลังคำนวณ Hashing..."
        busy: pageState.isBusy
        enabled: !pageState.isBusy && pageState.hasSelectedFile
        onClicked: pageState.startHashing()
    }
    RunRow {
        Layout.fillWidth: true
        toolPage: pageState
    }
    // The torrent just made, handed to the user's torrent client.
    ClientRow {
        objectName: "clientRow"
        Layout.fillWidth: true
        setup: pageState.clientSetup
        busy: pageState.isBusy
        FilledButton {
            objectName: "handOverButton"
            implicitHeight: 40
            text: "ส่งให้โปรแกรม Torrent"
            iconName: "send"
            Accessible.description: pageState.madeTorrentName
            enabled: pageState.canHandOver
            onClicked: pageState.handOver()
        }
    }
    // Checking a torrent against the files it describes.
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        TextButton {
            objectName: "checkTorrentButton"
            text: "ตรวจไฟล์กับ .torrent"
            iconName: "fact_check"
            enabled: !pageState.isBusy
            onClicked: pageState.pickCheckTorrent()
        }
        Label {
            objectName: "checkTorrentPath"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: pageState.checkTorrentPath === "" ? "ยังไม่ได้เลือก .torrent"
                                                    : pageState.checkTorrentPath.split(/[\\/]/).pop()
            color: Theme.surfaceVariantContent
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
        }
        TextButton {
            objectName: "checkFileButton"
            text: "ไฟล์"
            iconName: "description"
            enabled: !pageState.isBusy && pageState.checkTorrentPath !== ""
            onClicked: pageState.pickCheckFile()
        }
        TextButton {
            objectName: "checkFolderButton"
            text: "โฟลเดอร์"
            iconName: "folder"
            enabled: !pageState.isBusy && pageState.checkTorrentPath !== ""
            onClicked: pageState.pickCheckFolder()
        }
        Label {
            objectName: "checkContentPath"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: pageState.checkContentPath === "" ? "" : pageState.checkContentPath.split(/[\\/]/).pop()
            color: Theme.surfaceVariantContent
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
        }
        FilledButton {
            objectName: "startCheckButton"
            text: "เริ่มตรวจ"
            iconName: "play_arrow"
            containerColor: Theme.secondaryContainer
            contentColor: Theme.secondaryContainerContent
            enabled: !pageState.isBusy && pageState.checkTorrentPath !== "" && pageState.checkContentPath !== ""
            onClicked: pageState.startCheck()
        }
    }
    LiveLog {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 120
        heading: "Hashing Log:"
        lines: pageState.statusLog.lines
        scroll: pageState.statusLog.scroll
    }
}
