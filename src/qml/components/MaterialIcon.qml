import QtQuick
import Ruvanta

// One glyph of the Material icon font, chosen by its ligature name.
Text {
    property string name
    property real size: 24

    text: name
    font.family: Theme.iconFamily
    font.pixelSize: size
    color: Theme.surfaceContent
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
    Accessible.ignored: true
}
