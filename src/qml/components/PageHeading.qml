import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// A tool page's title, large and bold, with an optional dimmed line under it.
ColumnLayout {
    id: heading
    required property string title
    property string subtitle
    property int titleSize: 26

    spacing: 4

    Label {
        text: heading.title
        font.pixelSize: heading.titleSize
        font.bold: true
        color: Theme.surfaceContent
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Label {
        visible: heading.subtitle !== ""
        text: heading.subtitle
        font.pixelSize: 13
        color: Theme.surfaceVariantContent
        textFormat: Text.PlainText
        Accessible.name: text
    }
}
