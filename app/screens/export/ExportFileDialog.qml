import QtQuick
import QtQuick.Dialogs
import QtCore

// Asks where an export goes: an image (JPEG or PNG) or the design's strokes as STL. The filter and the
// suffix follow the kind; the file name starts as the one the page offers.
FileDialog {
    id: dialog
    objectName: "exportFileDialog"

    property string retranslate: ""
    // "JPG", "PNG" or "STL": the kind the dialog was opened for.
    property string kind: "PNG"

    signal chosen(string kind, url fileUrl)

    function ask(exportKind, fileName) {
        kind = exportKind
        open()
        selectedFile = currentFolder + "/" + fileName + "." + defaultSuffix
    }

    title: (kind === "STL" ? qsTr("Export the Design as STL") : qsTr("Export an Image")) + retranslate
    fileMode: FileDialog.SaveFile
    // Qt 6.4's own dialog labels its accept button "Open" in every mode.
    acceptLabel: qsTr("Save") + retranslate
    currentFolder: StandardPaths.writableLocation(StandardPaths.PicturesLocation)
    defaultSuffix: kind === "JPG" ? "jpg" : kind === "STL" ? "stl" : "png"
    nameFilters: [
        (kind === "JPG" ? qsTr("JPEG images (*.jpg)") : kind === "STL" ? qsTr("STL models (*.stl)")
                                                                      : qsTr("PNG images (*.png)")) + retranslate
    ]
    // Qt 6.4's dialog gives a name typed in save mode as a bare path; the exports take a file URL.
    function fileUrlOf(chosenFile) {
        const text = chosenFile.toString()
        if (!text.startsWith("/"))
            return chosenFile
        return "file://" + text.split("/").map(encodeURIComponent).join("/")
    }

    onAccepted: chosen(kind, fileUrlOf(selectedFile))
}
