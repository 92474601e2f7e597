import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ruvanta

// A Material 3 outlined multi-line text field: the label sits on the outline
// at the top, the box shows `minimumLines` to `maximumLines` lines and
// scrolls beyond that.
Item {
    id: box
    property string label
    property alias text: area.text
    property alias textArea: area
    property int minimumLines: 3
    property int maximumLines: 5
    property color containerColor: Theme.surface

    implicitWidth: 320
    implicitHeight: Math.min(Math.max(area.lineCount, minimumLines), maximumLines) * fontMetrics.lineSpacing
                    + area.topPadding + area.bottomPadding

    FontMetrics {
        id: fontMetrics
        font: area.font
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "transparent"
        border.width: area.activeFocus ? 2 : 1
        border.color: area.activeFocus ? Theme.primary : hover.hovered ? Theme.surfaceContent : Theme.outline
        HoverHandler { id: hover }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        anchors.margins: 2
        clip: true

        TextArea {
            id: area
            font.pixelSize: 15
            color: Theme.surfaceContent
            selectionColor: Theme.primary
            selectedTextColor: Theme.primaryContent
            wrapMode: TextEdit.WrapAnywhere
            inputMethodHints: Qt.ImhMultiLine | Qt.ImhUrlCharactersOnly
            topPadding: 14
            bottomPadding: 12
            leftPadding: 14
            rightPadding: 14
            textFormat: TextEdit.PlainText
            Material.accent: Theme.primary
            Accessible.name: box.label
            background: null
        }
    }

    Rectangle {
        x: 12
        y: -height / 2
        width: labelText.implicitWidth + 8
        height: labelText.implicitHeight
        color: box.containerColor
        Text {
            id: labelText
            x: 4
            text: box.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: area.activeFocus ? Theme.primary : Theme.surfaceVariantContent
            Accessible.ignored: true
        }
    }
}
