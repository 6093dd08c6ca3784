import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// Imports a zipped case folder from an address into the gallery: the address, the download's progress
// with a way to cancel it, and the import's messages in place. Closing the dialog cancels a download.
Dialog {
    id: dialog
    objectName: "caseImportDialog"

    required property LMGalleryController controller

    title: qsTr("Import a Case")
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, parent ? parent.width - 2 * Theme.spacingHuge : 520)
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }

    onAboutToShow: addressField.text = ""
    onOpened: addressField.forceActiveFocus()
    // Closing the dialog stops a download under way.
    onClosed: dialog.controller.stopCaseImport()

    Connections {
        target: dialog.controller
        function onCaseImported() { dialog.close() }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingMedium

        Label {
            Layout.fillWidth: true
            text: qsTr("Enter the address of a zipped case folder, for example one a colleague shared with you.")
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        TextField {
            id: addressField
            objectName: "importAddressField"
            Layout.fillWidth: true
            enabled: !dialog.controller.caseImportBusy
            placeholderText: "https://"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            selectByMouse: true
            onAccepted: dialog.controller.startCaseImport(text)
        }
        ProgressBar {
            objectName: "caseImportProgress"
            Layout.fillWidth: true
            visible: dialog.controller.caseImportBusy
            indeterminate: !dialog.controller.caseImportSizeKnown
            value: dialog.controller.caseImportProgress
        }
        MessageLine {
            objectName: "caseImportErrorLabel"
            text: dialog.controller.caseImportError
        }
    }

    footer: DialogButtonBox {
        Material.background: "transparent"
        Button {
            objectName: "cancelImportButton"
            flat: true
            text: dialog.controller.caseImportBusy ? qsTr("Stop") : qsTr("Cancel")
            onClicked: dialog.controller.caseImportBusy ? dialog.controller.stopCaseImport() : dialog.close()
        }
        Button {
            objectName: "startImportButton"
            flat: true
            enabled: !dialog.controller.caseImportBusy && addressField.text.trim() !== ""
            text: qsTr("Import")
            onClicked: dialog.controller.startCaseImport(addressField.text)
        }
    }
}
