import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// Auto Batch: many videos, each into a folder of its own with its sheet, torrent and poster.
PageFrame {
    id: screen
    objectName: "batchScreen"
    screenState: pageState

    BatchScreenState {
        id: pageState
    }

    PageHeading {
        title: "Auto Batch (ประมวลผลอัตโนมัติหลายไฟล์)"
        subtitle: "ระบบจะทำการ: สร้างโฟลเดอร์แยก > ย้ายไฟล์วิดีโอ > สร้าง Thumbnail > สร้าง Torrent > สุ่ม Poster"
    }
    AnnounceUrlField {
        objectName: "announceUrlField"
        Layout.fillWidth: true
        Layout.topMargin: 6
        label: "Announce URL สำหรับไฟล์ Torrent"
        urlField: pageState.announceUrlField
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        OutlinedField {
            objectName: "sourceField"
            Layout.fillWidth: true
            label: "Source (-s) ไม่บังคับ"
            iconName: "sell"
            text: pageState.sourceTag
            onTextEdited: pageState.sourceTag = text
            enabled: !pageState.isBusy
        }
        CheckBox {
            objectName: "autoPieceSizeBox"
            text: "Piece size อัตโนมัติ (1,000–2,000 ชิ้น)"
            checked: pageState.autoPieceSize
            enabled: !pageState.isBusy
            onToggled: pageState.autoPieceSize = checked
            Material.accent: Theme.primary
        }
    }
    // The upload kit for every video, if asked for.
    KitSteps {
        Layout.fillWidth: true
        heading: "ชุดอัปโหลด:"
        steps: pageState.kitSteps
        busy: pageState.isBusy
    }
    // Each video's torrent handed to the torrent client, once one is set up.
    ClientRow {
        objectName: "clientRow"
        Layout.fillWidth: true
        setup: pageState.clientSetup
        busy: pageState.isBusy
        CheckBox {
            objectName: "handOverBox"
            text: "ส่ง .torrent ของแต่ละเรื่องให้โปรแกรม Torrent"
            Accessible.name: text
            checked: pageState.handOverEach && pageState.clientSetup.isSetUp
            enabled: !pageState.isBusy && pageState.clientSetup.isSetUp
            onToggled: pageState.handOverEach = checked
            Material.accent: Theme.primary
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        FilledButton {
            objectName: "pickFilesButton"
            text: "เลือกไฟล์วิดีโอ (เลือกได้ทีละหลายไฟล์)"
            iconName: "video_library"
            containerColor: Theme.secondaryContainer
            contentColor: Theme.secondaryContainerContent
            enabled: !pageState.isBusy
            onClicked: pageState.pickFiles()
        }
        Label {
            objectName: "selectionText"
            Layout.fillWidth: true
            text: pageState.selectedCount === 0 ? "ยังไม่ได้เลือกไฟล์"
                                                : "เลือกไว้ " + pageState.selectedCount + " ไฟล์ เตรียมพร้อมลุย!"
            color: "#4CAF50"
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            Accessible.name: text
        }
    }
    StartButton {
        objectName: "startButton"
        Layout.fillWidth: true
        iconName: "rocket_launch"
        text: "เริ่มการประมวลผล Auto Batch 🚀"
        busyText: "กำลังประมวลผล (กรุณารอสักครู่)..."
        busy: pageState.isBusy
        enabled: !pageState.isBusy && pageState.selectedCount > 0
        onClicked: pageState.startBatchProcess()
    }
    RunRow {
        Layout.fillWidth: true
        toolPage: pageState
    }
    LiveLog {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 120
        heading: "Live Status Log:"
        lines: pageState.statusLog.lines
        scroll: pageState.statusLog.scroll
    }
}
