import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// "Smile & Retracted Matching": the retracted photo is laid over the frontal one in two steps. Step 1 puts
// a line on two incisal-edge points of the retracted photo; step 2 puts a line on the same points of the
// frontal photo, while the retracted photo follows it and fades in with a slider to check the fit. Accept
// in step 2, or next, stores the line and has the case synchronised. The line's two ends are dragged on
// the photo; a drag anywhere else moves the view.
EditorPage {
    id: page
    objectName: "retractedMatchPage"

    // The document controller.
    required property LMCaseDocumentController documents

    controller: matchController
    view: matchView
    readonly property int step: matchController.step

    // Step 1 accepted: its line is stored, and step 2 follows.
    function acceptFirstStep() {
        matchController.saveData()
        matchController.step = 1
    }

    // The line of step 2 is stored before the case is saved and synchronised.
    function next() {
        if (!page.sceneShown || matchController.step !== 1)
            return
        matchController.saveData()
        page.documents.syncActiveCase()
        page.finished()
    }

    LMRetractedMatchController {
        id: matchController
        appController: page.application
        // Each step's scene is new: the retracted photo starts hidden.
        onStepChanged: alphaSlider.value = 0
    }


    EditorView {
        id: matchView
        objectName: "matchView"
        anchors.fill: parent
        controller: matchController
        inputEnabled: page.sceneShown
    }

    background: Rectangle { color: Theme.background }

    header: ToolBar {
        Material.background: Theme.surface
        Material.elevation: 2
        height: 56

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingSmall
            anchors.rightMargin: Theme.spacingLarge
            spacing: Theme.spacingMedium

            ToolButton {
                objectName: "matchBackButton"
                text: qsTr("Back")
                onClicked: page.back()
            }
            Label {
                Layout.fillWidth: true
                objectName: "matchTitle"
                text: qsTr("Smile & Retracted Matching")
                font.pixelSize: Theme.fontTitle
                elide: Label.ElideRight
            }
            Button {
                objectName: "matchNextButton"
                highlighted: true
                enabled: page.sceneShown && page.step === 1
                text: qsTr("Next")
                onClicked: page.next()
            }
        }
    }

    // The step's hint and its controls.
    Pane {
        objectName: "matchHint"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingHuge
        width: Math.min(parent.width - 2 * Theme.spacingHuge, 720)
        visible: page.sceneShown
        padding: Theme.spacingMedium
        Material.background: Theme.surfaceRaised
        Material.elevation: 6

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.spacingSmall

            Label {
                objectName: "matchStepText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: (page.step === 0
                       ? qsTr("1. Position the line at two incisal edge points which are also visible in the natural smiling photo")
                       : qsTr("2. Position the line at the same two points, and use the slider to check the fit and adjust"))
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSmall

                Button {
                    objectName: "matchStepBackButton"
                    visible: page.step === 1
                    flat: true
                    text: qsTr("Back")
                    onClicked: matchController.step = 0
                }
                Slider {
                    id: alphaSlider
                    objectName: "matchAlphaSlider"
                    Layout.fillWidth: true
                    visible: page.step === 1
                    from: 0
                    to: 1
                    value: 0
                    onMoved: matchController.setSecondaryPhotoAlpha(position)
                }
                Item {
                    Layout.fillWidth: true
                    visible: page.step !== 1
                }
                Button {
                    objectName: "matchAcceptButton"
                    highlighted: true
                    text: qsTr("Accept")
                    onClicked: page.step === 0 ? page.acceptFirstStep() : page.next()
                }
            }
        }
    }
}
