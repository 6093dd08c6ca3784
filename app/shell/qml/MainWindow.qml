import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// The main content: the stack of pages that the application controller names, from the session's page at
// the bottom (waiting for the account's store, sign-in, or the gallery) to the page on show. The pages'
// requests go back to the controller, which decides what shows next.
Item {
    id: mainContent
    objectName: "mainContent"

    required property LMApplicationController application
    readonly property LMCaseDocumentController documents: application.documentController
    readonly property LMSessionController sessionController: application.sessionController
    readonly property NavigationPage currentPage: pageStack.currentItem as NavigationPage
    // The page on show when it is one of the case's editor pages.
    readonly property EditorPage currentEditor: pageStack.currentItem as EditorPage
    readonly property bool sessionActive: application.sessionActive
    // The gallery, when it is the page on show.
    readonly property GalleryPage gallery: pageStack.currentItem as GalleryPage
    // The screen controller of the page on show: the gallery's or an editor page's.
    readonly property QtObject currentController: currentEditor !== null ? currentEditor.controller
                                                  : gallery !== null ? gallery.controller : null
    // The gallery below the case's pages, or on show; null while nobody is signed in.
    readonly property GalleryPage galleryBelow: sessionActive && pageStack.depth > 0
                                                ? pageStack.get(0) as GalleryPage : null
    // A new or imported case starts from the gallery, once its own dialogs are closed.
    readonly property bool canStartCase: galleryBelow !== null && !galleryBelow.dialogOpen

    // Switches off the drawing of the page on show and empties the stack.
    function stopRendering() {
        if (currentEditor !== null)
            currentEditor.stopRendering()
        pageStack.clear()
    }

    // Back to the gallery, where the new case's dialog opens.
    function newCase() {
        if (!canStartCase)
            return
        application.backToGallery()
        galleryBelow.newCase()
    }

    function importCase() {
        if (!canStartCase)
            return
        application.backToGallery()
        galleryBelow.importFromAddress()
    }

    // The pages on the stack, as the controller named them when the stack last followed it.
    property var shownPages: []

    function componentOf(page: int): Component {
        switch (page) {
        case LMApplicationController.SignInPage: return signInPage
        case LMApplicationController.SignUpPage: return signUpPage
        case LMApplicationController.GalleryPage: return galleryPage
        case LMApplicationController.FaceSetupPage: return faceSetupPage
        case LMApplicationController.RetractedMatchPage: return retractedMatchPage
        case LMApplicationController.DesignPage: return editorPage
        case LMApplicationController.ExportPage: return exportPage
        default: return waitingPage
        }
    }

    // What each page is handed: the session to its own pages, the controllers to the case's pages.
    function propertiesOf(page: int): var {
        switch (page) {
        case LMApplicationController.WaitingPage: return {}
        case LMApplicationController.SignInPage:
        case LMApplicationController.SignUpPage: return { session: sessionController, place: application.backendPlace,
                                                              connection: application.serverConnection }
        case LMApplicationController.GalleryPage:
            return { application: application, documents: documents, session: sessionController }
        case LMApplicationController.ExportPage: return { application: application }
        default: return { application: application, documents: documents }
        }
    }

    // The gallery of a new session is made a slice at a time between frames, while the page before it
    // stays on show: made at once, its page and its controls would hold the window for several frames.
    // The making, while it runs; the gallery made and not on the stack yet; the gallery on the stack (the
    // stack deletes only the pages it made itself, so this one goes when the stack lets it go).
    property var galleryIncubator: null
    property Item preparedGallery: null
    property Item madeGallery: null

    function prepareGallery() {
        const incubator = galleryPage.incubateObject(galleryHolder,
                                                     propertiesOf(LMApplicationController.GalleryPage))
        if (incubator.status !== Component.Loading) {
            galleryMade(incubator)
            return
        }
        galleryIncubator = incubator
        incubator.onStatusChanged = function(status) {
            if (mainContent.galleryIncubator !== incubator || status === Component.Loading)
                return
            mainContent.galleryIncubator = null
            mainContent.galleryMade(incubator)
            mainContent.followPages()
        }
    }

    function galleryMade(incubator) {
        if (incubator.status === Component.Ready) {
            preparedGallery = incubator.object
        } else {
            // The stack makes it then, and reports why it cannot.
            console.warn("The gallery page could not be made between frames; it is made at once")
            preparedGallery = null
            galleryMadeAtOnce = true
        }
    }
    property bool galleryMadeAtOnce: false

    // The session's page is no longer the new gallery: its making stops and what it made goes.
    function dropPreparedGallery() {
        if (galleryIncubator !== null) {
            const pending = galleryIncubator
            galleryIncubator = null
            pending.forceCompletion()
            if (pending.object)
                pending.object.destroy()
        }
        if (preparedGallery !== null) {
            preparedGallery.destroy()
            preparedGallery = null
        }
        galleryMadeAtOnce = false
    }

    // Makes the stack hold the controller's pages: the pages both have at the bottom stay, the others make
    // way. A new page at the bottom (the session changed) shows at once: this may run inside the window's
    // first frame, while the engine starts. A new gallery shows once it is made (see prepareGallery).
    function followPages() {
        const wanted = Array.from(application.pages)
        let kept = 0
        while (kept < shownPages.length && kept < wanted.length && shownPages[kept] === wanted[kept])
            ++kept
        const newGallery = kept === 0 && wanted.length > 0 && wanted[0] === LMApplicationController.GalleryPage
        if (!newGallery)
            dropPreparedGallery()
        if (kept === shownPages.length && kept === wanted.length)
            return
        if (newGallery && preparedGallery === null && !galleryMadeAtOnce) {
            if (galleryIncubator === null)
                prepareGallery()
            if (preparedGallery === null && !galleryMadeAtOnce)
                return
        }
        let next = kept
        if (kept === 0) {
            pageStack.clear(StackView.Immediate)
            if (madeGallery !== null) {
                madeGallery.destroy()
                madeGallery = null
            }
            for (; next < wanted.length; ++next) {
                if (next === 0 && preparedGallery !== null) {
                    madeGallery = preparedGallery
                    preparedGallery = null
                    pageStack.push(madeGallery, {}, StackView.Immediate)
                } else {
                    pageStack.push(componentOf(wanted[next]), propertiesOf(wanted[next]), StackView.Immediate)
                }
            }
            galleryMadeAtOnce = false
        } else if (kept < shownPages.length && kept < wanted.length) {
            pageStack.replace(pageStack.get(kept), componentOf(wanted[next]), propertiesOf(wanted[next]))
            ++next
        } else if (kept < shownPages.length) {
            pageStack.pop(pageStack.get(kept - 1))
        }
        for (; next < wanted.length; ++next)
            pageStack.push(componentOf(wanted[next]), propertiesOf(wanted[next]))
        shownPages = wanted
    }

    Component.onCompleted: followPages()

    Connections {
        target: mainContent.application
        function onPagesChanged() { mainContent.followPages() }
        function onUpdateRequired(title, message) { updateRequired.show(title, message) }
    }

    // The requests of the page on show; the controller decides where each leads.
    Connections {
        target: mainContent.currentPage
        function onBack() { mainContent.application.pageBack() }
        function onFinished() { mainContent.application.pageFinished() }
        function onCreateAccount() { mainContent.application.showSignUp() }
        function onOpenEditor() { mainContent.application.openCaseWork() }
        function onFaceSetupRequested() { mainContent.application.showFaceSetup() }
        function onRetractedMatchRequested() { mainContent.application.showRetractedMatch() }
        function onExportRequested() { mainContent.application.openExport() }
    }

    StackView {
        id: pageStack
        objectName: "pageStack"
        anchors.fill: parent
    }

    // Where the gallery is made, unseen, before the stack takes it, and where the stack gives it back.
    Item {
        id: galleryHolder
        anchors.fill: parent
        visible: false
    }

    Component {
        id: waitingPage
        NavigationPage {
            objectName: "waitingPage"
            background: Rectangle { color: Theme.background }
            ColumnLayout {
                anchors.centerIn: parent
                spacing: Theme.spacingLarge
                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: true
                }
                Label {
                    objectName: "waitingLabel"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Opening your account's store on this computer…")
                    color: Theme.textSecondary
                }
            }
        }
    }
    Component { id: signInPage; SignInPage {} }
    Component { id: signUpPage; SignUpPage {} }
    Component { id: galleryPage; GalleryPage {} }
    Component { id: faceSetupPage; FaceSetupPage {} }
    Component { id: retractedMatchPage; RetractedMatchPage {} }
    Component { id: editorPage; DesignPage {} }
    Component { id: exportPage; ExportPage {} }

    MessageDialog {
        id: updateRequired
        objectName: "updateRequiredDialog"
    }
}
