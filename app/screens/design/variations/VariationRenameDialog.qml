import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import com.quillfield.viewcontrollers

// Asks for a variation's new name; Return renames, Escape cancels.
Dialog {
    id: dialog
    objectName: "variationRenameDialog"

    // The variation's row in the variation bar.
    property int row: -1

    signal renamed(int row, string name)

    function ask(variationRow, currentName) {
        dialog.row = variationRow
        nameField.text = currentName.trim()
        open()
    }

    title: qsTr("Rename Variation")
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    focus: true
    anchors.centerIn: parent
    width: Theme.formWidth
    standardButtons: Dialog.Ok | Dialog.Cancel
    onAboutToShow: {
        standardButton(Dialog.Ok).objectName = "variationRenameOkButton"
        // Qt's own button texts come untranslated: the program's translation names them.
        standardButton(Dialog.Ok).text = qsTr("OK")
        standardButton(Dialog.Cancel).text = qsTr("Cancel")
        standardButton(Dialog.Ok).enabled = Qt.binding(() => nameField.text.trim() !== "")
    }
    onOpened: {
        nameField.forceActiveFocus()
        nameField.selectAll()
    }
    onAccepted: dialog.renamed(dialog.row, nameField.text.trim())

    TextField {
        id: nameField
        objectName: "variationNameField"
        anchors.left: parent.left
        anchors.right: parent.right
        placeholderText: qsTr("Name")
        selectByMouse: true
        onAccepted: if (text.trim() !== "") dialog.accept()
    }
}
