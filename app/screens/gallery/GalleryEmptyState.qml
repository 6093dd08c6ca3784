import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.models
import com.quillfield.viewcontrollers

// The gallery of a user without cases: a welcome, and the first case or the sample cases. The samples
// are offered where the server publishes some (a clinic's own server or the embedded back-end may publish
// none), or where it cannot be reached, which the samples' dialog explains; the list is asked for each
// time the welcome shows.
ColumnLayout {
    id: emptyState
    objectName: "emptyState"
    spacing: Theme.spacingLarge

    signal newCaseRequested()
    signal samplesRequested()

    // The published samples, asked for while the welcome shows.
    property LMSampleCasesModel samples: null
    readonly property bool samplesOffered: samples !== null
                                           && (sampleRows.count > 0
                                               || samples.failure === LMSampleCasesModel.ServerUnreachable)

    onVisibleChanged: {
        if (!visible)
            return
        if (samples === null)
            samples = sampleList.createObject(emptyState) as LMSampleCasesModel
        else
            samples.loadData()
    }
    Component.onCompleted: if (visible) samples = sampleList.createObject(emptyState) as LMSampleCasesModel

    Component {
        id: sampleList
        LMSampleCasesModel {}
    }
    // Counts the samples listed.
    Repeater {
        id: sampleRows
        model: emptyState.samples
        delegate: Item { visible: false }
    }

    Label {
        Layout.alignment: Qt.AlignHCenter
        text: "\u263A"
        font.pixelSize: 72
        color: Theme.accent
    }
    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("Welcome to Lumora")
        font.pixelSize: Theme.fontHeadline
        font.weight: Theme.headingWeight(text)
    }
    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        text: emptyState.samplesOffered
              ? qsTr("Create a case for your first patient, then import their photos to design a new smile. "
                     + "The sample cases show what a finished design looks like.")
              : qsTr("Create a case for your first patient, then import their photos to design a new smile.")
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: Theme.spacingSmall
        spacing: Theme.spacingMedium
        Button {
            objectName: "emptyNewCaseButton"
            highlighted: true
            text: qsTr("Create Your First Case")
            onClicked: emptyState.newCaseRequested()
        }
        Button {
            objectName: "emptySamplesButton"
            visible: emptyState.samplesOffered
            text: qsTr("Explore Sample Cases")
            onClicked: emptyState.samplesRequested()
        }
    }
}
