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

    // The design page.
    property var page: null
    // The most variations a case holds.
    readonly property int maximumVariations: 3

    readonly property var controller: page ? page.controller : null
    readonly property var variations: controller ? controller.snapshotListModel : null
    readonly property int count: variationRow.count
    readonly property string retranslate: page ? page.retranslate : ""
    readonly property bool editable: page !== null && page.sceneShown && !controller.readOnly
    // The row of the variation shown; -1 before one shows.
    property int currentRow: -1

    function refreshCurrentRow() {
        bar.currentRow = bar.variations && bar.controller ? bar.variations.findScene(bar.controller.currentSceneId()) : -1
    }

    function show(row) {
        if (!bar.page || !bar.page.sceneShown || row === bar.currentRow)
            return
        bar.controller.setCurrentVariation(row)
        bar.page.noteEdit()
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
    Connections {
        target: bar.page
        function onSceneShownChanged() { bar.refreshCurrentRow() }
    }

    RowLayout {
        anchors.fill: parent
        spacing: Theme.spacingTiny

        Label {
            text: qsTr("Variations") + bar.retranslate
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

            // Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate; they are in scope
            // there when the program runs.
            // qmllint disable unqualified
            delegate: Button {
                id: variationButton
                required property int index
                required property string title
                objectName: "variation" + index
                text: title + bar.retranslate
                checkable: true
                checked: index === bar.currentRow
                flat: !checked
                enabled: bar.page !== null && bar.page.sceneShown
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
                    Accessible.name: qsTr("Variation Menu") + bar.retranslate
                    onClicked: variationMenu.popup()
                }
                readonly property real menuRoom: bar.editable ? 28 : 0
                readonly property real sidePadding: Theme.spacingMedium
                leftPadding: sidePadding + (mirrored ? menuRoom : 0)
                rightPadding: sidePadding + (mirrored ? 0 : menuRoom)

                Menu {
                    id: variationMenu
                    objectName: "variationMenu" + variationButton.index
                    onOpened: bar.page.overlayOpened()
                    onClosed: bar.page.overlayClosed()
                    MenuItem {
                        objectName: "renameVariationItem"
                        text: qsTr("Rename") + bar.retranslate
                        onTriggered: renameDialog.ask(variationButton.index, variationButton.title)
                    }
                    MenuItem {
                        objectName: "duplicateVariationItem"
                        text: qsTr("Duplicate") + bar.retranslate
                        enabled: bar.count < bar.maximumVariations
                        onTriggered: bar.duplicate(variationButton.index)
                    }
                    MenuItem {
                        objectName: "deleteVariationItem"
                        text: qsTr("Delete") + bar.retranslate
                        onTriggered: deleteDialog.ask(variationButton.index, variationButton.text)
                    }
                }
            }
            // qmllint enable unqualified
        }

        ToolButton {
            id: newVariationButton
            objectName: "newVariationButton"
            text: "+"
            visible: bar.count < bar.maximumVariations
            enabled: bar.editable
            focusPolicy: Qt.NoFocus
            Accessible.name: qsTr("New Variation") + bar.retranslate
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
        parent: bar.page ? bar.page.overlay : bar
        retranslate: bar.retranslate
        onRenamed: (row, name) => bar.rename(row, name)
        onOpened: bar.page.overlayOpened()
        onClosed: bar.page.overlayClosed()
    }

    VariationDeleteDialog {
        id: deleteDialog
        parent: bar.page ? bar.page.overlay : bar
        retranslate: bar.retranslate
        onConfirmed: (row) => bar.remove(row)
        onOpened: bar.page.overlayOpened()
        onClosed: bar.page.overlayClosed()
    }
}
