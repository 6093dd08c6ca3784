import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The three panel layouts of the export page: one panel, two side by side, two one above the other.
RowLayout {
    id: buttons

    property string retranslate: ""
    // The layout on show: 0 single, 1 side by side, 2 one above the other.
    property int currentIndex: 0

    signal layoutChosen(int layoutIndex)

    spacing: Theme.spacingTiny

    // Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate; they are in scope there when
    // the program runs.
    // qmllint disable unqualified
    Repeater {
        model: [
            { name: "layoutSingleButton", text: qsTr("Single") },
            { name: "layoutHorizontalSplitButton", text: qsTr("Horizontal Split") },
            { name: "layoutVerticalSplitButton", text: qsTr("Vertical Split") }
        ]
        delegate: ToolButton {
            required property var modelData
            required property int index
            objectName: modelData.name
            text: modelData.text + buttons.retranslate
            checkable: true
            checked: buttons.currentIndex === index
            onClicked: {
                // The check mark follows the layout on show, not the click.
                checked = Qt.binding(() => buttons.currentIndex === index)
                buttons.layoutChosen(index)
            }
        }
    }
    // qmllint enable unqualified
}
