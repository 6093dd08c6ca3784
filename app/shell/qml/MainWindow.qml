import QtQuick
import QtQuick.Controls

// The main content: a stack of pages that waits for the session controller, then shows whether a user
// is signed in, with the editor one step further.
Item {
    id: mainContent
    objectName: "mainContent"

    readonly property QtObject sessionController: ApplicationController.sessionController
    readonly property QtObject currentController: pageStack.currentItem && pageStack.currentItem.controller
                                                  ? pageStack.currentItem.controller : null

    // Switches off the drawing of the page on show and empties the stack.
    function stopRendering() {
        if (pageStack.currentItem && pageStack.currentItem.stopRendering)
            pageStack.currentItem.stopRendering()
        pageStack.clear()
    }

    function showSessionWhenReady() {
        if (!sessionController || !pageStack.currentItem || pageStack.currentItem.objectName !== "waitingPage")
            return
        // At once: this may run inside the window's first frame, while the engine starts.
        pageStack.replace(sessionPage, {}, StackView.Immediate)
        if (sessionController.loggedIn)
            ApplicationController.initRequiredExtensions()
    }

    onWidthChanged: ApplicationController.notifyWindowSizeDidChange()
    onHeightChanged: ApplicationController.notifyWindowSizeDidChange()
    onSessionControllerChanged: showSessionWhenReady()
    Component.onCompleted: showSessionWhenReady()

    Connections {
        target: mainContent.sessionController
        function onLoggedInChanged() {
            if (mainContent.sessionController.loggedIn)
                ApplicationController.initRequiredExtensions()
        }
    }

    StackView {
        id: pageStack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: waitingPage
    }

    Component {
        id: waitingPage
        Page {
            objectName: "waitingPage"
            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Component {
        id: sessionPage
        SessionPage {
            session: mainContent.sessionController
            onOpenEditor: pageStack.push(editorPage)
        }
    }

    Component {
        id: editorPage
        EditorPage {
            onBack: pageStack.pop()
        }
    }
}
