import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.models
import com.quillfield.viewcontrollers

// The design editor's inspector: the panels of the selection, the simulation and the calibration, top to
// bottom, scrolling when the window is short.
ScrollingPanel {
    id: inspector
    objectName: "designInspectorPane"

    // The design page, its controller, the application controller, the design view and the open case.
    required property Item page
    required property LMDesignController controller
    required property LMApplicationController application
    required property EditorView view
    property LMCaseFile activeCase: null
    // The design is shown.
    property bool shown: false
    readonly property bool editable: inspector.shown && inspector.controller !== null && !inspector.controller.readOnly
    readonly property LMDesignToolRules rules: inspector.controller ? inspector.controller.toolRules : null

    // One of the inspector's pop-overs opened or closed.
    signal overlayOpened()
    signal overlayClosed()
    // The size panel asks for the scale calibration.
    signal calibrateRequested()

    ColumnLayout {
        objectName: "designInspector"
        // The page and its controller as this column holds them.
        readonly property Item page: inspector.page
        readonly property LMDesignController controller: inspector.controller
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: Theme.spacingMedium

        Button {
            objectName: "toothContoursButton"
            Layout.fillWidth: true
            visible: inspector.editable
            text: qsTr("Tooth Contours")
            onClicked: templateBrowser.opened ? templateBrowser.close() : templateBrowser.open()

            TemplateBrowser {
                id: templateBrowser
                y: parent.height
                x: parent.width - width
                controller: inspector.controller
                onOpened: inspector.overlayOpened()
                onClosed: inspector.overlayClosed()
            }
        }
        // The look of the selected outlines (or of the next one drawn) and the shape of a front tooth.
        RowLayout {
            objectName: "attributeEditor"
            visible: inspector.editable
            spacing: Theme.spacingSmall
            ColorChip {
                controller: inspector.controller
            }
            LineStyleButton {
                controller: inspector.controller
            }
            ShapeMenu {
                controller: inspector.controller
            }
        }
        // The selected outline's points, edited one by one.
        PointEditButton {
            visible: inspector.editable
            controller: inspector.controller
            selecting: inspector.rules !== null && inspector.rules.selecting
        }
        SizePanel {
            Layout.fillWidth: true
            controller: inspector.controller
            application: inspector.application
            renderItem: inspector.view
            caseFile: inspector.activeCase
            onCalibrateRequested: inspector.calibrateRequested()
        }
        AnnotationPanel {
            Layout.fillWidth: true
            controller: inspector.controller
            renderItem: inspector.view
            ready: inspector.shown
        }
        EffectPanel {
            Layout.fillWidth: true
            controller: inspector.controller
        }
        MouthShadowPanel {
            Layout.fillWidth: true
            controller: inspector.controller
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
