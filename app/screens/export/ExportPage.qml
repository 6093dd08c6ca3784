import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
// The program registers this module's C++ types when it starts; the linter has no description of them.
// qmllint disable import type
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
    property bool layoutSwitching: false
    // The row of the variation list each panel shows.
    property var variationRows: [0, 0]
    readonly property int variationCount: exportController.snapshotListModel
                                          ? exportController.snapshotListModel.length : 0

    signal back()

    // The controller knows the output's format and size before it shows the case.
    onSceneWillShow: {
        exportController.set_format(options.format)
        exportController.set_exportSize(page.outputSize)
    }
    // The controller has the view and shows the case: its first variation, in one panel.
    onSceneDidShow: {
        exportView.bufferScalingFactor = 1
        exportController.setLayoutSingle()
    }

    // A split layout completes once its second panel has loaded the case's first variation (a case
    // without variations loads nothing); the single layout at once, or, after the side-by-side comparison,
    // once its panel shows its variation again.
    function switchLayout(layoutIndex) {
        if (page.exporting || page.layoutSwitching || layoutIndex === layoutButtons.currentIndex)
            return
        layoutButtons.currentIndex = layoutIndex
        // Both panels of the side-by-side comparison start on the first variation, the second panel of the
        // other split too; the first panel keeps its own otherwise.
        page.variationRows = [layoutIndex === 1 ? 0 : page.variationRows[0], 0]
        if (layoutIndex === 0) {
            page.layoutSwitching = true
            exportController.setLayoutSingle()
            return
        }
        page.layoutSwitching = page.variationCount > 0
        if (layoutIndex === 1)
            exportController.setLayoutHSplit()
        else
            exportController.setLayoutVSplit()
    }

    function chooseVariation(panel, row) {
        const rows = page.variationRows.slice()
        rows[panel] = row
        page.variationRows = rows
        exportController.setCurrentVariation(panel, row)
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
        fileDialog.ask(stl ? "STL" : options.format, exportController.exportFolder,
                       exportController.defaultFilename())
    }

    function startExport(kind, fileUrl) {
        progress.start()
        if (kind === "STL") {
            exportController.performSTLExport(fileUrl)
            return
        }
        exportController.set_format(kind)
        exportController.set_exportSize(page.outputSize)
        exportController.set_destPath(fileUrl)
        exportController.performExport(kind, 100, fileUrl, options.effects)
    }

    function showNothingToExport() {
        page.showFailure(qsTr("Nothing to Export") + page.retranslate,
                         qsTr("This design has no tooth outlines to write as STL. Draw or import outlines first.")
                         + page.retranslate)
    }

    function showFailure(heading, text) {
        progress.stop()
        messageDialog.show(heading, text)
    }

    // The controller's type is registered by the program when it starts.
    // qmllint disable
    LMExportViewController {
        id: exportController
        appController: page.application
        onLayoutChanged: {
            page.layoutSwitching = false
            options.refreshPreview()
        }
        // A chosen variation's design arrives after it is read from the case: picture it then too.
        onActiveSceneDidChange: options.refreshPreview()
        onExportCompleted: (outPath) => {
            progress.stop()
            options.lastExport = outPath
            options.refreshPreview()
        }
        onExportErrorLessThan50MBAvailable: page.showFailure(
            qsTr("Insufficient Space") + page.retranslate,
            qsTr("There is not enough free space where the file goes. Free at least 50 MB, or choose another place.")
            + page.retranslate)
        onExportErrorNothingToExport: page.showNothingToExport()
        onExportErrorFileNotWritable: page.showFailure(
            qsTr("Error Writing File") + page.retranslate,
            qsTr("The file could not be written there. Choose another folder or file name.") + page.retranslate)
    }
    // qmllint enable

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            spacing: Theme.spacingSmall
            ToolButton {
                objectName: "exportBackButton"
                text: qsTr("Back") + page.retranslate
                enabled: !page.exporting
                onClicked: page.back()
            }
            Label {
                text: qsTr("Export") + page.retranslate
                font.pixelSize: Theme.fontTitle
                elide: Label.ElideRight
            }
            Item { Layout.fillWidth: true }
            ExportLayoutButtons {
                id: layoutButtons
                retranslate: page.retranslate
                enabled: !page.exporting && !page.layoutSwitching && page.sceneShown
                onLayoutChosen: (layoutIndex) => page.switchLayout(layoutIndex)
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

            // The view's type is registered by the program when it starts.
            // qmllint disable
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

            // One variation picker per panel of the layout. (The controller's type is registered by the
            // program; Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate.)
            Repeater {
                model: exportController.panelLayout ? exportController.panelLayout.layoutItems : []
                delegate: ExportVariationPicker {
                    required property var modelData
                    required property int index
                    objectName: "variationPicker" + index
                    retranslate: page.retranslate
                    exporter: exportController
                    panel: index
                    layoutItem: modelData
                    currentIndex: page.variationRows[index]
                    onPicked: (row) => page.chooseVariation(index, row)
                    area: Qt.rect(exportView.x, exportView.y, exportView.width, exportView.height)
                    enabled: !page.exporting && !page.layoutSwitching
                }
            }
            // qmllint enable
        }

        ExportOptions {
            id: options
            objectName: "exportOptions"
            Layout.fillHeight: true
            Layout.preferredWidth: Theme.formWidth - Theme.spacingPage
            retranslate: page.retranslate
            exporter: exportController
            busy: page.exporting || page.layoutSwitching || !page.sceneShown
            // qmllint disable
            onOutputSizeChanged: {
                exportController.set_exportSize(page.outputSize)
                exportController.updatePanelGeometry()
                options.refreshPreview()
            }
            onFormatChanged: exportController.set_format(options.format)
            // qmllint enable
            onExportImage: page.chooseDestination(false)
            onExportStl: page.chooseDestination(true)
        }
    }

    ExportFileDialog {
        id: fileDialog
        retranslate: page.retranslate
        exporter: exportController
        onChosen: (kind, fileUrl) => page.startExport(kind, fileUrl)
    }

    ExportProgress {
        id: progress
        retranslate: page.retranslate
    }

    MessageDialog {
        id: messageDialog
        objectName: "exportMessageDialog"
        retranslate: page.retranslate
    }
}
