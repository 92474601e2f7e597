import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// The video downloader: web addresses, one per line, downloaded one after another.
PageFrame {
    id: screen
    objectName: "ytdScreen"
    screenState: pageState

    YtdScreenState {
        id: pageState
    }

    PageHeading {
        title: "YTD Proxy Downloader"
    }
    OutlinedArea {
        objectName: "urlInput"
        Layout.fillWidth: true
        Layout.topMargin: 6
        label: "Video URLs (วางได้หลายลิงก์, บรรทัดละ 1 ลิงก์)"
        text: pageState.urlInput
        onTextChanged: pageState.urlInput = text
    }
    OutlinedField {
        objectName: "proxyInput"
        Layout.fillWidth: true
        label: "Proxy (ไม่บังคับ) เช่น: http://127.0.0.1:8080 หรือ socks5://ip:port"
        iconName: "vpn_lock"
        text: pageState.proxyInput
        onTextChanged: pageState.proxyInput = text
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 16
        IconDropDown {
            objectName: "qualityDropDown"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "ความละเอียด"
            iconName: "hd"
            model: pageState.qualityOptions
            value: pageState.selectedQuality
            onChosen: value => pageState.selectedQuality = value
        }
        IconDropDown {
            objectName: "containerDropDown"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "นามสกุลไฟล์"
            iconName: "movie"
            model: pageState.containerOptions
            value: pageState.selectedContainer
            onChosen: value => pageState.selectedContainer = value
        }
    }
    PickRow {
        objectName: "folderRow"
        Layout.fillWidth: true
        buttonText: "เลือกโฟลเดอร์ปลายทาง"
        iconName: "folder"
        placeholder: "ยังไม่ได้เลือกโฟลเดอร์สำหรับบันทึกไฟล์"
        path: pageState.outputFolder
        chosen: pageState.hasOutputFolder
        busy: pageState.isBusy
        onPick: pageState.pickDirectory()
    }
    StartButton {
        objectName: "startButton"
        Layout.fillWidth: true
        iconName: "download"
        text: "เริ่มดาวน์โหลดทั้งหมด"
        busyText: "กำลังประมวลผลคิว..."
        busy: pageState.isBusy
        onClicked: pageState.startDownload()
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
