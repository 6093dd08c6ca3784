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
    property var controller: null
    property string retranslate: ""
    readonly property real weight: button.controller !== null ? button.controller.previewLineWeight : 1.0
    readonly property int styleShown: button.controller !== null ? button.controller.previewLineStyle : 1
    readonly property bool mixed: button.controller !== null && button.controller.previewLineStyleMixed
    // Dotted, solid and dashed, as the engine numbers them.
    readonly property var styles: [
        { value: 1, name: qsTr("Solid") + button.retranslate, dash: [1, 0] },
        { value: 2, name: qsTr("Dashed") + button.retranslate, dash: [4, 2] },
        { value: 0, name: qsTr("Dotted") + button.retranslate, dash: [1, 1.5] }
    ]

    function dashOf(style) {
        for (let i = 0; i < button.styles.length; ++i) {
            if (button.styles[i].value === style)
                return button.styles[i].dash
        }
        return [1, 0]
    }

    implicitWidth: 56
    Accessible.name: qsTr("Line") + button.retranslate
    onClicked: popover.opened ? popover.close() : popover.open()

    ButtonToolTip {
        control: button
        allowed: !popover.opened
        text: (button.mixed ? qsTr("Line (mixed)") : qsTr("Line")) + button.retranslate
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
                text: qsTr("Width") + button.retranslate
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
                text: qsTr("Style") + button.retranslate
                color: Theme.textSecondary
            }
            RowLayout {
                spacing: Theme.spacingTiny
                Repeater {
                    model: button.styles
                    // qmllint disable unqualified
                    delegate: Button {
                        id: styleChoice
                        required property var modelData
                        objectName: "lineStyle" + styleChoice.modelData.value
                        flat: true
                        checkable: true
                        checked: !button.mixed && button.controller !== null
                                 && button.controller.lineStyle === styleChoice.modelData.value
                        Accessible.name: styleChoice.modelData.name
                        onClicked: if (button.controller !== null) button.controller.setLineStyle(styleChoice.modelData.value)

                        ButtonToolTip {
                            control: styleChoice
                            text: styleChoice.modelData.name
                        }
                        contentItem: LineSample {
                            implicitWidth: 40
                            implicitHeight: 14
                            lineWidth: 3
                            dash: styleChoice.modelData.dash
                            lineColor: Theme.text
                        }
                    }
                    // qmllint enable unqualified
                }
            }
        }
    }
}
