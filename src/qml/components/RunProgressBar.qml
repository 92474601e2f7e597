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

    // Null only while the page is torn down.
    visible: progress !== null && progress.active
    spacing: 4

    ProgressBar {
        objectName: "runProgressBar"
        Layout.fillWidth: true
        indeterminate: bar.progress !== null && !bar.progress.determinate
        value: bar.progress ? bar.progress.value : 0
        Material.accent: Theme.primary
        Accessible.name: bar.progress ? bar.progress.text : ""
    }
    Text {
        objectName: "runProgressText"
        Layout.fillWidth: true
        text: bar.progress ? bar.progress.text : ""
        textFormat: Text.PlainText
        color: Theme.surfaceContent
        font.pixelSize: 13
        elide: Text.ElideRight
    }
}
