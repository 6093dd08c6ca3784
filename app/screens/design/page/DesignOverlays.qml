import QtQuick
import com.quillfield.models
import com.quillfield.viewcontrollers

// The design editor's dialogs and pop-overs, over the whole page: the page's messages, the scale
// calibration's caliper, the deletion of a ruler, the tooth picker, the simulation's material picker and
// its refusal. The tooth picker names the outlines the simulation asks for, and the simulation goes on
// once it has.
Item {
    id: overlays
    objectName: "designOverlay"

    // The design page, its controller, the design view and the open case.
    required property Item page
    required property LMDesignController controller
    required property EditorView view
    property LMCaseFile activeCase: null
    readonly property LMDesignToolRules rules: overlays.controller ? overlays.controller.toolRules : null

    // One of the dialogs or pop-overs opened or closed.
    signal overlayOpened()
    signal overlayClosed()

    function showMessage(title, message) {
        messageDialog.show(title, message)
    }

    MessageDialog {
        id: messageDialog
        objectName: "designMessageDialog"
        onOpened: overlays.overlayOpened()
        onClosed: overlays.overlayClosed()
    }
    CaliperOverlay {
        anchors.fill: parent
        controller: overlays.controller
        renderItem: overlays.view
        calibrating: overlays.rules !== null && overlays.rules.calibrating
    }
    RulerDeletePopover {
        controller: overlays.controller
        view: overlays.view
        onOpened: overlays.overlayOpened()
        onClosed: overlays.overlayClosed()
    }
    ToothPickerDialog {
        id: toothPicker
        controller: overlays.controller
        onOpened: overlays.overlayOpened()
        onClosed: overlays.overlayClosed()
        onFinished: overlays.rules.toothNamesGiven()
    }
    SimulationMaterialPicker {
        controller: overlays.controller
        caseFile: overlays.activeCase
        onOpened: overlays.overlayOpened()
        onClosed: overlays.overlayClosed()
    }
    SimulationUnavailableDialog {
        controller: overlays.controller
        onOpened: overlays.overlayOpened()
        onClosed: overlays.overlayClosed()
        onRefused: overlays.rules.simulationRefused()
    }

    Connections {
        target: overlays.rules
        function onToothNamesRequested(tasks) {
            toothPicker.enqueueTasks(tasks)
        }
    }
}
