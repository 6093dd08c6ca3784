import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
// The program registers this module's C++ types when it starts; the linter has no description of them.
// qmllint disable import type
import com.quillfield.models 1.0
import com.quillfield.viewcontrollers

// The published sample cases, as the signed manifest lists them: each with its picture and name, and a
// button that adds it to the gallery. The list is asked for the first time the dialog opens.
Dialog {
    id: dialog
    objectName: "sampleCasesDialog"

    // The list of samples; made when the dialog first opens.
    property var samples: null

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
            samples = sampleList.createObject(dialog)
        else
            samples.loadData()
        standardButton(Dialog.Close).objectName = "closeSamplesButton"
    }
    onOpened: list.forceActiveFocus()

    function chooseCurrent() {
        const row = list.currentItem
        if (row)
            row["choose"]()
    }

    // The model's type is registered by the program when it starts.
    // qmllint disable
    Component {
        id: sampleList
        LMSampleCasesModel {}
    }
    // qmllint enable

    ListView {
        id: list
        objectName: "sampleList"
        anchors.fill: parent
        clip: true
        focus: true
        keyNavigationEnabled: true
        spacing: Theme.spacingSmall
        model: dialog.samples
        ScrollBar.vertical: ScrollBar {}
        Keys.onReturnPressed: dialog.chooseCurrent()
        Keys.onEnterPressed: dialog.chooseCurrent()

        // Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate or a Component; they are in
        // scope there when the program runs.
        // qmllint disable unqualified
        delegate: ItemDelegate {
            id: row
            required property int index
            required property var name
            required property var preview
            required property var url
            required property var sampleId

            function choose() {
                dialog.close()
                dialog.sampleChosen(String(row.url), row.sampleId ? String(row.sampleId) : "")
            }

            objectName: "sampleRow" + index
            width: ListView.view.width
            height: 88
            highlighted: ListView.isCurrentItem
            onClicked: list.currentIndex = index
            onDoubleClicked: choose()

            contentItem: RowLayout {
                spacing: Theme.spacingLarge
                Rectangle {
                    Layout.preferredWidth: 96
                    Layout.preferredHeight: 72
                    radius: Theme.radius
                    color: "#101214"
                    clip: true
                    Image {
                        anchors.fill: parent
                        // Only a picture with a full address; the manifest may name none.
                        source: String(row.preview).indexOf("://") > 0 ? row.preview : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                }
                Label {
                    Layout.fillWidth: true
                    objectName: "sampleName"
                    text: row.name ? String(row.name) : ""
                    font.pixelSize: Theme.fontSubtitle
                    elide: Text.ElideRight
                }
                Button {
                    objectName: "getSampleButton" + row.index
                    highlighted: true
                    text: qsTr("Add to My Cases")
                    onClicked: row.choose()
                }
            }
        }
        // qmllint enable unqualified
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
