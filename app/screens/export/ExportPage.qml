import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.types
import com.quillfield.viewcontrollers

// The export page: the open case's variations in one or two panels of the design view, turned into an
// image (JPEG or PNG, at a chosen size, in colour or black and white) or the design's strokes as STL. The
// view is looked at, not edited: it pans and zooms.
EditorPage {
    id: page
    objectName: "exportPage"

    controller: exportController
    view: exportView
    // An export has been handed to the view and has not ended yet.
    readonly property bool exporting: progress.visible
    // The output's pixel size; the view keeps its aspect ratio.
    readonly property size outputSize: options.outputSize
    // A layout switch has been asked for and has not completed yet.
    readonly property bool layoutSwitching: exportController.layoutSwitching

    // The layout item of a panel of the layout on show; null past its last panel.
    function panelItem(panel: int): PanelLayoutItem {
        return exportController.panelLayout !== null ? exportController.panelLayout.itemAtIndex(panel) : null
    }

    // The controller has the view and shows the case: its first variation, in one panel.
    onSceneDidShow: {
        exportView.bufferScalingFactor = 1
        exportController.setLayoutSingle()
    }

    // The layout's rules are the controller's; an export on its way keeps the layout.
    function switchLayout(layout: int) {
        if (!page.exporting)
            exportController.switchLayout(layout)
    }

    function chooseVariation(panel: int, row: int) {
        exportController.chooseVariation(panel, row)
        options.refreshPreview()
    }

    // Asks where the image or the STL file goes; the export starts when the dialog is accepted. A design
    // without outlines to write as STL is told at once.
    function chooseDestination(stl) {
        if (page.exporting || page.layoutSwitching)
            return
        if (stl && exportController.stlFacetCount() === 0) {
            page.showNothingToExport()
            return
        }
        fileDialog.askFor(stl ? "STL" : options.format, exportController.exportFolder,
                       exportController.defaultFilename())
    }

    function startExport(kind, fileUrl) {
        progress.start()
        if (kind === "STL") {
            exportController.performSTLExport(fileUrl)
            return
        }
        exportController.set_destPath(fileUrl)
        exportController.performExport(kind, 100, fileUrl, options.effects)
    }

    function showNothingToExport() {
        page.showFailure(qsTr("Nothing to Export"),
                         qsTr("This design has no tooth outlines to write as STL. Draw or import outlines first."))
    }

    function showFailure(heading, text) {
        progress.stop()
        messageDialog.show(heading, text)
    }

    LMExportViewController {
        id: exportController
        appController: page.application
        // The output's format and size as the options choose them, known before the case shows.
        format: options.format
        exportSize: page.outputSize
        onExportSizeChanged: {
            exportController.updatePanelGeometry()
            options.refreshPreview()
        }
        onLayoutChanged: options.refreshPreview()
        // A chosen variation's design arrives after it is read from the case: picture it then too.
        onActiveSceneDidChange: options.refreshPreview()
        onExportCompleted: (outPath) => {
            progress.stop()
            options.lastExport = outPath
            options.refreshPreview()
        }
        onExportErrorLessThan50MBAvailable: page.showFailure(
            qsTr("Insufficient Space"),
            qsTr("There is not enough free space where the file goes. Free at least 50 MB, or choose another place."))
        onExportErrorNothingToExport: page.showNothingToExport()
        onExportErrorFileNotWritable: page.showFailure(
            qsTr("Error Writing File"),
            qsTr("The file could not be written there. Choose another folder or file name."))
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            spacing: Theme.spacingSmall
            ToolButton {
                objectName: "exportBackButton"
                text: qsTr("Back")
                enabled: !page.exporting
                onClicked: page.back()
            }
            Label {
                text: qsTr("Export")
                font.pixelSize: Theme.fontTitle
                elide: Label.ElideRight
            }
            Item { Layout.fillWidth: true }
            ExportLayoutButtons {
                id: layoutButtons
                enabled: !page.exporting && !page.layoutSwitching && page.sceneShown
                shownLayout: exportController.chosenLayout
                onLayoutChosen: (layout) => page.switchLayout(layout)
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacingLarge

        // The design view at the output's aspect ratio, as large as the space allows.
        Item {
            id: viewArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            readonly property real outputRatio: page.outputSize.width / page.outputSize.height

            Rectangle {
                anchors.fill: exportView
                anchors.margins: -1
                color: "transparent"
                border.color: Theme.outline
            }

            EditorView {
                id: exportView
                objectName: "exportView"
                anchors.centerIn: parent
                width: Math.floor(Math.min(parent.width, parent.height * viewArea.outputRatio))
                height: Math.floor(width / viewArea.outputRatio)
                controller: exportController
                inputEnabled: page.sceneShown && !page.exporting && !page.layoutSwitching
                onZoomChanged: options.refreshPreview()
                onWidthChanged: exportController.updatePanelGeometry()
                onHeightChanged: exportController.updatePanelGeometry()
            }

            // One variation picker per panel of the layout (one or two).
            ExportVariationPicker {
                objectName: "variationPicker0"
                exporter: exportController
                panel: 0
                layoutItem: page.panelItem(0)
                currentIndex: exportController.variationRows[0]
                onPicked: (row) => page.chooseVariation(0, row)
                area: Qt.rect(exportView.x, exportView.y, exportView.width, exportView.height)
                enabled: !page.exporting && !page.layoutSwitching
            }
            ExportVariationPicker {
                objectName: "variationPicker1"
                exporter: exportController
                panel: 1
                layoutItem: page.panelItem(1)
                currentIndex: exportController.variationRows[1]
                onPicked: (row) => page.chooseVariation(1, row)
                area: Qt.rect(exportView.x, exportView.y, exportView.width, exportView.height)
                enabled: !page.exporting && !page.layoutSwitching
            }
        }

        ExportOptions {
            id: options
            objectName: "exportOptions"
            Layout.fillHeight: true
            Layout.preferredWidth: Theme.formWidth - Theme.spacingPage
            exporter: exportController
            busy: page.exporting || page.layoutSwitching || !page.sceneShown
            onExportImage: page.chooseDestination(false)
            onExportStl: page.chooseDestination(true)
        }
    }

    ExportFileDialog {
        id: fileDialog
        exporter: exportController
        onChosen: (fileUrl) => page.startExport(fileDialog.kind, fileUrl)
    }

    ExportProgress {
        id: progress
    }

    MessageDialog {
        id: messageDialog
        objectName: "exportMessageDialog"
    }
}
