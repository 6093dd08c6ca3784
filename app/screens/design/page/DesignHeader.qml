import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.models
import com.quillfield.viewcontrollers

// The design editor's header: back to the gallery, the case's name and sync state, undo and redo, the
// zoom, and the way on to the face set-up, the match of the retracted photo and the export.
ToolBar {
    id: header
    objectName: "designHeader"

    // The design controller, the document controller and its open case.
    required property LMDesignController controller
    required property LMCaseDocumentController documents
    property LMCaseFile activeCase: null
    // Where the program stands with a clinic server; empty on this computer.
    property string connection: ""
    // The design is shown.
    property bool shown: false
    readonly property bool editable: header.shown && header.controller !== null && !header.controller.readOnly

    signal back()
    signal undoRequested()
    signal redoRequested()
    signal zoomOutRequested()
    signal zoomFitRequested()
    signal zoomInRequested()
    signal faceSetupRequested()
    signal retractedMatchRequested()
    signal exportRequested()

    // Its shadow is a gradient (BarShadow) rather than the style's elevation layers.
    Material.elevation: 0

    BarShadow {
        bar: header
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingSmall
        anchors.rightMargin: Theme.spacingSmall
        spacing: Theme.spacingSmall
        ToolButton {
            objectName: "backButton"
            text: qsTr("Back")
            onClicked: header.back()
        }
        Label {
            objectName: "designCaseName"
            Layout.fillWidth: true
            Layout.minimumWidth: Math.min(implicitWidth, 96)
            text: header.activeCase ? (header.activeCase.fname + " " + header.activeCase.lname).trim() : ""
            elide: Label.ElideRight
            font.pixelSize: Theme.fontSubtitle
        }
        CloudSyncLabel {
            objectName: "designSyncState"
            Layout.fillWidth: true
            Layout.preferredWidth: Math.ceil(implicitWidth)
            Layout.maximumWidth: Math.ceil(implicitWidth)
            caseFile: header.activeCase
            connection: header.connection
        }
        ToolButton {
            objectName: "undoButton"
            text: qsTr("Undo")
            enabled: header.editable && header.controller.canUndo
            focusPolicy: Qt.NoFocus
            onClicked: header.undoRequested()
        }
        ToolButton {
            objectName: "redoButton"
            text: qsTr("Redo")
            enabled: header.editable && header.controller.canRedo
            focusPolicy: Qt.NoFocus
            onClicked: header.redoRequested()
        }
        ToolSeparator {}
        ToolButton {
            id: zoomOutButton
            objectName: "zoomOutButton"
            text: "\u2212"
            enabled: header.shown
            focusPolicy: Qt.NoFocus
            Accessible.name: qsTr("Zoom Out")
            onClicked: header.zoomOutRequested()

            ButtonToolTip {
                control: zoomOutButton
                text: zoomOutButton.Accessible.name
            }
        }
        ToolButton {
            objectName: "zoomFitButton"
            text: qsTr("Fit")
            enabled: header.shown
            focusPolicy: Qt.NoFocus
            onClicked: header.zoomFitRequested()
        }
        ToolButton {
            id: zoomInButton
            objectName: "zoomInButton"
            text: "+"
            enabled: header.shown
            focusPolicy: Qt.NoFocus
            Accessible.name: qsTr("Zoom In")
            onClicked: header.zoomInRequested()

            ButtonToolTip {
                control: zoomInButton
                text: zoomInButton.Accessible.name
            }
        }
        ToolSeparator {}
        ToolButton {
            objectName: "faceSetupButton"
            text: qsTr("Face Setup")
            enabled: header.shown
            onClicked: header.faceSetupRequested()
        }
        ToolButton {
            objectName: "retractedMatchButton"
            text: qsTr("Retracted Match")
            enabled: header.shown && header.documents !== null && header.documents.activeCaseHasRetractedPhoto
            onClicked: header.retractedMatchRequested()
        }
        ToolButton {
            objectName: "exportButton"
            text: qsTr("Export")
            enabled: header.shown
            onClicked: header.exportRequested()
        }
    }
}
