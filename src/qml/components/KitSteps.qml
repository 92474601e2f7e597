import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ruvanta

// The upload kit's steps, as Upload Kit and Auto Batch offer them: the parts to
// make, the count of stills and, with a description, its template.
ColumnLayout {
    id: kitSteps
    required property KitStepsField steps
    property bool busy: false
    // Said before the boxes, where the page is about more than the kit.
    property string heading

    spacing: 8

    Flow {
        Layout.fillWidth: true
        spacing: 8
        Label {
            visible: kitSteps.heading !== ""
            height: mediaInfoBox.height
            verticalAlignment: Text.AlignVCenter
            text: kitSteps.heading
            color: Theme.surfaceContent
            textFormat: Text.PlainText
        }
        CheckBox {
            id: mediaInfoBox
            objectName: "mediaInfoBox"
            text: "Media Info"
            Accessible.name: text
            checked: kitSteps.steps.mediaInfo
            enabled: !kitSteps.busy
            onToggled: kitSteps.steps.mediaInfo = checked
            Material.accent: Theme.primary
        }
        CheckBox {
            objectName: "screenshotsBox"
            text: "ภาพหน้าจอ"
            Accessible.name: text
            checked: kitSteps.steps.screenshots
            enabled: !kitSteps.busy
            onToggled: kitSteps.steps.screenshots = checked
            Material.accent: Theme.primary
        }
        SpinBox {
            objectName: "screenshotCount"
            implicitWidth: 136 // two digits between its buttons: the row stays one line
            from: kitSteps.steps.minScreenshots
            to: kitSteps.steps.maxScreenshots
            value: kitSteps.steps.screenshotCount
            enabled: kitSteps.steps.screenshots && !kitSteps.busy
            onValueModified: kitSteps.steps.screenshotCount = value
            Accessible.name: "จำนวนภาพหน้าจอ"
            Material.accent: Theme.primary
        }
        CheckBox {
            objectName: "descriptionBox"
            text: "คำอธิบาย (BBCode)"
            Accessible.name: text
            checked: kitSteps.steps.description
            enabled: !kitSteps.busy
            onToggled: kitSteps.steps.description = checked
            Material.accent: Theme.primary
        }
    }
    OutlinedArea {
        objectName: "templateArea"
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: kitSteps.steps.description
        label: "แม่แบบคำอธิบาย: {title} {duration} {resolution} {size} {video} {audio} {mediainfo} {screens}"
        minimumLines: 4
        maximumLines: 7
        text: kitSteps.steps.descriptionTemplate
        textArea.onTextChanged: kitSteps.steps.descriptionTemplate = textArea.text
        textArea.inputMethodHints: Qt.ImhMultiLine
        textArea.font.family: "Courier"
        textArea.font.pixelSize: 13
    }
    TextButton {
        objectName: "resetTemplateButton"
        visible: kitSteps.steps.description
        text: "ใช้แม่แบบเริ่มต้น"
        iconName: "restart_alt"
        enabled: !kitSteps.busy
        onClicked: kitSteps.steps.resetTemplate()
    }
}
