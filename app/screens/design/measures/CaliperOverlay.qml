import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The scale calibration over the design view: the caliper's two ends (moved on the canvas, followed
// here, also as the view zooms and pans), the length being given written over the caliper's band, and
// the real distance between the ends in millimetres. Accepting stores the calibration in the case and
// ends the calibration mode. Lies over the design view (any place that covers it); only its value box
// takes the mouse, and it keeps to the view's bottom or top edge, clear of the caliper and of the face
// around the mouth.
Item {
    id: overlay
    objectName: "caliperOverlay"

    // The design controller and its render item (the design view).
    required property LMDesignController controller
    required property EditorView renderItem
    // The calibrate tool is the active tool: the overlay shows only then.
    property bool calibrating: false
    // The caliper's ends in scene coordinates, and in the overlay's coordinates where the view shows them.
    property point sceneEnd1: Qt.point(0, 0)
    property point sceneEnd2: Qt.point(0, 0)
    property point end1: Qt.point(0, 0)
    property point end2: Qt.point(0, 0)
    property real distanceMM: 10.0
    // How far the calibration caliper's band runs off its segment, in item pixels at any zoom (its offset
    // and its half width in points).
    readonly property real bandOffset: 65

    function placeEnds(p1, p2) {
        overlay.sceneEnd1 = p1
        overlay.sceneEnd2 = p2
        overlay.followView()
    }

    // The ends where the view shows them now.
    function followView() {
        if (overlay.renderItem === null)
            return
        const item = overlay.renderItem
        const q1 = item.mapSceneToItem(overlay.sceneEnd1)
        const q2 = item.mapSceneToItem(overlay.sceneEnd2)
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
        // The caliper is placed when the mode comes on, after the overlay showed.
        function onScaleCalibrationModeChanged() {
            if (overlay.visible)
                overlay.placeEnds(overlay.controller.scaleP1, overlay.controller.scaleP2)
        }
    }
    Connections {
        target: overlay.renderItem
        enabled: overlay.visible
        function onZoomChanged() {
            overlay.followView()
        }
        function onWidthChanged() {
            overlay.followView()
        }
        function onHeightChanged() {
            overlay.followView()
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

    // The length given, over the middle of the caliper's band, along it (turned no more than a quarter
    // either way, so that it never reads upside down).
    Label {
        id: bandLength
        objectName: "caliperBandLength"
        readonly property real dx: overlay.end2.x - overlay.end1.x
        readonly property real dy: overlay.end2.y - overlay.end1.y
        readonly property real span: Math.max(Math.sqrt(dx * dx + dy * dy), 0.0001)
        // The band lies on the segment's left-hand normal, as the engine lays it.
        readonly property point middle: Qt.point((overlay.end1.x + overlay.end2.x) / 2 - dy / span * overlay.bandOffset,
                                                 (overlay.end1.y + overlay.end2.y) / 2 + dx / span * overlay.bandOffset)
        readonly property real angle: Math.atan2(dy, dx) * 180 / Math.PI
        x: middle.x - width / 2
        y: middle.y - height / 2
        rotation: angle > 90 ? angle - 180 : (angle < -90 ? angle + 180 : angle)
        visible: text !== ""
        color: "#202020"
        font.pixelSize: Theme.fontBody
        font.bold: true
        text: {
            const value = Number.fromLocaleString(Qt.locale(), distanceField.text)
            return isNaN(value) || value <= 0 ? "" : qsTr("%1 mm").arg(distanceField.text)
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
        // At the view's bottom edge, under the caliper; at its top edge where the caliper (its handles
        // above the segment, its band and move handle below) reaches down to where the box would be.
        // Above the mouth lie the eyes, so the box goes there only when the bottom is taken.
        readonly property real caliperTop: Math.min(overlay.end1.y, overlay.end2.y) - 60
        readonly property real caliperBottom: Math.max(overlay.end1.y, overlay.end2.y) + overlay.bandOffset + 30
        readonly property real bottomPlace: overlay.viewArea.y + overlay.viewArea.height - height - Theme.spacingSmall
        readonly property real topPlace: overlay.viewArea.y + Theme.spacingSmall
        readonly property bool fitsBelow: valueBox.bottomPlace >= valueBox.caliperBottom
        readonly property bool fitsAbove: valueBox.topPlace + height <= valueBox.caliperTop
        x: Math.round(Math.max(overlay.viewArea.x, Math.min(overlay.viewArea.x + overlay.viewArea.width - width,
                                                            (overlay.end1.x + overlay.end2.x) / 2 - width / 2)))
        y: Math.round(!valueBox.fitsBelow && valueBox.fitsAbove ? valueBox.topPlace : valueBox.bottomPlace)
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
