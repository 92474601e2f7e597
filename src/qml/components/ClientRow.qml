import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// The torrent client as the torrent pages show it: which one is set up, the
// button that sets it up (in a dialog), then whatever the page does with it.
RowLayout {
    id: row
    required property ClientSetupField setup
    property bool busy: false
    readonly property alias dialog: setupDialog

    spacing: 12

    MaterialIcon {
        name: "cloud_upload"
        size: 24
        color: row.setup.isSetUp ? Theme.primary : Theme.surfaceVariantContent
    }
    Label {
        objectName: "clientSummary"
        Layout.fillWidth: true
        text: row.setup.summary
        color: row.setup.isSetUp ? Theme.surfaceContent : Theme.surfaceVariantContent
        elide: Text.ElideMiddle
        maximumLineCount: 1
        textFormat: Text.PlainText
        Accessible.name: text
    }
    TextButton {
        objectName: "clientSetupButton"
        text: "ตั้งค่าโปรแกรม Torrent"
        iconName: "settings"
        enabled: !row.busy
        onClicked: setupDialog.show()
    }

    ClientSetupDialog {
        id: setupDialog
        objectName: "clientSetupDialog"
        setup: row.setup
    }
}
