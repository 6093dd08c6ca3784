import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import VelloxItem 1.0

// The design editor's view of the engine.
Page {
    id: page
    objectName: "editorPage"

    // The screen controller of this page: it has none yet.
    readonly property QtObject controller: null
    readonly property alias view: editorView

    signal back()

    function stopRendering() {
        editorView.setRenderingEnabled(false)
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: qsTr("Back") + ApplicationController.emptyString
                onClicked: page.back()
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Editor") + ApplicationController.emptyString
                elide: Label.ElideRight
            }
        }
    }

    VelloxItem {
        id: editorView
        objectName: "editorView"
        anchors.fill: parent
        velloxEngine: VelloxEngine
    }
}
