import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The gallery of a user without cases: a welcome, and the first case or the sample cases.
ColumnLayout {
    id: emptyState
    objectName: "emptyState"
    spacing: Theme.spacingLarge

    signal newCaseRequested()
    signal samplesRequested()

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
        font.weight: Font.Light
    }
    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        text: qsTr("Create a case for your first patient, then import their photos to design a new smile. "
                   + "The sample cases show what a finished design looks like.")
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
            text: qsTr("Explore Sample Cases")
            onClicked: emptyState.samplesRequested()
        }
    }
}
