import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import com.quillfield.types
import com.quillfield.viewcontrollers

// The variation one panel of the export view shows, placed over that panel. Shown only when the case has
// more than one variation. While its list is open the panel has the view's focus.
ComboBox {
    id: picker

    // The export screen's controller.
    property LMExportViewController exporter: null
    // The panel's index and its layout item (rectangle and button position in fractions of the view, the
    // rectangle's y from the bottom edge).
    property int panel: 0
    property PanelLayoutItem layoutItem: null
    // The view's rectangle in the picker's parent.
    property rect area: Qt.rect(0, 0, 0, 0)

    x: layoutItem ? area.x + (layoutItem.x + layoutItem.buttonPos.x) * area.width : 0
    y: layoutItem ? area.y + (1 - layoutItem.y - layoutItem.height + layoutItem.buttonPos.y) * area.height : 0
    width: Math.min(220, layoutItem ? layoutItem.width * area.width - Theme.spacingLarge : 220)
    visible: layoutItem !== null && count > 1
    model: exporter ? exporter.snapshotListModel : null
    // The names the design editor shows ("Design 1" for a first design stored unnamed).
    textRole: "title"
    Material.background: Theme.surfaceRaised

    ButtonToolTip {
        control: picker
        // Not over the panel's own list while it is open.
        allowed: !picker.popup.visible
        text: qsTr("Design shown in this panel")
    }

    signal picked(int row)

    onActivated: (row) => picker.picked(row)

    Connections {
        target: picker.popup
        function onOpened() { picker.exporter.focusPanel = picker.panel }
        function onClosed() { picker.exporter.focusPanel = 0 }
    }
}
