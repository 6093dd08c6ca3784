import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The scale calibration over the design view: the caliper's two ends (moved on the canvas, followed
// here) and the real distance between them in millimetres. Accepting stores the calibration in the case
// and ends the calibration mode. Lies over the design view (any place that covers it); only its value
// box takes the mouse.
Item {
    id: overlay
    objectName: "caliperOverlay"

    // The design controller and its render item (the design view).
    required property LMDesignController controller
    required property EditorView renderItem
    // The calibrate tool is the active tool: the overlay shows only then.
    property bool calibrating: false
    // The caliper's ends in the overlay's coordinates.
    property point end1: Qt.point(0, 0)
    property point end2: Qt.point(0, 0)
    property real distanceMM: 10.0

    function placeEnds(p1, p2) {
        if (overlay.renderItem === null)
            return
        const item = overlay.renderItem
        const q1 = item.mapSceneToItem(p1)
        const q2 = item.mapSceneToItem(p2)
        overlay.end1 = item.mapToItem(overlay, q1.x, q1.y)
        overlay.end2 = item.mapToItem(overlay, q2.x, q2.y)
    }

    function accept() {
        if (overlay.controller === null || overlay.renderItem === null)
            return
        const value = Number.fromLocaleString(Qt.locale(), distanceField.text)
        if (isNaN(value) || value <= 0)
            return
        overlay.distanceMM = value
        const item = overlay.renderItem
        const p1 = item.mapItemToScene(item.mapFromItem(overlay, overlay.end1.x, overlay.end1.y))
        const p2 = item.mapItemToScene(item.mapFromItem(overlay, overlay.end2.x, overlay.end2.y))
        overlay.controller.applyCalibration(p1, p2, value)
        const sizes = overlay.controller.objectPropertyController
        if (sizes)
            sizes.refreshCalibrationScale()
        overlay.controller.scaleCalibrationMode = false
    }

    visible: overlay.controller !== null && overlay.controller.scaleCalibrationMode && overlay.calibrating

    onVisibleChanged: {
        if (!overlay.visible || overlay.controller === null)
            return
        overlay.distanceMM = overlay.controller.scaleDistanceMM > 0 ? overlay.controller.scaleDistanceMM : 10.0
        distanceField.text = overlay.distanceMM.toFixed(1)
        overlay.placeEnds(overlay.controller.scaleP1, overlay.controller.scaleP2)
    }

    Connections {
        target: overlay.controller
        function onFeatureDataReady() {
            overlay.placeEnds(overlay.controller.scaleP1, overlay.controller.scaleP2)
        }
        function onCaliperMoved(p1, p2) {
            overlay.placeEnds(p1, p2)
        }
    }

    Repeater {
        model: [overlay.end1, overlay.end2]
        delegate: Rectangle {
            required property point modelData
            required property int index
            objectName: "caliperEnd" + (index + 1)
            x: modelData.x - width / 2
            y: modelData.y - height / 2
            width: 14
            height: 14
            radius: 7
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
        }
    }

    // The design view's area in the overlay's coordinates: the value box stays inside it.
    readonly property rect viewArea: overlay.renderItem !== null
                                     ? overlay.renderItem.mapToItem(overlay, 0, 0, overlay.renderItem.width,
                                                                    overlay.renderItem.height)
                                     : Qt.rect(0, 0, overlay.width, overlay.height)

    Pane {
        id: valueBox
        objectName: "caliperValueBox"
        // Above the segment, clear of its ends; below it (past the caliper's band) where there is no room
        // above.
        readonly property real above: Math.min(overlay.end1.y, overlay.end2.y) - height - 3 * Theme.spacingLarge
        readonly property real below: Math.max(overlay.end1.y, overlay.end2.y) + 110
        x: Math.round(Math.max(overlay.viewArea.x, Math.min(overlay.viewArea.x + overlay.viewArea.width - width,
                                                            (overlay.end1.x + overlay.end2.x) / 2 - width / 2)))
        y: Math.round(Math.max(overlay.viewArea.y,
                               Math.min(overlay.viewArea.y + overlay.viewArea.height - height,
                                        valueBox.above >= overlay.viewArea.y ? valueBox.above : valueBox.below)))
        padding: Theme.spacingSmall
        Material.background: Theme.surfaceRaised
        Material.elevation: 6

        ColumnLayout {
            spacing: Theme.spacingTiny
            Label {
                objectName: "caliperHint"
                Layout.maximumWidth: 220
                wrapMode: Text.WordWrap
                color: Theme.textSecondary
                font.pixelSize: Theme.fontCaption
                text: qsTr("Lay the caliper's ends over a length you know, and type that length.")
            }
            RowLayout {
                spacing: Theme.spacingSmall
                TextField {
                    id: distanceField
                    objectName: "caliperDistanceField"
                    Layout.preferredWidth: 72
                    horizontalAlignment: TextInput.AlignRight
                    selectByMouse: true
                    validator: DoubleValidator { bottom: 0.1; top: 999.9; decimals: 1; notation: DoubleValidator.StandardNotation }
                    onAccepted: overlay.accept()
                }
                Label {
                    text: qsTr("mm")
                }
                Button {
                    objectName: "caliperAcceptButton"
                    text: qsTr("Accept")
                    highlighted: true
                    onClicked: overlay.accept()
                }
            }
        }
    }
}
