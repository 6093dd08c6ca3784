import QtQuick
import QtQuick.Controls
import com.quillfield.viewcontrollers

// A tool of the design editor's palette, one row of the tool selector model: checked while its tool is
// the active one, whatever was clicked last, so that a tool the tool manager refuses stays unchecked.
ToolButton {
    id: button

    required property int index
    required property string toolName
    // The row of the active tool; given by the bar.
    property int activeTool: -1

    // The button's tool was chosen.
    signal chosen(int tool)

    objectName: "toolButton" + button.index
    text: button.toolName
    checkable: true
    checked: button.activeTool === button.index
    focusPolicy: Qt.NoFocus
    onClicked: {
        button.checked = Qt.binding(() => button.activeTool === button.index)
        button.chosen(button.index)
    }

    ButtonToolTip {
        objectName: "toolTip"
        control: button
        text: button.toolName
    }
}
