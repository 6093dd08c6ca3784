pragma Singleton
import QtQuick
import com.quillfield.viewcontrollers

// The program's one visual design: Material dark (photos stand out on it), one accent colour, and the
// spacing and type scales every page uses.
QtObject {
    // Colours.
    readonly property color accent: "#4fb3bf"
    readonly property color background: "#16181b"
    readonly property color surface: "#202328"
    readonly property color surfaceRaised: "#2a2e34"
    readonly property color outline: "#3a3f47"
    readonly property color text: "#eceff1"
    readonly property color textSecondary: "#9aa3ad"
    readonly property color error: "#ef6f6c"
    readonly property color warning: "#e3b450"
    readonly property color success: "#7cc48b"
    readonly property color scrim: "#b3000000"

    // Spacing scale, in pixels.
    readonly property int spacingTiny: 4
    readonly property int spacingSmall: 8
    readonly property int spacingMedium: 12
    readonly property int spacingLarge: 16
    readonly property int spacingHuge: 24
    readonly property int spacingPage: 32

    // Type scale, in pixels.
    readonly property int fontCaption: 12
    readonly property int fontBody: 14
    readonly property int fontSubtitle: 16
    readonly property int fontTitle: 20
    readonly property int fontHeadline: 28

    // Headings are light, unless their text holds Arabic: the light face has no Arabic letters, and
    // letters taken from another face one by one no longer join.
    function headingWeight(text: string): int {
        return /[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/.test(text) ? Font.Normal
                                                                                                 : Font.Light
    }

    // Shapes and sizes.
    readonly property int radius: 6
    readonly property int formWidth: 380
    readonly property int thumbnailWidth: 200
    readonly property int thumbnailHeight: 150
}
