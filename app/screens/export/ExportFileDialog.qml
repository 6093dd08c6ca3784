import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import com.quillfield.viewcontrollers

// Asks where an export goes: an image (JPEG or PNG) or the design's strokes as STL. It opens in the folder
// the page gives (the one the last export went to) with the offered file name selected, so that typing
// replaces it; Save is enabled while the name is one the controller accepts, and a file that exists is
// replaced only once the person has confirmed it. The folder's sub-folders and its files of the kind are
// listed: a click on a folder opens it, one on a file takes its name.
Dialog {
    id: dialog
    objectName: "exportFileDialog"

    property string retranslate: ""
    // The export screen's controller: it names the file.
    property var exporter: null
    // "JPG", "PNG" or "STL": the kind the dialog was opened for.
    property string kind: "PNG"
    // The folder shown, as a file URL.
    property string folder: ""
    // The file the name gives in the folder, as a file URL; empty for a name that gives none.
    readonly property string fileUrl: exporter ? exporter.exportFileUrl(folder, nameField.text, kind) : ""
    // Save was pressed once for a file that exists: the next press replaces it.
    property bool replacing: false
    // The person has typed in the name: until then the name is the one offered (or one taken from the
    // list), which the name field selects whenever it takes the focus, so that typing replaces it.
    property bool nameEdited: false
    readonly property string suffix: kind === "JPG" ? "jpg" : kind === "STL" ? "stl" : "png"

    signal chosen(string kind, string fileUrl)

    function ask(exportKind, startFolder, fileName) {
        kind = exportKind
        folder = startFolder
        nameField.text = fileName
        replacing = false
        nameEdited = false
        open()
    }

    // Back to the name once the person has looked around the folders.
    function focusName() {
        nameField.forceActiveFocus()
        if (!nameEdited)
            nameField.selectAll()
    }

    function save() {
        if (fileUrl === "")
            return
        if (!replacing && exporter.fileExists(fileUrl)) {
            replacing = true
            return
        }
        accept()
    }

    onFileUrlChanged: replacing = false
    onOpened: focusName()
    onAccepted: chosen(kind, fileUrl)

    title: (kind === "STL" ? qsTr("Export the Design as STL") : qsTr("Export an Image")) + retranslate
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(640, parent ? parent.width - 2 * Theme.spacingHuge : 640)
    height: Math.min(520, parent ? parent.height - 2 * Theme.spacingHuge : 520)

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingMedium

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            ToolButton {
                objectName: "exportFolderUpButton"
                text: qsTr("Up") + dialog.retranslate
                readonly property string parentFolder: dialog.exporter ? dialog.exporter.parentFolderOf(dialog.folder) : ""
                enabled: parentFolder !== ""
                onClicked: {
                    dialog.folder = parentFolder
                    dialog.focusName()
                }
            }
            Label {
                objectName: "exportFolderLabel"
                Layout.fillWidth: true
                text: dialog.exporter ? dialog.exporter.localPathOf(dialog.folder) : ""
                color: Theme.textSecondary
                elide: Text.ElideMiddle
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.surface
            radius: Theme.radius

            ListView {
                id: folderList
                objectName: "exportFolderList"
                anchors.fill: parent
                anchors.margins: Theme.spacingTiny
                clip: true
                ScrollBar.vertical: ScrollBar {}
                model: FolderListModel {
                    id: folderModel
                    folder: dialog.folder
                    nameFilters: ["*." + dialog.suffix]
                    caseSensitive: false
                    showDirsFirst: true
                    showDotAndDotDot: false
                    sortCaseSensitive: false
                }
                delegate: ItemDelegate {
                    required property string fileName
                    required property url fileUrl
                    required property bool fileIsDir
                    required property string fileBaseName
                    width: ListView.view.width
                    text: fileIsDir ? fileName + "/" : fileName
                    font.bold: fileIsDir
                    onClicked: {
                        if (fileIsDir) {
                            dialog.folder = fileUrl.toString()
                        } else {
                            nameField.text = fileBaseName
                            dialog.nameEdited = false
                        }
                        dialog.focusName()
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            Label {
                text: qsTr("File name") + dialog.retranslate
            }
            TextField {
                id: nameField
                objectName: "exportFileNameField"
                Layout.fillWidth: true
                selectByMouse: true
                onAccepted: dialog.save()
                onTextEdited: dialog.nameEdited = true
                // A click into the offered name selects it (once the click has placed the cursor).
                onReleased: {
                    if (!dialog.nameEdited)
                        Qt.callLater(nameField.selectAll)
                }
            }
            Label {
                text: "." + dialog.suffix
                color: Theme.textSecondary
            }
        }

        Label {
            objectName: "exportFileReplaceText"
            Layout.fillWidth: true
            visible: dialog.replacing
            text: qsTr("A file of this name exists in this folder. Save again to replace it.") + dialog.retranslate
            color: Theme.error
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtonBox {
        Material.background: Theme.surfaceRaised
        Button {
            objectName: "exportFileCancelButton"
            text: qsTr("Cancel") + dialog.retranslate
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "exportFileSaveButton"
            text: (dialog.replacing ? qsTr("Replace") : qsTr("Save")) + dialog.retranslate
            flat: true
            enabled: dialog.fileUrl !== ""
            // The box would accept at once; the dialog first asks about a file that exists.
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: dialog.save()
        }
    }
}
