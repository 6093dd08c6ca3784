import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// Asks before a variation is deleted; Return deletes, Escape keeps it.
Dialog {
    id: dialog
    objectName: "variationDeleteDialog"

    // The variation's row in the variation bar, and its name.
    property int row: -1
    property string variationName: ""

    signal confirmed(int row)

    function ask(variationRow, name) {
        dialog.row = variationRow
        dialog.variationName = name
        open()
    }

    title: qsTr("Delete Variation")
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
        standardButton(Dialog.Ok).objectName = "variationDeleteOkButton"
        standardButton(Dialog.Ok).text = qsTr("Delete")
        standardButton(Dialog.Cancel).text = qsTr("Cancel")
    }
    onOpened: content.forceActiveFocus()
    onAccepted: dialog.confirmed(dialog.row)

    ColumnLayout {
        id: content
        focus: true
        anchors.left: parent.left
        anchors.right: parent.right
        Keys.onReturnPressed: dialog.accept()
        Keys.onEnterPressed: dialog.accept()

        Label {
            objectName: "variationDeleteText"
            Layout.fillWidth: true
            text: qsTr("Delete the variation \u201C%1\u201D? This cannot be undone.").arg(dialog.variationName)
            wrapMode: Text.Wrap
        }
    }
}
