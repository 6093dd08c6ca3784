import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQml.Models
import com.quillfield.viewcontrollers

// The design editor's bar above the view: the tools of the engine's tool manager (one button each, the
// active one checked) and the actions of the active tool, those that do not fit in a "more" menu; with
// the tooth tool what the tool wants of the pointer.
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
    // The tooth tool's place in the palette.
    readonly property int toothTool: 1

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
                // The button shows the tool manager's choice, not its own: a refused tool stays unchecked.
                onClicked: {
                    checked = Qt.binding(() => bar.tools !== null && bar.tools.activeToolIndex === toolButton.index)
                    bar.page.chooseTool(index)
                }

                ButtonToolTip {
                    objectName: "toolTip"
                    control: toolButton
                    text: toolButton.toolName
                }
            }
            // qmllint enable unqualified
        }

        ToolSeparator {
            visible: actionRepeater.count > 0 || toothHint.visible
        }

        // What the tooth tool wants: its outline is placed point by point.
        Label {
            id: toothHint
            objectName: "toothToolHint"
            visible: bar.editable && bar.tools !== null && bar.tools.activeToolIndex === bar.toothTool
            text: qsTr("Click the outline's points one after another, then ✓ to close it; Esc cancels")
                  + bar.retranslate
            color: Theme.textSecondary
            elide: Label.ElideRight
            Layout.fillWidth: true
        }

        // The actions of the active tool: as many as fit in one row, the others in the menu of the button
        // at the row's end, so that every action stays in the bar's own space and within reach.
        Item {
            id: actionArea
            objectName: "contextActionArea"
            Layout.fillWidth: !toothHint.visible
            Layout.fillHeight: true
            clip: true

            // How many actions the row shows, from the first, and how many the menu holds after them.
            // layOut sets both from one reading of the repeater's count, so that they add up to it, and
            // runs whenever that count changes: when the model goes (the page left, or its case made
            // read-only) the repeater announces its new count after its last button is gone, and a
            // lay-out run by the removals alone would leave the row counting rows that are gone.
            property int shownCount: 0
            property int hiddenCount: 0
            // Counts the repeater's additions and removals: a menu entry made before its row's button
            // exists looks for the button again when one comes.
            property int buttonsRevision: 0

            // Fits the row into the area's width: all actions when they fit, otherwise as many as fit
            // beside the menu button.
            function layOut() {
                const count = actionRepeater.count
                const widths = []
                let total = 0
                for (let row = 0; row < count; ++row) {
                    const button = actionRepeater.itemAt(row)
                    const width = button ? button.implicitWidth : 0
                    widths.push(width)
                    total += width + (row > 0 ? actionRow.spacing : 0)
                }
                let shown = count
                if (total > actionArea.width) {
                    const room = actionArea.width - moreButton.implicitWidth - actionRow.spacing
                    let used = 0
                    shown = 0
                    while (shown < count && used + widths[shown] <= room) {
                        used += widths[shown] + actionRow.spacing
                        ++shown
                    }
                }
                actionArea.shownCount = shown
                actionArea.hiddenCount = count - shown
            }

            // Runs the action of that row, from its button or from the menu.
            function run(row) {
                bar.actions.invokeContextAction(row)
                bar.page.noteEdit()
            }

            onWidthChanged: actionArea.layOut()

            // At the area's start in the reading direction (anchors mirror), the more button at its end.
            Row {
                id: actionRow
                objectName: "contextActionList"
                anchors.left: parent.left
                height: parent.height
                spacing: Theme.spacingTiny

                Repeater {
                    id: actionRepeater
                    model: bar.editable ? bar.actions : null
                    onCountChanged: actionArea.layOut()
                    onItemAdded: {
                        actionArea.buttonsRevision += 1
                        actionArea.layOut()
                    }
                    onItemRemoved: {
                        actionArea.buttonsRevision += 1
                        actionArea.layOut()
                    }
                    // qmllint disable unqualified
                    delegate: ToolButton {
                        id: actionButton
                        required property int index
                        // The row's roles ("checked" would hide the button's own property).
                        required property var model
                        objectName: "contextAction" + index
                        height: actionRow.height
                        visible: index < actionArea.shownCount
                        text: model.actionName
                        checkable: model.isToggleable
                        checked: model.isToggleable && model.checked
                        enabled: model.isEnabled
                        focusPolicy: Qt.NoFocus
                        onImplicitWidthChanged: actionArea.layOut()
                        onClicked: actionArea.run(index)
                    }
                    // qmllint enable unqualified
                }
            }

            ToolButton {
                id: moreButton
                objectName: "moreActionsButton"
                anchors.right: parent.right
                height: parent.height
                // Narrower than a touch target: the row keeps its room for the actions.
                implicitWidth: 36
                visible: actionArea.hiddenCount > 0
                text: "\u22EF"
                focusPolicy: Qt.NoFocus
                Accessible.name: qsTr("More Actions") + bar.retranslate
                onClicked: moreMenu.opened ? moreMenu.close() : moreMenu.open()

                ButtonToolTip {
                    control: moreButton
                    allowed: !moreMenu.visible
                    text: moreButton.Accessible.name
                }

                Menu {
                    id: moreMenu
                    objectName: "moreActionsMenu"
                    y: moreButton.height
                    x: moreButton.width - width

                    // One entry for each action the row leaves out, as its button would be. Inactive
                    // while the row shows every action: given a count of 0, an Instantiator keeps the
                    // entries of the count before.
                    Instantiator {
                        active: actionArea.hiddenCount > 0
                        model: actionArea.hiddenCount
                        // qmllint disable unqualified
                        delegate: MenuItem {
                            id: moreItem
                            required property int index
                            readonly property int row: actionArea.shownCount + moreItem.index
                            readonly property var source: actionArea.buttonsRevision >= 0
                                                          ? actionRepeater.itemAt(moreItem.row) : null
                            objectName: "moreAction" + moreItem.row
                            text: moreItem.source ? moreItem.source.text : ""
                            checkable: moreItem.source !== null && moreItem.source.checkable
                            checked: moreItem.source !== null && moreItem.source.checked
                            enabled: moreItem.source !== null && moreItem.source.enabled
                            onTriggered: {
                                moreItem.checked = Qt.binding(() => moreItem.source !== null && moreItem.source.checked)
                                actionArea.run(moreItem.row)
                            }
                        }
                        // qmllint enable unqualified
                        onObjectAdded: (index, object) => moreMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => moreMenu.removeItem(object)
                    }
                }
            }
        }
    }
}
