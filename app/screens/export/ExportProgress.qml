import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// Shown while the view renders an export and writes its file; the page takes no input meanwhile.
Popup {
    id: progress
    objectName: "exportProgress"

    property string retranslate: ""

    function start() { open() }
    function stop() { close() }

    enter: Transition {}
    exit: Transition {}
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    padding: Theme.spacingHuge
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }

    RowLayout {
        spacing: Theme.spacingLarge
        BusyIndicator {
            running: progress.visible
        }
        Label {
            objectName: "exportProgressText"
            text: qsTr("Exporting…") + progress.retranslate
            font.pixelSize: Theme.fontSubtitle
        }
    }
}
