import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The session: sign in with e-mail and password, create an account, sign out, and open the editor.
Page {
    id: page
    objectName: "sessionPage"

    property QtObject session: null
    // The screen controller of this page: it has none.
    readonly property QtObject controller: null
    readonly property bool signedIn: session !== null && session.loggedIn && session.userId !== ""
    // Sign-in form or account form, while nobody is signed in.
    property bool creatingAccount: false
    // A request is out; its answer comes as a signal of the session.
    property bool waiting: false

    signal openEditor()

    // Addresses are compared without case and blanks.
    function cleanAddress(text) {
        return text.replace(/\s/g, "").toLowerCase()
    }

    function signIn() {
        errorLabel.text = ""
        infoLabel.text = ""
        waiting = true
        session.login(cleanAddress(emailField.text), passwordField.text)
    }

    function createAccount() {
        errorLabel.text = ""
        infoLabel.text = ""
        waiting = true
        session.signup(cleanAddress(emailField.text), passwordField.text, firstNameField.text.trim(),
                       lastNameField.text.trim(), countryBox.currentIndex > 0 ? countryBox.currentText : "",
                       phoneField.text)
    }

    Connections {
        target: page.session
        function onLoginFailed(errorMessage) {
            page.waiting = false
            errorLabel.text = errorMessage
        }
        function onSessionCreated() {
            page.waiting = false
            passwordField.text = ""
            errorLabel.text = ""
        }
        // The open case is saved and closed before its user's session ends.
        function onSessionAboutToBeDestroyed() {
            casePanel.closeOpenCase()
        }
        function onSessionDestroyed() {
            page.waiting = false
        }
        function onSignupFailed(errors) {
            page.waiting = false
            errorLabel.text = errors
        }
        function onSignupSucceeded() {
            page.waiting = false
            page.creatingAccount = false
            passwordField.text = ""
            infoLabel.text = qsTr("You can now log in with your email: ") + page.cleanAddress(emailField.text)
        }
        function onApplicationVersionUnsupported(requiredVersion, currentVersion) {
            page.waiting = false
            errorLabel.text = qsTr("Lumora %1 is no longer supported. Please update to version %2 or later, then log in again.")
                                  .arg(currentVersion).arg(requiredVersion)
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 380)
        spacing: 12

        Label {
            objectName: "signInStateLabel"
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: 22
            text: (page.signedIn ? qsTr("Signed in as %1").arg(page.session.email)
                                 : qsTr("Nobody is signed in")) + ApplicationController.emptyString
        }

        // Signed out: the sign-in form, or the account form.
        TextField {
            id: emailField
            objectName: "emailField"
            visible: !page.signedIn
            Layout.fillWidth: true
            placeholderText: qsTr("Email") + ApplicationController.emptyString
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        }
        TextField {
            id: passwordField
            objectName: "passwordField"
            visible: !page.signedIn
            Layout.fillWidth: true
            placeholderText: qsTr("Password") + ApplicationController.emptyString
            echoMode: TextInput.Password
            onAccepted: if (!page.creatingAccount && signInButton.enabled) page.signIn()
        }
        TextField {
            id: firstNameField
            objectName: "firstNameField"
            visible: !page.signedIn && page.creatingAccount
            Layout.fillWidth: true
            placeholderText: qsTr("First Name") + ApplicationController.emptyString
        }
        TextField {
            id: lastNameField
            objectName: "lastNameField"
            visible: !page.signedIn && page.creatingAccount
            Layout.fillWidth: true
            placeholderText: qsTr("Last Name") + ApplicationController.emptyString
        }
        ComboBox {
            id: countryBox
            objectName: "countryBox"
            visible: !page.signedIn && page.creatingAccount
            Layout.fillWidth: true
            model: [qsTr("Select a country"), "Australia", "Brazil", "Canada", "France", "Germany", "Ireland",
                    "Mexico", "Portugal", "Spain", "United Kingdom", "United States"]
        }
        TextField {
            id: phoneField
            objectName: "phoneField"
            visible: !page.signedIn && page.creatingAccount
            Layout.fillWidth: true
            placeholderText: qsTr("Phone Number") + ApplicationController.emptyString
            validator: RegularExpressionValidator { regularExpression: /[0-9+\-#* ]*/ }
        }

        Button {
            id: signInButton
            objectName: "signInButton"
            visible: !page.signedIn && !page.creatingAccount
            enabled: !page.waiting && emailField.text !== "" && passwordField.text !== ""
            Layout.fillWidth: true
            highlighted: true
            text: qsTr("Sign In") + ApplicationController.emptyString
            onClicked: page.signIn()
        }
        Button {
            objectName: "signUpButton"
            visible: !page.signedIn && page.creatingAccount
            enabled: !page.waiting && emailField.text !== "" && passwordField.text !== ""
            Layout.fillWidth: true
            highlighted: true
            text: qsTr("Create Account") + ApplicationController.emptyString
            onClicked: page.createAccount()
        }
        Button {
            objectName: "switchFormButton"
            visible: !page.signedIn
            enabled: !page.waiting
            Layout.fillWidth: true
            flat: true
            text: (page.creatingAccount ? qsTr("I have an account") : qsTr("Create an Account"))
                  + ApplicationController.emptyString
            onClicked: {
                errorLabel.text = ""
                page.creatingAccount = !page.creatingAccount
            }
        }

        Label {
            id: errorLabel
            objectName: "errorLabel"
            visible: text !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "#c62828"
        }
        Label {
            id: infoLabel
            objectName: "infoLabel"
            visible: text !== "" && !page.signedIn
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }

        Button {
            objectName: "openEditorButton"
            Layout.fillWidth: true
            highlighted: page.signedIn
            flat: !page.signedIn
            text: qsTr("Open the editor") + ApplicationController.emptyString
            onClicked: page.openEditor()
        }
        // Signed in: the user's cases.
        CasePanel {
            id: casePanel
            Layout.fillWidth: true
            documents: typeof DocumentController !== "undefined" ? DocumentController : null
            visible: page.signedIn && documents !== null && gallery !== null
        }
        Button {
            objectName: "signOutButton"
            visible: page.signedIn
            Layout.fillWidth: true
            text: qsTr("Sign Out") + ApplicationController.emptyString
            onClicked: page.session.logout()
        }
    }
}
