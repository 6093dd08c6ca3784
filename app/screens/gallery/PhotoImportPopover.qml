import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import QtCore
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// The photos of the open case: each slot with its thumbnail and label, a photo imported into it from a
// file, turned a quarter turn either way or deleted, with the import's progress and messages.
Popup {
    id: popover
    objectName: "photoImportPopover"

    // The document controller, whose open case's photos these are.
    property LMCaseDocumentController documents: null
    readonly property var photos: documents !== null && documents.hasActiveCase && documents.activeCase
                                  ? documents.activeCase.photosModel : null
    // The slot a file is chosen for.
    property int chosenTag: -1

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
        fileDialog.open()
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
        width: Math.min(Theme.formWidth + 2 * Theme.spacingHuge, parent ? parent.width - 2 * Theme.spacingHuge : 420)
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
        }
        onAccepted: photoImport.remove(deleteConfirmation.tag)

        Label {
            objectName: "deletePhotoQuestion"
            width: parent.width
            text: qsTr("Delete this photo? It is removed from the case with its thumbnail and cannot be brought back.")
                 
            wrapMode: Text.Wrap
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "photoFileDialog"
        title: qsTr("Import a Photo")
        // A short name: Qt's own dialog shows the whole filter in a box of its fixed width (the platform's
        // dialogs, which can, show its name only). The patterns name both cases: file names are matched as
        // they are written.
        nameFilters: [qsTr("Photos (%1)").arg("*.jpg *.JPG *.jpeg *.JPEG")]
        options: FileDialog.HideNameFilterDetails
        currentFolder: StandardPaths.writableLocation(StandardPaths.PicturesLocation)
        onAccepted: photoImport.importFile(popover.chosenTag, selectedFile)
    }

    ColumnLayout {
        spacing: Theme.spacingMedium

        Label {
            text: qsTr("Photos")
            font.pixelSize: Theme.fontTitle
        }

        GridLayout {
            columns: Math.max(1, Math.min(4, slots.count,
                                          Math.floor((popover.maximumWidth - popover.leftPadding - popover.rightPadding
                                                      + Theme.spacingMedium) / (popover.slotWidth + Theme.spacingMedium))))
            columnSpacing: Theme.spacingMedium
            rowSpacing: Theme.spacingMedium

            Repeater {
                id: slots
                model: popover.photos

                // Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate; they are in scope
                // there when the program runs.
                // qmllint disable unqualified
                // Every slot is as wide as the others whatever it holds, so the pop-over keeps its size
                // from one import to the next.
                delegate: ColumnLayout {
                    id: slot
                    required property int tag
                    required property string name
                    required property string fileName
                    required property var previewSource
                    required property bool isPhotoSet

                    objectName: "photoSlot" + tag
                    spacing: Theme.spacingSmall
                    Layout.preferredWidth: popover.slotWidth
                    Layout.maximumWidth: popover.slotWidth

                    Rectangle {
                        Layout.preferredWidth: popover.slotWidth
                        Layout.preferredHeight: popover.slotWidth * 3 / 4
                        radius: Theme.radius
                        color: "#101214"
                        border.width: 1
                        border.color: Theme.outline
                        clip: true

                        Image {
                            id: thumbnail
                            objectName: "photoThumbnail" + slot.tag
                            anchors.fill: parent
                            anchors.margins: 1
                            source: slot.isPhotoSet ? slot.previewSource : ""
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                            cache: false
                            visible: status === Image.Ready
                        }
                        Label {
                            anchors.centerIn: parent
                            visible: !thumbnail.visible
                            text: "+"
                            font.pixelSize: 40
                            font.weight: Font.Light
                            color: Theme.textSecondary
                        }
                        TapHandler {
                            onTapped: popover.chooseFile(slot.tag)
                        }
                    }
                    // The slot's name, and beside it the file its photo came from.
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.spacingSmall
                        Label {
                            objectName: "photoSlotName" + slot.tag
                            Layout.maximumWidth: slot.width
                            text: slot.name
                            elide: Text.ElideRight
                            font.pixelSize: Theme.fontCaption
                        }
                        Label {
                            objectName: "photoSlotFile" + slot.tag
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: slot.isPhotoSet ? slot.fileName : ""
                            elide: Text.ElideMiddle
                            color: Theme.textSecondary
                            font.pixelSize: Theme.fontCaption
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Button {
                            objectName: "importPhotoButton" + slot.tag
                            leftPadding: Theme.spacingSmall
                            rightPadding: Theme.spacingSmall
                            flat: true
                            enabled: !photoImport.importing
                            text: slot.isPhotoSet ? qsTr("Replace…") : qsTr("Import…")
                            onClicked: popover.chooseFile(slot.tag)
                        }
                        ToolButton {
                            id: turnLeftButton
                            objectName: "turnLeftButton" + slot.tag
                            implicitWidth: popover.toolWidth
                            visible: slot.isPhotoSet
                            enabled: !photoImport.importing
                            text: "\u27F2"
                            Accessible.name: qsTr("Turn left")
                            onClicked: photoImport.rotate(slot.tag, -1)

                            ButtonToolTip {
                                control: turnLeftButton
                                text: turnLeftButton.Accessible.name
                            }
                        }
                        ToolButton {
                            id: turnRightButton
                            objectName: "turnRightButton" + slot.tag
                            implicitWidth: popover.toolWidth
                            visible: slot.isPhotoSet
                            enabled: !photoImport.importing
                            text: "\u27F3"
                            Accessible.name: qsTr("Turn right")
                            onClicked: photoImport.rotate(slot.tag, 1)

                            ButtonToolTip {
                                control: turnRightButton
                                text: turnRightButton.Accessible.name
                            }
                        }
                        ToolButton {
                            id: deletePhotoButton
                            objectName: "deletePhotoButton" + slot.tag
                            implicitWidth: popover.toolWidth
                            visible: slot.isPhotoSet && photoImport.isDeletable(slot.tag)
                            enabled: !photoImport.importing
                            text: "\u2715"
                            Accessible.name: qsTr("Delete photo")
                            onClicked: popover.askToRemove(slot.tag)

                            ButtonToolTip {
                                control: deletePhotoButton
                                text: deletePhotoButton.Accessible.name
                            }
                        }
                    }
                }
                // qmllint enable unqualified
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
