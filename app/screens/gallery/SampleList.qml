import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The published samples as a list: each with its picture and name, and a button that adds it to the gallery.
// A double click, the button or Return on the current row chooses it.
ListView {
    id: list
    objectName: "sampleList"

    // A sample was chosen: its file in the cloud file store and its sample id.
    signal sampleChosen(string url, string sampleId)
    // Return asks the current row to be chosen.
    signal chooseCurrentRequested()

    clip: true
    focus: true
    keyNavigationEnabled: true
    spacing: Theme.spacingSmall
    ScrollBar.vertical: ScrollBar {}
    Keys.onReturnPressed: list.chooseCurrentRequested()
    Keys.onEnterPressed: list.chooseCurrentRequested()

    // One published sample: its picture, its name and the button that adds it to the gallery.
    delegate: ItemDelegate {
        id: row

        required property int index
        required property var name
        required property var preview
        required property var url
        required property var sampleId
        // The list, reached through the view rather than its id: the delegate is a component of its own.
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

        Connections {
            target: row.list
            function onChooseCurrentRequested() {
                if (row.ListView.isCurrentItem)
                    row.choose()
            }
        }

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
}
