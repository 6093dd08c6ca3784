import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import com.quillfield.models
import com.quillfield.viewcontrollers

// The colour chip of the attribute editor: the colour of the selected outlines (a split chip when they
// differ), or the drawing colour when none is selected. A click opens the palette; a colour chosen there
// becomes the drawing colour and the colour of the selected outlines.
ToolButton {
    id: chip
    objectName: "colorChip"

    // The design controller.
    required property LMDesignController controller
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
        text: (chip.mixed ? qsTr("Colour (mixed)") : qsTr("Colour"))
    }
    Accessible.name: qsTr("Colour")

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

        // The colour shown is the grid's current one; a tap anywhere on a cell chooses that cell's colour,
        // also the one shown (it then goes to every selected outline).
        GridView {
            id: grid
            implicitWidth: cellWidth * 7
            implicitHeight: cellHeight * Math.ceil(swatches.count / 7)
            cellWidth: 40
            cellHeight: 40
            interactive: false
            model: swatches
            currentIndex: swatches.indexOfColor(String(chip.shownColor))

            TapHandler {
                onTapped: (point) => {
                    const row = grid.indexAt(point.position.x + grid.contentX, point.position.y + grid.contentY)
                    if (row >= 0)
                        chip.choose(String(swatches.get(row)))
                }
            }

            delegate: Item {
                id: cell
                // The palette's one role: the colour's name, "#rrggbb".
                required property var qtVariant
                readonly property string colorName: String(cell.qtVariant)
                objectName: "swatch_" + cell.colorName.substring(1)
                readonly property GridView grid: cell.GridView.view as GridView
                width: cell.grid.cellWidth
                height: cell.grid.cellHeight
                Rectangle {
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    radius: width / 2
                    color: cell.colorName
                    border.width: cell.GridView.isCurrentItem ? 3 : 1
                    border.color: cell.GridView.isCurrentItem ? Theme.accent : Theme.outline
                }
            }
        }
    }
}
