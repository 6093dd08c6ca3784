import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// A page's column of controls that scrolls when the window is shorter than the column, so that every
// control stays within reach: the wheel or the scroll bar moves it, and while rows lie below the panel's
// foot an arrow there says so and a click on it shows them. The rows are laid out as in a ColumnLayout;
// one that fills the height takes what is left while the column fits.
Pane {
    id: panel

    default property alias rows: column.data
    property alias rowSpacing: column.spacing
    // The margin around the rows.
    property int inset: Theme.spacingMedium
    // The rows do not all fit: the column scrolls.
    readonly property bool scrolls: flickable.contentHeight > flickable.height + 0.5

    padding: 0
    Material.background: Theme.surface

    Flickable {
        id: flickable
        objectName: panel.objectName !== "" ? panel.objectName + "Flickable" : ""
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * panel.inset
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        interactive: panel.scrolls
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            policy: panel.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        // Beside the scroll bar while it shows, never under it.
        ColumnLayout {
            id: column
            readonly property real barRoom: panel.scrolls ? scrollBar.width : 0
            x: panel.inset + (panel.mirrored ? column.barRoom : 0)
            y: panel.inset
            width: flickable.width - 2 * panel.inset - column.barRoom
            height: Math.max(implicitHeight, flickable.height - 2 * panel.inset)
        }
    }

    // The thin scroll bar alone does not tell that the column goes on: the foot fades out under an
    // arrow while rows lie below it.
    Rectangle {
        objectName: panel.objectName !== "" ? panel.objectName + "MoreBelow" : ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: moreButton.implicitHeight + Theme.spacingSmall
        visible: panel.scrolls && flickable.contentY < flickable.contentHeight - flickable.height - 0.5
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.5; color: Theme.surface }
        }

        ToolButton {
            id: moreButton
            objectName: panel.objectName !== "" ? panel.objectName + "MoreButton" : ""
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            text: "\u25BE"
            font.pixelSize: Theme.fontTitle
            onClicked: flickable.contentY = flickable.contentHeight - flickable.height
        }
    }
}
