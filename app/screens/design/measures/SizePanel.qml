import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.models
import com.quillfield.viewcontrollers

// The size of the one selected element in millimetres (by the case's scale calibration) and its width to
// height ratio. Each field can be edited: the value is applied when editing finishes (Return or leaving
// the field), as one undoable change of the selected outline. On a case whose scale was never calibrated
// the millimetres are estimates by a default scale: the panel says so and offers the calibration.
Pane {
    id: panel
    objectName: "sizePanel"

    // The design controller; its size controller does the measuring, in the render item of the design view
    // and by the calibration of the case the application controller has open.
    required property LMDesignController controller
    required property LMApplicationController application
    required property EditorView renderItem
    property LMCaseFile caseFile: null
    readonly property LMObjectPropertyController sizes: panel.controller !== null ? panel.controller.objectPropertyController : null
    readonly property bool active: panel.sizes !== null && panel.sizes.singleObjectSelected
    readonly property bool estimate: panel.active && !panel.sizes.scaleCalibrated
    // An uncalibrated photo without a face has no estimate: no millimetres are shown, only the ratio.
    readonly property bool measured: panel.active && panel.sizes.sizeKnown

    // The person asks to calibrate the scale from the estimate's note.
    signal calibrateRequested()

    // The size controller measures in the design view, by the open case's calibration.
    function bind() {
        if (panel.sizes === null)
            return
        panel.sizes.renderItem = panel.renderItem
        if (panel.application !== null && panel.caseFile !== null)
            panel.sizes.editorWindow = panel.application
    }

    function refresh() {
        if (!panel.active)
            return
        if (!widthField.activeFocus)
            widthField.text = panel.measured ? panel.sizes.width.toFixed(1) : "–"
        if (!heightField.activeFocus)
            heightField.text = panel.measured ? panel.sizes.height.toFixed(1) : "–"
        if (!ratioField.activeFocus)
            ratioField.text = panel.sizes.ratio.toFixed(0)
    }

    // A value typed into a field: taken when it is a number in range, else the field shows the size again.
    function commit(field, property, decimals) {
        const value = Number.fromLocaleString(Qt.locale(), field.text)
        if (panel.active && !isNaN(value) && value >= 0.1 && value <= 999.9)
            panel.sizes[property] = Number(value.toFixed(decimals))
        field.text = panel.sizes !== null ? panel.sizes[property].toFixed(decimals) : ""
    }

    visible: panel.active
    padding: Theme.spacingMedium
    Material.background: Theme.surfaceRaised
    Material.elevation: 4

    onActiveChanged: panel.refresh()
    onSizesChanged: panel.bind()
    onApplicationChanged: panel.bind()
    onRenderItemChanged: panel.bind()
    onCaseFileChanged: panel.bind()
    Component.onCompleted: panel.bind()

    Connections {
        target: panel.sizes
        function onSizeChanged() {
            panel.refresh()
        }
        function onSelectionChanged() {
            panel.refresh()
        }
    }

    ColumnLayout {
        spacing: Theme.spacingSmall

        GridLayout {
            columns: 3
            columnSpacing: Theme.spacingSmall
            rowSpacing: Theme.spacingTiny

            Label {
                text: qsTr("Width")
                color: Theme.textSecondary
            }
            TextField {
                id: widthField
                objectName: "sizeWidthField"
                Layout.preferredWidth: 80
                horizontalAlignment: TextInput.AlignRight
                selectByMouse: true
                validator: DoubleValidator { bottom: 0.1; top: 999.9; decimals: 1; notation: DoubleValidator.StandardNotation }
                readOnly: !panel.measured
                onEditingFinished: if (panel.measured) panel.commit(widthField, "width", 1)
                // Left with a value out of range: the size shows again.
                onActiveFocusChanged: if (!activeFocus) panel.refresh()
            }
            Label {
                text: (panel.estimate ? qsTr("mm (est.)") : qsTr("mm"))
            }

            Label {
                text: qsTr("Height")
                color: Theme.textSecondary
            }
            TextField {
                id: heightField
                objectName: "sizeHeightField"
                Layout.preferredWidth: 80
                horizontalAlignment: TextInput.AlignRight
                selectByMouse: true
                validator: DoubleValidator { bottom: 0.1; top: 999.9; decimals: 1; notation: DoubleValidator.StandardNotation }
                readOnly: !panel.measured
                onEditingFinished: if (panel.measured) panel.commit(heightField, "height", 1)
                // Left with a value out of range: the size shows again.
                onActiveFocusChanged: if (!activeFocus) panel.refresh()
            }
            Label {
                text: (panel.estimate ? qsTr("mm (est.)") : qsTr("mm"))
            }

            Label {
                text: qsTr("Ratio")
                color: Theme.textSecondary
            }
            TextField {
                id: ratioField
                objectName: "sizeRatioField"
                Layout.preferredWidth: 80
                horizontalAlignment: TextInput.AlignRight
                selectByMouse: true
                validator: DoubleValidator { bottom: 0.1; top: 999.9; decimals: 0; notation: DoubleValidator.StandardNotation }
                onEditingFinished: panel.commit(ratioField, "ratio", 0)
                // Left with a value out of range: the size shows again.
                onActiveFocusChanged: if (!activeFocus) panel.refresh()
            }
            Label {
                text: "%"
            }
        }

        // The estimate's mark, with the way to a calibrated scale.
        RowLayout {
            objectName: "sizeEstimateNote"
            visible: panel.estimate
            spacing: Theme.spacingSmall
            Layout.maximumWidth: 240
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                color: Theme.textSecondary
                font.pixelSize: Theme.fontCaption
                text: panel.measured ? qsTr("Estimated: the photo's scale is not calibrated.")
                                     : qsTr("No face to estimate by: calibrate the photo's scale to measure.")
            }
            Button {
                objectName: "sizeCalibrateButton"
                flat: true
                text: qsTr("Calibrate")
                onClicked: panel.calibrateRequested()
            }
        }
    }
}
