pragma Singleton
import QtQuick
import Ruvanta

// Colour roles of the Material 3 dark scheme made from the seed blue grey
// #607D8B (tonal-spot variant, computed once with Google's
// material-color-utilities; values copied here so no runtime step is needed).
// The "on" roles are named ...Content because QML reads on... as a handler.
QtObject {
    readonly property color seed: "#607D8B"

    readonly property color primary: "#8BD0EF"
    readonly property color primaryContent: "#003546"
    readonly property color primaryContainer: "#004D64"
    readonly property color primaryContainerContent: "#BDE9FF"
    readonly property color secondary: "#B4CAD6"
    readonly property color secondaryContent: "#1F333C"
    readonly property color secondaryContainer: "#354A53"
    readonly property color secondaryContainerContent: "#D0E6F2"
    readonly property color tertiary: "#C6C2EA"
    readonly property color error: "#FFB4AB"
    readonly property color errorContent: "#690005"
    readonly property color surface: "#0F1417"
    readonly property color surfaceContent: "#DFE3E7"
    readonly property color surfaceVariantContent: "#C0C8CD"
    readonly property color surfaceContainerLowest: "#0A0F11"
    readonly property color surfaceContainerLow: "#171C1F"
    readonly property color surfaceContainer: "#1B2023"
    readonly property color surfaceContainerHigh: "#262B2D"
    readonly property color surfaceContainerHighest: "#303538"
    readonly property color outline: "#8A9297"
    readonly property color outlineVariant: "#40484C"
    readonly property color inverseSurface: "#DFE3E7"
    readonly property color inverseSurfaceContent: "#2C3134"

    // Accents the screens name directly.
    readonly property color redAccent: "#FF5252"
    readonly property color greenAccent: "#69F0AE"
    readonly property color warningRed: "#EF5350"
    readonly property color amber: "#FFC107"
    readonly property color lightGrey: "#E0E0E0"
    readonly property color blueAccent: "#448AFF"

    // A live log's rows: each page's palette (LogModel.kind) colours a row by
    // what it is (its rowKind). The terminal and the torrent creator show
    // every row alike; Auto Batch tells successes and failures apart.
    readonly property color logHashing: "#FFAB40"
    readonly property color logBatch: "#EA80FC"
    readonly property color logSuccess: "#4CAF50"
    readonly property color logFailure: "#F44336"

    function logColor(palette: int, rowKind: int): color {
        switch (palette) {
        case LogModel.Hashing:
            return logHashing
        case LogModel.Batch:
            if (rowKind === LogModel.Success)
                return logSuccess
            return rowKind === LogModel.Failure ? logFailure : logBatch
        default:
            return greenAccent
        }
    }

    readonly property int snackBarDurationMs: 4000

    // Registered by the application before any QML loads.
    readonly property string iconFamily: "Material Icons"
}
