import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// Asks for the e-mail address and password of a Quorvane account. Enter in a
// field does nothing: only the button logs in.
Page {
    id: screen
    objectName: "loginScreen"
    readonly property alias screenState: loginState

    background: Rectangle { color: Theme.surface }

    LoginScreenState {
        id: loginState
    }

    Rectangle {
        id: card
        objectName: "loginCard"
        anchors.centerIn: parent
        width: 400
        height: content.implicitHeight + 2 * content.anchors.margins
        radius: 12
        color: Theme.surfaceContainerLow

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 32
            spacing: 0

            MaterialIcon {
                Layout.alignment: Qt.AlignHCenter
                objectName: "cloudIcon"
                name: "cloud_sync"
                size: 80
                color: Theme.primary
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                text: "เข้าสู่ระบบ Ruvanta"
                textFormat: Text.PlainText
                font.pixelSize: 24
                font.bold: true
                color: Theme.surfaceContent
            }
            Label {
                objectName: "subtitle"
                Layout.fillWidth: true
                Layout.topMargin: 8
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "ใช้บัญชีเดียวกับ Quorvane (" + loginState.accountHost + ")"
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.surfaceVariantContent
            }
            OutlinedField {
                objectName: "emailInput"
                Layout.fillWidth: true
                Layout.topMargin: 32
                label: "อีเมล (Email)"
                iconName: "email"
                containerColor: card.color
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onTextChanged: loginState.emailInput = text
            }
            OutlinedField {
                objectName: "passwordInput"
                Layout.fillWidth: true
                Layout.topMargin: 20
                label: "รหัสผ่าน (Password)"
                iconName: "lock"
                containerColor: card.color
                echoMode: TextInput.Password
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                onTextChanged: loginState.passwordInput = text
            }
            FilledButton {
                objectName: "loginButton"
                Layout.fillWidth: true
                Layout.topMargin: 28
                text: "เข้าสู่ระบบ"
                boldText: true
                busy: loginState.isBusy
                onClicked: loginState.login()
            }
        }
    }
}
