import QtQuick
import QtQuick.Controls
import com.quillfield.viewcontrollers

// The gallery's cases as a grid of cards, in the sorted gallery's order: a click chooses a case, a double
// click or Return opens it, Delete or the card's menu asks to delete it.
GridView {
    id: grid
    objectName: "caseGrid"

    required property LMGalleryController controller
    // The application controller, which writes the cards' dates in the program's language.
    required property var application

    // A card asks for its case to be opened or deleted, by its row.
    signal openRequested(int row)
    signal deleteRequested(int row)

    readonly property int columns: Math.max(1, Math.floor((width - 2 * Theme.spacingHuge) / cellWidth))

    clip: true
    focus: true
    activeFocusOnTab: true
    keyNavigationEnabled: true
    currentIndex: -1
    topMargin: Theme.spacingHuge
    bottomMargin: Theme.spacingHuge
    leftMargin: Math.max(Theme.spacingHuge, (width - columns * cellWidth) / 2)
    cellWidth: Theme.thumbnailWidth + Theme.spacingLarge
    cellHeight: Theme.thumbnailHeight + 72 + Theme.spacingLarge
    ScrollBar.vertical: ScrollBar {}

    Keys.onReturnPressed: grid.openRequested(grid.currentIndex)
    Keys.onEnterPressed: grid.openRequested(grid.currentIndex)
    Keys.onDeletePressed: grid.deleteRequested(grid.currentIndex)

    delegate: CaseCard {
        controller: grid.controller
        application: grid.application
        width: Theme.thumbnailWidth
        height: Theme.thumbnailHeight + 72
        selected: GridView.isCurrentItem
        onClicked: {
            grid.currentIndex = index
            grid.forceActiveFocus()
        }
        onOpenRequested: grid.openRequested(index)
        onMenuRequested: (x, y) => {
            grid.currentIndex = index
            caseMenu.row = index
            caseMenu.popup(this, x, y)
        }
    }

    Menu {
        id: caseMenu
        objectName: "caseMenu"
        property int row: -1
        enter: Transition {}
        exit: Transition {}

        MenuItem {
            objectName: "openCaseMenuItem"
            text: qsTr("Open")
            onTriggered: grid.openRequested(caseMenu.row)
        }
        MenuItem {
            objectName: "deleteCaseMenuItem"
            text: qsTr("Delete…")
            onTriggered: grid.deleteRequested(caseMenu.row)
        }
    }
}
