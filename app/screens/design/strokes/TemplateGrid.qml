import QtQuick

// The entries of the template browser, one cell each: a cell tells the grid which entry was chosen, and
// the browser acts (a collection opens, a template is applied).
GridView {
    id: grid

    // The entry of that type ("group" for a collection) and manifest path was chosen.
    signal entryChosen(string type, string path)

    clip: true
    boundsBehavior: Flickable.StopAtBounds
}
