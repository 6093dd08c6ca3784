import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// A picture with a caption that the user picks from a row; the chosen one is outlined.
ItemDelegate {
    id: tile

    property string caption: ""
    property url picture: ""
    property bool chosen: false
    // What the tile stands for (a path), for whoever reads the choice.
    property string value: ""

    signal choose()

    width: 140
    height: 160
    padding: Theme.spacingTiny
    highlighted: tile.chosen
    onClicked: tile.choose()

    contentItem: ColumnLayout {
        spacing: Theme.spacingTiny
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "#101214"
            radius: Theme.radius
            border.width: tile.chosen ? 3 : 1
            border.color: tile.chosen ? Theme.accent : Theme.outline
            clip: true
            Image {
                anchors.fill: parent
                anchors.margins: 3
                source: tile.picture
                sourceSize.width: 256
                sourceSize.height: 256
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: tile.caption
            elide: Text.ElideRight
            font.pixelSize: Theme.fontCaption
        }
    }
}
