import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQml.Models
import com.quillfield.models
import com.quillfield.viewcontrollers

// The design editor's bar above the view: the tools of the engine's tool manager (one button each, the
// active one checked) and the actions of the active tool, those that do not fit in a "more" menu.
ToolBar {
    id: bar
    objectName: "designToolBar"

    // The design controller, its view's tool selector model and context action model, and whether the
    // design is shown.
    required property LMDesignController controller
    required property ToolSelectorModel tools
    required property ContextActionModel actions

    readonly property LMDesignToolRules rules: controller ? controller.toolRules : null
    property bool shown: false
    readonly property bool editable: bar.shown && bar.controller !== null && !bar.controller.readOnly

    // A tool of the palette was chosen; an action ran.
    signal toolChosen(int tool)
    signal edited()

    Material.background: Theme.surface
    // Its shadow is a gradient (BarShadow) rather than the style's elevation layers.
    Material.elevation: 0

    BarShadow {
        bar: bar
    }

    // The tools' width at their normal padding (the style's, read from the first button), measured from
    // their buttons.
    property real toolsWidth: 0
    property real toolPadding: -1
    readonly property real compactToolPadding: Math.min(3, bar.toolPadding)
    // The least room the actions take beside the tools: their menu button and about two actions.
    readonly property int minimumActionRoom: 160
    // One row while the tools and the actions fit beside each other; otherwise the actions take a row of
    // their own under the tools. Which tool is active does not change it: the view keeps its place.
    readonly property bool oneRow: bar.availableWidth >= bar.toolsWidth + separator.implicitWidth
                                   + 2 * barLayout.columnSpacing + bar.minimumActionRoom
    // Short of room even for the tools alone, they stand closer; should they still not fit, they wrap.
    readonly property bool compactTools: bar.toolsWidth > bar.availableWidth

    function measureTools() {
        let total = 0
        for (let row = 0; row < toolRepeater.count; ++row) {
            const button = toolRepeater.itemAt(row) as DesignToolButton
            if (button !== null)
                total += button.implicitContentWidth + 2 * bar.toolPadding + (row > 0 ? toolRow.spacing : 0)
        }
        bar.toolsWidth = total
    }

    GridLayout {
        id: barLayout
        width: parent.width
        columns: bar.oneRow ? 3 : 1
        rowSpacing: 0
        columnSpacing: Theme.spacingTiny

        Flow {
            id: toolRow
            objectName: "toolRow"
            Layout.preferredWidth: bar.oneRow ? bar.toolsWidth : barLayout.width
            spacing: Theme.spacingTiny

            Repeater {
                id: toolRepeater
                model: bar.tools
                delegate: DesignToolButton {}
                onItemAdded: (index, item) => {
                    const button = item as DesignToolButton
                    if (bar.toolPadding < 0)
                        bar.toolPadding = button.leftPadding
                    button.activeTool = Qt.binding(() => bar.tools !== null ? bar.tools.activeToolIndex : -1)
                    button.enabled = Qt.binding(() => bar.editable)
                    button.horizontalPadding = Qt.binding(() => bar.compactTools ? bar.compactToolPadding
                                                                                 : bar.toolPadding)
                    button.implicitContentWidthChanged.connect(bar.measureTools)
                    button.chosen.connect(bar.toolChosen)
                    bar.measureTools()
                }
                onItemRemoved: bar.measureTools()
            }
        }

        ToolSeparator {
            id: separator
            visible: bar.oneRow && actionRepeater.count > 0
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingTiny

            // The actions of the active tool: as many as fit in one row, the others in the menu of the button
            // at the row's end, so that every action stays in the bar's own space and within reach.
            Item {
                id: actionArea
                objectName: "contextActionArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: Math.max(actionRow.implicitHeight, moreButton.implicitHeight)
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
                    bar.edited()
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
                        onItemAdded: (index, item) => {
                            const button = item as ContextActionButton
                            button.shownCount = Qt.binding(() => actionArea.shownCount)
                            button.implicitWidthChanged.connect(actionArea.layOut)
                            button.run.connect(actionArea.run)
                            actionArea.buttonsRevision += 1
                            actionArea.layOut()
                        }
                        onItemRemoved: {
                            actionArea.buttonsRevision += 1
                            actionArea.layOut()
                        }
                        delegate: ContextActionButton {}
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
                    Accessible.name: qsTr("More Actions")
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
                            delegate: MoreActionItem {}
                            onObjectAdded: (index, object) => {
                                const entry = object as MoreActionItem
                                entry.row = Qt.binding(() => actionArea.shownCount + index)
                                entry.source = Qt.binding(() => actionArea.buttonsRevision >= 0
                                                                ? actionRepeater.itemAt(entry.row) as ContextActionButton
                                                                : null)
                                entry.run.connect(actionArea.run)
                                moreMenu.insertItem(index, entry)
                            }
                            onObjectRemoved: (index, object) => moreMenu.removeItem(object)
                        }
                    }
                }
            }
        }
    }
}
