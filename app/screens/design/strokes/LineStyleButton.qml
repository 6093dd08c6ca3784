import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The line button of the attribute editor: shows the width and line style of the selected outlines (or
// the drawing defaults) and opens a pop-over with the width slider and the three line styles. The
// engine hands a new width or style on to the outlines the active tool works on.
ToolButton {
    id: button
    objectName: "lineStyleButton"

    // The design controller.
    required property LMDesignController controller
    readonly property real weight: button.controller !== null ? button.controller.previewLineWeight : 1.0
    readonly property int styleShown: button.controller !== null ? button.controller.previewLineStyle : 1
    readonly property bool mixed: button.controller !== null && button.controller.previewLineStyleMixed
    // Dotted, solid and dashed, as the engine numbers them.
    readonly property var styles: [
        { value: 1, name: qsTr("Solid"), dash: [1, 0] },
        { value: 2, name: qsTr("Dashed"), dash: [4, 2] },
        { value: 0, name: qsTr("Dotted"), dash: [1, 1.5] }
    ]

    // The style the pop-over checks: the outlines' own, none while they differ.
    readonly property int checkedStyle: !button.mixed && button.controller !== null ? button.controller.lineStyle : -1

    function chooseStyle(style) {
        if (button.controller !== null)
            button.controller.setLineStyle(style)
    }

    function dashOf(style) {
        for (let i = 0; i < button.styles.length; ++i) {
            if (button.styles[i].value === style)
                return button.styles[i].dash
        }
        return [1, 0]
    }

    // A line style of the pop-over: checked while the outlines have it, whatever was clicked last.
    component StyleChoice: Button {
        id: choice
        // { value, name, dash } of the styles above, and the style the outlines have (-1 when mixed).
        required property var style
        required property int shownStyle
        signal chosen(int style)
        objectName: "lineStyle" + choice.style.value
        flat: true
        checkable: true
        checked: choice.shownStyle === choice.style.value
        Accessible.name: choice.style.name
        onClicked: {
            choice.checked = Qt.binding(() => choice.shownStyle === choice.style.value)
            choice.chosen(choice.style.value)
        }

        ButtonToolTip {
            control: choice
            text: choice.style.name
        }
        contentItem: LineSample {
            implicitWidth: 40
            implicitHeight: 14
            lineWidth: 3
            dash: choice.style.dash
            lineColor: Theme.text
        }
    }

    implicitWidth: 56
    Accessible.name: qsTr("Line")
    onClicked: popover.opened ? popover.close() : popover.open()

    ButtonToolTip {
        control: button
        allowed: !popover.opened
        text: (button.mixed ? qsTr("Line (mixed)") : qsTr("Line"))
    }

    contentItem: Item {
        LineSample {
            anchors.centerIn: parent
            width: parent.width - 8
            height: 14
            lineWidth: Math.max(1, Math.min(8, button.weight))
            dash: button.mixed ? [0.5, 2] : button.dashOf(button.styleShown)
            lineColor: Theme.text
        }
    }

    Popup {
        id: popover
        objectName: "lineStylePopover"
        y: button.height + Theme.spacingTiny
        padding: Theme.spacingMedium
        // Kept inside the window.
        margins: Theme.spacingSmall
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        enter: Transition {}
        exit: Transition {}
        Material.background: Theme.surfaceRaised
        Material.elevation: 12
        onAboutToShow: weightSlider.value = button.controller !== null ? button.controller.lineWeight : 1.0

        ColumnLayout {
            spacing: Theme.spacingSmall

            Label {
                text: qsTr("Width")
                color: Theme.textSecondary
            }
            RowLayout {
                Slider {
                    id: weightSlider
                    objectName: "lineWeightSlider"
                    Layout.preferredWidth: 180
                    from: 0.5
                    to: 10
                    stepSize: 0.5
                    snapMode: Slider.SnapAlways
                    onMoved: if (button.controller !== null) button.controller.setLineWeight(value)
                    // The manipulators hide while the width is dragged.
                    onPressedChanged: if (button.controller !== null) button.controller.setManipLayerActive(!pressed)
                }
                Label {
                    objectName: "lineWeightValue"
                    Layout.preferredWidth: 32
                    text: weightSlider.value.toFixed(1)
                }
            }
            Label {
                text: qsTr("Style")
                color: Theme.textSecondary
            }
            RowLayout {
                spacing: Theme.spacingTiny
                StyleChoice {
                    style: button.styles[0]
                    shownStyle: button.checkedStyle
                    onChosen: (style) => button.chooseStyle(style)
                }
                StyleChoice {
                    style: button.styles[1]
                    shownStyle: button.checkedStyle
                    onChosen: (style) => button.chooseStyle(style)
                }
                StyleChoice {
                    style: button.styles[2]
                    shownStyle: button.checkedStyle
                    onChosen: (style) => button.chooseStyle(style)
                }
            }
        }
    }
}
