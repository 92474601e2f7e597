import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// A terminal-like panel that shows a page's log lines and follows the newest
// one when the page asks (LogScroll.scrollToBottom).
ColumnLayout {
    id: panel
    required property string heading
    required property LogModel lines
    required property LogScroll scroll
    readonly property alias listView: list
    readonly property font rowFont: Fonts.mono(13)

    spacing: 8

    Label {
        text: panel.heading
        font.bold: true
        font.pixelSize: 15
        color: Theme.surfaceContent
        elide: Text.ElideRight
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Accessible.role: Accessible.Heading
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        color: "#0A0A0A"
        border.color: "#424242"
        border.width: 1
        radius: 4
        clip: true

        ListView {
            id: list
            objectName: "logList"
            anchors.fill: parent
            anchors.margins: 10
            model: panel.lines
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            Accessible.role: Accessible.List
            Accessible.name: panel.heading
            ScrollBar.vertical: ScrollBar {}

            // The keys a reader scrolls with; a list view has none of its own.
            activeFocusOnTab: true
            Keys.onPressed: event => {
                const line = 20
                glide.stop()
                switch (event.key) {
                case Qt.Key_Up: scrollBy(-line); break
                case Qt.Key_Down: scrollBy(line); break
                case Qt.Key_PageUp: scrollBy(line - height); break
                case Qt.Key_PageDown: scrollBy(height - line); break
                case Qt.Key_Home: positionViewAtBeginning(); break
                case Qt.Key_End: positionViewAtEnd(); break
                default: return
                }
                event.accepted = true
            }

            function scrollBy(delta) {
                contentY = Math.max(originY, Math.min(contentY + delta, originY + contentHeight - height))
            }

            delegate: Text {
                required property string shownLine
                required property int rowKind
                width: ListView.view.width - 12
                text: shownLine
                color: Theme.logColor(panel.lines.kind, rowKind)
                font: panel.rowFont
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                textFormat: Text.PlainText
                // Each row is read out by screen readers, in order.
                Accessible.role: Accessible.ListItem
                Accessible.name: shownLine
            }

            // After the next frame the list knows the height of what was just
            // appended; then glide to the end.
            property bool followPending: false

            function glideToEnd() {
                const end = Math.max(originY, originY + contentHeight - height)
                glide.stop()
                glide.from = contentY
                glide.to = end
                glide.start()
            }

            NumberAnimation {
                id: glide
                target: list
                property: "contentY"
                duration: panel.scroll.animationDuration
                easing.type: Easing.OutCubic
                // Row heights are estimated until rows are built: settle on the true end.
                onFinished: if (!list.atYEnd) list.positionViewAtEnd()
            }

            Connections {
                target: panel.scroll
                function onScrollToBottomRequested() {
                    list.followPending = true
                    if (list.Window.window)
                        list.Window.window.update()
                }
            }
            Connections {
                target: list.Window.window
                enabled: list.followPending
                function onFrameSwapped() {
                    list.followPending = false
                    if (panel.scroll.attached)
                        list.glideToEnd()
                }
            }

            Component.onCompleted: panel.scroll.attached = true
            Component.onDestruction: if (panel.scroll) panel.scroll.attached = false
        }
    }
}
