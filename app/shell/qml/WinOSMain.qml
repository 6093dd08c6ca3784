import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQml
import Qt.labs.settings

// The main window. It starts the engine on its first frame, shows the main content once the application
// is ready, and lets go of it when the application shuts down. It keeps its size and place between runs,
// and its menu holds the case commands, the sign-out and the language.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Lumora"
    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 600
    color: Theme.background

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.surface
    Material.background: Theme.background
    // The palette in the same colours, for the controls that read it (Qt Quick Dialogs' own dialogs).
    palette.window: Theme.surfaceRaised
    palette.windowText: Theme.text
    palette.base: Theme.surface
    palette.alternateBase: Theme.surfaceRaised
    palette.text: Theme.text
    palette.button: Theme.surfaceRaised
    palette.buttonText: Theme.text
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.background
    palette.placeholderText: Theme.textSecondary
    palette.mid: Theme.outline
    palette.light: Theme.surfaceRaised
    palette.midlight: Theme.surface
    palette.dark: Theme.background
    palette.shadow: "#000000"

    // The application controller: a context property that the program sets before it loads this file.
    // qmllint disable unqualified
    readonly property var application: ApplicationController
    // qmllint enable unqualified
    // The screen controller of the page on show, which hands its scene to the open case before quitting.
    readonly property QtObject currentController: content ? content.currentController : null
    readonly property var content: mainContent.item
    readonly property string retranslate: window.application.emptyString
    // The stored language ("en", "fr", ...).
    property string language: window.application.currentLocale().substring(0, 2)

    function setLanguage(code) {
        window.application.setLanguage(code)
        window.language = code
    }

    // A right-to-left language mirrors the whole window: menus, pages, rows and their alignment. The engine's
    // views keep the photo and the design as they are: they draw in their own coordinates, which mirroring
    // does not turn.
    LayoutMirroring.enabled: Application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    Component.onCompleted: window.application.initializeVellox(window)

    Settings {
        category: "MainWindow"
        property alias x: window.x
        property alias y: window.y
        property alias width: window.width
        property alias height: window.height
    }

    // Menus and dialogs open and close at once, as a desktop program's do.
    menuBar: MenuBar {
        objectName: "menuBar"
        Material.background: Theme.surface

        Menu {
            objectName: "fileMenu"
            enter: Transition {}
            exit: Transition {}
            title: qsTr("&File") + window.retranslate
            Action {
                objectName: "newCaseAction"
                text: qsTr("&New Case…") + window.retranslate
                // qmllint disable unqualified
                shortcut: StandardKey.New // the platform's keys; Qt 6.4's qmllint does not know them
                // qmllint enable unqualified
                enabled: window.content !== null && window.content.gallery !== null
                onTriggered: window.content.gallery.newCase()
            }
            Action {
                objectName: "openCaseAction"
                text: qsTr("&Open Case") + window.retranslate
                // qmllint disable unqualified
                shortcut: StandardKey.Open
                // qmllint enable unqualified
                enabled: window.content !== null && window.content.gallery !== null
                onTriggered: window.content.gallery.openSelected()
            }
            Action {
                objectName: "importCaseAction"
                text: qsTr("&Import a Case…") + window.retranslate
                enabled: window.content !== null && window.content.gallery !== null
                onTriggered: window.content.gallery.importFromAddress()
            }
            Action {
                objectName: "closeCaseAction"
                text: qsTr("&Close Case") + window.retranslate
                // qmllint disable unqualified
                shortcut: StandardKey.Close
                // qmllint enable unqualified
                enabled: window.content !== null && window.content.gallery !== null
                         && window.content.gallery.hasOpenCase
                onTriggered: window.content.gallery.closeOpenCase()
            }
            MenuSeparator {}
            // Its key (the platform's Quit key) is the program's own, active in every window.
            Action {
                objectName: "quitAction"
                text: qsTr("&Quit") + window.retranslate
                onTriggered: window.application.closeMainWindow()
            }
        }
        Menu {
            objectName: "accountMenu"
            enter: Transition {}
            exit: Transition {}
            title: qsTr("&Account") + window.retranslate
            Action {
                objectName: "signOutAction"
                text: qsTr("&Sign Out") + window.retranslate
                enabled: window.content !== null && window.content.sessionActive
                onTriggered: window.content.signOut()
            }
        }
        Menu {
            id: languageMenu
            objectName: "languageMenu"
            enter: Transition {}
            exit: Transition {}
            title: qsTr("&Language") + window.retranslate
            Instantiator {
                model: [{ code: "en", name: "English" }, { code: "fr", name: "Français" },
                        { code: "es", name: "Español" }, { code: "pt", name: "Português" },
                        { code: "ru", name: "Русский" }, { code: "ar", name: "العربية" }]
                // Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate or a Component; they are in
                // scope there when the program runs.
                // qmllint disable unqualified
                MenuItem {
                    required property var modelData
                    objectName: "language_" + modelData.code
                    text: modelData.name
                    checkable: true
                    checked: window.language === modelData.code
                    onTriggered: window.setLanguage(modelData.code)
                }
                // qmllint enable unqualified
                onObjectAdded: (index, object) => languageMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => languageMenu.removeItem(object)
            }
        }
    }

    Loader {
        id: mainContent
        objectName: "mainContentLoader"
        anchors.fill: parent
        active: false
        source: "MainWindow.qml"
    }

    Connections {
        target: window.application
        function onApplicationReady() {
            mainContent.active = true
        }
        function onApplicationShuttingDown() {
            if (window.content)
                window.content.stopRendering()
            mainContent.active = false
        }
    }
}
