import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The mouth shadow of the lip-mask editor: its opacity and its size, shown while the lip mask is edited.
Pane {
    id: panel
    objectName: "mouthShadowPanel"

    // The design controller.
    required property LMDesignController controller

    // The lip mask's mode, read again whenever the controller announces a change of the mask or of the
    // tool (the mode follows the active tool without a signal of its own).
    property int lipMaskMode: LMViewControllerBase.LipMaskOff

    function readMode() {
        panel.lipMaskMode = panel.controller !== null ? panel.controller.lipMaskMode : LMViewControllerBase.LipMaskOff
    }

    function reread() {
        if (panel.controller === null || !panel.visible)
            return
        if (!shadowOpacity.pressed)
            shadowOpacity.value = panel.controller.getLipShadowOpacity()
        if (!shadowSize.pressed)
            shadowSize.value = panel.controller.getLipShadowSize()
    }

    // The manipulators on the canvas hide while a slider is held.
    function hold(pressed) {
        if (panel.controller !== null)
            panel.controller.setManipLayerActive(!pressed)
    }

    visible: panel.lipMaskMode === LMViewControllerBase.LipMaskEditing
    padding: Theme.spacingMedium
    Material.background: Theme.surfaceRaised
    Material.elevation: 4

    onVisibleChanged: panel.reread()
    onControllerChanged: panel.readMode()
    Component.onCompleted: panel.readMode()

    Connections {
        target: panel.controller
        function onLipMaskModeChanged() {
            panel.readMode()
        }
        function onSimulationLayerActiveChanged() {
            panel.readMode()
        }
        function onDesignLayersActiveChanged() {
            panel.readMode()
        }
        function onHasLipMaskDefinedChanged() {
            panel.readMode()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingSmall

        Label {
            text: qsTr("Mouth Shadow")
            font.pixelSize: Theme.fontSubtitle
        }
        EffectSlider {
            id: shadowOpacity
            Layout.fillWidth: true
            sliderName: "shadowOpacitySlider"
            label: qsTr("Opacity")
            from: 0
            to: 100
            onPressedChanged: panel.hold(pressed)
            onMoved: (value) => {
                panel.controller.setLipShadowOpacity(value)
                shadowOpacity.value = panel.controller.getLipShadowOpacity()
            }
        }
        EffectSlider {
            id: shadowSize
            Layout.fillWidth: true
            sliderName: "shadowSizeSlider"
            label: qsTr("Size")
            from: 0
            to: 100
            onPressedChanged: panel.hold(pressed)
            onMoved: (value) => {
                panel.controller.setLipShadowSize(value)
                shadowSize.value = panel.controller.getLipShadowSize()
            }
        }
    }
}
