import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The design editor's column on the left: the photos of the open case (the one shown highlighted, with
// its opacity; a photo of its own layer placed anew with "Edit"), the switches of the layers over it and of
// the teeth following the proportion guide, and the lip mask's row, which steps through the mask's modes,
// with its reset. It scrolls when the window is short.
ScrollingPanel {
    id: panel
    objectName: "designPhotoPanel"

    // The design page.
    property var page: null

    readonly property var controller: page ? page.controller : null
    readonly property var photos: page && page.activeCase ? page.activeCase.photosModel : null
    readonly property string retranslate: page ? page.retranslate : ""
    readonly property bool ready: page !== null && page.sceneShown

    // The photo to show: the placement of another photo ends first.
    function showPhoto(tag) {
        if (!panel.ready || tag === panel.controller.activePhotoTag)
            return
        if (panel.controller.isLayerSetupActive)
            panel.controller.acceptContentLayerSetup()
        panel.controller.activePhotoTag = tag
        panel.page.noteEdit()
    }

    // The lip mask's modes in order: off, editing, shown, shown with the mouth masked.
    function lipMaskModeName(mode) {
        switch (mode) {
        case 1: return qsTr("Editing") + panel.retranslate
        case 2: return qsTr("On") + panel.retranslate
        case 3: return qsTr("Mouth Masked") + panel.retranslate
        default: return qsTr("Off") + panel.retranslate
        }
    }

    // A tap on the lip mask's row: a mask not drawn yet is drawn; a drawn one steps to its next mode.
    function stepLipMask() {
        if (!panel.ready)
            return
        if (!panel.controller.hasLipMaskDefined)
            panel.controller.lipMaskMode = 1
        else
            panel.controller.lipMaskMode = (panel.controller.lipMaskMode + 1) % 4
        panel.page.noteEdit()
    }

    rowSpacing: Theme.spacingSmall

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: qsTr("Photos") + panel.retranslate
            font.pixelSize: Theme.fontSubtitle
        }
        Button {
            objectName: "photosEditButton"
            flat: true
            text: qsTr("Edit") + panel.retranslate
            enabled: panel.page !== null && panel.page.activeCase !== null
            onClicked: photoPopover.visible ? photoPopover.close() : photoPopover.open()
        }
    }

    ListView {
        id: photoList
        objectName: "designPhotoList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 360)
        clip: true
        spacing: Theme.spacingTiny
        model: panel.photos
        interactive: contentHeight > height

        // Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate; they are in scope
        // there when the program runs.
        // qmllint disable unqualified
        delegate: ItemDelegate {
            id: photoRow
            required property int tag
            required property string name
            required property var previewSource
            required property bool isPhotoSet
            readonly property bool current: panel.controller !== null && panel.controller.activePhotoTag === tag

            objectName: "designPhoto" + tag
            width: ListView.view.width
            visible: isPhotoSet
            height: isPhotoSet ? implicitHeight : 0
            highlighted: current
            enabled: panel.ready
            onClicked: panel.showPhoto(tag)

            contentItem: RowLayout {
                spacing: Theme.spacingSmall
                Image {
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 48
                    source: photoRow.isPhotoSet ? photoRow.previewSource : ""
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: false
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
                    visible: photoRow.current && photoRow.tag > 1 && !panel.controller.isLayerSetupActive
                    text: qsTr("Edit") + panel.retranslate
                    onClicked: panel.controller.startContentLayerSetup()
                }
            }
        }
        // qmllint enable unqualified
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            text: qsTr("Opacity") + panel.retranslate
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
                panel.page.noteEdit()
            }
        }
    }

    MenuSeparator {
        Layout.fillWidth: true
    }

    Label {
        text: qsTr("Layers") + panel.retranslate
        font.pixelSize: Theme.fontSubtitle
    }

    // The layer switches: each shows and writes the controller's property of its name; those of the
    // measurements and the simulation show only while the design has them.
    Repeater {
        model: [
            { name: "designLayerSwitch", property: "designLayersActive", shownBy: "",
              text: qsTr("Design") },
            { name: "guidesLayerSwitch", property: "guidesLayerActive", shownBy: "",
              text: qsTr("Guides") },
            { name: "guidesLockSwitch", property: "guidesLayerLocked", shownBy: "",
              text: qsTr("Lock Guides") },
            { name: "guideLinkSwitch", property: "guideUnlinked", shownBy: "", inverted: true,
              text: qsTr("Teeth Follow Guide") },
            { name: "measuresLayerSwitch", property: "measuresLayerActive", shownBy: "hasMeasurements",
              text: qsTr("Measurements") },
            { name: "simulationLayerSwitch", property: "simulationLayerActive", shownBy: "hasSimulationLayer",
              text: qsTr("Simulation") }
        ]
        // qmllint disable unqualified
        delegate: Switch {
            id: layerSwitch
            required property var modelData
            // An inverted switch is on while its property is false.
            readonly property bool inverted: modelData.inverted === true
            readonly property bool layerOn: panel.controller !== null
                                            && panel.controller[modelData.property] === !inverted
            objectName: modelData.name
            Layout.fillWidth: true
            text: modelData.text + panel.retranslate
            visible: modelData.shownBy === "" || (panel.controller !== null
                                                  && panel.controller[modelData.shownBy] === true)
            enabled: panel.ready
            checked: layerOn
            onToggled: {
                panel.controller[modelData.property] = inverted ? !checked : checked
                checked = Qt.binding(() => layerSwitch.layerOn)
                panel.page.noteEdit()
            }
        }
        // qmllint enable unqualified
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
                text: qsTr("Lip Mask") + panel.retranslate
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
                                                                ? (panel.controller.lipMaskMode + 1) % 4 : 1)
                                        : "") + panel.retranslate
        }
    }

    // A lip mask drawn wrong is taken away, in one undo step.
    Button {
        objectName: "lipMaskResetButton"
        Layout.fillWidth: true
        flat: true
        visible: panel.controller !== null && panel.controller.hasLipMaskDefined
        enabled: panel.ready && !panel.controller.readOnly
        text: qsTr("Reset Lip Mask") + panel.retranslate
        onClicked: {
            panel.controller.resetLipMask()
            panel.page.noteEdit()
        }
    }

    Item {
        Layout.fillHeight: true
    }

    PhotoImportPopover {
        id: photoPopover
        parent: panel
        documents: panel.page ? panel.page.documents : null
        // Beside the panel, towards the view: to its right, or to its left in a right-to-left layout; no
        // wider than the page beside the panel.
        x: panel.mirrored ? -width - Theme.spacingSmall : panel.width + Theme.spacingSmall
        y: Theme.spacingHuge
        maximumWidth: panel.page ? panel.page.width - panel.width - 2 * Theme.spacingSmall : Number.POSITIVE_INFINITY
        onFailed: (title, message) => {
            if (panel.page)
                panel.page.showMessage(title, message)
        }
        onOpened: panel.page.overlayOpened()
        onClosed: panel.page.overlayClosed()
    }
}
