import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// The first certificate of a clinic server that this computer does not trust: its fingerprint, to be
// compared with the one the server printed, accepted once or declined.
Dialog {
    id: prompt
    objectName: "certificatePrompt"

    required property LMServerConnection connection

    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(Theme.formWidth + 2 * Theme.spacingHuge, parent ? parent.width - 2 * Theme.spacingHuge : 420)
    visible: prompt.connection.certificatePending
    title: qsTr("Connect to %1?").arg(prompt.connection.server)

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingMedium
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("This computer does not know the server's certificate. Compare its fingerprint with the one "
                       + "the server printed when it started, and accept it only when both are the same.")
        }
        Label {
            objectName: "certificateFingerprint"
            Layout.fillWidth: true
            wrapMode: Text.WrapAnywhere
            font.family: "monospace"
            text: prompt.connection.fingerprint
        }
        MessageLine {
            id: failure
            objectName: "certificateFailure"
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                objectName: "certificateDeclineButton"
                flat: true
                text: qsTr("Do Not Connect")
                onClicked: prompt.connection.declineCertificate()
            }
            Button {
                objectName: "certificateAcceptButton"
                highlighted: true
                text: qsTr("Accept and Connect")
                onClicked: prompt.connection.acceptCertificate()
            }
        }
    }

    Connections {
        target: prompt.connection
        function onCertificateFailed(message) { failure.text = message }
    }
}
