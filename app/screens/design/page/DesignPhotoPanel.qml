import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.models
import com.quillfield.viewcontrollers

// The design editor's column on the left: the photos of the open case (the one shown highlighted, with
// its opacity; a photo of its own layer placed anew with "Edit"), the switches of the layers over it and of
// the teeth following the proportion guide, and the lip mask's row, which steps through the mask's modes,
// with its reset. It scrolls when the window is short.
ScrollingPanel {
    id: panel
    objectName: "designPhotoPanel"

    // The design controller, the document controller and its open case, and whether the design is shown.
    required property LMDesignController controller
    required property LMCaseDocumentController documents
    property LMCaseFile activeCase: null
    property bool ready: false
    // The widest the photo pop-over may be.
    required property real popoverWidth

    // A choice was made in the panel; a pop-over opened or closed; a photo could not be imported.
    signal edited()
    signal overlayOpened()
    signal overlayClosed()
    signal failed(string title, string message)

    readonly property var photos: panel.activeCase ? panel.activeCase.photosModel : null

    // The photo to show: the placement of another photo ends first.
    function showPhoto(tag) {
        if (!panel.ready || tag === panel.controller.activePhotoTag)
            return
        if (panel.controller.isLayerSetupActive)
            panel.controller.acceptContentLayerSetup()
        panel.controller.activePhotoTag = tag
        panel.edited()
    }

    // The lip mask's modes in order: off, editing, shown, shown with the mouth masked.
    function lipMaskModeName(mode: int): string {
        switch (mode) {
        case LMViewControllerBase.LipMaskEditing: return qsTr("Editing")
        case LMViewControllerBase.LipMaskOn: return qsTr("On")
        case LMViewControllerBase.LipMaskOnMouthMasked: return qsTr("Mouth Masked")
        default: return qsTr("Off")
        }
    }

    // The mode a tap on the lip mask's row steps to: the next in order, after the last the first.
    function nextLipMaskMode(mode: int): int {
        return mode === LMViewControllerBase.LipMaskOnMouthMasked ? LMViewControllerBase.LipMaskOff : mode + 1
    }

    // A layer switch was switched: the change, then the edit told. What the change turns besides goes
    // without a notice: the person's own switch caused it.
    function switchLayer(change) {
        switches.byPerson = true
        change()
        switches.byPerson = false
        switches.remember()
        switches.notice = ""
        panel.edited()
    }

    // The switches the program turns by itself (accepting the guide locks the guides and lets the teeth go
    // from it; the simulation hides the design): the switch shows its new state, and a line under the
    // switches says which turned.
    QtObject {
        id: switches
        property bool byPerson: false
        property string notice: ""
        property bool design: false
        property bool locked: false
        property bool linked: false

        function remember() {
            if (panel.controller === null)
                return
            switches.design = panel.controller.designLayersActive
            switches.locked = panel.controller.guidesLayerLocked
            switches.linked = !panel.controller.guideUnlinked
        }

        function turned(name, on) {
            return on ? qsTr("%1 turned on").arg(name) : qsTr("%1 turned off").arg(name)
        }

        // After a change the person did not make on a switch: names the switches that turned.
        function follow() {
            if (switches.byPerson || !panel.ready || panel.controller === null)
                return
            const design = panel.controller.designLayersActive !== switches.design
                         ? [switches.turned(qsTr("Design"), panel.controller.designLayersActive)] : []
            const locked = panel.controller.guidesLayerLocked !== switches.locked
                         ? [switches.turned(qsTr("Lock Guides"), panel.controller.guidesLayerLocked)] : []
            const linked = !panel.controller.guideUnlinked !== switches.linked
                         ? [switches.turned(qsTr("Teeth Follow Guide"), !panel.controller.guideUnlinked)] : []
            const changes = design.concat(locked, linked)
            switches.remember()
            if (changes.length > 0)
                switches.notice = changes.join(qsTr(", "))
        }
    }
    Connections {
        target: panel.controller
        function onDesignLayersActiveChanged() {
            switches.follow()
        }
        function onGuidesLayerLockedChanged() {
            switches.follow()
        }
        function onGuideUnlinkedChanged() {
            switches.follow()
        }
        // A design shown anew brings its own switches: nothing turned.
        function onActiveSceneDidChange() {
            switches.remember()
            switches.notice = ""
        }
    }
    onReadyChanged: {
        switches.remember()
        switches.notice = ""
    }

    // A tap on the lip mask's row: a mask not drawn yet is drawn; a drawn one steps to its next mode.
    function stepLipMask() {
        if (!panel.ready)
            return
        if (!panel.controller.hasLipMaskDefined)
            panel.controller.lipMaskMode = LMViewControllerBase.LipMaskEditing
        else
            panel.controller.lipMaskMode = panel.nextLipMaskMode(panel.controller.lipMaskMode)
        panel.edited()
    }

    rowSpacing: Theme.spacingSmall

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: qsTr("Photos")
            font.pixelSize: Theme.fontSubtitle
        }
        Button {
            objectName: "photosEditButton"
            flat: true
            text: qsTr("Edit")
            enabled: panel.activeCase !== null
            onClicked: photoPopover.visible ? photoPopover.close() : photoPopover.open()
        }
    }

    DesignPhotoList {
        id: photoList
        objectName: "designPhotoList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 360)
        spacing: Theme.spacingTiny
        model: panel.photos
        enabled: panel.ready
        shownTag: panel.controller !== null ? panel.controller.activePhotoTag : -1
        placing: panel.controller !== null && panel.controller.isLayerSetupActive
        onPhotoClicked: (tag) => panel.showPhoto(tag)
        onPlaceRequested: panel.controller.startContentLayerSetup()

        delegate: ItemDelegate {
            id: photoRow
            required property int tag
            required property string name
            required property var previewSource
            required property bool isPhotoSet
            readonly property DesignPhotoList list: photoRow.ListView.view as DesignPhotoList
            readonly property bool current: photoRow.list.shownTag === photoRow.tag

            objectName: "designPhoto" + photoRow.tag
            width: photoRow.list.width
            visible: photoRow.isPhotoSet
            height: photoRow.isPhotoSet ? implicitHeight : 0
            highlighted: photoRow.current
            onClicked: photoRow.list.photoClicked(photoRow.tag)

            contentItem: RowLayout {
                spacing: Theme.spacingSmall
                SteadyImage {
                    objectName: "designPhotoThumbnail" + photoRow.tag
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 48
                    source: photoRow.isPhotoSet ? photoRow.previewSource : ""
                }
                Label {
                    Layout.fillWidth: true
                    text: photoRow.name
                    elide: Text.ElideRight
                }
                // A photo with a layer of its own is placed over the frontal photo.
                Button {
                    objectName: "placePhotoButton" + photoRow.tag
                    flat: true
                    visible: photoRow.current && photoRow.tag > 1 && !photoRow.list.placing
                    text: qsTr("Edit")
                    onClicked: photoRow.list.placeRequested()
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            text: qsTr("Opacity")
            color: Theme.textSecondary
        }
        Slider {
            objectName: "photoOpacitySlider"
            Layout.fillWidth: true
            from: 0
            to: 1
            enabled: panel.ready
            value: panel.controller ? panel.controller.activePhotoOpacity : 1
            onMoved: panel.controller.activePhotoOpacity = value
            onPressedChanged: {
                panel.controller.setManipLayerActive(!pressed)
                panel.edited()
            }
        }
    }

    MenuSeparator {
        Layout.fillWidth: true
    }

    Label {
        text: qsTr("Layers")
        font.pixelSize: Theme.fontSubtitle
    }

    // A layer switch: shows whether its layer is on and tells the panel when it is switched.
    component LayerSwitch: Switch {
        id: layerSwitch
        required property bool layerOn
        signal switched(bool on)
        Layout.fillWidth: true
        checked: layerSwitch.layerOn
        onToggled: {
            const on = layerSwitch.checked
            layerSwitch.checked = Qt.binding(() => layerSwitch.layerOn)
            layerSwitch.switched(on)
        }
    }

    // The layer switches; those of the measurements and the simulation show only while the design has them.
    LayerSwitch {
        objectName: "designLayerSwitch"
        text: qsTr("Design")
        enabled: panel.ready
        layerOn: panel.controller !== null && panel.controller.designLayersActive
        onSwitched: (on) => panel.switchLayer(() => panel.controller.designLayersActive = on)
    }
    LayerSwitch {
        objectName: "guidesLayerSwitch"
        text: qsTr("Guides")
        enabled: panel.ready
        layerOn: panel.controller !== null && panel.controller.guidesLayerActive
        onSwitched: (on) => panel.switchLayer(() => panel.controller.guidesLayerActive = on)
    }
    LayerSwitch {
        objectName: "guidesLockSwitch"
        text: qsTr("Lock Guides")
        enabled: panel.ready
        layerOn: panel.controller !== null && panel.controller.guidesLayerLocked
        onSwitched: (on) => panel.switchLayer(() => panel.controller.guidesLayerLocked = on)
    }
    // On while the teeth follow the guide, that is while they are not unlinked from it.
    LayerSwitch {
        objectName: "guideLinkSwitch"
        text: qsTr("Teeth Follow Guide")
        enabled: panel.ready
        layerOn: panel.controller !== null && !panel.controller.guideUnlinked
        onSwitched: (on) => panel.switchLayer(() => panel.controller.guideUnlinked = !on)
    }
    LayerSwitch {
        objectName: "measuresLayerSwitch"
        text: qsTr("Measurements")
        visible: panel.controller !== null && panel.controller.hasMeasurements
        enabled: panel.ready
        layerOn: panel.controller !== null && panel.controller.measuresLayerActive
        onSwitched: (on) => panel.switchLayer(() => panel.controller.measuresLayerActive = on)
    }
    LayerSwitch {
        objectName: "simulationLayerSwitch"
        text: qsTr("Simulation")
        visible: panel.controller !== null && panel.controller.hasSimulationLayer
        enabled: panel.ready
        layerOn: panel.controller !== null && panel.controller.simulationLayerActive
        onSwitched: (on) => panel.switchLayer(() => panel.controller.simulationLayerActive = on)
    }

    Label {
        objectName: "autoSwitchNotice"
        Layout.fillWidth: true
        visible: text !== ""
        text: switches.notice
        wrapMode: Text.WordWrap
        color: Theme.textSecondary
        font.pixelSize: Theme.fontCaption
    }

    ItemDelegate {
        id: lipMaskRow
        objectName: "lipMaskRow"
        Layout.fillWidth: true
        enabled: panel.ready
        onClicked: panel.stepLipMask()
        contentItem: RowLayout {
            Label {
                Layout.fillWidth: true
                text: qsTr("Lip Mask")
            }
            Label {
                objectName: "lipMaskModeLabel"
                text: panel.controller ? panel.lipMaskModeName(panel.controller.lipMaskMode) : ""
                color: Theme.textSecondary
            }
        }

        // The row is a switch of four steps: the hint says so, and names the next one.
        ButtonToolTip {
            objectName: "lipMaskHint"
            control: lipMaskRow
            text: qsTr("A click steps the lip mask through Off, Editing, On and Mouth Masked. Next: %1")
                  .arg(panel.controller ? panel.lipMaskModeName(panel.controller.hasLipMaskDefined
                                                                ? panel.nextLipMaskMode(panel.controller.lipMaskMode)
                                                                : LMViewControllerBase.LipMaskEditing)
                                        : "")
        }
    }

    // A lip mask drawn wrong is taken away, in one undo step.
    Button {
        objectName: "lipMaskResetButton"
        Layout.fillWidth: true
        flat: true
        visible: panel.controller !== null && panel.controller.hasLipMaskDefined
        enabled: panel.ready && !panel.controller.readOnly
        text: qsTr("Reset Lip Mask")
        onClicked: {
            panel.controller.resetLipMask()
            panel.edited()
        }
    }

    Item {
        Layout.fillHeight: true
    }

    PhotoImportPopover {
        id: photoPopover
        parent: panel
        documents: panel.documents
        // Beside the panel, towards the view: to its right, or to its left in a right-to-left layout; no
        // wider than the page beside the panel.
        x: panel.mirrored ? -width - Theme.spacingSmall : panel.width + Theme.spacingSmall
        y: Theme.spacingHuge
        maximumWidth: panel.popoverWidth
        onFailed: (title, message) => panel.failed(title, message)
        onOpened: panel.overlayOpened()
        onClosed: panel.overlayClosed()
    }
}
