import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.controllers
import com.quillfield.viewcontrollers

// "Face Setup & Rotation": the frontal photo of the open case, turned until the face is level, with the
// face landmarks and guide lines over it. While the face landmarks are still being detected a busy overlay
// covers the page; a case without usable landmarks has its contours placed by hand, step by step. Next
// stores the set-up in the case, has the case synchronised and moves on. The guides' handles and the
// contours' frames are dragged on the photo; a drag anywhere else moves the view.
EditorPage {
    id: page
    objectName: "faceSetupPage"

    // The document controller.
    required property LMCaseDocumentController documents

    controller: rotationController
    view: setupView
    // The scene is built a moment after the page has come, so that the page's entry has settled.
    sceneDelay: 1000
    // The controller's face landmarks (read for their processing flag).
    readonly property LMFeatureDetectorController detector: rotationController.featureDetectorController
    readonly property bool processing: page.detector ? page.detector.processingImage : false
    readonly property bool detecting: page.documents.isFeatureDetecting
    readonly property bool busy: page.processing || page.detecting
    readonly property var wizardStep: rotationController.currentWizardStep
    // The photo is turning into place after the landmarks came.
    readonly property bool settling: rotateIn.running

    // The rotation in degrees, kept within the slider's range.
    function turnTo(degrees) {
        rotationController.setPhotoAngle(Math.max(rotationSlider.from, Math.min(rotationSlider.to, degrees)))
    }

    // Stores the set-up in the case, then has the case saved and synchronised.
    function next() {
        if (!nextButton.enabled)
            return
        // The photo may still be turning into place: what is stored is the rotation it turns to.
        if (settleLater.running) {
            settleLater.stop()
            page.settle()
        }
        rotateIn.complete()
        rotationController.saveData()
        page.documents.syncActiveCase()
        page.finished()
    }

    // When the landmarks have come, the photo turns from its state as taken to the rotation the controller
    // settled on (the one stored in the case, else the one the eyes give), and the contours pulse.
    function settle() {
        if (!page.sceneShown || page.processing)
            return
        rotateIn.from = 0
        rotateIn.to = rotationController.photoRotation
        rotateIn.restart()
        pulse.restart()
    }

    onProcessingChanged: settleLater.restart()
    onDetectingChanged: settleLater.restart()

    // Settles once the changes of one turn of the event loop are in.
    Timer {
        id: settleLater
        interval: 0
        onTriggered: page.settle()
    }

    LMRotationCalibrationController {
        id: rotationController
        appController: page.application
    }

    // The guides stay hidden while contours are placed by hand or the landmarks are still coming.
    Binding {
        target: rotationController
        property: "guidesLayerActive"
        value: !rotationController.wizardActive && !page.processing && !page.detecting
        when: page.sceneShown
    }

    NumberAnimation {
        id: rotateIn
        target: rotationController
        property: "photoRotation"
        duration: 800
        easing.type: Easing.OutCubic
    }

    SequentialAnimation {
        id: pulse
        loops: 2
        NumberAnimation { target: rotationController; property: "featureStrokesOpacity"; to: 0.9; duration: 400 }
        NumberAnimation { target: rotationController; property: "featureStrokesOpacity"; to: 0; duration: 400 }
    }


    EditorView {
        id: setupView
        objectName: "faceSetupView"
        anchors.fill: parent
        controller: rotationController
        inputEnabled: page.sceneShown && !page.busy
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
                objectName: "setupBackButton"
                text: qsTr("Back")
                onClicked: page.back()
            }
            Label {
                Layout.fillWidth: true
                objectName: "setupTitle"
                text: qsTr("Face Setup & Rotation")
                font.pixelSize: Theme.fontTitle
                elide: Label.ElideRight
            }
            Button {
                id: nextButton
                objectName: "setupNextButton"
                highlighted: true
                enabled: page.sceneShown && !page.busy && !rotationController.wizardActive
                text: qsTr("Next")
                onClicked: page.next()
            }
        }
    }

    // The rotation: a slider and two buttons that turn by a tenth of a degree, held down to repeat.
    Pane {
        id: rotationPanel
        objectName: "rotationPanel"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingHuge
        width: Math.min(parent.width - 2 * Theme.spacingHuge, 640)
        visible: page.sceneShown && !page.busy && !rotationController.wizardActive
        padding: Theme.spacingMedium
        Material.background: Theme.surfaceRaised
        Material.elevation: 6

        RowLayout {
            anchors.fill: parent
            spacing: Theme.spacingSmall

            RoundButton {
                objectName: "rotateDownButton"
                text: "\u2212"
                flat: true
                autoRepeat: true
                onClicked: page.turnTo(rotationController.photoRotation - 0.1)
            }
            Slider {
                id: rotationSlider
                objectName: "rotationSlider"
                Layout.fillWidth: true
                from: -80
                to: 80
                stepSize: 0.1
                value: rotationController.photoRotation
                onMoved: rotationController.setPhotoAngle(value)
            }
            RoundButton {
                objectName: "rotateUpButton"
                text: "+"
                flat: true
                autoRepeat: true
                onClicked: page.turnTo(rotationController.photoRotation + 0.1)
            }
            Label {
                objectName: "rotationLabel"
                Layout.preferredWidth: 110
                horizontalAlignment: Text.AlignRight
                readonly property real degrees: rotationController.photoRotation
                text: qsTr("%1 degrees").arg(Math.abs(degrees) < 0.1 ? "0.0" : degrees.toFixed(1))
            }
        }
    }

    // The contour wizard's hint: the step's number and instruction, accept, and skip where the step allows.
    Pane {
        objectName: "wizardHint"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingHuge
        width: Math.min(parent.width - 2 * Theme.spacingHuge, 640)
        visible: page.sceneShown && !page.busy && rotationController.wizardActive
        padding: Theme.spacingMedium
        Material.background: Theme.surfaceRaised
        Material.elevation: 6

        RowLayout {
            anchors.fill: parent
            spacing: Theme.spacingMedium

            Rectangle {
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                radius: 16
                color: Theme.accent
                Label {
                    objectName: "wizardStepNumber"
                    anchors.centerIn: parent
                    text: page.wizardStep.index !== undefined ? String(page.wizardStep.index + 1) : ""
                    color: Theme.background
                    font.bold: true
                }
            }
            Label {
                objectName: "wizardStepText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: page.wizardStep.text !== undefined
                      ? qsTranslate("LMRotationCalibrationController", page.wizardStep.text) : ""
            }
            Button {
                objectName: "wizardSkipButton"
                flat: true
                visible: page.wizardStep.canSkip === true
                text: qsTr("Skip")
                onClicked: rotationController.skipWizardStep()
            }
            Button {
                objectName: "wizardAcceptButton"
                highlighted: true
                text: qsTr("Accept")
                onClicked: rotationController.requestNextWizardStep()
            }
        }
    }

    // Until the photo is shown, and while the landmarks are being detected: the page waits, and takes no
    // input. The page's entry and the set-up of its scene take a moment: it is never left blank.
    Rectangle {
        objectName: "faceSetupBusy"
        anchors.fill: parent
        visible: page.busy || !page.sceneShown
        color: Theme.scrim

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }
}
