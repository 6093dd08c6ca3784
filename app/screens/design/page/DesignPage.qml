import QtQuick
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.models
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
    required property LMCaseDocumentController documents

    controller: designController
    view: editorView.view
    readonly property alias toolModel: editorView.tools
    readonly property alias actionModel: editorView.actions
    readonly property LMCaseFile activeCase: documents !== null && documents.hasActiveCase ? documents.activeCase : null
    // The design follows its case's read-only flag.
    readonly property bool caseReadOnly: page.activeCase !== null && page.activeCase.readOnly
    // Panels, dialogs and pop-overs of the page that are open (overlayOpened and overlayClosed count
    // them): while one is, the edit keys pause and the idle save waits.
    property int openOverlays: 0
    readonly property bool overlayOpen: openOverlays > 0
    // A pointer button is down on the view.
    readonly property bool pointerDown: editorView.pointerDown
    // The pause after the last edit before the design is saved, and the time the busy indicator of a new
    // design shows before its proportion guide is offered for accepting.
    property alias idleSaveInterval: idleSaveTimer.interval
    property alias guideAcceptDelay: guideAcceptTimer.interval
    // The idle saves run so far (the controller decides whether there was anything to save).
    property int idleSaveCount: 0

    function overlayOpened() {
        page.openOverlays += 1
    }

    function overlayClosed() {
        page.openOverlays = Math.max(0, page.openOverlays - 1)
    }

    function showMessage(title, message) {
        overlays.showMessage(title, message)
    }

    function chooseTool(tool) {
        if (designController.toolRules.chooseTool(tool))
            page.noteEdit()
    }

    function undo() {
        if (designController.canUndo && !page.overlayOpen && !designController.readOnly) {
            designController.undo()
            page.noteEdit()
        }
    }

    function redo() {
        if (designController.canRedo && !page.overlayOpen && !designController.readOnly) {
            designController.redo()
            page.noteEdit()
        }
    }

    // A user interaction: the idle save waits for the next pause.
    function noteEdit() {
        if (page.appearing)
            idleSaveTimer.restart()
    }

    function idleSave() {
        if (!page.sceneShown || page.overlayOpen || page.pointerDown || designController.isLayerSetupActive)
            return
        designController.lightWeigthSave()
        page.idleSaveCount += 1
    }

    // The tool palette and the actions follow the view's tools.
    onSceneWillShow: editorView.bindTools()
    onSceneDidShow: {
        editorView.actions.setCurrentTool(editorView.tools.activeToolIndex)
        idleSaveTimer.restart()
        page.view.forceActiveFocus()
    }
    onSceneWillHide: {
        idleSaveTimer.stop()
        guideAcceptTimer.stop()
        editorView.busy = false
    }
    onRenderingStopped: idleSaveTimer.stop()

    LMDesignController {
        id: designController
        appController: page.application
        readOnly: page.caseReadOnly

        // A new design: its proportion guide is placed on the face, and offered for accepting after a
        // moment.
        onNewSceneCreated: {
            editorView.busy = true
            designController.applyFaceFeaturesSetup()
            guideAcceptTimer.restart()
        }
        onRequestScaleCalibration: designController.scaleCalibrationMode = true
        onUndoStackIndexChanged: page.noteEdit()
        onIsLayerSetupActiveChanged: uiRectanglesTimer.restart()
    }

    Connections {
        target: page.documents
        function onActiveCaseChanged() {
            if (!page.documents.hasActiveCase) {
                if (page.appearing)
                    page.back()
            } else if (page.scenePrepared) {
                designController.updateSceneContent()
            }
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
        onTriggered: designController.updateUIRectanglesToVellox()
    }
    Timer {
        id: guideAcceptTimer
        objectName: "guideAcceptTimer"
        interval: 3200
        onTriggered: {
            editorView.busy = false
            designController.showProportionGuideAccept()
        }
    }

    DesignKeys {
        shown: page.sceneShown
        overlayOpen: page.overlayOpen
        readOnly: designController.readOnly
        onUndoRequested: page.undo()
        onRedoRequested: page.redo()
        onDeleteRequested: if (designController.toolRules.deleteSelection()) page.noteEdit()
        onEscapeRequested: if (designController.toolRules.escape()) page.noteEdit()
        onZoomFitRequested: editorView.zoomFitToView(page.sceneShown)
        onZoomInRequested: editorView.zoomIn()
        onZoomOutRequested: editorView.zoomOut()
    }

    header: DesignHeader {
        controller: designController
        documents: page.documents
        activeCase: page.activeCase
        connection: page.application.serverConnection.state === LMServerConnection.OnThisComputer
                    ? "" : page.application.serverConnection.summary
        shown: page.sceneShown
        onBack: page.back()
        onUndoRequested: page.undo()
        onRedoRequested: page.redo()
        onZoomOutRequested: editorView.zoomOut()
        onZoomFitRequested: editorView.zoomFitToView(page.sceneShown)
        onZoomInRequested: editorView.zoomIn()
        onFaceSetupRequested: page.faceSetupRequested()
        onRetractedMatchRequested: page.retractedMatchRequested()
        onExportRequested: page.exportRequested()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        DesignPhotoPanel {
            id: photoPanel
            Layout.fillHeight: true
            Layout.preferredWidth: 240
            controller: designController
            documents: page.documents
            activeCase: page.activeCase
            ready: page.sceneShown
            popoverWidth: page.width - photoPanel.width - 2 * Theme.spacingSmall
            onEdited: page.noteEdit()
            onOverlayOpened: page.overlayOpened()
            onOverlayClosed: page.overlayClosed()
            onFailed: (title, message) => page.showMessage(title, message)
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            DesignToolBar {
                Layout.fillWidth: true
                controller: designController
                shown: page.sceneShown
                tools: editorView.tools
                actions: editorView.actions
                onToolChosen: (tool) => page.chooseTool(tool)
                onEdited: page.noteEdit()
                visible: !designController.isLayerSetupActive
            }
            DesignEditorView {
                id: editorView
                Layout.fillWidth: true
                Layout.fillHeight: true
                controller: designController
                inputEnabled: page.sceneShown && !page.overlayOpen
                onPointerUsed: page.noteEdit()
                onResized: uiRectanglesTimer.restart()
            }
            VariationBar {
                Layout.fillWidth: true
                controller: designController
                shown: page.sceneShown
                dialogParent: overlays
                onEdited: page.noteEdit()
                onOverlayOpened: page.overlayOpened()
                onOverlayClosed: page.overlayClosed()
                visible: !designController.isLayerSetupActive
            }
        }
        DesignInspector {
            Layout.fillHeight: true
            Layout.preferredWidth: 280
            visible: !designController.isLayerSetupActive
            page: page
            controller: designController
            application: page.application
            view: page.view
            activeCase: page.activeCase
            shown: page.sceneShown
            onOverlayOpened: page.overlayOpened()
            onOverlayClosed: page.overlayClosed()
            onCalibrateRequested: page.chooseTool(LMDesignToolRules.MeasureTool)
        }
    }

    DesignOverlays {
        id: overlays
        anchors.fill: parent
        z: 10
        page: page
        controller: designController
        view: page.view
        activeCase: page.activeCase
        onOverlayOpened: page.overlayOpened()
        onOverlayClosed: page.overlayClosed()
    }
}
