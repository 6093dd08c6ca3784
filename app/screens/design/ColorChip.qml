import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
// The program registers this module's C++ types when it starts; the linter has no description of them.
// qmllint disable import type
import com.quillfield.models 1.0
import com.quillfield.viewcontrollers

// The colour chip of the attribute editor: the colour of the selected outlines (a split chip when they
// differ), or the drawing colour when none is selected. A click opens the palette; a colour chosen there
// becomes the drawing colour and the colour of the selected outlines.
ToolButton {
    id: chip
    objectName: "colorChip"

    // The design controller.
    property var controller: null
    property string retranslate: ""
    readonly property color shownColor: chip.controller !== null ? chip.controller.previewColor : "white"
    readonly property bool mixed: chip.controller !== null && chip.controller.previewColorMixed

    implicitWidth: 40

    function choose(name) {
        if (chip.controller !== null)
            chip.controller.setActiveColor(name)
        swatchPopover.close()
    }

    onClicked: swatchPopover.opened ? swatchPopover.close() : swatchPopover.open()

    ButtonToolTip {
        control: chip
        allowed: !swatchPopover.opened
        text: (chip.mixed ? qsTr("Colour (mixed)") : qsTr("Colour")) + chip.retranslate
    }
    Accessible.name: qsTr("Colour") + chip.retranslate

    contentItem: Item {
        Rectangle {
            objectName: "colorChipFace"
            anchors.centerIn: parent
            width: 26
            height: 26
            radius: width / 2
            color: chip.shownColor
            border.width: 2
            border.color: chip.hovered ? Theme.accent : Theme.outline

            // Mixed colours: a diagonal stroke through the chip.
            Rectangle {
                visible: chip.mixed
                anchors.centerIn: parent
                width: parent.width - 4
                height: 2
                rotation: -45
                color: Theme.error
            }
        }
    }

    Popup {
        id: swatchPopover
        objectName: "colorPalette"
        // Below the chip, opening towards the view.
        x: chip.width - width
        y: chip.height + Theme.spacingTiny
        padding: Theme.spacingMedium
        // Kept inside the window.
        margins: Theme.spacingSmall
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        enter: Transition {}
        exit: Transition {}
        Material.background: Theme.surfaceRaised
        Material.elevation: 12

        SwatchModel {
            id: swatches
        }

        GridView {
            id: grid
            implicitWidth: cellWidth * 7
            implicitHeight: cellHeight * Math.ceil(swatches.count / 7)
            cellWidth: 40
            cellHeight: 40
            interactive: false
            model: swatches
            readonly property int marked: swatches.indexOfColor(String(chip.shownColor))

            // qmllint disable unqualified
            delegate: Item {
                id: cell
                required property int index
                readonly property string colorName: String(swatches.get(cell.index))
                objectName: "swatch_" + cell.colorName.substring(1)
                width: grid.cellWidth
                height: grid.cellHeight
                Rectangle {
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    radius: width / 2
                    color: cell.colorName
                    border.width: cell.index === grid.marked ? 3 : 1
                    border.color: cell.index === grid.marked ? Theme.accent : Theme.outline
                }
                TapHandler {
                    onTapped: chip.choose(cell.colorName)
                }
            }
            // qmllint enable unqualified
        }
    }
}
