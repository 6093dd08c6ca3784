import QtQuick

// A picture that goes on showing what it showed while a new source loads: the new picture is read behind
// it and takes its place once it is read, so that a photo replaced (here or on another computer) never
// leaves its place blank for a moment. An empty source shows nothing at once.
Item {
    id: steady

    property url source
    property int fillMode: Image.PreserveAspectFit
    // A picture is shown whole.
    readonly property bool ready: steady.front.status === Image.Ready && String(steady.front.source) !== ""
    // The source of the picture shown; it lags the source while the new one loads.
    readonly property url shownSource: steady.front.source

    property Image front: first
    readonly property Image back: steady.front === first ? second : first

    onSourceChanged: steady.load()
    Component.onCompleted: steady.load()

    function load() {
        if (String(steady.source) === "") {
            first.source = "";
            second.source = "";
            return;
        }
        if (String(steady.front.source) === String(steady.source) && steady.front.status !== Image.Error) {
            steady.back.source = "";
            return;
        }
        steady.back.source = steady.source;
    }

    // The picture behind has been read (or could not be): it comes to the front, and the older one goes.
    function settle(image: Image) {
        if (image !== steady.back || String(image.source) === "" || String(image.source) !== String(steady.source))
            return;
        if (image.status !== Image.Ready && image.status !== Image.Error)
            return;
        const older = steady.front;
        steady.front = image;
        older.source = "";
    }

    Image {
        id: first
        anchors.fill: parent
        fillMode: steady.fillMode
        asynchronous: true
        cache: false
        visible: steady.front === first
        onStatusChanged: steady.settle(first)
    }
    Image {
        id: second
        anchors.fill: parent
        fillMode: steady.fillMode
        asynchronous: true
        cache: false
        visible: steady.front === second
        onStatusChanged: steady.settle(second)
    }
}
