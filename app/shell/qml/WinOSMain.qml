import QtQuick
import QtQuick.Controls

// The main window. It starts the engine on its first frame, shows the main content once the application
// is ready, and lets go of it when the application shuts down.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Lumora"
    width: 1280
    height: 800
    minimumWidth: 800
    minimumHeight: 600

    // The screen controller of the page on show, which hands its scene to the open case before quitting.
    readonly property QtObject currentController: mainContent.item ? mainContent.item.currentController : null

    Component.onCompleted: ApplicationController.initializeVellox(window)

    Loader {
        id: mainContent
        objectName: "mainContentLoader"
        anchors.fill: parent
        active: false
        source: "MainWindow.qml"
    }

    Connections {
        target: ApplicationController
        function onApplicationReady() {
            mainContent.active = true
        }
        function onApplicationShuttingDown() {
            if (mainContent.item)
                mainContent.item.stopRendering()
            mainContent.active = false
        }
    }
}
