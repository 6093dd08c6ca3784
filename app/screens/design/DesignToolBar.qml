import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The design editor's bar above the view: the tools of the engine's tool manager (one button each, the
// active one checked) and the actions of the active tool.
ToolBar {
    id: bar
    objectName: "designToolBar"

    // The design page, its tool selector model and its context action model.
    property var page: null
    property var tools: null
    property var actions: null

    // The roles of the context action model.
    readonly property int actionNameRole: 257
    readonly property int actionIconRole: 258
    readonly property int actionToggleableRole: 259
    readonly property int actionCheckedRole: 260
    readonly property int actionEnabledRole: 261

    readonly property var controller: page ? page.controller : null
    readonly property string retranslate: page ? page.retranslate : ""
    readonly property bool editable: page !== null && page.sceneShown && !controller.readOnly

    Material.background: Theme.surface

    RowLayout {
        anchors.fill: parent
        spacing: Theme.spacingTiny

        Repeater {
            model: bar.tools
            // Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate; they are in scope
            // there when the program runs.
            // qmllint disable unqualified
            delegate: ToolButton {
                id: toolButton
                required property int index
                required property string toolName
                objectName: "toolButton" + index
                text: toolName
                checkable: true
                checked: bar.tools !== null && bar.tools.activeToolIndex === index
                enabled: bar.editable
                focusPolicy: Qt.NoFocus
                ToolTip.visible: hovered
                ToolTip.text: toolName
                // The button shows the tool manager's choice, not its own: a refused tool stays unchecked.
                onClicked: {
                    checked = Qt.binding(() => bar.tools !== null && bar.tools.activeToolIndex === toolButton.index)
                    bar.page.chooseTool(index)
                }
            }
            // qmllint enable unqualified
        }

        ToolSeparator {
            visible: actionRow.count > 0
        }

        // The actions of the active tool; a long list scrolls sideways.
        ListView {
            id: actionRow
            objectName: "contextActionList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            clip: true
            spacing: Theme.spacingTiny
            boundsBehavior: Flickable.StopAtBounds
            model: bar.editable ? bar.actions : null
            // qmllint disable unqualified
            delegate: ToolButton {
                id: actionButton
                required property int index
                // The row's roles ("checked" would hide the button's own property).
                required property var model
                objectName: "contextAction" + index
                text: model.actionName
                checkable: model.isToggleable
                checked: model.isToggleable && model.checked
                enabled: model.isEnabled
                focusPolicy: Qt.NoFocus
                onClicked: {
                    bar.actions.invokeContextAction(index)
                    bar.page.noteEdit()
                }
            }
            // qmllint enable unqualified
        }

    }
}
