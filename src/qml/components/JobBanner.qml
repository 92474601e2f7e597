import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ruvanta

// One line over a page while a job that an earlier visit of the page started
// still runs, with the way to the jobs panel.
Control {
    id: banner
    property Job job: null
    signal showJobs()

    visible: job !== null
    topInset: 12
    leftInset: 24
    rightInset: 24
    topPadding: 16
    bottomPadding: 4
    leftPadding: 40
    rightPadding: 32

    background: Rectangle {
        radius: 12
        color: Theme.secondaryContainer
    }
    contentItem: RowLayout {
        spacing: 12
        Text {
            objectName: "jobBannerText"
            Layout.fillWidth: true
            text: banner.job ? "⏳ " + banner.job.tool + " ยังทำอยู่: " + banner.job.input
                               + (banner.job.progress.text !== "" ? " · " + banner.job.progress.text : "")
                             : ""
            font.pixelSize: 14
            color: Theme.secondaryContainerContent
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        TextButton {
            objectName: "showJobsButton"
            text: "ดูงาน"
            iconName: "open_in_new"
            implicitHeight: 36
            onClicked: banner.showJobs()
        }
    }
}
