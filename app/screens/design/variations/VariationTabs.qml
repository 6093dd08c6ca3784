import QtQuick

// The tabs of the variation bar, one for each row of the snapshot list, the shown one current. A tab tells
// the list of a click and of its menu button; the bar acts on both.
ListView {
    id: tabs

    // Whether the variations may be changed: the tabs show their menu buttons.
    property bool editable: false

    // The tab of that row was clicked; the menu of that row's variation (shown by its title) was asked for.
    signal tabClicked(int row)
    signal menuRequested(int row, string title)

    orientation: ListView.Horizontal
    clip: true
    interactive: contentWidth > width
    boundsBehavior: Flickable.StopAtBounds
}
