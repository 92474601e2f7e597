import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// How far the page's run is, under its start button: determinate where the
// tool tells, indeterminate otherwise, with percent, time left and the item.
ColumnLayout {
    id: bar
    required property RunProgress progress

    visible: progress.active
    spacing: 4

    ProgressBar {
        objectName: "runProgressBar"
        Layout.fillWidth: true
        indeterminate: !bar.progress.determinate
        value: bar.progress.value
        Material.accent: Theme.primary
        Accessible.name: bar.progress.text
    }
    Text {
        objectName: "runProgressText"
        Layout.fillWidth: true
        text: bar.progress.text
        textFormat: Text.PlainText
        color: Theme.surfaceContent
        font.pixelSize: 13
        elide: Text.ElideRight
    }
}
