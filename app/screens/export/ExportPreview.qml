import QtQuick
import QtQuick.Controls
import com.quillfield.viewcontrollers

// A small picture of what the image export would write now, every panel and the effects included, from the
// "preview" image provider. Refreshed on request, a moment after the last one, so that a run of changes
// asks for one picture.
Item {
    id: preview
    objectName: "exportPreview"

    // The export screen's controller.
    property LMExportViewController exporter: null
    // The view can be pictured.
    property bool ready: false
    // The effects the export would apply, as the controller's performExport takes them.
    property var effects: []

    // A picture has been asked for and not taken yet.
    property bool pending: false

    function refresh() {
        pending = true
        if (ready)
            refreshDelay.restart()
    }

    onReadyChanged: {
        if (ready && pending)
            refreshDelay.restart()
    }

    implicitHeight: width * 3 / 4

    Timer {
        id: refreshDelay
        interval: 150
        onTriggered: {
            if (!preview.ready || !preview.exporter)
                return
            preview.pending = false
            picture.source = preview.exporter.exportPreviewSource(preview.effects)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
        radius: Theme.radius
    }
    Image {
        id: picture
        objectName: "exportPreviewImage"
        anchors.fill: parent
        anchors.margins: Theme.spacingTiny
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectFit
    }
    BusyIndicator {
        anchors.centerIn: parent
        running: picture.status === Image.Loading
    }
}
