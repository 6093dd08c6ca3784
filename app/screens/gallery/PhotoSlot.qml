import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// One photo slot of the case's photo pop-over: its thumbnail (a click chooses a file), its name and the
// file its photo came from, its import button and the turn and delete buttons of a photo it holds.
ColumnLayout {
    id: slot
    required property int tag
    required property string name
    required property string fileName
    required property var previewSource
    required property bool isPhotoSet

    // Given by the pop-over: the slot's width and its tool buttons' width, whether an import runs, whether
    // the slot's photo may be deleted.
    property int slotWidth: 0
    property int toolWidth: 0
    property bool importing: false
    property bool deletable: false

    // The person asks for a file for the slot, a quarter turn of its photo (-1 left, 1 right), its deletion.
    signal chooseFile(int tag)
    signal turn(int tag, int direction)
    signal removeAsked(int tag)

    objectName: "photoSlot" + tag
    spacing: Theme.spacingSmall
    Layout.preferredWidth: slot.slotWidth
    Layout.maximumWidth: slot.slotWidth

    Rectangle {
        Layout.preferredWidth: slot.slotWidth
        Layout.preferredHeight: slot.slotWidth * 3 / 4
        radius: Theme.radius
        color: "#101214"
        border.width: 1
        border.color: Theme.outline
        clip: true

        SteadyImage {
            id: thumbnail
            objectName: "photoThumbnail" + slot.tag
            anchors.fill: parent
            anchors.margins: 1
            source: slot.isPhotoSet ? slot.previewSource : ""
            visible: ready
        }
        Label {
            anchors.centerIn: parent
            visible: !thumbnail.visible
            text: "+"
            font.pixelSize: 40
            font.weight: Font.Light
            color: Theme.textSecondary
        }
        TapHandler {
            onTapped: slot.chooseFile(slot.tag)
        }
    }
    // The slot's name, and beside it the file its photo came from.
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSmall
        Label {
            objectName: "photoSlotName" + slot.tag
            Layout.maximumWidth: slot.width
            text: slot.name
            elide: Text.ElideRight
            font.pixelSize: Theme.fontCaption
        }
        Label {
            objectName: "photoSlotFile" + slot.tag
            Layout.fillWidth: true
            visible: text !== ""
            text: slot.isPhotoSet ? slot.fileName : ""
            elide: Text.ElideMiddle
            color: Theme.textSecondary
            font.pixelSize: Theme.fontCaption
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 0
        Button {
            objectName: "importPhotoButton" + slot.tag
            leftPadding: Theme.spacingSmall
            rightPadding: Theme.spacingSmall
            flat: true
            enabled: !slot.importing
            text: slot.isPhotoSet ? qsTr("Replace…") : qsTr("Import…")
            onClicked: slot.chooseFile(slot.tag)
        }
        ToolButton {
            id: turnLeftButton
            objectName: "turnLeftButton" + slot.tag
            implicitWidth: slot.toolWidth
            visible: slot.isPhotoSet
            enabled: !slot.importing
            text: "\u27F2"
            Accessible.name: qsTr("Turn left")
            onClicked: slot.turn(slot.tag, -1)

            ButtonToolTip {
                control: turnLeftButton
                text: turnLeftButton.Accessible.name
            }
        }
        ToolButton {
            id: turnRightButton
            objectName: "turnRightButton" + slot.tag
            implicitWidth: slot.toolWidth
            visible: slot.isPhotoSet
            enabled: !slot.importing
            text: "\u27F3"
            Accessible.name: qsTr("Turn right")
            onClicked: slot.turn(slot.tag, 1)

            ButtonToolTip {
                control: turnRightButton
                text: turnRightButton.Accessible.name
            }
        }
        ToolButton {
            id: deletePhotoButton
            objectName: "deletePhotoButton" + slot.tag
            implicitWidth: slot.toolWidth
            visible: slot.isPhotoSet && slot.deletable
            enabled: !slot.importing
            text: "\u2715"
            Accessible.name: qsTr("Delete photo")
            onClicked: slot.removeAsked(slot.tag)

            ButtonToolTip {
                control: deletePhotoButton
                text: deletePhotoButton.Accessible.name
            }
        }
    }
}
