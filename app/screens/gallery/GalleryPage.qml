import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import com.quillfield.controllers
import com.quillfield.models
import com.quillfield.viewcontrollers

// The signed-in user's cases: a grid of thumbnails with the patient's name and date, sorted and searched;
// new case, open (with its progress and messages), delete after a confirmation; and the open case's bar.
NavigationPage {
    id: page
    objectName: "galleryPage"

    // The application controller, the document controller and the session controller.
    required property LMApplicationController application
    required property LMCaseDocumentController documents
    required property LMSessionController session

    readonly property CaseGalleryModel gallery: documents ? documents.galleryModel : null
    readonly property bool hasOpenCase: documents !== null && documents.hasActiveCase
    readonly property LMCaseFile openCase: hasOpenCase ? documents.activeCase : null
    // Not while the gallery file is still being read: the cases are on their way.
    readonly property bool firstRun: gallery !== null && gallery.isReady && gallery.count === 0
    readonly property alias controller: galleryController
    // A case of the grid is chosen: Open Case opens it.
    readonly property bool hasSelection: caseGrid.currentIndex >= 0 && caseGrid.count > 0
    readonly property bool dialogOpen: newCaseDialog.visible || deleteDialog.visible || messageDialog.visible
                                       || openProgress.visible || samplesDialog.visible || importDialog.visible
    // The page's dialogs open from a gallery with nothing else asking.
    readonly property bool canAsk: gallery !== null && !dialogOpen

    function newCase() { if (page.canAsk) newCaseDialog.open() }
    function importFromAddress() { if (page.canAsk) importDialog.open() }
    function showSamples() { if (page.canAsk) samplesDialog.open() }
    function openSelected() { openRow(caseGrid.currentIndex) }

    function openRow(row) {
        if (page.dialogOpen || !galleryController.hasCaseAt(row))
            return
        caseGrid.currentIndex = row
        galleryController.openRow(row)
    }

    function deleteRow(row) {
        if (page.dialogOpen || !galleryController.askToDelete(row))
            return
        caseGrid.currentIndex = row
        deleteDialog.open()
    }

    StackView.onActivating: galleryController.viewWillAppear()
    StackView.onActivated: {
        galleryController.viewDidAppear()
        caseGrid.forceActiveFocus()
    }
    StackView.onDeactivating: {
        // The pop-over is this page's: it does not stay over the next one.
        photoPopover.close()
        galleryController.viewWillDisappear()
    }
    StackView.onDeactivated: galleryController.viewDidDisappear()
    // The pop-over belongs to the open case.
    onHasOpenCaseChanged: if (!hasOpenCase) photoPopover.close()

    LMGalleryController {
        id: galleryController
        appController: page.application
        documentController: page.documents
        onMetadataImportStarted: (numCases) => {
            importProgress.to = Math.max(1, numCases)
            importProgress.value = 0
            importProgress.opacity = 1
        }
        onMetadataImportProgress: (casesRemaining) => importProgress.value = importProgress.to - casesRemaining
        onMetadataImportFinished: importProgress.opacity = 0
        onFailed: (title, message) => messageDialog.show(title, message)
    }

    // The window is of the same colour: at rest the page draws no background of its own, a full window of
    // pixels less each frame. While the stack slides it in or out, it covers the page beside it.
    background: Rectangle {
        color: Theme.background
        visible: page.StackView.status !== StackView.Active
    }

    header: GalleryToolBar {
        id: toolBar
        cases: page.documents ? page.documents.galleryProxy : null
        caseCount: page.gallery ? page.gallery.count : 0
        hasGallery: page.gallery !== null
        firstRun: page.firstRun
        // With a case open, its bar says it.
        connection: page.hasOpenCase
                    || page.application.serverConnection.state === LMServerConnection.OnThisComputer
                    ? "" : page.application.serverConnection.summary
        connectionTrouble: page.application.serverConnection.state !== LMServerConnection.Connected
                           && page.application.serverConnection.state !== LMServerConnection.Connecting
        onLeaveSearch: caseGrid.forceActiveFocus()
        onSamplesRequested: page.showSamples()
        onNewCaseRequested: page.newCase()
    }

    ProgressBar {
        id: importProgress
        objectName: "metadataImportProgress"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 1
        opacity: 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 400 } }
    }

    GalleryEmptyState {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingPage, 460)
        visible: page.firstRun
        onNewCaseRequested: page.newCase()
        onSamplesRequested: page.showSamples()
    }

    // Cases, none of which matches the search.
    Label {
        objectName: "noMatchLabel"
        anchors.centerIn: parent
        visible: !page.firstRun && caseGrid.count === 0 && toolBar.searchText !== ""
        text: qsTr("No patient matches “%1”.").arg(toolBar.searchText)
        color: Theme.textSecondary
        font.pixelSize: Theme.fontSubtitle
    }

    CaseGrid {
        id: caseGrid
        controller: galleryController
        application: page.application
        anchors.fill: parent
        anchors.bottomMargin: openCaseBar.visible ? openCaseBar.height : 0
        visible: !page.firstRun
        model: page.documents ? page.documents.galleryProxy : null
        onOpenRequested: (row) => page.openRow(row)
        onDeleteRequested: (row) => page.deleteRow(row)
    }

    OpenCaseBar {
        id: openCaseBar
        controller: galleryController
        caseFile: page.openCase
        connection: page.application.serverConnection.state === LMServerConnection.OnThisComputer
                    ? "" : page.application.serverConnection.summary
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.hasOpenCase
        onPhotosRequested: photoPopover.visible ? photoPopover.close() : photoPopover.open()
        onDesignRequested: page.openEditor()
        onCloseRequested: page.documents.closeActiveCase()
    }

    NewCaseDialog {
        id: newCaseDialog
        onAccepted: if (galleryController.createCase(firstName, lastName)) caseGrid.currentIndex = -1
        onClosed: caseGrid.forceActiveFocus()
    }

    DeleteCaseDialog {
        id: deleteDialog
        controller: galleryController
        onClosed: caseGrid.forceActiveFocus()
    }

    OpenCaseProgress {
        id: openProgress
        controller: galleryController
    }

    SampleCasesDialog {
        id: samplesDialog
        onSampleChosen: (url, sampleId) => galleryController.importSample(url, sampleId)
        onClosed: caseGrid.forceActiveFocus()
    }

    PhotoImportPopover {
        id: photoPopover
        documents: page.documents
        // Above the bar's end where its Photos button is: the right, or the left in a right-to-left layout.
        // By its own width, as by its own height below: the width the window gives it where it does not
        // fit would move it, and the new place give it its own width back, over and over.
        x: page.mirrored ? Theme.spacingHuge : page.width - implicitWidth - Theme.spacingHuge
        maximumWidth: page.width - 2 * Theme.spacingHuge
        // By its own height: the height a window too short gives it would move it again.
        y: Math.max(0, openCaseBar.y - implicitHeight - Theme.spacingSmall)
        onFailed: (title, message) => messageDialog.show(title, message)
    }

    CaseImportDialog {
        id: importDialog
        controller: galleryController
        onClosed: caseGrid.forceActiveFocus()
    }

    MessageDialog {
        id: messageDialog
        onClosed: photoPopover.visible ? photoPopover.forceActiveFocus() : caseGrid.forceActiveFocus()
    }
}
