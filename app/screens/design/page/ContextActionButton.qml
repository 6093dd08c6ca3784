import QtQuick
import QtQuick.Controls

// An action of the active design tool, one row of the context action model: its name, whether it toggles
// and is on, whether it may run now. Shown while its row is among the first the bar has room for.
ToolButton {
    id: button

    required property int index
    // The row's roles ("checked" would hide the button's own property).
    required property var model
    // How many rows, from the first, the bar shows as buttons; given by the bar.
    property int shownCount: 0

    // The button's action was asked to run.
    signal run(int row)

    objectName: "contextAction" + button.index
    height: button.parent ? button.parent.height : implicitHeight
    visible: button.index < button.shownCount
    text: button.model.actionName
    checkable: button.model.isToggleable
    checked: button.model.isToggleable && button.model.checked
    enabled: button.model.isEnabled
    focusPolicy: Qt.NoFocus
    onClicked: button.run(button.index)
}
