import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// Sign-in: e-mail and password, the sign-in errors in place, and the way to a new account.
Page {
    id: page
    objectName: "signInPage"

    // The session controller.
    property var session: null
    // Appended to every translated text, so that a change of language translates them anew.
    property string retranslate: ""
    // A notice shown above the form (the confirmation of a new account).
    property string notice: ""
    // Fills the e-mail field (the address of a new account).
    property string email: ""
    // A sign-in is out; its answer comes as a signal of the session.
    property bool waiting: false
    // The screen controller of this page: it has none.
    readonly property var controller: null

    signal createAccount()

    // Addresses are compared without case and blanks.
    function cleanAddress(text) {
        return text.replace(/\s/g, "").toLowerCase()
    }

    function signIn() {
        if (!signInButton.enabled)
            return
        errorLabel.text = ""
        page.notice = ""
        page.waiting = true
        page.session.login(cleanAddress(emailField.text), passwordField.text)
    }

    onEmailChanged: emailField.text = page.email
    StackView.onActivated: (emailField.text === "" ? emailField : passwordField).forceActiveFocus()

    Connections {
        target: page.session
        function onLoginFailed(errorMessage) {
            page.waiting = false
            errorLabel.text = errorMessage
            passwordField.selectAll()
            passwordField.forceActiveFocus()
        }
        function onSessionCreated() {
            page.waiting = false
            passwordField.text = ""
        }
        function onSessionDestroyed() {
            page.waiting = false
        }
        function onApplicationVersionUnsupported() {
            page.waiting = false
        }
    }

    background: Rectangle { color: Theme.background }

    FormCard {
        title: qsTr("Lumora") + page.retranslate
        subtitle: qsTr("Sign in to your account") + page.retranslate

        MessageLine {
            objectName: "signInNotice"
            isError: false
            text: page.notice
        }
        TextField {
            id: emailField
            objectName: "emailField"
            Layout.fillWidth: true
            placeholderText: qsTr("Email") + page.retranslate
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            enabled: !page.waiting
            onAccepted: passwordField.forceActiveFocus()
        }
        TextField {
            id: passwordField
            objectName: "passwordField"
            Layout.fillWidth: true
            placeholderText: qsTr("Password") + page.retranslate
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
            enabled: !page.waiting && page.session !== null && emailField.text.trim() !== ""
                     && passwordField.text !== ""
            text: page.waiting ? "" : qsTr("Sign In") + page.retranslate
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
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: Theme.spacingTiny
            Label {
                text: qsTr("New to Lumora?") + page.retranslate
                color: Theme.textSecondary
            }
            Button {
                objectName: "createAccountButton"
                flat: true
                enabled: !page.waiting
                text: qsTr("Create an Account") + page.retranslate
                onClicked: page.createAccount()
            }
        }
    }
}
