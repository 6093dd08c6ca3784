import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
// The program registers this module's C++ types when it starts; the linter has no description of them.
// qmllint disable import type
import com.quillfield.models 1.0
import com.quillfield.viewcontrollers

// "Simulation Material": the source of the simulated teeth, either one of the built-in shade materials or
// one of the case's own photos (the natural smile, and the retracted photo when the case has one). The
// choice applies to every tooth as one undo step when the user presses "Apply".
Dialog {
    id: dialog
    objectName: "simulationMaterialPicker"

    // The design controller and the case open in it.
    property var controller: null
    property var caseFile: null
    property string retranslate: ""
    // The path chosen so far: a material folder (":/…") or a photo file.
    property string chosenPath: ""
    // The case's photos offered, read when the picker opens: [{ tag, name, path }].
    property var photoChoices: []

    function readPhotoChoices() {
        const choices = []
        if (dialog.caseFile !== null && dialog.caseFile !== undefined && dialog.controller !== null) {
            const names = [qsTr("Natural Smile"), qsTr("Retracted")]
            for (let tag = 0; tag < 2; ++tag) {
                if (dialog.controller.isPhotoSet(tag))
                    choices.push({ tag: tag, name: names[tag] + dialog.retranslate,
                                   path: dialog.caseFile.localCasePhotoPath(tag) })
            }
        }
        dialog.photoChoices = choices
    }

    title: qsTr("Simulation Material") + dialog.retranslate
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    padding: Theme.spacingLarge

    onAboutToShow: {
        dialog.chosenPath = ""
        dialog.readPhotoChoices()
    }
    onAccepted: if (dialog.controller !== null && dialog.chosenPath !== "") dialog.controller.textureSelected(dialog.chosenPath)

    Connections {
        target: dialog.controller
        function onRequestSimulationMaterialPicker() {
            dialog.open()
        }
    }

    LMTeethTextureModel {
        id: materials
    }

    footer: DialogButtonBox {
        Button {
            objectName: "materialCancelButton"
            flat: true
            text: qsTr("Cancel") + dialog.retranslate
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "materialApplyButton"
            enabled: dialog.chosenPath !== ""
            text: qsTr("Apply") + dialog.retranslate
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    ColumnLayout {
        spacing: Theme.spacingMedium

        TabBar {
            id: tabs
            Layout.fillWidth: true
            TabButton {
                objectName: "materialsTab"
                text: qsTr("Materials") + dialog.retranslate
            }
            TabButton {
                objectName: "casePhotosTab"
                text: qsTr("Case Photos") + dialog.retranslate
            }
        }

        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.preferredWidth: 3 * 150
            Layout.preferredHeight: 170

            ListView {
                orientation: ListView.Horizontal
                spacing: Theme.spacingSmall
                clip: true
                model: materials
                // qmllint disable unqualified
                delegate: ChoiceTile {
                    id: material
                    required property string name
                    required property string category
                    required property url preview
                    required property string basePath
                    objectName: "material_" + material.category + "-" + material.name
                    caption: material.category + " " + material.name
                    picture: material.preview
                    chosen: dialog.chosenPath === material.basePath
                    onChoose: dialog.chosenPath = material.basePath
                }
                // qmllint enable unqualified
            }

            ListView {
                orientation: ListView.Horizontal
                spacing: Theme.spacingSmall
                clip: true
                model: dialog.photoChoices
                // qmllint disable unqualified
                delegate: ChoiceTile {
                    id: photo
                    required property var modelData
                    objectName: "casePhoto" + photo.modelData.tag
                    caption: photo.modelData.name
                    picture: photo.modelData.path !== "" ? "file://" + photo.modelData.path : ""
                    chosen: dialog.chosenPath === photo.modelData.path
                    onChoose: dialog.chosenPath = photo.modelData.path
                }
                // qmllint enable unqualified
            }
        }
    }
}
