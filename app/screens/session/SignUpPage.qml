import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// A new account: the form with its checks, the back-end's refusals in place, then the confirmation.
NavigationPage {
    id: page
    objectName: "signUpPage"

    required property LMSessionController session
    required property LMBackendPlace place
    required property LMServerConnection connection
    // The request is out; its answer comes as a signal of the session.
    readonly property bool waiting: page.session.signUpPending
    // The account was made: the confirmation replaces the form.
    readonly property bool succeeded: page.session.signedUpEmail !== ""
    // Fields with a failed check or named by the back-end's refusal.
    readonly property var fieldErrors: page.session.signUpFieldErrors
    readonly property bool emailMarked: page.fieldErrors.email !== undefined
    readonly property bool passwordMarked: page.fieldErrors.password !== undefined

    Component.onCompleted: page.session.resetSignUpForm()
    StackView.onActivated: firstNameField.forceActiveFocus()
    Keys.enabled: !page.waiting
    Keys.onEscapePressed: page.finished()

    Connections {
        target: page.session
        function onSignupSucceeded() {
            passwordField.text = ""
            backToSignIn.forceActiveFocus()
        }
    }

    // A text field of the form: it hands every change to the form and sends it on Return, and shows in the
    // error colour while its field has a message.
    component FormField: TextField {
        id: formField
        required property LMSessionController session
        required property string field
        readonly property bool marked: formField.session.signUpFieldErrors[formField.field] !== undefined
        Layout.fillWidth: true
        enabled: !formField.session.signUpPending
        Material.accent: formField.marked ? Theme.error : Theme.accent
        Material.foreground: formField.marked ? Theme.error : Theme.text
        onTextChanged: formField.session.setSignUpField(formField.field, formField.text)
        onAccepted: formField.session.submitSignUp()
    }

    background: Rectangle { color: Theme.background }

    Flickable {
        id: flickable
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, (card.visible ? card.y : 0) + card.implicitHeight + Theme.spacingPage)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Item {
            width: parent.width
            height: parent.height

            FormCard {
                id: card
                visible: !page.succeeded
                title: qsTr("Create an Account")
                // Placed as if it had no messages, which then grow it downwards: the fields stay where
                // they are when the messages come and go.
                anchors.centerIn: undefined
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(Theme.spacingPage,
                            (flickable.height - card.implicitHeight + (errorLabel.visible ? errorLabel.height
                                                                                       + Theme.spacingMedium : 0)) / 2)

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacingMedium
                    FormField {
                        id: firstNameField
                        objectName: "firstNameField"
                        session: page.session
                        field: "firstName"
                        placeholderText: qsTr("First Name")
                    }
                    FormField {
                        objectName: "lastNameField"
                        session: page.session
                        field: "lastName"
                        placeholderText: qsTr("Last Name")
                    }
                }
                ComboBox {
                    objectName: "countryBox"
                    Layout.fillWidth: true
                    enabled: !page.waiting
                    // Nothing is chosen at first.
                    currentIndex: -1
                    displayText: currentIndex < 0 ? qsTr("Select a country") : currentText
                    Material.foreground: page.fieldErrors.country !== undefined ? Theme.error : Theme.text
                    model: ["Argentina", "Australia", "Austria", "Belgium", "Brazil", "Canada", "Chile", "Colombia",
                            "Denmark", "Egypt", "Finland", "France", "Germany", "Greece", "India", "Ireland", "Israel",
                            "Italy", "Japan", "Mexico", "Morocco", "Netherlands", "New Zealand", "Norway", "Peru",
                            "Poland", "Portugal", "Russia", "Saudi Arabia", "South Africa", "Spain", "Sweden",
                            "Switzerland", "Turkey", "United Arab Emirates", "United Kingdom", "United States"]
                    onCurrentTextChanged: page.session.setSignUpField("country", currentText)
                }
                FormField {
                    objectName: "phoneField"
                    session: page.session
                    field: "phoneNumber"
                    placeholderText: qsTr("Phone Number")
                    validator: RegularExpressionValidator { regularExpression: /[0-9+\-#* ]*/ }
                }
                FormField {
                    objectName: "signUpEmailField"
                    session: page.session
                    field: "email"
                    placeholderText: qsTr("Email")
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                }
                FormField {
                    id: passwordField
                    objectName: "signUpPasswordField"
                    session: page.session
                    field: "password"
                    placeholderText: qsTr("Password (at least 8 characters)")
                    echoMode: TextInput.Password
                }
                PlaceChooser {
                    place: page.place
                    connection: page.connection
                    busy: page.waiting
                }
                MessageLine {
                    id: errorLabel
                    objectName: "signUpErrorLabel"
                    text: page.session.signUpMessage
                }
                Button {
                    objectName: "signUpButton"
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spacingSmall
                    highlighted: true
                    enabled: !page.waiting
                    text: page.waiting ? "" : qsTr("Create Account")
                    onClicked: page.session.submitSignUp()

                    BusyIndicator {
                        objectName: "signUpBusy"
                        anchors.centerIn: parent
                        height: parent.height - Theme.spacingSmall
                        width: height
                        running: page.waiting
                        visible: running
                    }
                }
                Button {
                    objectName: "haveAccountButton"
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    enabled: !page.waiting
                    text: qsTr("I already have an account")
                    onClicked: page.finished()
                }
            }

            FormCard {
                objectName: "signUpSuccess"
                visible: page.succeeded
                title: qsTr("Signup Successful")
                subtitle: qsTr("You can now log in with your email: ") + page.session.signedUpEmail

                Button {
                    id: backToSignIn
                    objectName: "backToSignInButton"
                    Layout.fillWidth: true
                    highlighted: true
                    text: qsTr("Sign In")
                    onClicked: page.finished()
                    Keys.onReturnPressed: page.finished()
                    Keys.onEnterPressed: page.finished()
                }
            }
        }
    }
}
