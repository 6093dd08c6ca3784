import QtQuick
import com.quillfield.viewcontrollers

// Asks where an export goes: an image (JPEG or PNG) or the design's strokes as STL, in the program's file
// dialog. It opens in the folder the page gives (the one the last export went to) with the offered file
// name selected, so that typing replaces it; Save is enabled while the name is one the controller accepts.
FileBrowserDialog {
    id: dialog
    objectName: "exportFileDialog"

    // The export screen's controller: it names the file.
    property LMExportViewController exporter: null
    // "JPG", "PNG" or "STL": the kind the dialog was opened for.
    property string kind: "PNG"

    function askFor(exportKind, startFolder, fileName) {
        kind = exportKind
        ask(startFolder, fileName)
    }

    saving: true
    namePrefix: "export"
    title: (kind === "STL" ? qsTr("Export the Design as STL") : qsTr("Export an Image"))
    suffix: kind === "JPG" ? "jpg" : kind === "STL" ? "stl" : "png"
    nameFilters: ["*." + suffix]
    fileUrl: exporter ? exporter.exportFileUrl(folder, typedName, kind) : ""
}
