import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Says whether a user is signed in, and opens the editor.
Page {
    id: page
    objectName: "sessionPage"

    property QtObject session: null
    // The screen controller of this page: it has none.
    readonly property QtObject controller: null

    signal openEditor()

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 24

        Label {
            objectName: "signInStateLabel"
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: 22
            text: (page.session && page.session.loggedIn ? qsTr("Signed in as %1").arg(page.session.userId)
                                                         : qsTr("Nobody is signed in"))
                  + ApplicationController.emptyString
        }

        Button {
            objectName: "openEditorButton"
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            text: qsTr("Open the editor") + ApplicationController.emptyString
            onClicked: page.openEditor()
        }
    }
}
