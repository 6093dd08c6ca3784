import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.models
import com.quillfield.viewcontrollers

// The open case at the foot of the gallery: the patient's name, whether the case is in the cloud, and its
// photos, its design and its closing.
Pane {
    id: bar
    objectName: "openCaseBar"

    required property LMGalleryController controller
    // The open case, or null.
    required property LMCaseFile caseFile
    // Where the program stands with a clinic server; empty on this computer.
    property string connection: ""

    signal photosRequested()
    signal designRequested()
    signal closeRequested()

    padding: Theme.spacingMedium
    leftPadding: Theme.spacingHuge
    rightPadding: Theme.spacingHuge
    Material.background: Theme.surfaceRaised
    Material.elevation: 8

    RowLayout {
        anchors.fill: parent
        spacing: Theme.spacingMedium

        // The name takes the room the server's state leaves, and gives way to it down to its least width
        // before the state shortens.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: Math.min(Math.ceil(caseName.implicitWidth), 96)
            Layout.preferredWidth: Layout.minimumWidth
            spacing: 0
            Label {
                text: qsTr("Open case")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontCaption
            }
            Label {
                id: caseName
                objectName: "openCaseName"
                Layout.fillWidth: true
                // At the start of the line in the window's direction, whatever the name's script.
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSubtitle
                text: bar.controller.openCaseName
            }
        }
        CloudSyncLabel {
            objectName: "openCaseSyncState"
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            caseFile: bar.caseFile
            connection: bar.connection
        }
        Button {
            objectName: "photosButton"
            text: qsTr("Photos")
            onClicked: bar.photosRequested()
        }
        Button {
            objectName: "designButton"
            highlighted: true
            text: qsTr("Design")
            onClicked: bar.designRequested()
        }
        Button {
            objectName: "closeCaseButton"
            flat: true
            text: qsTr("Close Case")
            onClicked: bar.closeRequested()
        }
    }
}
