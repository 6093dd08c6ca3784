import QtQuick
import com.quillfield.viewcontrollers

// "Simulation Not Available": why the simulation could not be switched on, as the design controller
// explains it. The page's simulation switch is turned back off before it shows.
MessageDialog {
    id: dialog
    objectName: "simulationUnavailableDialog"

    // The design controller.
    required property LMDesignController controller

    // The switch goes back off: the tool button the page selected is deselected by the page itself.
    signal refused()

    Connections {
        target: dialog.controller
        function onSimulationDoesNotMeetReqs(reason) {
            dialog.refused()
            dialog.controller.simulationActive = false
            dialog.show(qsTr("Simulation Not Available"), reason)
        }
    }
}
