pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import com.quillfield.viewcontrollers

// The program's one file dialog, to open a file or to save one. It is the program's own, not Qt's: Qt 6.4's
// Qt Quick dialog makes no folder, labels its accept button "Open" in every mode and hands a name typed in
// save mode back as a bare path, and the exports need more than it gives (the offered name selected, a name
// the controller checks, a question before a file is replaced); one dialog of the program's own serves the
// photo import and the exports alike, in the program's style and language.
//
// It lists the folder's sub-folders and its files that the name filters take. A click selects an entry
// (a file gives its name), a double click or Return opens a folder or takes the file; Down from the name
// goes into the list, where the arrow keys, Home and End move and Backspace goes up. A folder's path can be
// typed above the list, a name or a path below it (to open, a path to a file or a folder); New Folder
// makes a folder in the one shown and opens it. To save, a name that exists is replaced only once the
// person has pressed Save again.
Dialog {
    id: dialog

    // To save a file: a name is asked for; otherwise an existing file is opened.
    property bool saving: false
    // The first part of the object names of the dialog's controls ("photo" gives "photoFileNameField").
    property string namePrefix: "file"
    // The folder shown, as a file URL.
    property string folder: ""
    // The list's file patterns ("*.jpg"), matched in any letter case; sub-folders are always listed.
    property var nameFilters: ["*"]
    // To open: the name of the kind of file looked for ("Photos"), shown beside the name.
    property string filterName: ""
    // To save: the suffix the file gets, shown beside the name.
    property string suffix: ""
    // The name (or, to open, the path) in the name field.
    readonly property string typedName: nameField.text
    // The file that pressing Open or Save takes, as a file URL; empty while there is none. To open: the
    // file of the name typed, when it is there; to save, whoever opens the dialog decides the file a name
    // gives.
    property string fileUrl: saving ? "" : existingFileOf(nameField.text)
    // Save was pressed once for a file that exists: the next press replaces it.
    property bool replacing: false
    // The person has typed in the name: until then the name is the one offered (or one taken from the
    // list), which the name field selects whenever it takes the focus, so that typing replaces it.
    property bool nameEdited: false
    // Why the last typed folder or new folder did not open; empty when it did.
    property string folderProblem: ""

    signal chosen(string fileUrl)

    // Opens the dialog in the folder (a file URL) with the name offered.
    function ask(startFolder, offeredName) {
        folder = startFolder
        nameField.text = offeredName
        replacing = false
        nameEdited = false
        newFolderRow.visible = false
        open()
    }

    function existingFileOf(typed) {
        const url = LMFileLocations.urlOfTypedPath(folder, typed)
        return url !== "" && LMFileLocations.exists(url) && !LMFileLocations.isFolder(url) ? url : ""
    }

    // Back to the name once the person has looked around the folders.
    function focusName() {
        nameField.forceActiveFocus()
        if (!nameEdited)
            nameField.selectAll()
    }

    function showFolder(url) {
        folder = url
        folderProblem = ""
    }

    // The list's entry becomes the current one; a file gives its name.
    function selectEntry(row) {
        if (row < 0 || row >= folderList.count)
            return
        folderList.currentIndex = row
        if (!folderModel.get(row, "fileIsDir")) {
            nameField.text = folderModel.get(row, saving ? "fileBaseName" : "fileName")
            nameEdited = false
        }
    }

    // A folder of the list opens; a file is taken.
    function openEntry(row) {
        if (row < 0 || row >= folderList.count)
            return
        if (folderModel.get(row, "fileIsDir")) {
            showFolder(folderModel.get(row, "fileUrl").toString())
            folderList.forceActiveFocus()
            return
        }
        selectEntry(row)
        takeFile()
    }

    function goUp() {
        const parentFolder = LMFileLocations.parentFolderOf(folder)
        if (parentFolder !== "")
            showFolder(parentFolder)
    }

    // A typed path that leads to a folder opens it; to open, one that leads to a file takes it.
    function goToTyped(typed) {
        const url = LMFileLocations.urlOfTypedPath(folder, typed)
        if (LMFileLocations.isFolder(url)) {
            showFolder(url)
            return true
        }
        if (!saving && existingFileOf(typed) !== "") {
            nameField.text = typed
            takeFile()
            return true
        }
        folderProblem = qsTr("There is no folder at this path.")
        return false
    }

    function makeFolder() {
        const made = LMFileLocations.makeFolder(folder, newFolderField.text)
        if (made === "") {
            folderProblem = LMFileLocations.exists(LMFileLocations.urlOfTypedPath(folder, newFolderField.text.trim()))
                ? qsTr("Something of this name is already in this folder.")
                : qsTr("The folder could not be made here.")
            return
        }
        newFolderRow.visible = false
        showFolder(made)
        focusName()
    }

    // Return in the name field: to open, a path to a folder opens it; otherwise the file is taken.
    function acceptName() {
        if (!saving && LMFileLocations.isFolder(LMFileLocations.urlOfTypedPath(folder, nameField.text))) {
            goToTyped(nameField.text)
            nameField.text = ""
            return
        }
        takeFile()
    }

    function takeFile() {
        if (fileUrl === "")
            return
        if (saving && !replacing && LMFileLocations.exists(fileUrl)) {
            replacing = true
            return
        }
        accept()
    }

    onFolderChanged: {
        pathField.text = LMFileLocations.localPathOf(folder)
        folderList.currentIndex = -1
    }
    onFileUrlChanged: replacing = false
    onOpened: focusName()
    onAccepted: chosen(fileUrl)

    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    focus: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(640, parent ? parent.width - 2 * Theme.spacingHuge : 640)
    height: Math.min(560, parent ? parent.height - 2 * Theme.spacingHuge : 560)

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingMedium

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            ToolButton {
                objectName: dialog.namePrefix + "FolderUpButton"
                text: qsTr("Up")
                enabled: LMFileLocations.parentFolderOf(dialog.folder) !== ""
                onClicked: {
                    dialog.goUp()
                    dialog.focusName()
                }
            }
            TextField {
                id: pathField
                objectName: dialog.namePrefix + "FolderPathField"
                Layout.fillWidth: true
                selectByMouse: true
                color: Theme.textSecondary
                onAccepted: {
                    if (dialog.goToTyped(text))
                        dialog.focusName()
                }
                onTextEdited: dialog.folderProblem = ""
                Keys.onEscapePressed: (event) => {
                    if (text === LMFileLocations.localPathOf(dialog.folder)) {
                        event.accepted = false
                        return
                    }
                    text = LMFileLocations.localPathOf(dialog.folder)
                    dialog.folderProblem = ""
                }
            }
            ToolButton {
                objectName: dialog.namePrefix + "NewFolderButton"
                text: qsTr("New Folder")
                onClicked: {
                    newFolderField.text = ""
                    dialog.folderProblem = ""
                    newFolderRow.visible = true
                    newFolderField.forceActiveFocus()
                }
            }
        }

        RowLayout {
            id: newFolderRow
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            visible: false
            Label {
                text: qsTr("Folder name")
            }
            TextField {
                id: newFolderField
                objectName: dialog.namePrefix + "NewFolderNameField"
                Layout.fillWidth: true
                selectByMouse: true
                onAccepted: dialog.makeFolder()
                onTextEdited: dialog.folderProblem = ""
                Keys.onEscapePressed: {
                    newFolderRow.visible = false
                    dialog.focusName()
                }
            }
            Button {
                objectName: dialog.namePrefix + "CreateFolderButton"
                text: qsTr("Create")
                flat: true
                enabled: newFolderField.text.trim() !== ""
                onClicked: dialog.makeFolder()
            }
        }

        Label {
            objectName: dialog.namePrefix + "FolderProblemText"
            Layout.fillWidth: true
            visible: dialog.folderProblem !== ""
            text: dialog.folderProblem
            color: Theme.error
            wrapMode: Text.Wrap
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.surface
            radius: Theme.radius
            border.width: folderList.activeFocus ? 1 : 0
            border.color: Theme.accent

            ListView {
                id: folderList
                objectName: dialog.namePrefix + "FolderList"
                anchors.fill: parent
                anchors.margins: Theme.spacingTiny
                clip: true
                activeFocusOnTab: true
                ScrollBar.vertical: ScrollBar {}
                model: FolderListModel {
                    id: folderModel
                    folder: dialog.folder
                    nameFilters: dialog.nameFilters
                    caseSensitive: false
                    showDirsFirst: true
                    showDotAndDotDot: false
                    sortCaseSensitive: false
                }
                // The keys move the current entry here, so that only the person's choice gives a name.
                currentIndex: -1
                keyNavigationEnabled: false
                Keys.onUpPressed: dialog.selectEntry(Math.max(0, currentIndex - 1))
                Keys.onDownPressed: dialog.selectEntry(Math.min(count - 1, currentIndex + 1))
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Home) {
                        dialog.selectEntry(0)
                    } else if (event.key === Qt.Key_End) {
                        dialog.selectEntry(count - 1)
                    } else if (event.key === Qt.Key_Backspace) {
                        dialog.goUp()
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        dialog.openEntry(currentIndex)
                    } else {
                        return
                    }
                    event.accepted = true
                }
                onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
                delegate: ItemDelegate {
                    id: entry
                    objectName: "fileDialogEntry"
                    required property int index
                    required property string fileName
                    required property bool fileIsDir
                    width: entry.ListView.view.width
                    text: entry.fileIsDir ? entry.fileName + "/" : entry.fileName
                    font.bold: entry.fileIsDir
                    highlighted: entry.ListView.isCurrentItem
                    focusPolicy: Qt.NoFocus
                    onClicked: {
                        folderList.forceActiveFocus()
                        dialog.selectEntry(entry.index)
                    }
                    onDoubleClicked: dialog.openEntry(entry.index)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            Label {
                text: qsTr("File name")
            }
            Timer {
                id: selectLater
                interval: 0
                onTriggered: nameField.selectAll()
            }
            TextField {
                id: nameField
                objectName: dialog.namePrefix + "FileNameField"
                Layout.fillWidth: true
                selectByMouse: true
                onAccepted: dialog.acceptName()
                onTextEdited: dialog.nameEdited = true
                // Down from the name goes into the list.
                Keys.onDownPressed: {
                    folderList.forceActiveFocus()
                    if (folderList.currentIndex < 0)
                        dialog.selectEntry(0)
                }
                // A click into the offered name selects it (once the click has placed the cursor).
                onReleased: {
                    if (!dialog.nameEdited)
                        selectLater.restart()
                }
            }
            Label {
                objectName: dialog.namePrefix + "FileFilterLabel"
                text: dialog.saving ? "." + dialog.suffix : dialog.filterName
                color: Theme.textSecondary
            }
        }

        Label {
            objectName: dialog.namePrefix + "FileReplaceText"
            Layout.fillWidth: true
            visible: dialog.replacing
            text: qsTr("A file of this name exists in this folder. Save again to replace it.")
            color: Theme.error
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtonBox {
        Material.background: Theme.surfaceRaised
        Button {
            objectName: dialog.namePrefix + "FileCancelButton"
            text: qsTr("Cancel")
            flat: true
            onClicked: dialog.reject()
        }
        Button {
            objectName: dialog.namePrefix + (dialog.saving ? "FileSaveButton" : "FileOpenButton")
            text: !dialog.saving ? qsTr("Open") : (dialog.replacing ? qsTr("Replace") : qsTr("Save"))
            flat: true
            enabled: dialog.fileUrl !== ""
            // Not the box's accepting role: to save, the dialog first asks about a file that exists.
            onClicked: dialog.takeFile()
        }
    }
}
