import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// Whether the open case is in the cloud, waiting to send, or only on this computer: a dot in the state's
// colour and the state in words.
RowLayout {
    id: label

    // The open case (LMCaseFile); the label hides without one.
    property var caseFile: null
    // Appended to every translated text, so that a change of language translates them anew.
    property string retranslate: ""
    // LMAbstractCaseDataProvider::CloudSyncState: 0 only on this computer, 1 waiting to send, 2 in the cloud.
    readonly property int syncState: caseFile ? caseFile.cloudSyncState : 0

    visible: caseFile !== null
    spacing: Theme.spacingSmall

    Rectangle {
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
        color: label.syncState === 2 ? Theme.success : label.syncState === 1 ? Theme.warning : Theme.textSecondary
    }
    Label {
        objectName: label.objectName + "Text"
        text: [qsTr("Only on this computer"), qsTr("Waiting to send to the cloud"),
               qsTr("Saved in the cloud")][Math.max(0, Math.min(2, label.syncState))] + label.retranslate
        color: Theme.textSecondary
        font.pixelSize: Theme.fontCaption
    }
}
