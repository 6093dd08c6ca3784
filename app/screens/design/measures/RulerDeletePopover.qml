import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// Asks before a ruler measurement held down on the canvas is deleted: opens centred above the point the
// design controller names, and deletes the measurement (one undo step) when the user confirms.
Popup {
    id: popover
    objectName: "rulerDeletePopover"

    // The design controller.
    required property LMDesignController controller
    // The design view, in whose coordinates the controller names the held point.
    required property EditorView view
    property int measureId: 0
    // The held point in the coordinates of the pop-over's parent.
    property point anchorPoint: Qt.point(0, 0)

    function confirm() {
        if (popover.controller !== null)
            popover.controller.deleteElement(popover.measureId)
        popover.close()
    }

    x: Math.round(popover.anchorPoint.x - width / 2)
    y: Math.round(popover.anchorPoint.y - height - Theme.spacingSmall)
    padding: Theme.spacingSmall
    // Kept inside the window.
    margins: Theme.spacingSmall
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Material.elevation: 12

    Connections {
        target: popover.controller
        function onDeleteRulerMeasureRequested(screenPt, measureId) {
            popover.measureId = measureId
            popover.anchorPoint = popover.view !== null && popover.parent !== null
                    ? popover.view.mapToItem(popover.parent, screenPt.x, screenPt.y) : screenPt
            popover.open()
        }
    }

    RowLayout {
        spacing: Theme.spacingSmall
        Button {
            objectName: "deleteRulerButton"
            text: qsTr("Delete Measurement")
            Material.foreground: Theme.error
            flat: true
            onClicked: popover.confirm()
        }
    }
}
