import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.models
import com.quillfield.viewcontrollers

// Whether the open case is in the cloud, waiting to send, or only on this computer: a dot in the state's
// colour and the state in words.
RowLayout {
    id: label

    // The open case; the label hides without one.
    property LMCaseFile caseFile: null
    // LMAbstractCaseDataProvider::CloudSyncState: 0 only on this computer, 1 waiting to send, 2 in the cloud.
    readonly property int syncState: caseFile ? caseFile.cloudSyncState : 0
    // Where the program stands with a clinic server ("Connected to …", "… is out of reach: …"); empty on
    // this computer.
    property string connection: ""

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
        // Whole: only the server's state gives way. The layouts place on whole pixels, and a text given
        // less than its fractional width reads as cut.
        Layout.minimumWidth: Math.ceil(implicitWidth)
        Layout.preferredWidth: Math.ceil(implicitWidth)
        text: [qsTr("Only on this computer"), qsTr("Waiting to send to the cloud"),
               qsTr("Saved in the cloud")][Math.max(0, Math.min(2, label.syncState))]
        color: Theme.textSecondary
        font.pixelSize: Theme.fontCaption
    }
    // A long server state (an address and the writes waiting) gives way to the bar's buttons: it shortens,
    // and shows in full under the pointer.
    Label {
        objectName: label.objectName + "Connection"
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        Layout.preferredWidth: Math.ceil(implicitWidth)
        Layout.maximumWidth: Math.ceil(implicitWidth)
        visible: label.connection !== ""
        text: "· " + label.connection
        elide: Text.ElideRight
        color: Theme.textSecondary
        font.pixelSize: Theme.fontCaption
        ToolTip.visible: connectionHover.hovered && truncated
        ToolTip.text: label.connection

        HoverHandler {
            id: connectionHover
        }
    }
}
