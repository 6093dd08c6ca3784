import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers 1.0
import com.quillfield.viewcontrollers

// The comment pins and notes of the design, while the annotation tool is chosen: how to place them, and
// the chosen one, a pin with its number or a note with its wording, which can be reworded (taken when
// editing finishes) and deleted. Each change is one undo step. A note just placed offers its wording at
// once.
Pane {
    id: panel
    objectName: "annotationPanel"

    // The design controller, the design view, and whether the view shows a design.
    required property LMDesignController controller
    required property EditorView renderItem
    property bool ready: false
    readonly property alias annotations: annotationController

    function bind() {
        if (panel.ready && panel.renderItem !== null)
            annotationController.renderItem = panel.renderItem
    }

    function reword() {
        if (annotationController.chosenIsNote)
            annotationController.setChosenText(noteField.text)
        noteField.text = annotationController.chosenText
    }

    visible: annotationController.toolActive
    padding: Theme.spacingMedium
    Material.background: Theme.surfaceRaised
    Material.elevation: 4

    onReadyChanged: panel.bind()
    onRenderItemChanged: panel.bind()

    LMAnnotationController {
        id: annotationController
        onAnnotationChanged: {
            if (!noteField.activeFocus)
                noteField.text = annotationController.chosenText
        }
        onNotePlaced: {
            noteField.text = annotationController.chosenText
            noteField.forceActiveFocus()
            noteField.selectAll()
        }
    }

    // Undo and redo change annotations behind the tool's back.
    Connections {
        target: panel.controller
        function onUndoStackIndexChanged() {
            annotationController.refresh()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingSmall

        Label {
            objectName: "annotationTitle"
            Layout.fillWidth: true
            font.pixelSize: Theme.fontSubtitle
            text: (!annotationController.hasChosen ? qsTr("Annotations")
                   : annotationController.chosenIsNote ? qsTr("Note")
                   : qsTr("Comment Pin %1").arg(annotationController.chosenPinNumber))
        }
        Label {
            objectName: "annotationHint"
            Layout.fillWidth: true
            visible: !annotationController.hasChosen
            wrapMode: Text.WordWrap
            color: Theme.textSecondary
            text: qsTr("Click the photo to place a pin or a note (choose which above); drag one to move it.")
        }
        TextField {
            id: noteField
            objectName: "noteTextField"
            Layout.fillWidth: true
            visible: annotationController.chosenIsNote
            selectByMouse: true
            placeholderText: qsTr("Wording of the note")
            onEditingFinished: panel.reword()
        }
        Button {
            objectName: "deleteAnnotationButton"
            Layout.fillWidth: true
            visible: annotationController.hasChosen
            flat: true
            Material.foreground: Theme.error
            text: (annotationController.chosenIsNote ? qsTr("Delete Note") : qsTr("Delete Pin"))
            onClicked: annotationController.deleteChosen()
        }
    }
}
