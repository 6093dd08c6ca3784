import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// Asks the patient's first and last name of a new case. Return creates it, Escape cancels.
Dialog {
    id: dialog
    objectName: "newCaseDialog"

    readonly property string firstName: firstNameField.text.trim()
    readonly property string lastName: lastNameField.text.trim()

    title: qsTr("New Case")
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(Theme.formWidth + 2 * Theme.spacingHuge, parent ? parent.width - 2 * Theme.spacingHuge : 420)
    standardButtons: Dialog.Ok | Dialog.Cancel

    onAboutToShow: {
        firstNameField.text = ""
        lastNameField.text = ""
        const create = standardButton(Dialog.Ok)
        create.text = qsTr("Create")
        create.objectName = "createCaseButton"
        standardButton(Dialog.Cancel).objectName = "cancelNewCaseButton"
        // Qt's own button texts come untranslated: the program's translation names it.
        standardButton(Dialog.Cancel).text = qsTr("Cancel")
    }
    onOpened: firstNameField.forceActiveFocus()

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingMedium

        Label {
            Layout.fillWidth: true
            text: qsTr("Whose smile is it? You can change the names later.")
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }
        TextField {
            id: firstNameField
            objectName: "newCaseFirstNameField"
            Layout.fillWidth: true
            placeholderText: qsTr("First Name")
            onAccepted: dialog.accept()
        }
        TextField {
            id: lastNameField
            objectName: "newCaseLastNameField"
            Layout.fillWidth: true
            placeholderText: qsTr("Last Name")
            onAccepted: dialog.accept()
        }
    }
}
