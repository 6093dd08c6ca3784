import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.models
import com.quillfield.viewcontrollers

// The photos of the open case: each slot with its thumbnail and label, a photo imported into it from a
// file, turned a quarter turn either way or deleted, with the import's progress and messages.
Popup {
    id: popover
    objectName: "photoImportPopover"

    // The document controller, whose open case's photos these are.
    property LMCaseDocumentController documents: null
    readonly property CasePhotosModel photos: documents !== null && documents.hasActiveCase && documents.activeCase
                                  ? documents.activeCase.photosModel : null
    // The slot a file is chosen for; addedPhoto for a photo of the person's own, in a new slot.
    property int chosenTag: -1
    readonly property int addedPhoto: -2
    // The case's other photos come after its main one.
    readonly property bool mainPhotoSet: popover.photos !== null && popover.photos.isMainPhotoSet

    // The width of every slot: its picture, its names and its buttons, the widest that of a slot holding a
    // photo (its import button and three turn and delete buttons).
    readonly property int toolWidth: 34
    readonly property int slotWidth: 188
    // The widest the pop-over may be where it is placed: its slots take as many rows as that needs.
    property real maximumWidth: Infinity

    // Something went wrong; the page shows it.
    signal failed(string title, string message)

    function chooseFile(tag) {
        if (photoImport.importing)
            return
        popover.chosenTag = tag
        fileDialog.ask(photoImport.photoFolder(), "")
    }

    // A deleted photo cannot be brought back: the person confirms first.
    function askToRemove(tag) {
        deleteConfirmation.tag = tag
        deleteConfirmation.open()
    }

    modal: false
    focus: true
    padding: Theme.spacingLarge
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    // Shown and hidden at once, as desktop pop-overs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Material.elevation: 12

    // The case's photo list shows only the slots holding a photo unless asked otherwise: here every slot
    // shows, for as long as the pop-over is open.
    onAboutToShow: if (popover.photos) popover.photos.skipUnsetPhotos = false
    onClosed: if (popover.photos) popover.photos.skipUnsetPhotos = true

    LMCasePhotoImport {
        id: photoImport
        documentController: popover.documents
        onFailed: (title, message) => popover.failed(title, message)
    }

    Dialog {
        id: deleteConfirmation
        objectName: "deletePhotoDialog"
        // The slot asked about.
        property int tag: -1

        parent: Overlay.overlay
        anchors.centerIn: parent
        // A fixed width, narrower than the smallest window: one bound to the overlay's width made the height,
        // which follows the wrapped question, depend on itself while the dialog is placed.
        width: Theme.formWidth + 2 * Theme.spacingHuge
        title: qsTr("Delete Photo")
        enter: Transition {}
        exit: Transition {}
        Material.background: Theme.surfaceRaised
        Overlay.modal: Rectangle { color: Theme.scrim }
        modal: true
        focus: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAboutToShow: {
            const remove = standardButton(Dialog.Ok)
            remove.text = qsTr("Delete")
            remove.objectName = "confirmDeletePhotoButton"
            standardButton(Dialog.Cancel).objectName = "cancelDeletePhotoButton"
            // Qt's own button texts come untranslated: the program's translation names it.
            standardButton(Dialog.Cancel).text = qsTr("Cancel")
        }
        onAccepted: photoImport.remove(deleteConfirmation.tag)

        Label {
            objectName: "deletePhotoQuestion"
            width: parent.width
            text: qsTr("Delete this photo? It is removed from the case with its thumbnail and cannot be brought back.")
                 
            wrapMode: Text.Wrap
        }
    }

    FileBrowserDialog {
        id: fileDialog
        objectName: "photoFileDialog"
        namePrefix: "photo"
        title: qsTr("Import a Photo")
        filterName: qsTr("Photos")
        nameFilters: ["*.jpg", "*.jpeg"]
        onChosen: (fileUrl) => {
            if (popover.chosenTag === popover.addedPhoto)
                photoImport.importNewFile(fileUrl)
            else
                photoImport.importFile(popover.chosenTag, fileUrl)
        }
    }

    ColumnLayout {
        spacing: Theme.spacingMedium

        Label {
            text: qsTr("Photos")
            font.pixelSize: Theme.fontTitle
        }

        GridLayout {
            columns: Math.max(1, Math.min(4, slots.count + 1,
                                          Math.floor((popover.maximumWidth - popover.leftPadding - popover.rightPadding
                                                      + Theme.spacingMedium) / (popover.slotWidth + Theme.spacingMedium))))
            columnSpacing: Theme.spacingMedium
            rowSpacing: Theme.spacingMedium

            // Every slot is as wide as the others whatever it holds, so the pop-over keeps its size from one
            // import to the next. A slot reaches nothing outside itself: what it shows and asks is wired here.
            Repeater {
                id: slots
                model: popover.photos
                delegate: PhotoSlot {}
                onItemAdded: (index, item) => {
                    const slot = item as PhotoSlot
                    slot.slotWidth = popover.slotWidth
                    slot.toolWidth = popover.toolWidth
                    slot.importing = Qt.binding(() => photoImport.importing)
                    slot.deletable = photoImport.isDeletable(slot.tag)
                    slot.chooseFile.connect(popover.chooseFile)
                    slot.turn.connect(photoImport.rotate)
                    slot.removeAsked.connect(popover.askToRemove)
                }
            }

            // Behind the slots: a photo of the person's own (a profile, a side view, any photo), in a slot
            // of its own.
            Button {
                objectName: "addPhotoButton"
                Layout.preferredWidth: popover.slotWidth
                Layout.alignment: Qt.AlignTop
                text: qsTr("Add Image")
                enabled: popover.mainPhotoSet && !photoImport.importing
                onClicked: popover.chooseFile(popover.addedPhoto)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: photoImport.importing
            spacing: Theme.spacingTiny
            Label {
                objectName: "photoImportProgressText"
                text: photoImport.progressText
                color: Theme.textSecondary
            }
            ProgressBar {
                objectName: "photoImportProgress"
                Layout.fillWidth: true
                indeterminate: photoImport.total <= 0
                from: 0
                to: Math.max(1, photoImport.total)
                value: photoImport.step
            }
        }
    }
}
