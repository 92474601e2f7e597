import QtQuick
import Ruvanta

// Stands until this tool page is built.
PlaceholderPage {
    pageTitle: "Auto Batch"
    iconName: "rocket_launch"
}
