import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// A tool page's run: its progress bar and the stop button of its job, shown
// while the job runs or its bar still has something to say.
RowLayout {
    id: row
    // The page's state (a ToolPageState).
    required property QtObject toolPage
    // Only the bar, where the page puts the stop button beside its own buttons.
    property bool showStop: true

    visible: toolPage.runProgress.active || (toolPage.job !== null && toolPage.job.running)
    spacing: 16

    RunProgressBar {
        Layout.fillWidth: true
        progress: row.toolPage.runProgress
    }
    StopButton {
        objectName: "stopButton"
        visible: row.showStop
        job: row.toolPage.job
        onClicked: row.toolPage.stop()
    }
}
