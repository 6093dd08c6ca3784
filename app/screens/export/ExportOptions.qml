import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt.labs.settings
import com.quillfield.viewcontrollers

// What an export makes: the image format, its size (with a preview of the view), black and white, and
// the buttons that export an image or the design's strokes as STL. It scrolls when the window is short.
ScrollingPanel {
    id: options

    property string retranslate: ""
    // The export screen's controller, for the preview.
    property var exporter: null
    // Nothing can be exported: the view is not ready, or an export or layout switch runs.
    property bool busy: false
    // The file the last export wrote; empty before the first.
    property string lastExport: ""

    // "JPG" or "PNG".
    readonly property string format: formatBox.currentValue
    // The output sizes offered; the view takes the chosen one's shape.
    readonly property var sizes: [
        { text: qsTr("1920 × 1080 (16:9)") + retranslate, width: 1920, height: 1080 },
        { text: qsTr("3840 × 2160 (16:9)") + retranslate, width: 3840, height: 2160 },
        { text: qsTr("1600 × 1200 (4:3)") + retranslate, width: 1600, height: 1200 },
        { text: qsTr("3200 × 2400 (4:3)") + retranslate, width: 3200, height: 2400 },
        { text: qsTr("1200 × 1200 (square)") + retranslate, width: 1200, height: 1200 }
    ]
    readonly property var chosenSize: sizes[Math.max(0, sizeBox.currentIndex)]
    readonly property size outputSize: Qt.size(chosenSize.width, chosenSize.height)
    readonly property bool blackAndWhite: blackAndWhiteSwitch.checked
    // The effects of an image export, as the controller takes them.
    readonly property var effects: blackAndWhite ? ["B&W"] : []

    signal exportImage()
    signal exportStl()

    function refreshPreview() { preview.refresh() }

    inset: Theme.spacingLarge
    rowSpacing: Theme.spacingMedium

    // The format and the size last used come back the next time.
    Settings {
        category: "Export"
        property alias format: formatBox.currentIndex
        property alias size: sizeBox.currentIndex
    }

    Label {
        text: qsTr("Format") + options.retranslate
        color: Theme.textSecondary
    }
    ComboBox {
        id: formatBox
        objectName: "formatBox"
        Layout.fillWidth: true
        textRole: "text"
        valueRole: "value"
        model: [
            { text: qsTr("JPEG") + options.retranslate, value: "JPG" },
            { text: qsTr("PNG") + options.retranslate, value: "PNG" }
        ]
        onActivated: preview.refresh()
    }

    Label {
        text: qsTr("Size") + options.retranslate
        color: Theme.textSecondary
    }
    ComboBox {
        id: sizeBox
        objectName: "sizeBox"
        Layout.fillWidth: true
        textRole: "text"
        model: options.sizes
        onActivated: preview.refresh()
    }

    ExportPreview {
        id: preview
        Layout.fillWidth: true
        exporter: options.exporter
        effects: options.effects
        ready: !options.busy
    }

    Switch {
        id: blackAndWhiteSwitch
        objectName: "blackAndWhiteSwitch"
        text: qsTr("Black and White") + options.retranslate
        onToggled: preview.refresh()
    }

    Item { Layout.fillHeight: true }

    Label {
        objectName: "lastExportLabel"
        Layout.fillWidth: true
        visible: options.lastExport !== ""
        text: qsTr("Saved as %1").arg(options.lastExport) + options.retranslate
        color: Theme.success
        wrapMode: Text.WrapAnywhere
        font.pixelSize: Theme.fontCaption
    }
    Button {
        objectName: "exportImageButton"
        Layout.fillWidth: true
        text: qsTr("Export Image") + options.retranslate
        highlighted: true
        enabled: !options.busy
        onClicked: options.exportImage()
    }
    Button {
        objectName: "exportStlButton"
        Layout.fillWidth: true
        text: qsTr("Export STL") + options.retranslate
        enabled: !options.busy
        onClicked: options.exportStl()
    }
}
