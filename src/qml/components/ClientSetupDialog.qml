import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// The torrent client's setup, made once: which client, where, who, an
// optional mapping of this computer's folder to the client's own path, and
// how a torrent is added. The password field never shows a stored password:
// it says that one is stored, and stays empty unless a new one is typed.
Dialog {
    id: dialog
    required property ClientSetupField setup
    readonly property bool chosen: setup.kind !== "none"

    function show() {
        setup.edit()
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(760, parent.width * 0.92) : 720
    modal: true
    z: 1
    padding: 24
    topPadding: 20
    bottomPadding: 8
    closePolicy: Popup.CloseOnEscape

    Connections {
        target: dialog.setup
        function onSaved() {
            dialog.close()
        }
    }

    // The Material 3 scrim: the page behind darkens.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    background: Rectangle {
        radius: 28
        color: Theme.surfaceContainerHigh
    }

    contentItem: ColumnLayout {
        spacing: 14

        Label {
            text: "ตั้งค่าโปรแกรม Torrent"
            font.pixelSize: 22
            color: Theme.surfaceContent
            textFormat: Text.PlainText
        }
        Label {
            Layout.fillWidth: true
            Layout.bottomMargin: 6
            text: "ส่งไฟล์ .torrent ที่สร้างเสร็จให้โปรแกรม Torrent ชี้ไปยังโฟลเดอร์ของวิดีโอ เพื่อปล่อยต่อได้ทันที"
            font.pixelSize: 13
            wrapMode: Text.Wrap
            color: Theme.surfaceVariantContent
            textFormat: Text.PlainText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            IconDropDown {
                objectName: "clientKindDropDown"
                Layout.preferredWidth: 260
                label: "โปรแกรม"
                iconName: "share"
                containerColor: Theme.surfaceContainerHigh
                model: dialog.setup.kindChoices
                value: dialog.setup.kind
                onChosen: value => dialog.setup.kind = value
            }
            OutlinedField {
                objectName: "clientAddressField"
                Layout.fillWidth: true
                label: "ที่อยู่ (Web UI / RPC)"
                iconName: "dns"
                containerColor: Theme.surfaceContainerHigh
                enabled: dialog.chosen
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                text: dialog.setup.address
                onTextEdited: dialog.setup.address = text
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            OutlinedField {
                objectName: "clientUserField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: "ชื่อผู้ใช้"
                iconName: "person"
                containerColor: Theme.surfaceContainerHigh
                enabled: dialog.chosen
                inputMethodHints: Qt.ImhNoAutoUppercase
                text: dialog.setup.userName
                onTextEdited: dialog.setup.userName = text
            }
            OutlinedField {
                id: passwordField
                objectName: "clientPasswordField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: dialog.setup.passwordStored ? "รหัสผ่านใหม่ (เว้นว่างเพื่อใช้รหัสเดิม)" : "รหัสผ่าน"
                iconName: "key"
                containerColor: Theme.surfaceContainerHigh
                enabled: dialog.chosen
                rightPadding: revealButton.width + 12
                echoMode: dialog.setup.passwordRevealed ? TextInput.Normal : TextInput.Password
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                text: dialog.setup.password
                onTextEdited: dialog.setup.password = text
                IconButton {
                    id: revealButton
                    objectName: "revealPasswordButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: dialog.setup.passwordRevealed ? "visibility_off" : "visibility"
                    tooltip: dialog.setup.passwordRevealed ? "ซ่อนรหัสผ่าน" : "แสดงรหัสผ่าน"
                    onClicked: dialog.setup.passwordRevealed = !dialog.setup.passwordRevealed
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            visible: dialog.setup.passwordStored
            spacing: 8
            MaterialIcon {
                name: "lock"
                size: 18
                color: Theme.greenAccent
            }
            Label {
                objectName: "passwordStoredText"
                Layout.fillWidth: true
                text: "มีรหัสผ่านเก็บไว้ในที่เก็บรหัสผ่านของระบบแล้ว"
                font.pixelSize: 13
                color: Theme.surfaceVariantContent
                textFormat: Text.PlainText
            }
            TextButton {
                objectName: "forgetPasswordButton"
                implicitHeight: 32
                font.pixelSize: 13
                text: "ลบรหัสผ่านที่เก็บไว้"
                iconName: "delete"
                contentColor: Theme.error
                onClicked: dialog.setup.forgetPassword()
            }
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: "จับคู่โฟลเดอร์ (ไม่บังคับ): เมื่อโปรแกรม Torrent อยู่บน Seedbox หรือ NAS ที่เห็นดิสก์เดียวกันด้วยพาธอื่น"
            font.pixelSize: 13
            wrapMode: Text.Wrap
            color: Theme.surfaceVariantContent
            textFormat: Text.PlainText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            OutlinedField {
                objectName: "localFolderField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: "โฟลเดอร์ในเครื่องนี้"
                iconName: "folder"
                containerColor: Theme.surfaceContainerHigh
                enabled: dialog.chosen
                rightPadding: pickFolderButton.width + 12
                text: dialog.setup.localFolder
                onTextEdited: dialog.setup.localFolder = text
                IconButton {
                    id: pickFolderButton
                    objectName: "pickLocalFolderButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "folder_open"
                    tooltip: "เลือกโฟลเดอร์"
                    onClicked: dialog.setup.pickLocalFolder()
                }
            }
            OutlinedField {
                objectName: "clientFolderField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: "พาธเดียวกันที่โปรแกรม Torrent เห็น"
                iconName: "lan"
                containerColor: Theme.surfaceContainerHigh
                enabled: dialog.chosen
                text: dialog.setup.clientFolder
                onTextEdited: dialog.setup.clientFolder = text
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            OutlinedField {
                objectName: "categoryField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: "หมวดหมู่ (ไม่บังคับ)"
                iconName: "category"
                containerColor: Theme.surfaceContainerHigh
                enabled: dialog.chosen
                text: dialog.setup.category
                onTextEdited: dialog.setup.category = text
            }
            OutlinedField {
                objectName: "tagsField"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: "แท็ก (คั่นด้วยจุลภาค)"
                iconName: "sell"
                containerColor: Theme.surfaceContainerHigh
                enabled: dialog.chosen
                text: dialog.setup.tags
                onTextEdited: dialog.setup.tags = text
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 16
            CheckBox {
                objectName: "letClientCheckBox"
                text: "ให้โปรแกรม Torrent ตรวจไฟล์ก่อนปล่อย"
                Accessible.name: text
                checked: dialog.setup.letClientCheck
                enabled: dialog.chosen
                onToggled: dialog.setup.letClientCheck = checked
                Material.accent: Theme.primary
            }
            CheckBox {
                objectName: "startPausedBox"
                text: "เพิ่มแบบหยุดไว้ก่อน"
                Accessible.name: text
                checked: dialog.setup.startPaused
                enabled: dialog.chosen
                onToggled: dialog.setup.startPaused = checked
                Material.accent: Theme.primary
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            FilledButton {
                objectName: "testConnectionButton"
                text: "ทดสอบการเชื่อมต่อ"
                iconName: "network_check"
                implicitHeight: 40
                containerColor: Theme.secondaryContainer
                contentColor: Theme.secondaryContainerContent
                busy: dialog.setup.isTesting
                enabled: dialog.chosen && !dialog.setup.isTesting
                onClicked: dialog.setup.testConnection()
            }
            Label {
                objectName: "testAnswer"
                Layout.fillWidth: true
                text: dialog.setup.isTesting ? "กำลังเชื่อมต่อ..." : dialog.setup.testAnswer
                color: dialog.setup.testFailed ? Theme.error : Theme.greenAccent
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                textFormat: Text.PlainText
                Accessible.name: text
            }
        }
        Label {
            objectName: "setupNotice"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.setup.notice
            color: Theme.amber
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            Accessible.name: text
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "cancelSetupButton"
            Layout.bottomMargin: 24
            text: "ยกเลิก"
            onClicked: dialog.close()
        }
        FilledButton {
            objectName: "saveSetupButton"
            Layout.bottomMargin: 24
            Layout.rightMargin: 24
            implicitHeight: 40
            text: "บันทึก"
            iconName: "save"
            onClicked: dialog.setup.save()
        }
    }
}
