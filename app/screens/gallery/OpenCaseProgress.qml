import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The progress of a case that opens: its download from the cloud (with a way to cancel it), then its
// loading. It shows while the controller's open is under way.
Popup {
    id: progress
    objectName: "openCaseProgress"

    required property LMGalleryController controller
    readonly property bool downloading: controller.openPhase === LMGalleryController.Downloading

    visible: controller.openPhase !== LMGalleryController.NotOpening
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(Theme.formWidth, parent ? parent.width - 2 * Theme.spacingHuge : Theme.formWidth)
    padding: Theme.spacingHuge

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingLarge

        Label {
            objectName: "openCaseProgressText"
            Layout.fillWidth: true
            text: progress.controller.openProgressText
            font.pixelSize: Theme.fontSubtitle
            wrapMode: Text.Wrap
        }
        ProgressBar {
            objectName: "openCaseProgressBar"
            Layout.fillWidth: true
            indeterminate: !progress.downloading || progress.controller.downloadMaximum <= 0
            from: 0
            to: Math.max(1, progress.controller.downloadMaximum)
            value: progress.controller.downloadCurrent
        }
        Button {
            objectName: "cancelDownloadButton"
            Layout.alignment: Qt.AlignRight
            visible: progress.downloading
            flat: true
            text: qsTr("Cancel")
            onClicked: progress.controller.cancelOpen()
        }
    }
}
