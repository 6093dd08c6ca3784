import QtQuick
import QtQuick.Controls
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// A page of the open case built on one engine view (an EditorView) and the screen controller behind it,
// driven through one lifecycle:
// - the page starts to become the stack's current page: viewWillAppear();
// - once it is current, its view has its renderer and its sceneDelay has passed, the controller gets the
//   view as its render item and shows its scene (initSceneContent(), then viewDidAppear()), and follows the
//   window's size from then on;
// - the page starts to leave: viewWillDisappear() (the controller saves and unloads its scene); it has
//   left: viewDidDisappear();
// - destroyed while current (the stack emptied at once), the controller saves what it shows.
// A page keeps only what is its own: its controls, what it does around these steps (the signals below)
// and when its view takes keys (the view's inputEnabled).
NavigationPage {
    id: page

    // The application controller.
    required property LMApplicationController application
    // The page's screen controller and its view, which every page names. The view draws with the program's
    // engine.
    required property LMViewControllerBase controller
    required property EditorView view
    // How long the page waits, once current with its view ready, before it shows its scene.
    property int sceneDelay: 0

    // The page is the current page of the stack (from activating to deactivating).
    readonly property bool appearing: lifecycle.appearing
    // The view has its renderer.
    readonly property bool viewReady: lifecycle.viewReady
    // The controller has the view and has shown its scene on it.
    readonly property bool scenePrepared: lifecycle.scenePrepared
    readonly property bool sceneShown: page.appearing && page.viewReady && page.scenePrepared

    // Just before the controller gets the view, and once the scene is shown.
    signal sceneWillShow()
    signal sceneDidShow()
    // The page starts to leave, before the controller saves and unloads its scene.
    signal sceneWillHide()
    // The view draws no more: the program is shutting down.
    signal renderingStopped()

    function stopRendering() {
        page.renderingStopped()
        if (page.view)
            page.view.setRenderingEnabled(false)
    }

    // Shows the scene once everything it needs is there; again after the page came back.
    function showWhenReady() {
        if (!lifecycle.appearing || !lifecycle.entered || !lifecycle.viewReady || lifecycle.scenePrepared
                || sceneDelayTimer.running)
            return
        if (page.sceneDelay > 0)
            sceneDelayTimer.start()
        else
            page.prepareScene()
    }

    function prepareScene() {
        if (!lifecycle.appearing || !lifecycle.viewReady || lifecycle.scenePrepared)
            return
        lifecycle.scenePrepared = true
        page.sceneWillShow()
        page.controller.renderItem = page.view
        page.controller.initSceneContent()
        page.controller.viewDidAppear()
        if (page.application)
            page.application.windowSizeChanged.connect(page.controller.windowSizeUpdated)
        page.sceneDidShow()
    }

    function leave() {
        if (!lifecycle.appearing)
            return
        sceneDelayTimer.stop()
        page.sceneWillHide()
        lifecycle.appearing = false
        lifecycle.entered = false
        if (lifecycle.scenePrepared && page.application)
            page.application.windowSizeChanged.disconnect(page.controller.windowSizeUpdated)
        lifecycle.scenePrepared = false
        page.controller.viewWillDisappear()
    }

    QtObject {
        id: lifecycle
        property bool appearing: false
        // The page's entry into the stack has ended.
        property bool entered: false
        property bool viewReady: false
        property bool scenePrepared: false
    }

    Timer {
        id: sceneDelayTimer
        interval: page.sceneDelay
        onTriggered: page.prepareScene()
    }

    Binding {
        target: page.view
        property: "velloxEngine"
        value: page.application.velloxEngine
        when: page.view !== null
    }

    Connections {
        target: page.view
        function onRendererInitialized() {
            lifecycle.viewReady = true
            page.showWhenReady()
        }
    }

    // A view made after its renderer was set up (a page built while the engine ran) is ready at once.
    onViewChanged: {
        if (page.view && page.view.isInitialized())
            lifecycle.viewReady = true
    }

    StackView.onActivating: {
        lifecycle.appearing = true
        page.controller.viewWillAppear()
    }
    StackView.onActivated: {
        lifecycle.entered = true
        page.showWhenReady()
    }
    StackView.onDeactivating: page.leave()
    StackView.onDeactivated: page.controller.viewDidDisappear()

    Component.onDestruction: {
        if (!lifecycle.appearing)
            return
        if (lifecycle.scenePrepared && page.application)
            page.application.windowSizeChanged.disconnect(page.controller.windowSizeUpdated)
        page.controller.saveActiveScene()
    }
}
