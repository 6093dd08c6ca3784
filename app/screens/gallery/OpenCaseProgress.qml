import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The progress of a case that opens: its download from the cloud (with a way to cancel it), then its
// loading. It closes when the case has opened or the open has failed.
Popup {
    id: progress
    objectName: "openCaseProgress"

    property string retranslate: ""
    // What the case is doing: "download" or "loading".
    property string phase: "loading"
    // Download progress: current of maximum steps (maximum 0 while unknown).
    property int current: 0
    property int maximum: 0
    // The case is a sample from the published list.
    property bool sample: false

    signal cancelRequested()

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

    function start(isSample) {
        sample = isSample === true
        phase = sample ? "download" : "loading"
        current = 0
        maximum = 0
        open()
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingLarge

        Label {
            objectName: "openCaseProgressText"
            Layout.fillWidth: true
            text: (progress.phase !== "download" ? qsTr("Opening the case…")
                   : progress.sample ? qsTr("Downloading the sample case…")
                                     : qsTr("Downloading the case from the cloud…")) + progress.retranslate
            font.pixelSize: Theme.fontSubtitle
            wrapMode: Text.Wrap
        }
        ProgressBar {
            objectName: "openCaseProgressBar"
            Layout.fillWidth: true
            indeterminate: progress.phase !== "download" || progress.maximum <= 0
            from: 0
            to: Math.max(1, progress.maximum)
            value: progress.current
        }
        Button {
            objectName: "cancelDownloadButton"
            Layout.alignment: Qt.AlignRight
            visible: progress.phase === "download"
            flat: true
            text: qsTr("Cancel") + progress.retranslate
            onClicked: progress.cancelRequested()
        }
    }
}
