import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQml
import Qt.labs.settings
import com.quillfield.viewcontrollers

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
    // The language in use ("en", "fr", ...), one the Language menu offers.
    readonly property string language: window.application.languageCode

    // A menu's text in the language in use, with its mnemonic where the language's letters allow one.
    function menuText(text) {
        return window.application.menuText(text, window.language)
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

    // Menus and dialogs open and close at once, as a desktop program's do. The case commands act on the
    // page on show: the main content takes the way back to the gallery where one is needed.
    menuBar: MenuBar {
        id: menuBar
        objectName: "menuBar"
        Material.background: Theme.surface

        // A title is lit while its menu is open or the pointer is over it, and not after its menu closed.
        delegate: MenuBarItem {
            id: menuTitle
            readonly property bool lit: (menuTitle.menu !== null && menuTitle.menu.visible) || menuTitle.hovered
            background: Rectangle {
                objectName: "menuTitleBackground"
                implicitHeight: 40
                color: menuTitle.lit ? menuTitle.Material.listHighlightColor : "transparent"
            }
        }

        Menu {
            objectName: "fileMenu"
            enter: Transition {}
            exit: Transition {}
            title: window.menuText(qsTr("&File")) + window.retranslate
            Action {
                objectName: "newCaseAction"
                text: window.menuText(qsTr("&New Case…")) + window.retranslate
                // qmllint disable unqualified
                shortcut: StandardKey.New // the platform's keys; Qt 6.4's qmllint does not know them
                // qmllint enable unqualified
                enabled: window.content !== null && window.content.canStartCase
                onTriggered: window.content.newCase()
            }
            Action {
                objectName: "openCaseAction"
                text: window.menuText(qsTr("&Open Case")) + window.retranslate
                // qmllint disable unqualified
                shortcut: StandardKey.Open
                // qmllint enable unqualified
                enabled: window.content !== null && window.content.gallery !== null
                         && window.content.gallery.hasSelection
                onTriggered: window.content.gallery.openSelected()
            }
            Action {
                objectName: "importCaseAction"
                text: window.menuText(qsTr("&Import a Case…")) + window.retranslate
                enabled: window.content !== null && window.content.canStartCase
                onTriggered: window.content.importCase()
            }
            Action {
                objectName: "closeCaseAction"
                text: window.menuText(qsTr("&Close Case")) + window.retranslate
                // qmllint disable unqualified
                shortcut: StandardKey.Close
                // qmllint enable unqualified
                enabled: window.content !== null && window.content.canCloseCase
                onTriggered: window.content.closeCase()
            }
            MenuSeparator {}
            // Its key (the platform's Quit key) is the program's own, active in every window.
            Action {
                objectName: "quitAction"
                text: window.menuText(qsTr("&Quit")) + window.retranslate
                onTriggered: window.application.closeMainWindow()
            }
        }
        Menu {
            objectName: "accountMenu"
            enter: Transition {}
            exit: Transition {}
            title: window.menuText(qsTr("&Account")) + window.retranslate
            // As wide as the address needs.
            width: Math.min(window.width, Math.max(implicitWidth, signedInAs.implicitWidth + leftPadding + rightPadding))
            // Who is signed in: not a command.
            MenuItem {
                id: signedInAs
                objectName: "signedInAsItem"
                enabled: false
                text: (window.content !== null && window.content.sessionActive
                       ? qsTr("Signed in as %1").arg(window.content.signedInEmail)
                       : qsTr("Nobody is signed in")) + window.retranslate
            }
            MenuSeparator {}
            Action {
                objectName: "signOutAction"
                text: window.menuText(qsTr("&Sign Out")) + window.retranslate
                enabled: window.content !== null && window.content.sessionActive
                onTriggered: window.content.signOut()
            }
        }
        Menu {
            id: languageMenu
            objectName: "languageMenu"
            enter: Transition {}
            exit: Transition {}
            title: window.menuText(qsTr("&Language")) + window.retranslate
            Instantiator {
                model: [{ code: "en", name: "English" }, { code: "fr", name: "Français" },
                        { code: "es", name: "Español" }, { code: "pt", name: "Português" },
                        { code: "ru", name: "Русский" }, { code: "ar", name: "العربية" }]
                // Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate or a Component; they are in
                // scope there when the program runs.
                // qmllint disable unqualified
                MenuItem {
                    id: languageItem
                    required property var modelData
                    objectName: "language_" + modelData.code
                    text: modelData.name
                    checkable: true
                    checked: window.language === modelData.code
                    onTriggered: {
                        window.application.setLanguage(modelData.code)
                        // A click toggles the tick by itself; it follows the language in use again.
                        languageItem.checked = Qt.binding(() => window.language === languageItem.modelData.code)
                    }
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

    StartupFailurePage {
        anchors.fill: parent
        z: 10
        application: window.application
        retranslate: window.retranslate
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
