import QtQuick
import QtQuick.Controls
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// The gallery's cases as a grid of cards, in the sorted gallery's order: a click chooses a case, a double
// click or Return opens it, Delete or the card's menu asks to delete it.
GridView {
    id: grid
    objectName: "caseGrid"

    required property LMGalleryController controller
    // The application controller, which writes the cards' dates in the program's language.
    required property LMApplicationController application

    // A card asks for its case to be opened or deleted, by its row.
    signal openRequested(int row)
    signal deleteRequested(int row)


    clip: true
    focus: true
    activeFocusOnTab: true
    keyNavigationEnabled: true
    currentIndex: -1
    topMargin: Theme.spacingHuge
    bottomMargin: Theme.spacingHuge
    // The cards start at the page's reading edge, in either direction. (A margin that followed the width
    // took effect only at the next layout, so the cards moved when a language was chosen or a case came.)
    // A cell holds its card at its left and the spacing between cards at its right, so that right to left
    // the right margin takes that spacing off.
    leftMargin: Theme.spacingHuge
    rightMargin: Theme.spacingHuge - (cellWidth - Theme.thumbnailWidth)
    cellWidth: Theme.thumbnailWidth + Theme.spacingLarge
    cellHeight: Theme.thumbnailHeight + 72 + Theme.spacingLarge
    ScrollBar.vertical: ScrollBar {}

    Keys.onReturnPressed: grid.openRequested(grid.currentIndex)
    Keys.onEnterPressed: grid.openRequested(grid.currentIndex)
    Keys.onDeletePressed: grid.deleteRequested(grid.currentIndex)

    // Opens the menu of the card at the row, at that point of the card.
    function showMenu(row, card, x, y) {
        grid.currentIndex = row
        caseMenu.row = row
        caseMenu.popup(card, x, y)
    }

    delegate: CaseCard {
        id: card
        // The grid, reached through the view rather than its id: the delegate is a component of its own.
        readonly property CaseGrid view: GridView.view as CaseGrid

        controller: card.view.controller
        application: card.view.application
        width: Theme.thumbnailWidth
        height: Theme.thumbnailHeight + 72
        selected: GridView.isCurrentItem
        onClicked: {
            card.view.currentIndex = card.index
            card.view.forceActiveFocus()
        }
        onOpenRequested: card.view.openRequested(card.index)
        onMenuRequested: (x, y) => card.view.showMenu(card.index, card, x, y)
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
