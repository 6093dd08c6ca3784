import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.models
import com.quillfield.viewcontrollers

// "Simulation Material": the source of the simulated teeth, either one of the built-in shade materials or
// one of the case's own photos (the natural smile, and the retracted photo when the case has one). The
// choice applies to every tooth as one undo step when the user presses "Apply".
Dialog {
    id: dialog
    objectName: "simulationMaterialPicker"

    // The design controller and the case open in it.
    required property LMDesignController controller
    property LMCaseFile caseFile: null
    // The path chosen so far: a material folder (":/…") or a photo file; the tile current in either list.
    property string chosenPath: ""
    // The case's photos offered, read when the picker opens: [{ tag, name, path }].
    property var photoChoices: []

    function readPhotoChoices() {
        const choices = []
        if (dialog.caseFile !== null && dialog.controller !== null) {
            const names = [qsTr("Natural Smile"), qsTr("Retracted")]
            for (let tag = 0; tag < 2; ++tag) {
                if (dialog.controller.isPhotoSet(tag))
                    choices.push({ tag: tag, name: names[tag],
                                   path: dialog.caseFile.localCasePhotoPath(tag) })
            }
        }
        dialog.photoChoices = choices
    }

    title: qsTr("Simulation Material")
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    padding: Theme.spacingLarge

    // A tile chosen in one list: the other list has none chosen.
    function chooseTile(list, other) {
        if (list.currentItem === null)
            return
        dialog.chosenPath = (list.currentItem as ChoiceTile).value
        other.currentIndex = -1
    }

    // Nothing is chosen when the picker opens (after the photos are read: a list given a new model makes
    // its first row current).
    onAboutToShow: {
        dialog.readPhotoChoices()
        materialList.currentIndex = -1
        photoList.currentIndex = -1
        dialog.chosenPath = ""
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
            text: qsTr("Cancel")
            onClicked: dialog.reject()
        }
        Button {
            objectName: "materialApplyButton"
            enabled: dialog.chosenPath !== ""
            text: qsTr("Apply")
            onClicked: dialog.accept()
        }
    }

    ColumnLayout {
        spacing: Theme.spacingMedium

        TabBar {
            id: tabs
            Layout.fillWidth: true
            TabButton {
                objectName: "materialsTab"
                text: qsTr("Materials")
            }
            TabButton {
                objectName: "casePhotosTab"
                text: qsTr("Case Photos")
            }
        }

        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.preferredWidth: 3 * 150
            Layout.preferredHeight: 170

            ListView {
                id: materialList
                orientation: ListView.Horizontal
                spacing: Theme.spacingSmall
                clip: true
                currentIndex: -1
                model: materials
                onCurrentItemChanged: dialog.chooseTile(materialList, photoList)
                delegate: ChoiceTile {
                    id: material
                    required property string name
                    required property string category
                    required property url preview
                    required property int index
                    required property string basePath
                    objectName: "material_" + material.category + "-" + material.name
                    caption: material.category + " " + material.name
                    picture: material.preview
                    value: material.basePath
                    chosen: material.ListView.isCurrentItem
                    onChoose: material.ListView.view.currentIndex = material.index
                }
            }

            ListView {
                id: photoList
                orientation: ListView.Horizontal
                spacing: Theme.spacingSmall
                clip: true
                currentIndex: -1
                model: dialog.photoChoices
                onCurrentItemChanged: dialog.chooseTile(photoList, materialList)
                delegate: ChoiceTile {
                    id: photo
                    required property int index
                    required property var modelData
                    objectName: "casePhoto" + photo.modelData.tag
                    caption: photo.modelData.name
                    picture: photo.modelData.path !== "" ? "file://" + photo.modelData.path : ""
                    value: photo.modelData.path
                    chosen: photo.ListView.isCurrentItem
                    onChoose: photo.ListView.view.currentIndex = photo.index
                }
            }
        }
    }
}
