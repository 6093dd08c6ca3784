import QtQuick
import QtQuick.Controls

// A small picture of what the focused panel shows, from the "preview" image provider: the view's
// position, zoom and projection scale at the preview's size. Refreshed on request, a moment after the
// last one, so that a run of changes asks for one picture.
Item {
    id: preview
    objectName: "exportPreview"

    // The export screen's controller.
    property var exporter: null
    // The view can be pictured.
    property bool ready: false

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
            const size = preview.exporter.getPreviewImageSize()
            const pos = preview.exporter.getSceneViewPos()
            picture.source = "image://preview/" + size.width + "/" + size.height + "/" + pos.x + "/" + pos.y
                    + "/" + preview.exporter.getSceneViewZoom() + "/" + preview.exporter.getProjectionScale()
                    + "/" + Math.floor(Math.random() * 1e9)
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
