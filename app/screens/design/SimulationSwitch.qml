import QtQuick
import com.quillfield.viewcontrollers

// Switches the tooth simulation with the choice of tool: choosing the simulation tool switches it on,
// after the outlines without a tooth number have been named in the tooth picker; choosing any other tool
// switches it off. A refusal selects the selection tool again and is explained by the page's message.
QtObject {
    id: simulationSwitch

    // The design controller and the page's tooth picker.
    property var controller: null
    property var picker: null
    // The tool manager's indexes of the selection tool and the simulation tool.
    readonly property int selectTool: 0
    readonly property int simulationTool: 4
    // The picker names older outlines before the simulation starts.
    property bool awaitingPicker: false

    // The page has just activated the tool of that index.
    function toolChosen(index) {
        const controller = simulationSwitch.controller
        if (controller === null)
            return
        if (index !== simulationSwitch.simulationTool) {
            simulationSwitch.awaitingPicker = false
            controller.simulationActive = false
            return
        }
        if (simulationSwitch.picker !== null && controller.hasUnidentifiedLegacyTeeth()) {
            simulationSwitch.awaitingPicker = true
            simulationSwitch.picker.enqueueTasks(controller.getUnidentifierTeethTasks())
            return
        }
        controller.simulationActive = true
    }

    // After the picker: the simulation tool again, and the lip-mask editor first when the mouth has no mask.
    function pickerFinished() {
        if (!simulationSwitch.awaitingPicker || simulationSwitch.controller === null)
            return
        simulationSwitch.awaitingPicker = false
        const controller = simulationSwitch.controller
        controller.setActiveToolByIndex(simulationSwitch.simulationTool)
        controller.simulationActive = true
        if (controller.simulationActive && !controller.hasSimulationMaskDefined())
            controller.lipMaskMode = 1
    }

    // The simulation was refused: the selection tool is chosen again.
    function refused() {
        simulationSwitch.awaitingPicker = false
        if (simulationSwitch.controller !== null)
            simulationSwitch.controller.setActiveToolByIndex(simulationSwitch.selectTool)
    }

    property Connections pickerConnection: Connections {
        target: simulationSwitch.picker
        function onFinished() {
            simulationSwitch.pickerFinished()
        }
    }
}
