import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import com.quillfield.viewcontrollers

// The selection's point editor: while one outline is selected, the button switches the editing of its
// points on (a click on the line adds a point, a drag moves one, a click on a point removes it) and off
// again. It shows whether the editor is on, whichever way it was switched.
ToolButton {
    id: pointButton
    objectName: "pointEditButton"

    // The design controller.
    required property LMDesignController controller
    // The selection tool is the active tool.
    property bool selecting: false
    property int selectedCount: 0

    text: qsTr("Edit Points")
    checkable: true
    checked: pointButton.controller !== null && pointButton.controller.isCustomizeStrokeActive
    enabled: pointButton.selecting && (pointButton.selectedCount === 1 || pointButton.checked)
    focusPolicy: Qt.NoFocus
    // The button shows the controller's state, not its own.
    onClicked: {
        pointButton.checked = Qt.binding(() => pointButton.controller !== null
                                               && pointButton.controller.isCustomizeStrokeActive)
        pointButton.controller.toggleEditStrokePoints()
    }

    Connections {
        target: pointButton.controller
        function onSelectionChanged(bounds, selectedCount) {
            pointButton.selectedCount = selectedCount
        }
    }
}
