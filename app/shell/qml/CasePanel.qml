import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The signed-in user's cases on the session page: the gallery's rows, and buttons that create, open,
// close, delete and export cases through the document controller. The designed gallery replaces it.
ColumnLayout {
    id: panel
    objectName: "casePanel"

    // The document controller; null where the page runs without the program.
    property QtObject documents: null
    readonly property QtObject gallery: documents ? documents.galleryModel : null
    readonly property bool hasOpenCase: documents !== null && documents.hasActiveCase
    // The row picked in the list; -1 when none is.
    property int selectedRow: -1
    // What the last operation said; empty when it went well.
    property string message: ""

    spacing: 8

    function closeOpenCase() {
        if (documents)
            documents.closeActiveCase()
    }

    Connections {
        target: panel.documents
        ignoreUnknownSignals: true
        function onCaseOpenedSuccessfully(hasDesigns) { panel.message = "" }
        function onCaseLoadingFailed(errorMessage) {
            panel.message = errorMessage !== "" ? errorMessage : qsTr("The case could not be opened.")
        }
        function onCaseDownloadError(errorMessage) { panel.message = errorMessage }
        function onCaseCreationFailed(errorMessage) { panel.message = errorMessage }
        function onCaseDeletionFailed(caseId, errorMessage) { panel.message = errorMessage }
        function onCaseExportFailed(errorMessage) { panel.message = errorMessage }
        function onActiveCaseDeletedElsewhere() { panel.message = qsTr("This case was deleted on another device.") }
        function onActiveCaseClosed() { panel.selectedRow = -1 }
    }

    Label {
        objectName: "openCaseLabel"
        Layout.fillWidth: true
        elide: Text.ElideRight
        text: (panel.hasOpenCase ? qsTr("Open case: %1").arg(panel.documents.activeCase.id)
                                 : qsTr("No case is open")) + ApplicationController.emptyString
    }

    ListView {
        id: caseList
        objectName: "caseList"
        Layout.fillWidth: true
        Layout.preferredHeight: 120
        clip: true
        model: panel.gallery
        delegate: ItemDelegate {
            objectName: "caseRow" + index
            width: caseList.width
            highlighted: index === panel.selectedRow
            text: (model.fullName && model.fullName.trim() !== "" ? model.fullName : qsTr("Unnamed case"))
                  + (model.isAvailableLocally ? "" : qsTr(" (in the cloud)"))
            onClicked: panel.selectedRow = index
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "newCaseButton"
            Layout.fillWidth: true
            text: qsTr("New Case") + ApplicationController.emptyString
            onClicked: { panel.message = ""; panel.documents.newCase() }
        }
        Button {
            objectName: "openCaseButton"
            Layout.fillWidth: true
            enabled: panel.selectedRow >= 0
            text: qsTr("Open") + ApplicationController.emptyString
            onClicked: {
                panel.message = ""
                // 257: the gallery's id role.
                const id = panel.gallery.data(panel.gallery.index(panel.selectedRow, 0), 257)
                if (panel.documents.isCaseNewerThanApp(id))
                    panel.message = qsTr("This case was saved by a newer version of Lumora. Update to open it.")
                else
                    panel.documents.openCase(id)
            }
        }
        Button {
            objectName: "closeCaseButton"
            Layout.fillWidth: true
            enabled: panel.hasOpenCase
            text: qsTr("Close") + ApplicationController.emptyString
            onClicked: panel.documents.closeActiveCase()
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "deleteHereButton"
            Layout.fillWidth: true
            enabled: panel.selectedRow >= 0
            text: qsTr("Delete Here") + ApplicationController.emptyString
            onClicked: panel.documents.deleteCase(panel.selectedRow, false)
        }
        Button {
            objectName: "deleteEverywhereButton"
            Layout.fillWidth: true
            enabled: panel.selectedRow >= 0
            text: qsTr("Delete Everywhere") + ApplicationController.emptyString
            onClicked: panel.documents.deleteCase(panel.selectedRow, true)
        }
    }
    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: exportFolderField
            objectName: "exportFolderField"
            Layout.fillWidth: true
            placeholderText: qsTr("Export folder") + ApplicationController.emptyString
        }
        Button {
            objectName: "exportButton"
            enabled: panel.hasOpenCase && exportFolderField.text !== ""
            text: qsTr("Export Photos") + ApplicationController.emptyString
            onClicked: {
                panel.message = ""
                panel.documents.exportActiveCaseFiles("file://" + exportFolderField.text)
            }
        }
    }
    Label {
        objectName: "caseMessageLabel"
        visible: text !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: "#c62828"
        text: panel.message
    }
}
