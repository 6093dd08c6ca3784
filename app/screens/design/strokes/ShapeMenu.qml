import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// The shape menu of the attribute editor, offered while exactly one of the six upper front teeth is
// selected: a tap gives the tooth the chosen shape, a long press gives it to the same tooth of the other
// side as well, mirrored across the midline.
ToolButton {
    id: menuButton
    objectName: "shapeMenuButton"

    // The design controller.
    required property LMDesignController controller
    // The selected tooth: its element id and tooth number, or 0 and "" when the menu does not apply.
    property int strokeId: 0
    property string toothTag: ""
    readonly property var shapes: ["F01", "F02", "F07", "F15", "M05", "M08"]
    readonly property var frontTeeth: ["11", "12", "13", "21", "22", "23"]

    function refresh(selectedCount) {
        let id = 0
        let tag = ""
        if (selectedCount === 1 && menuButton.controller !== null) {
            const element = menuButton.controller.selectedElement()
            if (element && element.toothTag !== undefined && menuButton.frontTeeth.indexOf(element.toothTag) >= 0) {
                id = element.elementId
                tag = element.toothTag
            }
        }
        menuButton.strokeId = id
        menuButton.toothTag = tag
        if (tag === "")
            shapeMenu.close()
    }

    function shapeSource(shape) {
        return "qrc:/SmileTemplates/SingleTooth/" + menuButton.toothTag + "/bds_" + menuButton.toothTag + "_" + shape
               + ".svg"
    }

    function apply(shape, bothSides) {
        if (menuButton.controller === null || menuButton.toothTag === "")
            return
        menuButton.controller.updateTemplatePathForStroke(menuButton.strokeId, menuButton.shapeSource(shape), bothSides)
        shapeMenu.close()
    }

    visible: menuButton.toothTag !== ""
    text: qsTr("Shape")
    onClicked: shapeMenu.opened ? shapeMenu.close() : shapeMenu.open()

    ButtonToolTip {
        control: menuButton
        allowed: !shapeMenu.opened
        text: qsTr("Tooth shape: tap for this tooth, hold for both sides")
    }

    Connections {
        target: menuButton.controller
        function onSelectionChanged(bounds, selectedCount) {
            menuButton.refresh(selectedCount)
        }
    }

    Popup {
        id: shapeMenu
        objectName: "shapeMenu"
        y: menuButton.height + Theme.spacingTiny
        padding: Theme.spacingSmall
        // Kept inside the window.
        margins: Theme.spacingSmall
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        enter: Transition {}
        exit: Transition {}
        Material.background: Theme.surfaceRaised
        Material.elevation: 12

        GridLayout {
            columns: 3
            rowSpacing: Theme.spacingTiny
            columnSpacing: Theme.spacingTiny

            Repeater {
                model: menuButton.shapes
                // A tap gives the shape to the selected tooth, a long press to both sides.
                onItemAdded: (index, item) => {
                    const shape = item as ItemDelegate
                    const name = menuButton.shapes[index]
                    shape.clicked.connect(() => menuButton.apply(name, false))
                    shape.pressAndHold.connect(() => menuButton.apply(name, true))
                }
                delegate: ItemDelegate {
                    id: shape
                    required property string modelData
                    objectName: "shape_" + shape.modelData
                    Layout.preferredWidth: 84
                    Layout.preferredHeight: 96
                    padding: Theme.spacingTiny
                    contentItem: ColumnLayout {
                        spacing: 2
                        Image {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            source: "qrc:/SmileTemplates/SingleTooth/editIcons/" + shape.modelData + ".png"
                            fillMode: Image.PreserveAspectFit
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: shape.modelData
                            font.pixelSize: Theme.fontCaption
                        }
                    }
                }
            }
        }
    }
}
