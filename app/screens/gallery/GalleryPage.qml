import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
// The program registers this module's C++ types when it starts; the linter has no description of them.
// qmllint disable import type
import com.quillfield.viewcontrollers

// The signed-in user's cases: a grid of thumbnails with the patient's name and date, sorted and searched;
// new case, open (with its progress and messages), delete after a confirmation; and the open case's bar.
Page {
    id: page
    objectName: "galleryPage"

    // The application controller, the document controller and the session controller.
    property var application: null
    property var documents: null
    property var session: null
    // Appended to every translated text, so that a change of language translates them anew.
    property string retranslate: ""

    readonly property var gallery: documents ? documents.galleryModel : null
    readonly property var cases: documents ? documents.galleryProxy : null
    readonly property bool hasOpenCase: documents !== null && documents.hasActiveCase
    readonly property bool firstRun: gallery !== null && gallery.count === 0
    readonly property alias controller: galleryController
    // A case of the grid is chosen: Open Case opens it.
    readonly property bool hasSelection: caseGrid.currentIndex >= 0 && caseGrid.count > 0
    readonly property bool dialogOpen: newCaseDialog.visible || deleteDialog.visible || messageDialog.visible
                                       || openProgress.visible || samplesDialog.visible || importDialog.visible

    signal openEditor()

    function newCase() {
        if (page.documents && page.gallery && !page.dialogOpen)
            newCaseDialog.open()
    }

    // Opens the case at the grid's row.
    function openRow(row) {
        const card = caseGrid.itemAtIndex(row)
        if (!card || page.dialogOpen)
            return
        caseGrid.currentIndex = row
        openCase(card.caseId)
    }

    // Opens the case of that id, unless a newer version of the program saved it.
    function openCase(caseId) {
        if (page.documents.isCaseNewerThanApp(caseId)) {
            messageDialog.show(qsTr("Newer Case") + page.retranslate,
                               qsTr("This case was saved by a newer version of Lumora. Update Lumora to open it.")
                               + page.retranslate)
            return
        }
        openProgress.start()
        page.documents.openCase(caseId)
    }

    function openSelected() {
        if (caseGrid.currentIndex >= 0)
            openRow(caseGrid.currentIndex)
    }

    // Asks before deleting the case at the grid's row.
    function deleteRow(row) {
        const card = caseGrid.itemAtIndex(row)
        if (!card || page.dialogOpen)
            return
        caseGrid.currentIndex = row
        deleteDialog.caseId = card.caseId
        deleteDialog.caseName = card.displayName
        deleteDialog.inCloud = !card.isSampleCase
        deleteDialog.open()
    }

    function importFromAddress() {
        if (page.documents && page.gallery && !page.dialogOpen)
            importDialog.open()
    }

    function showSamples() {
        if (page.documents && page.gallery && !page.dialogOpen)
            samplesDialog.open()
    }

    // Adds the published sample to the gallery; it opens once it is there.
    function importSample(url, sampleId) {
        openProgress.start(true)
        page.documents.importSampleCase(url, sampleId)
    }

    function closeOpenCase() {
        if (page.documents)
            page.documents.closeActiveCase()
    }

    function showFailure(heading, text) {
        openProgress.close()
        messageDialog.show(heading, text)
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

    // The controller's type is registered by the program when it starts.
    // qmllint disable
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
    }
    // qmllint enable

    Connections {
        target: page.documents
        function onCaseDownloadStarted() { openProgress.phase = "download" }
        function onCaseDownloadProgress(current, max) {
            openProgress.current = current
            openProgress.maximum = max
        }
        function onCaseDownloadSucceeded() { openProgress.phase = "loading" }
        function onCaseLoadingStarted() { openProgress.phase = "loading" }
        function onCaseOpenedSuccessfully() { openProgress.close() }
        function onCaseLoadingFailed(errorMessage) {
            page.showFailure(qsTr("Case Not Opened") + page.retranslate,
                             errorMessage !== "" ? errorMessage
                                                 : qsTr("The case could not be opened.") + page.retranslate)
        }
        function onCaseDownloadError(errorMessage) {
            page.showFailure(qsTr("Download Failed") + page.retranslate, errorMessage)
        }
        function onSceneDeserializeFailed() {
            page.showFailure(qsTr("Case Not Opened") + page.retranslate,
                             qsTr("The case's design could not be read, so the case was closed unchanged.")
                             + page.retranslate)
        }
        function onCaseCreationFailed(errorMessage) {
            page.showFailure(qsTr("Case Not Created") + page.retranslate, errorMessage)
        }
        function onCaseDeletionFailed(caseId, errorMessage) {
            page.showFailure(qsTr("Case Not Deleted") + page.retranslate, errorMessage)
        }
        function onActiveCaseDeletedElsewhere() {
            page.showFailure(qsTr("Case Deleted") + page.retranslate,
                             qsTr("This case was deleted on another device.") + page.retranslate)
        }
    }

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        Material.background: Theme.surface
        Material.elevation: 2
        height: 64

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingHuge
            anchors.rightMargin: Theme.spacingLarge
            spacing: Theme.spacingMedium

            Label {
                text: qsTr("Cases") + page.retranslate
                font.pixelSize: Theme.fontTitle
            }
            Label {
                objectName: "caseCountLabel"
                visible: page.gallery !== null && !page.firstRun
                text: page.gallery ? String(page.gallery.count) : ""
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSubtitle
            }
            Item { Layout.fillWidth: true }
            TextField {
                id: searchField
                objectName: "searchField"
                Layout.preferredWidth: 260
                enabled: !page.firstRun
                placeholderText: qsTr("Search patients") + page.retranslate
                selectByMouse: true
                onTextChanged: if (page.cases) page.cases.nameFilter = text
                Keys.onEscapePressed: {
                    text = ""
                    caseGrid.forceActiveFocus()
                }
                Keys.onDownPressed: caseGrid.forceActiveFocus()
            }
            ComboBox {
                id: sortBox
                objectName: "sortBox"
                Layout.preferredWidth: 170
                enabled: !page.firstRun
                // In the order of the gallery view's sortings: last opened, then last name.
                model: [qsTr("Last opened") + page.retranslate, qsTr("Last name") + page.retranslate]
                onCurrentIndexChanged: if (page.cases) page.cases.setSorting(currentIndex)
            }
            Button {
                objectName: "samplesButton"
                flat: true
                enabled: page.gallery !== null
                text: qsTr("Sample Cases") + page.retranslate
                onClicked: page.showSamples()
            }
            Button {
                objectName: "newCaseButton"
                highlighted: true
                enabled: page.gallery !== null
                text: qsTr("New Case") + page.retranslate
                onClicked: page.newCase()
            }
        }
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

    // First run: no case yet.
    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingPage, 460)
        visible: page.firstRun
        spacing: Theme.spacingLarge

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "\u263A"
            font.pixelSize: 72
            color: Theme.accent
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Welcome to Lumora") + page.retranslate
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.Light
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            text: qsTr("Create a case for your first patient, then import their photos to design a new smile. "
                       + "The sample cases show what a finished design looks like.") + page.retranslate
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacingSmall
            spacing: Theme.spacingMedium
            Button {
                objectName: "emptyNewCaseButton"
                highlighted: true
                text: qsTr("Create Your First Case") + page.retranslate
                onClicked: page.newCase()
            }
            Button {
                objectName: "emptySamplesButton"
                text: qsTr("Explore Sample Cases") + page.retranslate
                onClicked: page.showSamples()
            }
        }
    }

    // Cases, none of which matches the search.
    Label {
        objectName: "noMatchLabel"
        anchors.centerIn: parent
        visible: !page.firstRun && caseGrid.count === 0 && searchField.text.trim() !== ""
        text: qsTr("No patient matches “%1”.").arg(searchField.text.trim()) + page.retranslate
        color: Theme.textSecondary
        font.pixelSize: Theme.fontSubtitle
    }

    GridView {
        id: caseGrid
        objectName: "caseGrid"

        readonly property int columns: Math.max(1, Math.floor((width - 2 * Theme.spacingHuge) / cellWidth))

        anchors.fill: parent
        anchors.bottomMargin: openCaseBar.visible ? openCaseBar.height : 0
        visible: !page.firstRun
        clip: true
        focus: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        currentIndex: -1
        topMargin: Theme.spacingHuge
        bottomMargin: Theme.spacingHuge
        leftMargin: Math.max(Theme.spacingHuge, (width - columns * cellWidth) / 2)
        cellWidth: Theme.thumbnailWidth + Theme.spacingLarge
        cellHeight: Theme.thumbnailHeight + 72 + Theme.spacingLarge
        model: page.cases
        ScrollBar.vertical: ScrollBar {}

        Keys.onReturnPressed: page.openSelected()
        Keys.onEnterPressed: page.openSelected()
        Keys.onDeletePressed: if (currentIndex >= 0) page.deleteRow(currentIndex)

        // Qt 6.4's qmllint counts this file's ids as unqualified inside a delegate or a Component; they are in
        // scope there when the program runs.
        // qmllint disable unqualified
        delegate: CaseCard {
            required property string id
            readonly property string caseId: id

            width: Theme.thumbnailWidth
            height: Theme.thumbnailHeight + 72
            retranslate: page.retranslate
            application: page.application
            selected: GridView.isCurrentItem
            onClicked: {
                caseGrid.currentIndex = index
                caseGrid.forceActiveFocus()
            }
            onOpenRequested: page.openRow(index)
            onMenuRequested: (x, y) => {
                caseGrid.currentIndex = index
                caseMenu.row = index
                caseMenu.popup(this, x, y)
            }
        }
        // qmllint enable unqualified
    }

    Menu {
        id: caseMenu
        objectName: "caseMenu"
        property int row: -1
        enter: Transition {}
        exit: Transition {}

        MenuItem {
            objectName: "openCaseMenuItem"
            text: qsTr("Open") + page.retranslate
            onTriggered: page.openRow(caseMenu.row)
        }
        MenuItem {
            objectName: "deleteCaseMenuItem"
            text: qsTr("Delete…") + page.retranslate
            onTriggered: page.deleteRow(caseMenu.row)
        }
    }

    // The open case.
    Pane {
        id: openCaseBar
        objectName: "openCaseBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: page.hasOpenCase
        padding: Theme.spacingMedium
        leftPadding: Theme.spacingHuge
        rightPadding: Theme.spacingHuge
        Material.background: Theme.surfaceRaised
        Material.elevation: 8

        RowLayout {
            anchors.fill: parent
            spacing: Theme.spacingMedium

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    text: qsTr("Open case") + page.retranslate
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontCaption
                }
                Label {
                    objectName: "openCaseName"
                    Layout.fillWidth: true
                    // At the start of the line in the window's direction, whatever the name's script.
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontSubtitle
                    text: {
                        const open = page.hasOpenCase ? page.documents.activeCase : null
                        if (!open)
                            return ""
                        const name = (open.fname + " " + open.lname).trim()
                        return name !== "" ? name : qsTr("Unnamed Case") + page.retranslate
                    }
                }
            }
            CloudSyncLabel {
                objectName: "openCaseSyncState"
                caseFile: page.hasOpenCase ? page.documents.activeCase : null
                retranslate: page.retranslate
            }
            Button {
                id: photosButton
                objectName: "photosButton"
                text: qsTr("Photos") + page.retranslate
                onClicked: photoPopover.visible ? photoPopover.close() : photoPopover.open()
            }
            Button {
                objectName: "designButton"
                highlighted: true
                text: qsTr("Design") + page.retranslate
                onClicked: page.openEditor()
            }
            Button {
                objectName: "closeCaseButton"
                flat: true
                text: qsTr("Close Case") + page.retranslate
                onClicked: page.closeOpenCase()
            }
        }
    }

    NewCaseDialog {
        id: newCaseDialog
        retranslate: page.retranslate
        onAccepted: {
            page.documents.newCase()
            const created = page.documents.activeCase
            if (!page.documents.hasActiveCase || !created)
                return
            created.fname = newCaseDialog.firstName
            created.lname = newCaseDialog.lastName
            page.documents.syncGalleryMetadata()
            caseGrid.currentIndex = -1
        }
        onClosed: caseGrid.forceActiveFocus()
    }

    DeleteCaseDialog {
        id: deleteDialog
        // The case asked about, by id: the grid may sort its rows anew while the dialog is open.
        property string caseId: ""
        retranslate: page.retranslate
        onAccepted: page.documents.deleteCase(caseId, everywhere)
        onClosed: caseGrid.forceActiveFocus()
    }

    OpenCaseProgress {
        id: openProgress
        retranslate: page.retranslate
        onCancelRequested: {
            page.documents.cancelDownload()
            close()
        }
    }

    SampleCasesDialog {
        id: samplesDialog
        retranslate: page.retranslate
        onSampleChosen: (url, sampleId) => page.importSample(url, sampleId)
        onClosed: caseGrid.forceActiveFocus()
    }

    PhotoImportPopover {
        id: photoPopover
        documents: page.documents
        retranslate: page.retranslate
        // Above the bar's end where its Photos button is: the right, or the left in a right-to-left layout.
        // By its own width, as by its own height below: the width the window gives it where it does not
        // fit would move it, and the new place give it its own width back, over and over.
        x: page.mirrored ? Theme.spacingHuge : page.width - implicitWidth - Theme.spacingHuge
        maximumWidth: page.width - 2 * Theme.spacingHuge
        // By its own height: the height a window too short gives it would move it again.
        y: Math.max(0, openCaseBar.y - implicitHeight - Theme.spacingSmall)
        onFailed: (title, message) => messageDialog.show(title, message)
    }

    Connections {
        target: page.documents
        // The pop-over belongs to the open case.
        function onActiveCaseChanged() {
            if (!page.documents.hasActiveCase)
                photoPopover.close()
        }
    }

    CaseImportDialog {
        id: importDialog
        retranslate: page.retranslate
        importer: page.documents ? page.documents.caseImportController : null
        onImported: (caseId) => page.openCase(caseId)
        onClosed: caseGrid.forceActiveFocus()
    }

    MessageDialog {
        id: messageDialog
        retranslate: page.retranslate
        onClosed: photoPopover.visible ? photoPopover.forceActiveFocus() : caseGrid.forceActiveFocus()
    }
}
