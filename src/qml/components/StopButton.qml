import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// Stops a job: shown while it runs; once asked, it waits for the job to end.
Button {
    id: control
    property Job job: null

    visible: job !== null && job.running
    enabled: job !== null && !job.stopRequested
    text: "⏹ หยุด"
    implicitHeight: 40
    leftPadding: 16
    rightPadding: 16
    font.capitalization: Font.MixedCase
    font.pixelSize: 14
    Accessible.name: "หยุด"

    background: Rectangle {
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: control.enabled ? Theme.redAccent : Theme.outlineVariant
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.redAccent
            opacity: control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? Theme.redAccent : Theme.outline
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
}
