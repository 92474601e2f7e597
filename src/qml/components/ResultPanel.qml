import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ruvanta

// Where a tool page shows what it made: a dark rounded panel, a spinner while
// the page works, and a faint icon while there is nothing to show.
Rectangle {
    id: panel
    property bool busy: false
    property bool empty: true
    property string placeholderIcon: "image"
    property int placeholderSize: 96
    property alias placeholder: placeholderGlyph

    radius: 12
    color: Qt.rgba(0, 0, 0, 0.26)
    clip: true

    BusyIndicator {
        objectName: "resultBusy"
        anchors.centerIn: parent
        visible: panel.busy
        running: panel.busy
        z: 1
        Material.accent: Theme.primary
    }
    MaterialIcon {
        id: placeholderGlyph
        anchors.centerIn: parent
        visible: !panel.busy && panel.empty
        name: panel.placeholderIcon
        size: panel.placeholderSize
        color: Qt.rgba(1, 1, 1, 0.12)
    }
}
