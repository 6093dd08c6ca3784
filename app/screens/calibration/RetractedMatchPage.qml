import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
// The program registers these modules' C++ types when it starts; the linter has no description of them.
// qmllint disable import type
import VelloxItem 1.0
import com.quillfield.viewcontrollers 1.0

// "Smile & Retracted Matching": the retracted photo is laid over the frontal one in two steps. Step 1 puts
// a line on two incisal-edge points of the retracted photo; step 2 puts a line on the same points of the
// frontal photo, while the retracted photo follows it and fades in with a slider to check the fit. Accept
// in step 2, or next, stores the line and has the case synchronised.
Page {
    id: page
    objectName: "retractedMatchPage"

    // The application controller and the document controller.
    property var application: null
    property var documents: null
    // Appended to every translated text, so that a change of language translates them anew.
    property string retranslate: ""

    readonly property var controller: matchController
    readonly property alias view: matchView
    readonly property int step: page.controller.step

    // Emitted once the lines are stored and the case is being synchronised; the main window shows the next
    // page. back() leaves without moving on.
    signal finished()
    signal back()

    // The page is the current one; its scene is on show (the render item bound, the scene built).
    property bool appearing: false
    property bool shownScene: false

    function stopRendering() {
        matchView.setRenderingEnabled(false)
    }

    // Step 1 accepted: its line is stored, and step 2 follows.
    function acceptFirstStep() {
        page.controller.saveData()
        page.controller.step = 1
    }

    // The line of step 2 is stored before the case is saved and synchronised.
    function next() {
        if (!page.shownScene || page.controller.step !== 1)
            return
        page.controller.saveData()
        if (page.documents)
            page.documents.syncActiveCase()
        page.finished()
    }

    function showWhenReady() {
        if (page.appearing && !page.shownScene && matchView.isInitialized())
            page.showScene()
    }

    function showScene() {
        page.controller.renderItem = matchView
        page.controller.initSceneContent()
        page.controller.viewDidAppear()
        page.application.windowSizeChanged.connect(page.controller.windowSizeUpdated)
        page.shownScene = true
    }

    function leave() {
        page.appearing = false
        if (page.shownScene)
            page.application.windowSizeChanged.disconnect(page.controller.windowSizeUpdated)
        page.controller.viewWillDisappear()
        page.shownScene = false
    }

    StackView.onActivating: page.controller.viewWillAppear()
    StackView.onActivated: {
        page.appearing = true
        page.showWhenReady()
    }
    StackView.onDeactivating: page.leave()
    StackView.onDeactivated: page.controller.viewDidDisappear()
    Component.onDestruction: if (page.appearing) page.leave()

    // The types are registered by the program when it starts.
    // qmllint disable
    LMRetractedMatchController {
        id: matchController
        appController: page.application
        // Each step's scene is new: the retracted photo starts hidden.
        onStepChanged: alphaSlider.value = 0
    }

    VelloxItem {
        id: matchView
        objectName: "matchView"
        anchors.fill: parent
        velloxEngine: VelloxEngine
        onRendererInitialized: page.showWhenReady()
    }
    // qmllint enable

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
                text: qsTr("Back") + page.retranslate
                onClicked: page.back()
            }
            Label {
                Layout.fillWidth: true
                objectName: "matchTitle"
                text: qsTr("Smile & Retracted Matching") + page.retranslate
                font.pixelSize: Theme.fontTitle
                elide: Label.ElideRight
            }
            Button {
                objectName: "matchNextButton"
                highlighted: true
                enabled: page.shownScene && page.step === 1
                text: qsTr("Next") + page.retranslate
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
        visible: page.shownScene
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
                      + page.retranslate
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSmall

                Button {
                    objectName: "matchStepBackButton"
                    visible: page.step === 1
                    flat: true
                    text: qsTr("Back") + page.retranslate
                    onClicked: page.controller.step = 0
                }
                Slider {
                    id: alphaSlider
                    objectName: "matchAlphaSlider"
                    Layout.fillWidth: true
                    visible: page.step === 1
                    from: 0
                    to: 1
                    value: 0
                    onMoved: page.controller.setSecondaryPhotoAlpha(position)
                }
                Item {
                    Layout.fillWidth: true
                    visible: page.step !== 1
                }
                Button {
                    objectName: "matchAcceptButton"
                    highlighted: true
                    text: qsTr("Accept") + page.retranslate
                    onClicked: page.step === 0 ? page.acceptFirstStep() : page.next()
                }
            }
        }
    }
}
