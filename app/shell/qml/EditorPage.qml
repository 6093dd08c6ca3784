import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// The program registers this module's C++ types when it starts; the linter has no description of them.
// qmllint disable import type
import VelloxItem 1.0

// The design editor's view of the engine.
Page {
    id: page
    objectName: "editorPage"

    // The screen controller of this page: it has none yet.
    readonly property QtObject controller: null
    readonly property alias view: editorView

    // Appended to every translated text, so that a change of language translates them anew.
    property string retranslate: ""

    signal back()

    function stopRendering() {
        editorView.setRenderingEnabled(false)
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: qsTr("Back") + page.retranslate
                onClicked: page.back()
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Editor") + page.retranslate
                elide: Label.ElideRight
            }
        }
    }

    // The view's type and the engine are registered by the program when it starts.
    // qmllint disable
    VelloxItem {
        id: editorView
        objectName: "editorView"
        anchors.fill: parent
        velloxEngine: VelloxEngine
    }
    // qmllint enable
}
