import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The main content: a stack of pages that waits for the session controller, then shows sign-in (and
// sign-up) while nobody is signed in and the gallery of cases while a session runs. Above the gallery lies
// one page of the open case at a time: the face set-up, the smile and retracted matching, or the design
// (with the export above it).
Item {
    id: mainContent
    objectName: "mainContent"

    // The application and document controllers: context properties that the program sets before the
    // window loads this file.
    // qmllint disable unqualified
    readonly property var application: ApplicationController
    readonly property var documents: DocumentController
    // qmllint enable unqualified
    readonly property var sessionController: application.sessionController
    readonly property string retranslate: application.emptyString
    readonly property var currentPage: pageStack.currentItem
    readonly property var currentController: currentPage && currentPage.controller ? currentPage.controller : null
    readonly property bool sessionActive: sessionController !== null && sessionController.loggedIn
                                          && documents !== null && documents.galleryModel !== null
    // The gallery, when it is the page on show.
    readonly property var gallery: currentPage && currentPage.objectName === "galleryPage" ? currentPage : null
    // The gallery below the case's pages, or on show; null while nobody is signed in.
    readonly property var galleryBelow: sessionActive && pageStack.depth > 0 && pageStack.get(0)
                                        && pageStack.get(0).objectName === "galleryPage" ? pageStack.get(0) : null
    // The address of the signed-in account; empty while nobody is.
    readonly property string signedInEmail: sessionActive ? sessionController.email : ""
    // The case commands of the File menu, on whichever page of the session shows: a new or imported case
    // starts from the gallery, and the open case closes from any of its pages.
    readonly property bool canStartCase: galleryBelow !== null && !galleryBelow.dialogOpen
    readonly property bool canCloseCase: galleryBelow !== null && documents !== null && documents.hasActiveCase

    // Switches off the drawing of the page on show and empties the stack.
    function stopRendering() {
        if (currentPage && currentPage.stopRendering)
            currentPage.stopRendering()
        pageStack.clear()
    }

    // The page the session calls for: the gallery while a session runs, else sign-in. Replaces the
    // whole stack, at once (this may run inside the window's first frame, while the engine starts).
    function showPageForSession() {
        if (!sessionController)
            return
        const wanted = sessionActive ? "galleryPage" : "signInPage"
        if (pageStack.depth === 1 && currentPage && currentPage.objectName === wanted)
            return
        pageStack.clear(StackView.Immediate)
        pageStack.push(sessionActive ? galleryPage : signInPage, {}, StackView.Immediate)
    }

    // The open case's pages. A case opened with designs goes straight to the design; one without designs
    // stays in the gallery, where its photos are added, and goes on through the face set-up (when it has a
    // frontal photo) and the matching (when it also has a retracted photo) to the design.
    property bool caseHasDesigns: false

    // Shows that page of the open case above the gallery, in place of the one on show.
    function showCasePage(component) {
        if (!documents || !documents.hasActiveCase || pageStack.depth < 1)
            return
        if (pageStack.depth === 1)
            pageStack.push(component)
        else
            pageStack.replace(pageStack.get(1), component)
    }

    function showFaceSetup() {
        if (documents && documents.activeCaseHasMainPhoto)
            showCasePage(faceSetupPage)
    }

    function showMatching() {
        if (documents && documents.activeCaseHasRetractedPhoto)
            showCasePage(retractedMatchPage)
    }

    function showDesign() {
        caseHasDesigns = true
        showCasePage(editorPage)
    }

    // From the gallery: the design of a case that has one, else the set-up first.
    function openCaseWork() {
        if (!documents || !documents.hasActiveCase)
            return
        if (caseHasDesigns || !documents.activeCaseHasMainPhoto)
            showDesign()
        else
            showFaceSetup()
    }

    // After the set-up: the matching when the case has a retracted photo, else the design.
    function faceSetupDone() {
        if (documents.activeCaseHasRetractedPhoto)
            showMatching()
        else
            showDesign()
    }

    function backToGallery() {
        if (pageStack.depth > 1)
            pageStack.pop(null)
    }

    // Shows the export page of the open case over the page on show.
    function openExport() {
        if (documents && documents.hasActiveCase)
            pageStack.push(exportPage)
    }

    // Back to the gallery, where the new case's dialog opens.
    function newCase() {
        if (!canStartCase)
            return
        backToGallery()
        galleryBelow.newCase()
    }

    function importCase() {
        if (!canStartCase)
            return
        backToGallery()
        galleryBelow.importFromAddress()
    }

    // The design on show goes into the case first; the case's pages close with it.
    function closeCase() {
        if (!canCloseCase)
            return
        if (currentController)
            currentController.flushSceneToCase()
        documents.closeActiveCase()
    }

    function signOut() {
        if (sessionController && sessionActive)
            sessionController.logout()
    }

    onWidthChanged: mainContent.application.notifyWindowSizeDidChange()
    onHeightChanged: mainContent.application.notifyWindowSizeDidChange()
    onSessionControllerChanged: showPageForSession()
    onSessionActiveChanged: showPageForSession()
    Component.onCompleted: showPageForSession()

    Connections {
        target: mainContent.sessionController
        function onLoggedInChanged() {
            if (mainContent.sessionController.loggedIn)
                mainContent.application.initRequiredExtensions()
        }
        function onSessionCreated() { mainContent.showPageForSession() }
        // The open case is saved and closed before its user's session ends, with the design on show.
        function onSessionAboutToBeDestroyed() {
            if (mainContent.currentController)
                mainContent.currentController.flushSceneToCase()
            if (mainContent.documents)
                mainContent.documents.closeActiveCase()
        }
        function onSessionDestroyed() { mainContent.showPageForSession() }
        function onApplicationVersionUnsupported(requiredVersion, currentVersion) {
            updateRequired.show(qsTr("Update Required") + mainContent.retranslate,
                                qsTr("Lumora %1 is no longer supported. Please update to version %2 or later, then log in again.")
                                .arg(currentVersion).arg(requiredVersion) + mainContent.retranslate)
        }
    }

    Connections {
        target: mainContent.documents
        function onCaseOpenedSuccessfully(hasDesigns) {
            mainContent.caseHasDesigns = hasDesigns
            if (hasDesigns && mainContent.gallery)
                mainContent.showDesign()
        }
        // The case's pages close with the case.
        function onActiveCaseChanged() {
            if (!mainContent.documents.hasActiveCase) {
                mainContent.caseHasDesigns = false
                if (mainContent.sessionActive)
                    mainContent.backToGallery()
            }
        }
    }

    StackView {
        id: pageStack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: waitingPage
    }

    // Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate or a Component; they are in
    // scope there when the program runs.
    // qmllint disable unqualified
    Component {
        id: waitingPage
        Page {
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
                    text: qsTr("Opening your account's store on this computer…") + mainContent.retranslate
                    color: Theme.textSecondary
                }
            }
        }
    }

    Component {
        id: signInPage
        SignInPage {
            session: mainContent.sessionController
            retranslate: mainContent.retranslate
            onCreateAccount: pageStack.push(signUpPage)
        }
    }

    Component {
        id: signUpPage
        SignUpPage {
            session: mainContent.sessionController
            retranslate: mainContent.retranslate
            onFinished: (email) => {
                pageStack.pop()
                if (email !== "") {
                    pageStack.currentItem.email = email
                    pageStack.currentItem.notice = qsTr("You can now log in with your email: ") + email
                }
            }
        }
    }

    Component {
        id: galleryPage
        GalleryPage {
            application: mainContent.application
            documents: mainContent.documents
            session: mainContent.sessionController
            onOpenEditor: mainContent.openCaseWork()
        }
    }

    Component {
        id: faceSetupPage
        FaceSetupPage {
            application: mainContent.application
            documents: mainContent.documents
            retranslate: mainContent.retranslate
            onFinished: mainContent.faceSetupDone()
            onBack: mainContent.backToGallery()
        }
    }

    Component {
        id: retractedMatchPage
        RetractedMatchPage {
            application: mainContent.application
            documents: mainContent.documents
            retranslate: mainContent.retranslate
            onFinished: mainContent.showDesign()
            onBack: mainContent.showFaceSetup()
        }
    }

    Component {
        id: editorPage
        DesignPage {
            application: mainContent.application
            documents: mainContent.documents
            retranslate: mainContent.retranslate
            onBack: pageStack.pop()
            onFaceSetupRequested: mainContent.showFaceSetup()
            onRetractedMatchRequested: mainContent.showMatching()
            onExportRequested: mainContent.openExport()
        }
    }

    Component {
        id: exportPage
        ExportPage {
            application: mainContent.application
            retranslate: mainContent.retranslate
            onBack: pageStack.pop()
        }
    }
    // qmllint enable unqualified

    MessageDialog {
        id: updateRequired
        objectName: "updateRequiredDialog"
        retranslate: mainContent.retranslate
    }
}
