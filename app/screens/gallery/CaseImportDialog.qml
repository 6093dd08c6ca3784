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

    property string retranslate: ""
    // The document controller's case import controller.
    property var importer: null
    // A download runs.
    property bool busy: false
    // Its progress as a fraction; the size may be unknown.
    property real progress: 0
    property bool sizeKnown: false

    // The case is in the gallery.
    signal imported(string caseId)

    function start() {
        const address = addressField.text.trim()
        if (dialog.busy || address === "" || !dialog.importer)
            return
        errorLabel.text = ""
        dialog.importer.importCase(address)
    }

    title: qsTr("Import a Case") + retranslate
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, parent ? parent.width - 2 * Theme.spacingHuge : 520)
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }

    onAboutToShow: {
        addressField.text = ""
        errorLabel.text = ""
        dialog.busy = false
    }
    onOpened: addressField.forceActiveFocus()
    onClosed: {
        if (dialog.busy && dialog.importer)
            dialog.importer.cancelDownload()
        dialog.busy = false
    }

    Connections {
        target: dialog.importer
        function onAboutToImportCase() {
            dialog.busy = true
            dialog.progress = 0
            dialog.sizeKnown = false
        }
        function onCaseImportProgress(progress, bytesTotal) {
            dialog.progress = progress
            dialog.sizeKnown = bytesTotal > 0
        }
        function onCaseImportComplete(caseId) {
            dialog.busy = false
            dialog.close()
            dialog.imported(caseId)
        }
        function onCaseImportCanceled() {
            dialog.busy = false
        }
        function onCaseImportFailed(errMessage) {
            dialog.busy = false
            errorLabel.text = errMessage
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingMedium

        Label {
            Layout.fillWidth: true
            text: qsTr("Enter the address of a zipped case folder, for example one a colleague shared with you.")
                  + dialog.retranslate
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        TextField {
            id: addressField
            objectName: "importAddressField"
            Layout.fillWidth: true
            enabled: !dialog.busy
            placeholderText: "https://" + dialog.retranslate
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            selectByMouse: true
            onAccepted: dialog.start()
        }
        ProgressBar {
            objectName: "caseImportProgress"
            Layout.fillWidth: true
            visible: dialog.busy
            indeterminate: !dialog.sizeKnown
            value: dialog.progress
        }
        MessageLine {
            id: errorLabel
            objectName: "caseImportErrorLabel"
        }
    }

    footer: DialogButtonBox {
        Material.background: "transparent"
        Button {
            objectName: "cancelImportButton"
            flat: true
            text: (dialog.busy ? qsTr("Stop") : qsTr("Cancel")) + dialog.retranslate
            onClicked: {
                if (dialog.busy)
                    dialog.importer.cancelDownload()
                else
                    dialog.close()
            }
        }
        Button {
            objectName: "startImportButton"
            flat: true
            enabled: !dialog.busy && addressField.text.trim() !== ""
            text: qsTr("Import") + dialog.retranslate
            onClicked: dialog.start()
        }
    }
}
