import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// What stops the program from going on (its cloud store cannot be opened, the window cannot draw with
// OpenGL), in place of the pages: the message, what the failing part reported, and the ways out: Try
// Again where that can help, and Quit.
Pane {
    id: page
    objectName: "startupFailurePage"

    required property LMApplicationController application

    readonly property bool failed: page.application.startupFailure !== ""
    // Without OpenGL Qt Quick draws in software, which draws no shadows: nothing here casts one then.
    readonly property bool flat: GraphicsInfo.api === GraphicsInfo.Software

    visible: failed
    padding: Theme.spacingPage
    Material.background: Theme.background
    // Takes the keys from the pages below while it shows.
    focus: failed
    onFailedChanged: if (failed) (retryButton.visible ? retryButton : quitButton).forceActiveFocus()

    Pane {
        anchors.centerIn: parent
        width: Math.min(parent.width, Theme.formWidth * 1.6 + 2 * Theme.spacingPage)
        padding: Theme.spacingPage
        Material.elevation: page.flat ? 0 : 6
        Material.background: Theme.surface

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: Theme.spacingLarge

            Label {
                objectName: "startupFailureTitle"
                Layout.fillWidth: true
                text: qsTr("Lumora Cannot Start")
                font.pixelSize: Theme.fontHeadline
                font.weight: Theme.headingWeight(text)
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "startupFailureMessage"
                Layout.fillWidth: true
                text: page.application.startupFailure
                font.pixelSize: Theme.fontSubtitle
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                visible: detail.text !== ""
                text: qsTr("Details for support:")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontCaption
            }
            TextEdit {
                id: detail
                objectName: "startupFailureDetail"
                Layout.fillWidth: true
                visible: text !== ""
                text: page.application.startupFailureDetail
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.textSecondary
                selectionColor: Theme.accent
                font.pixelSize: Theme.fontBody
                font.family: "monospace"
                horizontalAlignment: TextEdit.AlignLeft
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: Theme.spacingSmall
                spacing: Theme.spacingMedium
                Button {
                    id: retryButton
                    objectName: "retryStartupButton"
                    visible: page.application.startupRetryable
                    Material.elevation: page.flat ? 0 : 2
                    text: qsTr("Try Again")
                    onClicked: page.application.retryStartup()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
                Button {
                    id: quitButton
                    objectName: "startupQuitButton"
                    highlighted: true
                    Material.elevation: page.flat ? 0 : 2
                    text: qsTr("Quit")
                    onClicked: page.application.closeMainWindow()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
            }
        }
    }
}
