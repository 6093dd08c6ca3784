import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The simulation's effect panel: whitening, highlights and exposure of the simulated teeth (effect
// mode), or the smudge brush's size (smudge mode). The values apply to the one selected tooth, else to
// all teeth; one drag of a slider is one undo step.
Pane {
    id: panel
    objectName: "effectPanel"

    // The design controller.
    required property LMDesignController controller
    readonly property int mode: panel.controller !== null && panel.controller.simulationActive
                                ? panel.controller.simulationMode : LMSimulationMode.Off
    readonly property bool effectMode: panel.mode === LMSimulationMode.Whitening
    readonly property bool smudgeMode: panel.mode === LMSimulationMode.Smudge
    // Read from the controller whenever the mode, the values or the selection change.
    property int selectedCount: 0
    property bool showHighlights: false
    property bool whiteningEnabled: true

    function reread() {
        if (panel.controller === null || !panel.visible)
            return
        panel.selectedCount = panel.controller.getNumberOfSimulationComponentsSelected()
        panel.showHighlights = panel.controller.hasAnyTemplateSimulationComponent()
        panel.whiteningEnabled = !(panel.selectedCount === 1 && panel.controller.selectedComponentHasTemplateTexture())
        if (!whitening.pressed)
            whitening.value = panel.controller.getWhiteningValue()
        if (!highlights.pressed)
            highlights.value = panel.controller.getHighlightsValue()
        if (!exposure.pressed)
            exposure.value = panel.controller.getBrightnessValue()
    }

    function modeEntered() {
        if (panel.smudgeMode) {
            brushSize.value = 20
            if (panel.controller !== null)
                panel.controller.setSmudgeSize(20)
        }
        panel.reread()
    }

    // A slider drag: the manipulators hide and every change lands in one undo step.
    function interaction(pressed) {
        if (panel.controller === null)
            return
        panel.controller.setManipLayerActive(!pressed)
        if (pressed)
            panel.controller.beginWhiteningInteraction()
        else
            panel.controller.endWhiteningInteraction()
    }

    function closePanel() {
        if (panel.controller === null)
            return
        if (panel.effectMode)
            panel.controller.endWhitening()
        else if (panel.smudgeMode)
            panel.controller.endSmudge()
    }

    function reset() {
        if (panel.controller === null)
            return
        if (panel.effectMode)
            panel.controller.resetWhitening()
        else if (panel.smudgeMode)
            panel.controller.resetSmudges()
        panel.reread()
    }

    visible: panel.effectMode || panel.smudgeMode
    padding: Theme.spacingMedium
    Material.background: Theme.surfaceRaised
    Material.elevation: 4

    onModeChanged: panel.modeEntered()
    onVisibleChanged: panel.reread()

    Connections {
        target: panel.controller
        function onEffectValuesChanged() {
            panel.reread()
        }
        function onSelectionChanged(bounds, selectedCount) {
            panel.reread()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingSmall

        // The title on one line beside a compact close button: a title longer than the column (a long
        // translation) is set smaller, down to the caption size, and then elided.
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingTiny
            Label {
                objectName: "effectPanelTitle"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                text: (panel.selectedCount === 1 ? qsTr("Tooth Effect (%1 Selected)").arg(1)
                                                 : qsTr("Global Effect (%1 Selected)").arg(0))
                font.pixelSize: Theme.fontBody
                font.bold: true
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Theme.fontCaption
                elide: Text.ElideRight
                maximumLineCount: 1
                verticalAlignment: Text.AlignVCenter
            }
            ToolButton {
                objectName: "effectCloseButton"
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                padding: 0
                text: "\u2715"
                Accessible.name: qsTr("Close")
                onClicked: panel.closePanel()
            }
        }

        EffectSlider {
            id: whitening
            Layout.fillWidth: true
            visible: panel.effectMode
            enabled: panel.whiteningEnabled
            sliderName: "whiteningSlider"
            label: qsTr("Whitening")
            from: 0
            to: 100
            onPressedChanged: panel.interaction(pressed)
            onMoved: (value) => panel.controller.setWhiteningValue(value)
        }
        EffectSlider {
            id: highlights
            Layout.fillWidth: true
            visible: panel.effectMode && panel.showHighlights
            enabled: panel.selectedCount !== 1
            sliderName: "highlightsSlider"
            label: qsTr("Highlights")
            from: 0
            to: 100
            onPressedChanged: panel.interaction(pressed)
            onMoved: (value) => panel.controller.setHighlightsValue(value)
        }
        EffectSlider {
            id: exposure
            Layout.fillWidth: true
            visible: panel.effectMode
            sliderName: "exposureSlider"
            label: qsTr("Exposure")
            from: -100
            to: 100
            onPressedChanged: panel.interaction(pressed)
            onMoved: (value) => panel.controller.setBrightnessValue(value)
        }
        EffectSlider {
            id: brushSize
            Layout.fillWidth: true
            visible: panel.smudgeMode
            sliderName: "smudgeSizeSlider"
            label: qsTr("Brush Size")
            from: 5
            to: 100
            value: 20
            onMoved: (value) => panel.controller.setSmudgeSize(value)
        }

        Button {
            objectName: "effectResetButton"
            Layout.alignment: Qt.AlignRight
            flat: true
            text: qsTr("Reset")
            onClicked: panel.reset()
        }
    }
}
