import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// Sign-in: e-mail and password, the sign-in errors in place, and the way to a new account.
NavigationPage {
    id: page
    objectName: "signInPage"

    required property LMSessionController session
    required property LMBackendPlace place
    required property LMServerConnection connection
    // A sign-in is out; its answer comes as a signal of the session.
    readonly property bool waiting: page.session.signingIn

    function signIn() {
        if (!signInButton.enabled)
            return
        errorLabel.text = ""
        page.session.signIn(emailField.text, passwordField.text)
    }

    StackView.onActivated: (emailField.text === "" ? emailField : passwordField).forceActiveFocus()

    Connections {
        target: page.session
        function onLoginFailed(errorMessage) {
            errorLabel.text = errorMessage
            passwordField.selectAll()
            passwordField.forceActiveFocus()
        }
        function onSessionCreated() { passwordField.text = "" }
        // The account the sign-up form made is the one to sign in with.
        function onSignupSucceeded() { emailField.text = page.session.signedUpEmail }
    }

    background: Rectangle { color: Theme.background }

    FormCard {
        title: qsTr("Lumora")
        subtitle: qsTr("Sign in to your account")

        MessageLine {
            objectName: "signInNotice"
            isError: false
            text: page.session.signInNotice
        }
        TextField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            placeholderText: qsTr("Email")
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            enabled: !page.waiting
            onAccepted: passwordField.forceActiveFocus()
        }
        TextField {
            id: passwordField
            objectName: "passwordField"
            Layout.fillWidth: true
            placeholderText: qsTr("Password")
            echoMode: TextInput.Password
            enabled: !page.waiting
            onAccepted: page.signIn()
        }
        MessageLine {
            id: errorLabel
            objectName: "signInErrorLabel"
        }
        Button {
            id: signInButton
            objectName: "signInButton"
            Layout.fillWidth: true
            Layout.topMargin: Theme.spacingSmall
            highlighted: true
            enabled: !page.waiting && emailField.text.trim() !== ""
                     && passwordField.text !== ""
            text: page.waiting ? "" : qsTr("Sign In")
            onClicked: page.signIn()

            BusyIndicator {
                objectName: "signInBusy"
                anchors.centerIn: parent
                height: parent.height - Theme.spacingSmall
                width: height
                running: page.waiting
                visible: running
            }
        }
        PlaceChooser {
            place: page.place
            connection: page.connection
            busy: page.waiting
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: Theme.spacingTiny
            Label {
                text: qsTr("New to Lumora?")
                color: Theme.textSecondary
            }
            Button {
                objectName: "createAccountButton"
                flat: true
                enabled: !page.waiting
                text: qsTr("Create an Account")
                onClicked: page.createAccount()
            }
        }
    }
}
