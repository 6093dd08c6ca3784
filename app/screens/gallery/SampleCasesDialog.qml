import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.models
import com.quillfield.viewcontrollers

// The published sample cases, as the signed manifest lists them: each with its picture and name, and a
// button that adds it to the gallery. The list is asked for the first time the dialog opens.
Dialog {
    id: dialog
    objectName: "sampleCasesDialog"

    // The list of samples; made when the dialog first opens.
    property LMSampleCasesModel samples: null

    // A sample was chosen: its file in the cloud file store and its sample id.
    signal sampleChosen(string url, string sampleId)

    title: qsTr("Sample Cases")
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(640, parent ? parent.width - 2 * Theme.spacingHuge : 640)
    height: Math.min(520, parent ? parent.height - 2 * Theme.spacingHuge : 520)
    standardButtons: Dialog.Close
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }

    onAboutToShow: {
        if (!samples)
            samples = sampleList.createObject(dialog) as LMSampleCasesModel
        else
            samples.loadData()
        standardButton(Dialog.Close).objectName = "closeSamplesButton"
        // Qt's own button texts come untranslated: the program's translation names it.
        standardButton(Dialog.Close).text = qsTr("Close")
    }
    onOpened: list.forceActiveFocus()

    Component {
        id: sampleList
        LMSampleCasesModel {}
    }

    SampleList {
        id: list
        anchors.fill: parent
        model: dialog.samples
        onSampleChosen: (url, sampleId) => {
            dialog.close()
            dialog.sampleChosen(url, sampleId)
        }
    }

    BusyIndicator {
        objectName: "samplesLoading"
        anchors.centerIn: parent
        running: dialog.samples !== null && dialog.samples.loading && list.count === 0
        visible: running
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingHuge
        visible: list.count === 0 && dialog.samples !== null && !dialog.samples.loading
        spacing: Theme.spacingMedium
        Label {
            objectName: "samplesMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            // The model says why the list is empty when a load failed.
            text: dialog.samples !== null && dialog.samples.failureMessage !== ""
                  ? dialog.samples.failureMessage
                  : qsTr("No sample cases are published at the moment.")
        }
        Button {
            objectName: "reloadSamplesButton"
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            text: qsTr("Try Again")
            onClicked: dialog.samples.loadData()
        }
    }
}
