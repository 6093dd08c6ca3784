import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQml
import Qt.labs.settings
import com.quillfield.controllers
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

    // The application controller, handed over by the program when it makes this window.
    required property LMApplicationController applicationController
    // The screen controller of the page on show, which hands its scene to the open case before quitting.
    readonly property QtObject currentController: content ? content.currentController : null
    readonly property var content: mainContent.item
    // The languages the Language menu offers, each named in itself.
    readonly property var languages: [{ code: "en", name: "English" }, { code: "fr", name: "Français" },
                                      { code: "es", name: "Español" }, { code: "pt", name: "Português" },
                                      { code: "ru", name: "Русский" }, { code: "ar", name: "العربية" }]
    // The language in use ("en", "fr", ...), one the Language menu offers.
    readonly property string language: window.applicationController.languageCode

    // A menu's text in the language in use, with its mnemonic where the language's letters allow one.
    function menuText(text) {
        return window.applicationController.menuText(text, window.language)
    }

    // A right-to-left language mirrors the whole window: menus, pages, rows and their alignment. The engine's
    // views keep the photo and the design as they are: they draw in their own coordinates, which mirroring
    // does not turn.
    LayoutMirroring.enabled: Application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    Component.onCompleted: window.applicationController.initializeVellox(window)
    onWidthChanged: window.applicationController.notifyWindowSizeDidChange()
    onHeightChanged: window.applicationController.notifyWindowSizeDidChange()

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
            title: window.menuText(qsTr("&File"))
            Action {
                objectName: "newCaseAction"
                text: window.menuText(qsTr("&New Case…"))
                shortcut: window.applicationController.newCaseShortcut
                enabled: window.content !== null && window.content.canStartCase
                onTriggered: window.content.newCase()
            }
            Action {
                objectName: "openCaseAction"
                text: window.menuText(qsTr("&Open Case"))
                shortcut: window.applicationController.openCaseShortcut
                enabled: window.content !== null && window.content.gallery !== null
                         && window.content.gallery.hasSelection
                onTriggered: window.content.gallery.openSelected()
            }
            Action {
                objectName: "importCaseAction"
                text: window.menuText(qsTr("&Import a Case…"))
                enabled: window.content !== null && window.content.canStartCase
                onTriggered: window.content.importCase()
            }
            Action {
                objectName: "closeCaseAction"
                text: window.menuText(qsTr("&Close Case"))
                shortcut: window.applicationController.closeCaseShortcut
                enabled: window.applicationController.canCloseCase
                onTriggered: window.applicationController.closeCase()
            }
            MenuSeparator {}
            // Its key (the platform's Quit key) is the program's own, active in every window.
            Action {
                objectName: "quitAction"
                text: window.menuText(qsTr("&Quit"))
                onTriggered: window.applicationController.closeMainWindow()
            }
        }
        Menu {
            objectName: "accountMenu"
            enter: Transition {}
            exit: Transition {}
            title: window.menuText(qsTr("&Account"))
            // As wide as the address needs.
            width: Math.min(window.width, Math.max(implicitWidth, signedInAs.implicitWidth + leftPadding + rightPadding))
            // Who is signed in: not a command.
            MenuItem {
                id: signedInAs
                objectName: "signedInAsItem"
                enabled: false
                text: window.applicationController.sessionActive
                      ? qsTr("Signed in as %1").arg(window.applicationController.sessionController.email)
                      : qsTr("Nobody is signed in")
            }
            MenuItem {
                objectName: "casesPlaceItem"
                enabled: false
                text: window.applicationController.backendPlace.description
            }
            MenuSeparator {}
            Action {
                objectName: "signOutAction"
                text: window.menuText(qsTr("&Sign Out"))
                enabled: window.applicationController.sessionActive
                onTriggered: window.applicationController.signOut()
            }
        }
        Menu {
            id: languageMenu
            objectName: "languageMenu"
            enter: Transition {}
            exit: Transition {}
            title: window.menuText(qsTr("&Language"))
            Instantiator {
                model: window.languages
                delegate: MenuItem {
                    required property var modelData
                    objectName: "language_" + modelData.code
                    text: modelData.name
                    checkable: true
                }
                onObjectAdded: (index, object) => {
                    const item = object as MenuItem
                    const code = window.languages[index].code
                    languageMenu.insertItem(index, item)
                    item.checked = Qt.binding(() => window.language === code)
                    item.triggered.connect(() => {
                        window.applicationController.setLanguage(code)
                        // A click toggles the tick by itself; it follows the language in use again.
                        item.checked = Qt.binding(() => window.language === code)
                    })
                }
                onObjectRemoved: (index, object) => languageMenu.removeItem(object as MenuItem)
            }
        }
    }

    Loader {
        id: mainContent
        objectName: "mainContentLoader"
        anchors.fill: parent
    }

    StartupFailurePage {
        anchors.fill: parent
        z: 10
        application: window.applicationController
    }

    CertificatePrompt {
        connection: window.applicationController.serverConnection
    }

    CertificateRefusal {
        connection: window.applicationController.serverConnection
        wanted: window.applicationController.sessionActive
    }

    Connections {
        target: window.applicationController
        function onApplicationReady() {
            mainContent.setSource("MainWindow.qml", { application: window.applicationController })
        }
        function onApplicationShuttingDown() {
            if (window.content)
                window.content.stopRendering()
            mainContent.source = ""
        }
    }
}
