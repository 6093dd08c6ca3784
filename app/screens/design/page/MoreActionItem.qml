import QtQuick
import QtQuick.Controls
import com.quillfield.viewcontrollers

// An entry of the design tool bar's "more" menu: an action the bar's row has no room for, shown as its
// button would be (the button exists, hidden, and is the entry's source).
MenuItem {
    id: item

    // The action's row, and its button; given by the bar.
    property int row: -1
    property ContextActionButton source: null

    // The entry's action was asked to run.
    signal run(int row)

    objectName: "moreAction" + item.row
    text: item.source ? item.source.text : ""
    checkable: item.source !== null && item.source.checkable
    checked: item.source !== null && item.source.checked
    enabled: item.source !== null && item.source.enabled
    onTriggered: {
        item.checked = Qt.binding(() => item.source !== null && item.source.checked)
        item.run(item.row)
    }
}
