import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// A message for the user, with one button that closes it (Return or Escape too).
Dialog {
    id: dialog
    objectName: "messageDialog"

    property string message: ""

    function show(heading, text) {
        title = heading
        message = text
        open()
    }

    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(Theme.formWidth + 2 * Theme.spacingHuge, parent ? parent.width - 2 * Theme.spacingHuge : 420)
    standardButtons: Dialog.Ok
    onAboutToShow: {
        standardButton(Dialog.Ok).objectName = "messageOkButton"
        // Qt's own button texts come untranslated: the program's translation names it.
        standardButton(Dialog.Ok).text = qsTr("OK")
    }
    onOpened: content.forceActiveFocus()

    ColumnLayout {
        id: content
        focus: true
        anchors.left: parent.left
        anchors.right: parent.right
        Keys.onReturnPressed: dialog.accept()
        Keys.onEnterPressed: dialog.accept()

        Label {
            objectName: "messageText"
            Layout.fillWidth: true
            text: dialog.message
            wrapMode: Text.Wrap
        }
    }
}
