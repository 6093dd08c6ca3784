import QtQuick
import VelloxItem
import com.quillfield.viewcontrollers

// The engine's view of an editor page, with the input every editor page takes on it:
// - the left button goes to the engine as the controller's input policy says: anywhere (the handle under
//   the pointer, else the active tool), only on a handle (a press elsewhere pans: the engine looks for the
//   handle when the press reaches it), or nowhere (it pans);
// - the right button, or the left one while the space bar is held, pans; the content follows the pointer;
// - the arrow keys pan by 30 scene units, Ctrl with the up or down arrow zooms in or out;
// - the wheel (about the pointer) and a pinch zoom.
// The keys and the pinch wait while the page takes no input; the zoom waits while the controller cannot
// zoom. The engine hears of the input in its next frame.
VelloxItem {
    id: view

    // The page's screen controller (its input policy and whether it can zoom).
    required property LMViewControllerBase controller
    readonly property int inputPolicy: view.controller !== null ? view.controller.inputPolicy : LMViewControllerBase.ViewOnly
    // The page takes keys and pinches on the view now (its scene is shown, no dialog of its own is open).
    property bool inputEnabled: true
    // A pointer button is down on the view.
    readonly property bool pointerDown: pointer.pressed
    readonly property bool zoomAllowed: view.controller !== null && view.controller.canZoom
    // The keyboard pan's step, in scene units.
    readonly property real keyPanStep: 30
    // Every zoom step of the editor pages, as a factor of the view's zoom (its scene units per pixel: below 1
    // shows the scene larger). The buttons and the plus and minus keys step from where the zoom is heading,
    // so that quick presses add up; Ctrl with an arrow takes a larger step from the zoom shown now.
    component ZoomSteps: QtObject {
        readonly property real buttonIn: 0.8
        readonly property real buttonOut: 1.25
        readonly property real arrowIn: 0.6
        readonly property real arrowOut: 1.4

        // The wheel's factor for its angle delta in eighths of a degree: a notch of 15 degrees closer takes
        // a third off.
        function wheel(angleDelta: real): real {
            return 1 - angleDelta / 8 / 45
        }
    }
    readonly property ZoomSteps zoomSteps: ZoomSteps {}

    // A press on the view and its release (both also when they pan).
    signal pointerPressed()
    signal pointerReleased()

    focus: true
    panOffHandles: view.inputPolicy === LMViewControllerBase.EditHandles

    // One step of the zoom buttons (and the plus and minus keys), while the controller can zoom.
    function zoomIn() {
        if (view.zoomAllowed)
            view.zoomRelative(view.zoomSteps.buttonIn, true)
    }

    function zoomOut() {
        if (view.zoomAllowed)
            view.zoomRelative(view.zoomSteps.buttonOut, true)
    }

    // Pans by a movement of the pointer in item pixels: the view's pan takes view pixels.
    function panBy(dx, dy) {
        view.onPanUpdated(dx * view.contentScaleFactor, dy * view.contentScaleFactor)
    }

    QtObject {
        id: keys
        property bool spaceHeld: false
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            keys.spaceHeld = true
            event.accepted = true
            return
        }
        if (!view.inputEnabled)
            return
        // A pan moves by the zoom's scene units per view pixel.
        const step = view.keyPanStep / Math.max(view.zoomValue, 0.0001)
        if (event.modifiers & Qt.ControlModifier) {
            if (!view.zoomAllowed)
                return
            if (event.key === Qt.Key_Up)
                view.zoomAbsolute(view.zoomValue * view.zoomSteps.arrowIn, true)
            else if (event.key === Qt.Key_Down)
                view.zoomAbsolute(view.zoomValue * view.zoomSteps.arrowOut, true)
            else
                return
        } else if (event.key === Qt.Key_Left) {
            view.onPanUpdated(step, 0)
        } else if (event.key === Qt.Key_Right) {
            view.onPanUpdated(-step, 0)
        } else if (event.key === Qt.Key_Up) {
            view.onPanUpdated(0, step)
        } else if (event.key === Qt.Key_Down) {
            view.onPanUpdated(0, -step)
        } else {
            return
        }
        event.accepted = true
    }
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            keys.spaceHeld = false
            event.accepted = true
        }
    }
    // Focus gone, the space bar's release goes elsewhere.
    onActiveFocusChanged: {
        if (!view.activeFocus)
            keys.spaceHeld = false
    }

    PinchArea {
        id: pinch
        anchors.fill: parent
        enabled: view.inputEnabled && view.zoomAllowed
        onPinchStarted: (event) => view.onPinchStarted(event.center)
        onPinchUpdated: (event) => view.onPinchUpdated(event.scale, event.center)

        MouseArea {
            id: pointer
            objectName: view.objectName + "Input"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            // Moves reach the engine only while a button is down: a tool edits the point it pressed until
            // the release.
            hoverEnabled: false
            property bool panning: false
            property point lastPoint: Qt.point(0, 0)

            onPressed: (mouse) => {
                view.forceActiveFocus()
                view.pointerPressed()
                if (mouse.button === Qt.RightButton || keys.spaceHeld || view.inputPolicy === LMViewControllerBase.ViewOnly) {
                    pointer.panning = true
                    pointer.lastPoint = Qt.point(mouse.x, mouse.y)
                    return
                }
                pointer.panning = false
                view.onPressed(mouse.x, mouse.y, mouse.button)
            }
            onPositionChanged: (mouse) => {
                if (pointer.panning) {
                    view.panBy(mouse.x - pointer.lastPoint.x, mouse.y - pointer.lastPoint.y)
                    pointer.lastPoint = Qt.point(mouse.x, mouse.y)
                    return
                }
                if (!(mouse.buttons & Qt.RightButton))
                    view.onPositionChanged(mouse.x, mouse.y, mouse.buttons)
            }
            onReleased: (mouse) => {
                if (pointer.panning) {
                    pointer.panning = false
                } else {
                    view.onReleased(mouse.x, mouse.y, mouse.button)
                }
                view.pointerReleased()
            }
            onWheel: (wheel) => {
                if (!view.zoomAllowed)
                    return
                // About the pointer: what lies under it stays there.
                view.zoomRelativeAt(view.zoomSteps.wheel(wheel.angleDelta.y), Qt.point(wheel.x, wheel.y), true)
            }
        }
    }
}
