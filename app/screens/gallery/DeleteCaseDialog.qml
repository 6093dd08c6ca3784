import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// Confirms the deletion of a case, from this computer only or from the cloud as well. Escape cancels.
Dialog {
    id: dialog
    objectName: "deleteCaseDialog"

    required property LMGalleryController controller

    title: qsTr("Delete Case")
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(Theme.formWidth + 2 * Theme.spacingHuge, parent ? parent.width - 2 * Theme.spacingHuge : 420)
    standardButtons: Dialog.Ok | Dialog.Cancel

    onAboutToShow: {
        everywhereBox.checked = true
        const remove = standardButton(Dialog.Ok)
        remove.text = qsTr("Delete")
        remove.objectName = "confirmDeleteButton"
        standardButton(Dialog.Cancel).objectName = "cancelDeleteButton"
        // Qt's own button texts come untranslated: the program's translation names it.
        standardButton(Dialog.Cancel).text = qsTr("Cancel")
    }
    onOpened: content.forceActiveFocus()
    onAccepted: controller.deleteAsked(everywhereBox.checked)

    ColumnLayout {
        id: content
        focus: true
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingMedium
        Keys.onReturnPressed: dialog.accept()
        Keys.onEnterPressed: dialog.accept()

        Label {
            objectName: "deleteCaseQuestion"
            Layout.fillWidth: true
            text: qsTr("Delete the case of %1? Its photos and designs will be removed.").arg(dialog.controller.deletionName)
            wrapMode: Text.Wrap
        }
        CheckBox {
            id: everywhereBox
            objectName: "deleteEverywhereBox"
            Layout.fillWidth: true
            visible: dialog.controller.deletionInCloud
            text: qsTr("Delete it from the cloud too")
        }
    }
}
