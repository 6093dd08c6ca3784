import QtQuick
import QtQuick.Controls
import com.quillfield.viewcontrollers

// The published samples as a list: each with its picture and name, and a button that adds it to the gallery.
// A double click, the button or Return on the current row chooses it.
ListView {
    id: list
    objectName: "sampleList"

    // A sample was chosen: its file in the cloud file store and its sample id.
    signal sampleChosen(string url, string sampleId)

    clip: true
    focus: true
    keyNavigationEnabled: true
    spacing: Theme.spacingSmall
    ScrollBar.vertical: ScrollBar {}
    Keys.onReturnPressed: if (list.currentItem) (list.currentItem as SampleRow).choose()
    Keys.onEnterPressed: if (list.currentItem) (list.currentItem as SampleRow).choose()

    delegate: SampleRow {}
}
