import QtQuick
import QtQuick.Controls
import com.quillfield.models
import com.quillfield.viewcontrollers

// The design editor's view area: the engine's view of the design, with the palette's and the actions'
// models of its tools, the line on what another device's change did to the designs, and the busy
// indicator of a new design. The left button draws and edits through the active tool; the right button,
// or the left one with the space bar held, pans; the wheel and a pinch zoom.
Item {
    id: area
    clip: true

    // The design controller; the page takes keys and pinches on the view now.
    required property LMDesignController controller
    property bool inputEnabled: false
    readonly property alias view: designView
    readonly property alias tools: toolSelector
    readonly property alias actions: contextActions
    readonly property alias pointerDown: designView.pointerDown
    // A new design is being set up.
    property alias busy: newDesignBusy.running

    // A press or a release on the view; the view's size changed.
    signal pointerUsed()
    signal resized()

    // The whole design in the view once it is shown, else the view's content.
    function zoomFitToView(shown) {
        if (shown)
            area.controller.zoomFitToView()
        else
            designView.zoomFitToView()
    }

    // The view's steps (EditorView.zoomSteps).
    function zoomIn() {
        designView.zoomIn()
    }

    function zoomOut() {
        designView.zoomOut()
    }

    // The view's tools follow its tool manager, once the view has one.
    function bindTools() {
        toolSelector.setToolManager(designView)
        contextActions.setToolManager(designView)
    }

    EditorView {
        id: designView
        objectName: "designView"
        anchors.fill: parent
        controller: area.controller
        inputEnabled: area.inputEnabled
        onPointerPressed: area.pointerUsed()
        onPointerReleased: area.pointerUsed()
        onZoomChanged: area.controller.updateUIOnScreen()
        onWidthChanged: area.resized()
        onHeightChanged: area.resized()

        ToolSelectorModel {
            id: toolSelector
        }
        ContextActionModel {
            id: contextActions
        }
    }

    // One line on what another device's change did to the designs; a click puts it away.
    Label {
        objectName: "syncNotice"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingSmall
        visible: text !== ""
        text: area.controller ? area.controller.syncNotice : ""
        wrapMode: Label.WordWrap
        padding: Theme.spacingSmall
        color: Theme.text
        background: Rectangle {
            color: Theme.surfaceRaised
            border.color: Theme.accent
            radius: Theme.radius
        }
        TapHandler {
            onTapped: area.controller.dismissSyncNotice()
        }
    }

    // What the tooth tool wants of the pointer, whole, over the view's top edge: its outline is placed
    // point by point. Pointer input passes through it to the view.
    Label {
        objectName: "toothToolHint"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: Theme.spacingSmall
        width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingSmall)
        visible: area.inputEnabled && area.controller !== null && !area.controller.readOnly
                 && area.controller.toolRules.placingToothOutline
        text: qsTr("Click the outline's points one after another, then ✓ to close it; Esc cancels")
        wrapMode: Label.WordWrap
        horizontalAlignment: Text.AlignHCenter
        padding: Theme.spacingTiny
        leftPadding: Theme.spacingSmall
        rightPadding: Theme.spacingSmall
        color: Theme.textSecondary
        background: Rectangle {
            color: Theme.surfaceRaised
            opacity: 0.85
            radius: Theme.radius
        }
    }

    // One line on what the last action could not do as asked, or what it needs first; a click puts it away.
    Label {
        objectName: "designNotice"
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingSmall
        visible: text !== ""
        text: area.controller ? area.controller.designNotice : ""
        wrapMode: Label.WordWrap
        padding: Theme.spacingSmall
        color: Theme.text
        background: Rectangle {
            color: Theme.surfaceRaised
            border.color: Theme.accent
            radius: Theme.radius
        }
        TapHandler {
            onTapped: area.controller.dismissDesignNotice()
        }
    }

    BusyIndicator {
        id: newDesignBusy
        objectName: "newDesignBusy"
        anchors.centerIn: parent
        running: false
        visible: running
    }
}
