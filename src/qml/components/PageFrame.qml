import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// The frame of every tool page: the surface, the banner of a job that an
// earlier visit started and that still runs, and a column for the page's content.
Page {
    id: frame
    // The page's state (a ToolPageState); tests and the layout find it here.
    required property QtObject screenState
    default property alias content: column.data

    background: Rectangle { color: Theme.surface }

    header: JobBanner {
        objectName: "jobBanner"
        job: frame.screenState.earlierJob
        onShowJobs: frame.screenState.showJobs()
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
    }
}
