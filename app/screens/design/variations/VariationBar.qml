import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.models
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

    readonly property LMSnapshotListModel variations: controller ? controller.snapshotListModel : null
    readonly property int count: variationRow.count
    readonly property bool editable: bar.shown && bar.controller !== null && !bar.controller.readOnly
    readonly property bool hasRoom: bar.controller !== null && bar.controller.hasRoomForVariation

    // Another variation is shown; a menu or dialog of the bar opened or closed.
    signal edited()
    signal overlayOpened()
    signal overlayClosed()
    // The row of the variation shown; -1 before one shows.
    readonly property int currentRow: bar.controller !== null ? bar.controller.shownVariationRow : -1

    Material.background: Theme.surface
    // Its shadow, on the view above it, is a gradient (BarShadow) rather than the style's elevation layers.
    Material.elevation: 0

    BarShadow {
        bar: bar
        above: true
    }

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
        VariationTabs {
            id: variationRow
            objectName: "variationTabs"
            Layout.preferredWidth: contentWidth
            Layout.minimumWidth: 0
            Layout.fillHeight: true
            spacing: Theme.spacingTiny
            model: bar.variations
            currentIndex: bar.currentRow
            enabled: bar.shown
            editable: bar.editable
            onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
            onTabClicked: (row) => {
                if (bar.shown && bar.controller.showVariation(row))
                    bar.edited()
            }
            onMenuRequested: (row, title) => {
                variationMenu.row = row
                variationMenu.variationTitle = title
                variationMenu.popup()
            }

            delegate: Button {
                id: variationButton
                required property int index
                required property string title
                readonly property VariationTabs tabs: variationButton.ListView.view as VariationTabs
                objectName: "variation" + variationButton.index
                text: variationButton.title
                checkable: true
                checked: variationButton.ListView.isCurrentItem
                flat: !variationButton.checked
                focusPolicy: Qt.NoFocus
                onClicked: {
                    variationButton.checked = Qt.binding(() => variationButton.ListView.isCurrentItem)
                    variationButton.tabs.tabClicked(variationButton.index)
                }

                anchors.verticalCenter: variationButton.parent ? variationButton.parent.verticalCenter : undefined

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
                    visible: variationButton.tabs.editable
                    focusPolicy: Qt.NoFocus
                    Accessible.name: qsTr("Variation Menu")
                    onClicked: variationButton.tabs.menuRequested(variationButton.index, variationButton.title)
                }
                readonly property real menuRoom: variationButton.tabs.editable ? 28 : 0
                readonly property real sidePadding: Theme.spacingMedium
                leftPadding: sidePadding + (mirrored ? menuRoom : 0)
                rightPadding: sidePadding + (mirrored ? 0 : menuRoom)
            }
        }

        ToolButton {
            id: newVariationButton
            objectName: "newVariationButton"
            text: "+"
            visible: bar.hasRoom
            enabled: bar.editable
            focusPolicy: Qt.NoFocus
            Accessible.name: qsTr("New Variation")
            onClicked: bar.controller.addVariation()

            ButtonToolTip {
                control: newVariationButton
                text: newVariationButton.Accessible.name
            }
        }

        Item {
            Layout.fillWidth: true
        }
    }

    // The menu of a variation's tab: of the row it was asked for.
    Menu {
        id: variationMenu
        objectName: "variationMenu"
        property int row: -1
        property string variationTitle: ""
        onOpened: bar.overlayOpened()
        onClosed: bar.overlayClosed()
        MenuItem {
            objectName: "renameVariationItem"
            text: qsTr("Rename")
            onTriggered: renameDialog.ask(variationMenu.row, variationMenu.variationTitle)
        }
        MenuItem {
            objectName: "duplicateVariationItem"
            text: qsTr("Duplicate")
            enabled: bar.hasRoom
            onTriggered: bar.controller.duplicateVariation(variationMenu.row)
        }
        MenuItem {
            objectName: "deleteVariationItem"
            text: qsTr("Delete")
            onTriggered: deleteDialog.ask(variationMenu.row, variationMenu.variationTitle)
        }
    }

    VariationRenameDialog {
        id: renameDialog
        parent: bar.dialogParent
        onRenamed: (row, name) => bar.controller.renameVariation(row, name)
        onOpened: bar.overlayOpened()
        onClosed: bar.overlayClosed()
    }

    VariationDeleteDialog {
        id: deleteDialog
        parent: bar.dialogParent
        onConfirmed: (row) => bar.controller.removeVariation(row)
        onOpened: bar.overlayOpened()
        onClosed: bar.overlayClosed()
    }
}
