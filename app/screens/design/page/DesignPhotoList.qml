import QtQuick

// The photos of the open case in the design editor's photo panel, one row of its photo model each. A row
// tells the list of a click and of its "Edit" button; the panel acts on both.
ListView {
    id: list

    // The tag of the photo shown, and whether a photo is being placed over the frontal one.
    property int shownTag: -1
    property bool placing: false

    // The photo of that tag was clicked; the photo shown is to be placed anew.
    signal photoClicked(int tag)
    signal placeRequested()

    clip: true
    interactive: contentHeight > height
}
