import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// The first screen of every start: checks that the container engine is installed, running and
// set to Linux containers.
Page {
    id: screen
    objectName: "splashScreen"
    readonly property alias screenState: splashState

    background: Rectangle { color: Theme.surface }

    SplashScreenState {
        id: splashState
    }

    // The check starts as soon as the checking view is on screen, so that
    // starting `docker` never delays the first frame.
    property bool checkStarted: false
    Connections {
        target: screen.Window.window
        enabled: !screen.checkStarted
        function onFrameSwapped() {
            screen.checkStarted = true
            splashState.startFirstCheck()
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        spacing: 0

        MaterialIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "rocket_launch"
            size: 96
            color: Theme.primary
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            text: "Ruvanta"
            font.pixelSize: 40
            font.bold: true
            color: Theme.surfaceContent
        }

        // Each view is made only while it is shown: laying out Thai text is
        // costly, and the first frame needs only the checking view.
        // Checking
        Loader {
            objectName: "checkingView"
            active: splashState.view === SplashScreenState.Checking
            visible: active
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 40
            sourceComponent: ColumnLayout {
                spacing: 20
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: parent.visible
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "กำลังตรวจสอบระบบทำงานเบื้องหลัง..."
                    font.pixelSize: 16
                    color: Theme.surfaceVariantContent
                }
            }
        }

        // Not installed
        Loader {
            objectName: "notInstalledView"
            active: splashState.view === SplashScreenState.NotInstalled
            visible: active
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 40
            sourceComponent: ColumnLayout {
                spacing: 12
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    MaterialIcon { name: "warning"; size: 22; color: Theme.warningRed }
                    Label {
                        text: "คอมพิวเตอร์ของคุณยังไม่มี \"ระบบประมวลผลเบื้องหลัง\""
                        font.pixelSize: 18
                        font.bold: true
                        color: Theme.warningRed
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "กรุณาดาวน์โหลดและติดตั้งเพื่อใช้งาน Ruvanta"
                    font.pixelSize: 15
                    color: Theme.surfaceVariantContent
                }
                FilledButton {
                    objectName: "downloadButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    iconName: "download"
                    text: "ดาวน์โหลด Docker Desktop สำหรับ Windows"
                    onClicked: splashState.launchDownload()
                }
                TextButton {
                    objectName: "installedCheckAgainButton"
                    Layout.alignment: Qt.AlignHCenter
                    iconName: "refresh"
                    text: "ติดตั้งเสร็จแล้ว? ลองเช็คอีกครั้ง"
                    onClicked: splashState.checkAgain()
                }
            }
        }

        // Not running
        Loader {
            objectName: "notRunningView"
            active: splashState.view === SplashScreenState.NotRunning
            visible: active
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 40
            sourceComponent: ColumnLayout {
                spacing: 12
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    MaterialIcon { name: "info"; size: 22; color: Theme.amber }
                    Label {
                        text: "พบระบบทำงานเบื้องหลังแล้ว"
                        font.pixelSize: 18
                        font.bold: true
                        color: Theme.amber
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "แต่คุณยังไม่ได้เปิดใช้งาน (กรุณาเปิด Docker Desktop)"
                    font.pixelSize: 15
                    color: Theme.amber
                }
                TextButton {
                    objectName: "runningCheckAgainButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    iconName: "refresh"
                    text: "เปิดโปรแกรมแล้ว? ลองเช็คอีกครั้ง"
                    onClicked: splashState.checkAgain()
                }
            }
        }

        // Windows containers: Docker Desktop runs, but not the Linux images.
        Loader {
            objectName: "windowsContainersView"
            active: splashState.view === SplashScreenState.WindowsContainers
            visible: active
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.topMargin: 40
            sourceComponent: ColumnLayout {
                spacing: 12
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    MaterialIcon { name: "info"; size: 22; color: Theme.amber }
                    Label {
                        text: "Docker Desktop กำลังใช้ Windows containers"
                        font.pixelSize: 18
                        font.bold: true
                        color: Theme.amber
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Ruvanta ใช้ได้กับ Linux containers เท่านั้น"
                    font.pixelSize: 15
                    color: Theme.amber
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "คลิกขวาที่ไอคอน Docker Desktop ในถาดระบบ (มุมขวาล่าง) แล้วเลือก \"Switch to Linux containers...\""
                    font.pixelSize: 15
                    color: Theme.amber
                }
                TextButton {
                    objectName: "switchedCheckAgainButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    iconName: "refresh"
                    text: "สลับแล้ว? ลองเช็คอีกครั้ง"
                    onClicked: splashState.checkAgain()
                }
            }
        }
    }
}
