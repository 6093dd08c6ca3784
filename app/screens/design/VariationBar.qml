import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The design editor's bar below the view: the variations of the open case (the designs of one smile), the
// shown one checked; a click shows another, its menu renames, duplicates or deletes it (after asking),
// and the add button makes a new one while the case holds fewer than the most it may.
ToolBar {
    id: bar
    objectName: "variationBar"

    // The design controller, whether the design is shown, and the item the bar's dialogs open over.
    required property LMDesignController controller
    property bool shown: false
    property Item dialogParent: bar
    // The most variations a case holds.
    readonly property int maximumVariations: 3

    readonly property var variations: controller ? controller.snapshotListModel : null
    readonly property int count: variationRow.count
    readonly property bool editable: bar.shown && bar.controller !== null && !bar.controller.readOnly

    // Another variation is shown; a menu or dialog of the bar opened or closed.
    signal edited()
    signal overlayOpened()
    signal overlayClosed()
    // The row of the variation shown; -1 before one shows.
    property int currentRow: -1

    function refreshCurrentRow() {
        bar.currentRow = bar.variations && bar.controller ? bar.variations.findScene(bar.controller.currentSceneId()) : -1
    }

    function show(row) {
        if (!bar.shown || row === bar.currentRow)
            return
        bar.controller.setCurrentVariation(row)
        bar.edited()
    }

    function create() {
        if (bar.editable && bar.count < bar.maximumVariations)
            bar.controller.createNewSnapshot()
    }

    function duplicate(row) {
        if (bar.editable && bar.count < bar.maximumVariations)
            bar.controller.duplicateSnapshot(row)
    }

    function rename(row, name) {
        const trimmed = name.trim()
        if (!bar.editable || trimmed === "")
            return
        bar.controller.renameSnapshot(row, trimmed)
        // The list copies the case's names: it reads them again.
        bar.variations.reset()
    }

    // Deletes the variation and shows its neighbour: the one before it, or the new first one.
    function remove(row) {
        if (!bar.editable || row < 0 || row >= bar.count)
            return
        if (row > 0) {
            bar.controller.snapshotSelected(row - 1)
            bar.controller.deleteSnapshot(row)
        } else {
            bar.controller.deleteSnapshot(0)
            bar.controller.snapshotSelected(0)
        }
    }

    Material.background: Theme.surface

    Connections {
        target: bar.controller
        function onActiveSceneDidChange() { bar.refreshCurrentRow() }
        function onIsReadyChanged() { bar.refreshCurrentRow() }
        function onSnapshotListModelChanged() { bar.refreshCurrentRow() }
    }
    Connections {
        target: bar.variations
        function onModelReset() { bar.refreshCurrentRow() }
        function onLengthChanged() { bar.refreshCurrentRow() }
        function onDataChanged() { bar.refreshCurrentRow() }
    }
    onShownChanged: bar.refreshCurrentRow()

    RowLayout {
        anchors.fill: parent
        spacing: Theme.spacingTiny

        Label {
            text: qsTr("Variations")
            color: Theme.textSecondary
            leftPadding: Theme.spacingSmall
        }

        // The tabs take the room they need, and scroll sideways in a narrow window; the add button stays
        // in sight after them.
        ListView {
            id: variationRow
            objectName: "variationTabs"
            Layout.preferredWidth: contentWidth
            Layout.minimumWidth: 0
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            spacing: Theme.spacingTiny
            clip: true
            interactive: contentWidth > width
            boundsBehavior: Flickable.StopAtBounds
            model: bar.variations
            currentIndex: bar.currentRow
            onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)

            delegate: Button {
                id: variationButton
                required property int index
                required property string title
                objectName: "variation" + index
                text: title
                checkable: true
                checked: index === bar.currentRow
                flat: !checked
                enabled: bar.shown
                focusPolicy: Qt.NoFocus
                onClicked: {
                    checked = Qt.binding(() => variationButton.index === bar.currentRow)
                    bar.show(index)
                }

                anchors.verticalCenter: parent ? parent.verticalCenter : undefined

                // At the tab's end, in the reading direction: the right, or the left in a right-to-left
                // layout (anchors mirror; the paddings are given per side).
                ToolButton {
                    objectName: "variationMenuButton" + variationButton.index
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    padding: 0
                    text: "\u22EE"
                    visible: bar.editable
                    focusPolicy: Qt.NoFocus
                    Accessible.name: qsTr("Variation Menu")
                    onClicked: variationMenu.popup()
                }
                readonly property real menuRoom: bar.editable ? 28 : 0
                readonly property real sidePadding: Theme.spacingMedium
                leftPadding: sidePadding + (mirrored ? menuRoom : 0)
                rightPadding: sidePadding + (mirrored ? 0 : menuRoom)

                Menu {
                    id: variationMenu
                    objectName: "variationMenu" + variationButton.index
                    onOpened: bar.overlayOpened()
                    onClosed: bar.overlayClosed()
                    MenuItem {
                        objectName: "renameVariationItem"
                        text: qsTr("Rename")
                        onTriggered: renameDialog.ask(variationButton.index, variationButton.title)
                    }
                    MenuItem {
                        objectName: "duplicateVariationItem"
                        text: qsTr("Duplicate")
                        enabled: bar.count < bar.maximumVariations
                        onTriggered: bar.duplicate(variationButton.index)
                    }
                    MenuItem {
                        objectName: "deleteVariationItem"
                        text: qsTr("Delete")
                        onTriggered: deleteDialog.ask(variationButton.index, variationButton.text)
                    }
                }
            }
        }

        ToolButton {
            id: newVariationButton
            objectName: "newVariationButton"
            text: "+"
            visible: bar.count < bar.maximumVariations
            enabled: bar.editable
            focusPolicy: Qt.NoFocus
            Accessible.name: qsTr("New Variation")
            onClicked: bar.create()

            ButtonToolTip {
                control: newVariationButton
                text: newVariationButton.Accessible.name
            }
        }

        Item {
            Layout.fillWidth: true
        }
    }

    VariationRenameDialog {
        id: renameDialog
        parent: bar.dialogParent
        onRenamed: (row, name) => bar.rename(row, name)
        onOpened: bar.overlayOpened()
        onClosed: bar.overlayClosed()
    }

    VariationDeleteDialog {
        id: deleteDialog
        parent: bar.dialogParent
        onConfirmed: (row) => bar.remove(row)
        onOpened: bar.overlayOpened()
        onClosed: bar.overlayClosed()
    }
}
