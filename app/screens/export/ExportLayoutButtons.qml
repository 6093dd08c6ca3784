import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The three panel layouts of the export page: one panel, two side by side, two one above the other.
RowLayout {
    id: buttons

    // The layout on show (LMExportViewController.Layout).
    required property int shownLayout

    signal layoutChosen(int layout)

    spacing: Theme.spacingTiny

    // A layout's button: checked while its layout is on show, whatever was clicked last.
    component LayoutButton: ToolButton {
        id: button
        required property int layout
        required property int shownLayout
        signal chosen(int layout)
        checkable: true
        checked: button.shownLayout === button.layout
        onClicked: {
            button.checked = Qt.binding(() => button.shownLayout === button.layout)
            button.chosen(button.layout)
        }
    }

    LayoutButton {
        objectName: "layoutSingleButton"
        text: qsTr("Single")
        layout: LMExportViewController.SingleLayout
        shownLayout: buttons.shownLayout
        onChosen: (layout) => buttons.layoutChosen(layout)
    }
    LayoutButton {
        objectName: "layoutHorizontalSplitButton"
        text: qsTr("Horizontal Split")
        layout: LMExportViewController.HorizontalSplitLayout
        shownLayout: buttons.shownLayout
        onChosen: (layout) => buttons.layoutChosen(layout)
    }
    LayoutButton {
        objectName: "layoutVerticalSplitButton"
        text: qsTr("Vertical Split")
        layout: LMExportViewController.VerticalSplitLayout
        shownLayout: buttons.shownLayout
        onChosen: (layout) => buttons.layoutChosen(layout)
    }
}
