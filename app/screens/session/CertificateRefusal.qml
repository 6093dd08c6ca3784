import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// A clinic server that now presents another certificate than the one confirmed for it: refused, with both
// fingerprints and what to do, over whatever page is open. The sign-in pages say it in their own line.
Dialog {
    id: refusal
    objectName: "certificateRefusal"

    required property LMServerConnection connection
    // False while the sign-in pages show the refusal themselves.
    property bool wanted: true

    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(Theme.formWidth + 2 * Theme.spacingHuge, parent ? parent.width - 2 * Theme.spacingHuge : 420)
    visible: refusal.wanted && refusal.connection.refusalPending
    title: qsTr("Server Certificate Changed")

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spacingMedium
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("The certificate of the server %1 has changed since this computer confirmed it, so "
                       + "Lumora does not connect to it.").arg(refusal.connection.server)
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Confirmed before:")
        }
        Label {
            objectName: "certificateRefusalKept"
            Layout.fillWidth: true
            wrapMode: Text.WrapAnywhere
            font.family: "monospace"
            text: refusal.connection.keptFingerprint
        }
        Label {
            Layout.fillWidth: true
            text: qsTr("Presented now:")
        }
        Label {
            objectName: "certificateRefusalPresented"
            Layout.fillWidth: true
            wrapMode: Text.WrapAnywhere
            font.family: "monospace"
            text: refusal.connection.fingerprint
        }
        Label {
            objectName: "certificateRefusalAdvice"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("If the clinic replaced the server's certificate, remove the confirmed fingerprint (the files "
                       + "in the server_trust folder of Lumora's data folder) and connect again to confirm the new "
                       + "one. Otherwise someone may stand between this computer and the server: ask whoever runs "
                       + "it. Until then, Lumora works on this computer's copies and sends nothing to the server.")
        }
        Button {
            objectName: "certificateRefusalCloseButton"
            Layout.alignment: Qt.AlignRight
            highlighted: true
            text: qsTr("Close")
            onClicked: refusal.connection.closeRefusal()
        }
    }
}
