import QtQuick
import QtQuick.Controls
import com.quillfield.viewcontrollers

// A button's tooltip as desktop programs show it: while the pointer rests on the button, gone as soon as
// the button is pressed, and shown again only after the pointer has left the button and come back.
// Placed inside the button it explains, with that button as `control`.
ToolTip {
    id: tip

    // The button (a plain object: the linter of Qt 6.4 does not see the styled buttons as AbstractButton).
    required property var control
    // The owner's own condition (false while a pop-over of the button is open, for one).
    property bool allowed: true
    // Set by a press; cleared when the pointer leaves the button.
    property bool dismissed: false

    // A pointer that only passes over the button, or clicks it at once, shows no tooltip.
    delay: 600
    visible: tip.allowed && tip.text !== "" && tip.control.hovered && !tip.control.pressed && !tip.dismissed

    Connections {
        target: tip.control
        function onPressedChanged() {
            if (tip.control.pressed)
                tip.dismissed = true
        }
        function onHoveredChanged() {
            if (!tip.control.hovered)
                tip.dismissed = false
        }
    }
}
