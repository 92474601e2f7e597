import QtQuick
import QtQuick.Controls
import Ruvanta

// Shows the application's short messages one after another at the bottom of
// the window, each for its own duration.
Item {
    id: host
    property SnackBar source
    property var queue: []
    readonly property alias text: label.text
    readonly property bool showing: bar.opacity > 0

    height: bar.height + 24

    function enqueue(text, durationMs, isError) {
        queue.push({ text: text, duration: durationMs, error: isError })
        if (!timer.running)
            showNext()
    }
    function showNext() {
        const next = queue.shift()
        if (!next) {
            bar.opacity = 0
            return
        }
        label.text = next.text
        bar.isError = next.error
        bar.opacity = 1
        timer.interval = next.duration
        timer.restart()
    }

    Connections {
        target: host.source
        function onShown(text, durationMs, style) {
            host.enqueue(text, durationMs, style === SnackBar.Error)
        }
    }

    Timer {
        id: timer
        onTriggered: host.showNext()
    }

    Rectangle {
        id: bar
        objectName: "snackBar"
        property bool isError: false
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(host.width - 32, Math.max(344, label.implicitWidth + 32))
        height: label.implicitHeight + 28
        radius: 4
        color: isError ? Theme.redAccent : Theme.inverseSurface
        opacity: 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Accessible.role: Accessible.AlertMessage
        Accessible.name: label.text

        Text {
            id: label
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: bar.isError ? "white" : Theme.inverseSurfaceContent
        }
    }
}
