import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// Where the cases are kept: this computer or a clinic server at an address. A choice is taken with the
// button; the place then signs out and starts again on it.
ColumnLayout {
    id: chooser

    required property LMBackendPlace place
    required property LMServerConnection connection
    required property bool busy

    Layout.fillWidth: true
    spacing: Theme.spacingTiny

    Label {
        Layout.fillWidth: true
        text: qsTr("Where your cases are kept")
        color: Theme.textSecondary
    }
    RadioButton {
        id: computerButton
        objectName: "placeComputerButton"
        text: qsTr("On this computer")
        checked: chooser.place.kind === LMBackendPlace.ThisComputer
        enabled: !chooser.busy && !chooser.place.fixed
    }
    RadioButton {
        id: serverButton
        objectName: "placeServerButton"
        text: qsTr("On a clinic server")
        checked: chooser.place.kind === LMBackendPlace.ClinicServer
        enabled: !chooser.busy && !chooser.place.fixed
    }
    RowLayout {
        Layout.fillWidth: true
        visible: serverButton.checked
        TextField {
            id: addressField
            objectName: "placeAddressField"
            Layout.fillWidth: true
            placeholderText: qsTr("Server address, e.g. server.clinic.lan:8443")
            text: chooser.place.serverAddress
            enabled: !chooser.busy && !chooser.place.fixed
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            onAccepted: useButton.clicked()
        }
    }
    Button {
        id: useButton
        objectName: "placeUseButton"
        Layout.alignment: Qt.AlignRight
        visible: !chooser.place.fixed
        enabled: !chooser.busy
        text: qsTr("Use This Place")
        onClicked: chooser.place.choose(serverButton.checked ? LMBackendPlace.ClinicServer
                                                             : LMBackendPlace.ThisComputer, addressField.text)
    }
    MessageLine {
        objectName: "placeProblemLabel"
        text: chooser.place.problem
    }
    // Where the program stands with the server chosen.
    MessageLine {
        objectName: "connectionLabel"
        // A first certificate is a question, not an error; while its prompt is up, the prompt explains it.
        isError: chooser.connection.state !== LMServerConnection.Connected
                 && chooser.connection.state !== LMServerConnection.Connecting
                 && chooser.connection.state !== LMServerConnection.CertificateUnconfirmed
        color: chooser.connection.state === LMServerConnection.CertificateUnconfirmed ? Theme.textSecondary
               : isError ? Theme.error : Theme.success
        text: chooser.connection.state === LMServerConnection.OnThisComputer ? ""
              : chooser.connection.summary + (chooser.connection.detail === "" || chooser.connection.certificatePending
                                              ? "" : "\n" + chooser.connection.detail)
    }
}
