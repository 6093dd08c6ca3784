import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
// The program registers these modules' C++ types when it starts; the linter has no description of them.
// qmllint disable import type
import com.quillfield.models 1.0
import com.quillfield.viewcontrollers

// The design editor: the open case's design drawn over its photo in the engine's view, with the tools
// and their actions above it, the photos, layers and variations beside and below it, and a column on the
// right for the inspector panels of the selection and the simulation. Its controller follows the page's
// place in the page stack: it shows the case's design while the page is the current page and saves it
// when the page leaves, after each pause in the editing and when the page goes away.
EditorPage {
    id: page
    objectName: "designPage"

    // The document controller.
    property var documents: null

    // The page's controller (as a plain object: the linter has no description of its type).
    controller: designController
    view: designView
    readonly property alias toolModel: toolSelector
    readonly property alias actionModel: contextActions
    // Where the panels of the selection, the simulation and the calibration go (top to bottom), and the
    // item over the whole page that holds the page's dialogs and pop-overs.
    readonly property alias inspector: inspectorColumn
    readonly property alias overlay: dialogOverlay
    readonly property var activeCase: documents !== null && documents.hasActiveCase ? documents.activeCase : null
    // Panels, dialogs and pop-overs of the page that are open (overlayOpened and overlayClosed count
    // them): while one is, the edit keys pause and the idle save waits.
    property int openOverlays: 0
    readonly property bool overlayOpen: openOverlays > 0
    // A pointer button is down on the view.
    readonly property bool pointerDown: designView.pointerDown
    // The pause after the last edit before the design is saved, and the time the busy indicator of a new
    // design shows before its proportion guide is offered for accepting.
    property alias idleSaveInterval: idleSaveTimer.interval
    property alias guideAcceptDelay: guideAcceptTimer.interval
    // The idle saves run so far (the controller decides whether there was anything to save).
    property int idleSaveCount: 0
    // The tools of the tool palette by their place in it.
    readonly property int selectTool: 0
    readonly property int calibrateTool: 3

    // Back to the gallery; on to the face set-up, the match of the retracted photo, and the export.
    signal back()
    signal faceSetupRequested()
    signal retractedMatchRequested()
    signal exportRequested()

    function overlayOpened() {
        page.openOverlays += 1
    }

    function overlayClosed() {
        page.openOverlays = Math.max(0, page.openOverlays - 1)
    }

    function showMessage(title, message) {
        messageDialog.show(title, message)
    }

    function zoomFitToView() {
        if (page.sceneShown)
            page.controller.zoomFitToView()
        else
            designView.zoomFitToView()
    }

    // The view's zoom is its scene units per pixel: a smaller value shows the design larger.
    function zoomIn() {
        if (page.controller.canZoom)
            designView.zoomRelative(0.8, true)
    }

    function zoomOut() {
        if (page.controller.canZoom)
            designView.zoomRelative(1.25, true)
    }

    // The palette's choice of a tool. The calibrate tool asks for a calibration of an uncalibrated
    // case, and shows the case's measurements on a calibrated one; the other tools end the calibration.
    function chooseTool(index) {
        if (page.controller.readOnly || index < 0)
            return
        page.controller.setActiveToolByIndex(index)
        simulationSwitch.toolChosen(index)
        if (index === page.calibrateTool) {
            if (page.activeCase && !page.activeCase.scaleCalibrationSet) {
                page.controller.requestCalibrateScale()
                page.controller.measuresLayerActive = false
            } else {
                page.controller.measuresLayerActive = true
            }
        } else {
            page.controller.scaleCalibrationMode = false
        }
        page.noteEdit()
    }

    // Escape gives up the outline being drawn, then drops the tool for the selection tool, and then the
    // selection.
    function dropTool() {
        if (page.controller.cancelOutline())
            page.noteEdit()
        else if (toolSelector.activeToolIndex > page.selectTool)
            page.chooseTool(page.selectTool)
        else
            page.controller.clearSelection()
    }

    // Runs the active tool's action that carries that icon, when it has one and it is enabled.
    function runActionWithIcon(iconName) {
        for (let row = 0; row < contextActions.count; ++row) {
            const index = contextActions.index(row, 0)
            if (contextActions.data(index, toolBar.actionIconRole) === iconName
                    && contextActions.data(index, toolBar.actionEnabledRole)) {
                contextActions.invokeContextAction(row)
                page.noteEdit()
                return true
            }
        }
        return false
    }

    function undo() {
        if (page.controller.canUndo && !page.overlayOpen && !page.controller.readOnly) {
            page.controller.undo()
            page.noteEdit()
        }
    }

    function redo() {
        if (page.controller.canRedo && !page.overlayOpen && !page.controller.readOnly) {
            page.controller.redo()
            page.noteEdit()
        }
    }

    // A user interaction: the idle save waits for the next pause.
    function noteEdit() {
        if (page.appearing)
            idleSaveTimer.restart()
    }

    function idleSave() {
        if (!page.sceneShown || page.overlayOpen || page.pointerDown || page.controller.isLayerSetupActive)
            return
        page.controller.lightWeigthSave()
        page.idleSaveCount += 1
    }

    // The design of the open case in the view: the tool palette and the actions follow the view's tools,
    // and the design follows the case's read-only flag.
    onSceneWillShow: {
        toolSelector.setToolManager(designView)
        contextActions.setToolManager(designView)
        page.controller.readOnly = page.activeCase !== null && page.activeCase.readOnly
    }
    onSceneDidShow: {
        contextActions.setCurrentTool(toolSelector.activeToolIndex)
        idleSaveTimer.restart()
        designView.forceActiveFocus()
    }
    onSceneWillHide: {
        idleSaveTimer.stop()
        guideAcceptTimer.stop()
        newDesignBusy.running = false
    }
    onRenderingStopped: idleSaveTimer.stop()

    // The controller's type is registered by the program when it starts.
    // qmllint disable
    LMDesignController {
        id: designController
        appController: page.application

        // A new design: its proportion guide is placed on the face, and offered for accepting after a
        // moment.
        onNewSceneCreated: {
            newDesignBusy.running = true
            designController.applyFaceFeaturesSetup()
            guideAcceptTimer.restart()
        }
        onRequestScaleCalibration: designController.scaleCalibrationMode = true
        // Each design shown follows the case's read-only flag.
        onActiveSceneDidChange: designController.readOnly = page.activeCase !== null && page.activeCase.readOnly
        onUndoStackIndexChanged: page.noteEdit()
        onIsLayerSetupActiveChanged: uiRectanglesTimer.restart()
    }
    // qmllint enable

    Connections {
        target: page.documents
        function onActiveCaseChanged() {
            if (!page.documents.hasActiveCase) {
                if (page.appearing)
                    page.back()
                return
            }
            if (page.scenePrepared) {
                page.controller.readOnly = page.activeCase !== null && page.activeCase.readOnly
                page.controller.updateSceneContent()
            }
        }
    }

    Connections {
        target: page.activeCase
        function onIsReadOnlyChanged() {
            page.controller.readOnly = page.activeCase.readOnly
        }
    }

    Timer {
        id: idleSaveTimer
        objectName: "idleSaveTimer"
        interval: 5000
        repeat: true
        onTriggered: page.idleSave()
    }

    // The engine is told once the page's panels have moved (they hide while a photo is placed, and the
    // inspector's panels come and go).
    Timer {
        id: uiRectanglesTimer
        interval: 300
        onTriggered: page.controller.updateUIRectanglesToVellox()
    }

    Timer {
        id: guideAcceptTimer
        objectName: "guideAcceptTimer"
        interval: 3200
        onTriggered: {
            newDesignBusy.running = false
            page.controller.showProportionGuideAccept()
        }
    }

    Shortcut {
        sequence: "Ctrl+Z"
        enabled: page.sceneShown
        onActivated: page.undo()
    }
    Shortcut {
        sequences: ["Ctrl+Shift+Z", "Ctrl+Y"]
        enabled: page.sceneShown
        onActivated: page.redo()
    }
    Shortcut {
        sequences: ["Delete", "Backspace"]
        enabled: page.sceneShown && !page.overlayOpen && !page.controller.readOnly
        onActivated: page.runActionWithIcon("Delete")
    }
    Shortcut {
        sequence: "Escape"
        enabled: page.sceneShown && !page.overlayOpen
        onActivated: page.dropTool()
    }
    Shortcut {
        sequence: "Ctrl+0"
        enabled: page.sceneShown
        onActivated: page.zoomFitToView()
    }
    Shortcut {
        sequences: ["Ctrl++", "Ctrl+=", "+", "="]
        enabled: page.sceneShown
        onActivated: page.zoomIn()
    }
    Shortcut {
        sequences: ["Ctrl+-", "-"]
        enabled: page.sceneShown
        onActivated: page.zoomOut()
    }

    header: ToolBar {
        objectName: "designHeader"
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingSmall
            anchors.rightMargin: Theme.spacingSmall
            spacing: Theme.spacingSmall
            ToolButton {
                objectName: "backButton"
                text: qsTr("Back") + page.retranslate
                onClicked: page.back()
            }
            Label {
                objectName: "designCaseName"
                Layout.fillWidth: true
                text: page.activeCase ? (page.activeCase.fname + " " + page.activeCase.lname).trim() : ""
                elide: Label.ElideRight
                font.pixelSize: Theme.fontSubtitle
            }
            CloudSyncLabel {
                objectName: "designSyncState"
                caseFile: page.activeCase
                retranslate: page.retranslate
            }
            ToolButton {
                objectName: "undoButton"
                text: qsTr("Undo") + page.retranslate
                enabled: page.sceneShown && !page.controller.readOnly && page.controller.canUndo
                focusPolicy: Qt.NoFocus
                onClicked: page.undo()
            }
            ToolButton {
                objectName: "redoButton"
                text: qsTr("Redo") + page.retranslate
                enabled: page.sceneShown && !page.controller.readOnly && page.controller.canRedo
                focusPolicy: Qt.NoFocus
                onClicked: page.redo()
            }
            ToolSeparator {}
            ToolButton {
                id: zoomOutButton
                objectName: "zoomOutButton"
                text: "\u2212"
                enabled: page.sceneShown
                focusPolicy: Qt.NoFocus
                Accessible.name: qsTr("Zoom Out") + page.retranslate
                onClicked: page.zoomOut()

                ButtonToolTip {
                    control: zoomOutButton
                    text: zoomOutButton.Accessible.name
                }
            }
            ToolButton {
                objectName: "zoomFitButton"
                text: qsTr("Fit") + page.retranslate
                enabled: page.sceneShown
                focusPolicy: Qt.NoFocus
                onClicked: page.zoomFitToView()
            }
            ToolButton {
                id: zoomInButton
                objectName: "zoomInButton"
                text: "+"
                enabled: page.sceneShown
                focusPolicy: Qt.NoFocus
                Accessible.name: qsTr("Zoom In") + page.retranslate
                onClicked: page.zoomIn()

                ButtonToolTip {
                    control: zoomInButton
                    text: zoomInButton.Accessible.name
                }
            }
            ToolSeparator {}
            ToolButton {
                objectName: "faceSetupButton"
                text: qsTr("Face Setup") + page.retranslate
                enabled: page.sceneShown
                onClicked: page.faceSetupRequested()
            }
            ToolButton {
                objectName: "retractedMatchButton"
                text: qsTr("Retracted Match") + page.retranslate
                enabled: page.sceneShown && page.documents !== null && page.documents.activeCaseHasRetractedPhoto
                onClicked: page.retractedMatchRequested()
            }
            ToolButton {
                objectName: "exportButton"
                text: qsTr("Export") + page.retranslate
                enabled: page.sceneShown
                onClicked: page.exportRequested()
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        DesignPhotoPanel {
            id: photoPanel
            Layout.fillHeight: true
            Layout.preferredWidth: 240
            page: page
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            DesignToolBar {
                id: toolBar
                Layout.fillWidth: true
                page: page
                tools: toolSelector
                actions: contextActions
                visible: !page.controller.isLayerSetupActive
            }

            Item {
                id: viewArea
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true

                // The design view: the left button draws and edits through the active tool; the right
                // button, or the left one with the space bar held, pans; the wheel and a pinch zoom.
                EditorView {
                    id: designView
                    objectName: "designView"
                    anchors.fill: parent
                    controller: designController
                    inputEnabled: page.sceneShown && !page.overlayOpen
                    onPointerPressed: page.noteEdit()
                    onPointerReleased: page.noteEdit()
                    onZoomChanged: page.controller.updateUIOnScreen()
                    onWidthChanged: uiRectanglesTimer.restart()
                    onHeightChanged: uiRectanglesTimer.restart()

                    // The models' types are registered by the program when it starts.
                    // qmllint disable
                    ToolSelectorModel {
                        id: toolSelector
                    }
                    ContextActionModel {
                        id: contextActions
                    }
                    // qmllint enable
                }

                // One line on what another device's change did to the designs; a click puts it away.
                Label {
                    objectName: "syncNotice"
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.margins: Theme.spacingSmall
                    visible: text !== ""
                    text: designController.syncNotice
                    wrapMode: Label.WordWrap
                    padding: Theme.spacingSmall
                    color: Theme.text
                    background: Rectangle {
                        color: Theme.surfaceRaised
                        border.color: Theme.accent
                        radius: Theme.radius
                    }
                    TapHandler {
                        onTapped: designController.dismissSyncNotice()
                    }
                }

                BusyIndicator {
                    id: newDesignBusy
                    objectName: "newDesignBusy"
                    anchors.centerIn: parent
                    running: false
                    visible: running
                }
            }

            VariationBar {
                id: variationBar
                Layout.fillWidth: true
                page: page
                visible: !page.controller.isLayerSetupActive
            }
        }

        // The inspector: the panels of the selection, the simulation and the calibration, top to bottom,
        // scrolling when the window is short.
        ScrollingPanel {
            objectName: "designInspectorPane"
            Layout.fillHeight: true
            Layout.preferredWidth: 280
            visible: !page.controller.isLayerSetupActive

            ColumnLayout {
                id: inspectorColumn
                objectName: "designInspector"
                // The page and its controller, for the panels placed in this column.
                readonly property var page: page
                readonly property var controller: designController
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: Theme.spacingMedium

                Button {
                    objectName: "toothContoursButton"
                    Layout.fillWidth: true
                    visible: page.sceneShown && !page.controller.readOnly
                    text: qsTr("Tooth Contours") + page.retranslate
                    onClicked: templateBrowser.opened ? templateBrowser.close() : templateBrowser.open()

                    TemplateBrowser {
                        id: templateBrowser
                        y: parent.height
                        x: parent.width - width
                        controller: designController
                        retranslate: page.retranslate
                        onOpened: page.overlayOpened()
                        onClosed: page.overlayClosed()
                    }
                }
                // The look of the selected outlines (or of the next one drawn) and the shape of a front tooth.
                RowLayout {
                    objectName: "attributeEditor"
                    visible: page.sceneShown && !page.controller.readOnly
                    spacing: Theme.spacingSmall
                    ColorChip {
                        controller: designController
                        retranslate: page.retranslate
                    }
                    LineStyleButton {
                        controller: designController
                        retranslate: page.retranslate
                    }
                    ShapeMenu {
                        controller: designController
                        retranslate: page.retranslate
                    }
                }
                // The selected outline's points, edited one by one.
                PointEditButton {
                    visible: page.sceneShown && !page.controller.readOnly
                    controller: designController
                    retranslate: page.retranslate
                    selecting: toolSelector.activeToolIndex === page.selectTool
                }
                SizePanel {
                    Layout.fillWidth: true
                    controller: designController
                    application: page.application
                    renderItem: designView
                    caseFile: page.activeCase
                    retranslate: page.retranslate
                    onCalibrateRequested: page.chooseTool(page.calibrateTool)
                }
                AnnotationPanel {
                    Layout.fillWidth: true
                    controller: designController
                    renderItem: designView
                    ready: page.sceneShown
                    retranslate: page.retranslate
                }
                EffectPanel {
                    Layout.fillWidth: true
                    controller: designController
                    retranslate: page.retranslate
                }
                MouthShadowPanel {
                    Layout.fillWidth: true
                    controller: designController
                    retranslate: page.retranslate
                }
                Item {
                    Layout.fillHeight: true
                }
            }
        }
    }

    // The page's dialogs and pop-overs, above everything else of the page.
    Item {
        id: dialogOverlay
        objectName: "designOverlay"
        // The page and its controller, for the dialogs placed here.
        readonly property var page: page
        readonly property var controller: designController
        anchors.fill: parent
        z: 10

        MessageDialog {
            id: messageDialog
            objectName: "designMessageDialog"
            retranslate: page.retranslate
            onOpened: page.overlayOpened()
            onClosed: page.overlayClosed()
        }

        CaliperOverlay {
            anchors.fill: parent
            controller: designController
            renderItem: designView
            toolModel: toolSelector
            calibrateTool: page.calibrateTool
            retranslate: page.retranslate
        }
        RulerDeletePopover {
            controller: designController
            view: designView
            retranslate: page.retranslate
            onOpened: page.overlayOpened()
            onClosed: page.overlayClosed()
        }
        ToothPickerDialog {
            id: toothPicker
            controller: designController
            retranslate: page.retranslate
            onOpened: page.overlayOpened()
            onClosed: page.overlayClosed()
        }
        SimulationMaterialPicker {
            controller: designController
            caseFile: page.activeCase
            retranslate: page.retranslate
            onOpened: page.overlayOpened()
            onClosed: page.overlayClosed()
        }
        SimulationUnavailableDialog {
            controller: designController
            retranslate: page.retranslate
            onOpened: page.overlayOpened()
            onClosed: page.overlayClosed()
            onRefused: simulationSwitch.refused()
        }
        SimulationSwitch {
            id: simulationSwitch
            controller: designController
            picker: toothPicker
        }
    }
}
