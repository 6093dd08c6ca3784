import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The three panel layouts of the export page: one panel, two side by side, two one above the other.
RowLayout {
    id: buttons

    // The layout on show: 0 single, 1 side by side, 2 one above the other.
    property int currentIndex: 0

    signal layoutChosen(int layoutIndex)

    spacing: Theme.spacingTiny

    // A layout's button: checked while its layout is on show, whatever was clicked last.
    component LayoutButton: ToolButton {
        id: button
        required property int layoutIndex
        required property int shownLayout
        signal chosen(int layoutIndex)
        checkable: true
        checked: button.shownLayout === button.layoutIndex
        onClicked: {
            button.checked = Qt.binding(() => button.shownLayout === button.layoutIndex)
            button.chosen(button.layoutIndex)
        }
    }

    LayoutButton {
        objectName: "layoutSingleButton"
        text: qsTr("Single")
        layoutIndex: 0
        shownLayout: buttons.currentIndex
        onChosen: (layoutIndex) => buttons.layoutChosen(layoutIndex)
    }
    LayoutButton {
        objectName: "layoutHorizontalSplitButton"
        text: qsTr("Horizontal Split")
        layoutIndex: 1
        shownLayout: buttons.currentIndex
        onChosen: (layoutIndex) => buttons.layoutChosen(layoutIndex)
    }
    LayoutButton {
        objectName: "layoutVerticalSplitButton"
        text: qsTr("Vertical Split")
        layoutIndex: 2
        shownLayout: buttons.currentIndex
        onChosen: (layoutIndex) => buttons.layoutChosen(layoutIndex)
    }
}
