import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.util 1.0
import com.quillfield.viewcontrollers

// A new account: the form with its checks, the back-end's refusals in place, then the confirmation.
Page {
    id: page
    objectName: "signUpPage"

    // The session controller.
    property var session: null
    // Appended to every translated text, so that a change of language translates them anew.
    property string retranslate: ""
    // The request is out; its answer comes as a signal of the session.
    property bool waiting: false
    // The account was made: the confirmation replaces the form.
    property bool succeeded: false
    // The address the account was made with.
    property string address: ""
    // Fields the back-end's refusal names.
    property bool emailMarked: false
    property bool passwordMarked: false
    // The form was sent once: from then on its failed checks show, and follow each edit.
    property bool checked: false
    // The back-end's refusal, or the missing connection; the next edit clears it.
    property string refusal: ""
    // The screen controller of this page: it has none.
    readonly property var controller: null

    // Back to sign-in; `email` is the new account's address, empty when none was made.
    signal finished(string email)

    function cleanAddress(text) {
        return text.replace(/\s/g, "").toLowerCase()
    }

    // Every failed check, one per line; empty when the form may be sent.
    function formErrors() {
        let errors = ""
        const add = (line) => { errors += (errors === "" ? "" : "\n") + line }
        if (firstNameField.text.trim() === "")
            add(qsTr("First Name can't be empty"))
        if (lastNameField.text.trim() === "")
            add(qsTr("Last Name can't be empty"))
        if (countryBox.currentIndex <= 0)
            add(qsTr("Country required"))
        if (phoneField.text.length < 7)
            add(qsTr("Phone Number can't be empty"))
        if (cleanAddress(emailField.text) === "")
            add(qsTr("Email can't be empty"))
        if (passwordField.text === "")
            add(qsTr("Password can't be empty"))
        else if (passwordField.text.length < 8)
            add(qsTr("Password must be at least 8 characters long"))
        return errors
    }

    function send() {
        if (page.waiting)
            return
        page.emailMarked = false
        page.passwordMarked = false
        page.refusal = ""
        page.checked = true
        if (formErrors() !== "")
            return
        if (!LMPlatform.connectedToNetwork) {
            page.refusal = qsTr("Connection Error: Please check your network settings and try again.")
            return
        }
        page.address = cleanAddress(emailField.text)
        page.waiting = true
        page.session.signup(page.address, passwordField.text, firstNameField.text.trim(),
                            lastNameField.text.trim(), countryBox.currentText, phoneField.text)
    }

    StackView.onActivated: firstNameField.forceActiveFocus()
    Keys.onEscapePressed: if (!page.waiting) page.finished(page.succeeded ? page.address : "")

    Connections {
        target: page.session
        function onSignupFailed(errors) {
            page.waiting = false
            let text = errors
            if (text.startsWith("Email ")) {
                text = text.substring(6)
                page.emailMarked = true
            } else if (text.startsWith("Password ")) {
                page.passwordMarked = true
            }
            page.refusal = text
        }
        function onSignupSucceeded() {
            page.waiting = false
            passwordField.text = ""
            page.succeeded = true
            backToSignIn.forceActiveFocus()
        }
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
                title: qsTr("Create an Account") + page.retranslate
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
                    TextField {
                        id: firstNameField
                        objectName: "firstNameField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("First Name") + page.retranslate
                        enabled: !page.waiting
                        onAccepted: page.send()
                    }
                    TextField {
                        id: lastNameField
                        objectName: "lastNameField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Last Name") + page.retranslate
                        enabled: !page.waiting
                        onAccepted: page.send()
                    }
                }
                ComboBox {
                    id: countryBox
                    objectName: "countryBox"
                    Layout.fillWidth: true
                    enabled: !page.waiting
                    model: [qsTr("Select a country") + page.retranslate, "Argentina", "Australia", "Austria",
                            "Belgium", "Brazil", "Canada", "Chile", "Colombia", "Denmark", "Egypt", "Finland",
                            "France", "Germany", "Greece", "India", "Ireland", "Israel", "Italy", "Japan",
                            "Mexico", "Morocco", "Netherlands", "New Zealand", "Norway", "Peru", "Poland",
                            "Portugal", "Russia", "Saudi Arabia", "South Africa", "Spain", "Sweden",
                            "Switzerland", "Turkey", "United Arab Emirates", "United Kingdom", "United States"]
                }
                TextField {
                    id: phoneField
                    objectName: "phoneField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Phone Number") + page.retranslate
                    enabled: !page.waiting
                    validator: RegularExpressionValidator { regularExpression: /[0-9+\-#* ]*/ }
                    onAccepted: page.send()
                }
                TextField {
                    id: emailField
                    objectName: "signUpEmailField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Email") + page.retranslate
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                    enabled: !page.waiting
                    Material.accent: page.emailMarked ? Theme.error : Theme.accent
                    Material.foreground: page.emailMarked ? Theme.error : Theme.text
                    onTextEdited: {
                        page.emailMarked = false
                        page.refusal = ""
                    }
                    onAccepted: page.send()
                }
                TextField {
                    id: passwordField
                    objectName: "signUpPasswordField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Password (at least 8 characters)") + page.retranslate
                    echoMode: TextInput.Password
                    enabled: !page.waiting
                    Material.accent: page.passwordMarked ? Theme.error : Theme.accent
                    Material.foreground: page.passwordMarked ? Theme.error : Theme.text
                    onTextEdited: {
                        page.passwordMarked = false
                        page.refusal = ""
                    }
                    onAccepted: page.send()
                }
                MessageLine {
                    id: errorLabel
                    objectName: "signUpErrorLabel"
                    text: page.refusal !== "" ? page.refusal : page.checked ? page.formErrors() : ""
                }
                Button {
                    objectName: "signUpButton"
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spacingSmall
                    highlighted: true
                    enabled: !page.waiting && page.session !== null
                    text: page.waiting ? "" : qsTr("Create Account") + page.retranslate
                    onClicked: page.send()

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
                    text: qsTr("I already have an account") + page.retranslate
                    onClicked: page.finished("")
                }
            }

            FormCard {
                objectName: "signUpSuccess"
                visible: page.succeeded
                title: qsTr("Signup Successful") + page.retranslate
                subtitle: qsTr("You can now log in with your email: ") + page.address + page.retranslate

                Button {
                    id: backToSignIn
                    objectName: "backToSignInButton"
                    Layout.fillWidth: true
                    highlighted: true
                    text: qsTr("Sign In") + page.retranslate
                    onClicked: page.finished(page.address)
                    Keys.onReturnPressed: page.finished(page.address)
                    Keys.onEnterPressed: page.finished(page.address)
                }
            }
        }
    }
}
