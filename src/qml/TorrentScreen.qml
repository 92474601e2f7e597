import QtQuick
import Ruvanta

// Stands until this tool page is built.
PlaceholderPage {
    pageTitle: "mktorrent"
    iconName: "share"
}
