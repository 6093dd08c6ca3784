import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// One published sample of the list: its picture, its name and the button that adds it to the gallery.
ItemDelegate {
    id: row

    required property int index
    required property var name
    required property var preview
    required property var url
    required property var sampleId
    // The list, reached through the view: the row is a component of its own.
    readonly property SampleList list: ListView.view as SampleList

    function choose() {
        row.list.sampleChosen(String(row.url), row.sampleId ? String(row.sampleId) : "")
    }

    objectName: "sampleRow" + index
    width: row.list ? row.list.width : implicitWidth
    height: 88
    highlighted: ListView.isCurrentItem
    onClicked: row.list.currentIndex = row.index
    onDoubleClicked: row.choose()

    contentItem: RowLayout {
        spacing: Theme.spacingLarge
        Rectangle {
            Layout.preferredWidth: 96
            Layout.preferredHeight: 72
            radius: Theme.radius
            color: "#101214"
            clip: true
            Image {
                anchors.fill: parent
                // Only a picture with a full address; the manifest may name none.
                source: String(row.preview).indexOf("://") > 0 ? row.preview : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
        }
        Label {
            Layout.fillWidth: true
            objectName: "sampleName"
            text: row.name ? String(row.name) : ""
            font.pixelSize: Theme.fontSubtitle
            elide: Text.ElideRight
        }
        Button {
            objectName: "getSampleButton" + row.index
            highlighted: true
            text: qsTr("Add to My Cases")
            onClicked: row.choose()
        }
    }
}
