import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// Names the tooth of each closed outline the design controller asks about: a rendered preview of the
// outline and a chart of the permanent teeth (FDI numbers, as seen facing the patient). Every request is
// queued and answered in turn; after the last one the teeth are restacked in FDI order.
Dialog {
    id: dialog
    objectName: "toothPickerDialog"

    // The design controller.
    required property LMDesignController controller
    // Open requests, oldest first: { strokeId, x, y, zoom }.
    property var queue: []
    readonly property int remaining: queue.length
    readonly property var current: queue.length > 0 ? queue[0] : null
    // Renews the preview's address, so that an outline asked about twice is rendered again.
    property int stamp: 0
    // The preview's size in view units; the zoom of a request frames the outline in it.
    readonly property int previewSize: 120

    // Closed without a choice for the rest (Escape): the outlines stay unnamed.
    signal finished()

    function enqueue(strokeId, x, y, zoom) {
        const next = dialog.queue.slice()
        for (let i = 0; i < next.length; ++i) {
            if (next[i].strokeId === strokeId) {
                next[i] = { strokeId: strokeId, x: x, y: y, zoom: zoom }
                dialog.queue = next
                return
            }
        }
        next.push({ strokeId: strokeId, x: x, y: y, zoom: zoom })
        dialog.queue = next
        dialog.stamp += 1
        if (!dialog.opened)
            dialog.open()
    }

    // The controller's tasks for outlines without a tooth number: [id, centre point, zoom] each.
    function enqueueTasks(tasks) {
        for (let i = 0; i < tasks.length; ++i)
            dialog.enqueue(tasks[i][0], tasks[i][1].x, tasks[i][1].y, tasks[i][2])
    }

    function choose(toothNumber) {
        if (dialog.current === null || dialog.controller === null)
            return
        dialog.controller.setToothTagForStroke(dialog.current.strokeId, toothNumber)
        dialog.queue = dialog.queue.slice(1)
        dialog.stamp += 1
        if (dialog.queue.length === 0) {
            dialog.controller.ensureToothOrdering()
            dialog.close()
        }
    }

    function previewSource() {
        const request = dialog.current
        if (request === null)
            return ""
        return "image://preview/" + dialog.previewSize + "/" + dialog.previewSize + "/" + request.x + "/" + request.y
               + "/" + request.zoom + "/1/" + dialog.stamp
    }

    // Titled with the count while more than one outline waits; a single outline needs no title.
    title: dialog.remaining > 1 ? qsTr("Identify Teeth (%1 remaining)").arg(dialog.remaining) : ""
    // Shown and hidden at once, as desktop dialogs are.
    enter: Transition {}
    exit: Transition {}
    Material.background: Theme.surfaceRaised
    Overlay.modal: Rectangle { color: Theme.scrim }
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    padding: Theme.spacingLarge

    onClosed: {
        if (dialog.queue.length > 0) {
            dialog.queue = []
            if (dialog.controller !== null)
                dialog.controller.ensureToothOrdering()
        }
        dialog.finished()
    }

    Connections {
        target: dialog.controller
        function onToothIdentifierRequested(strokeId, sceneViewPos, sceneViewZoom) {
            dialog.enqueue(strokeId, sceneViewPos.x, sceneViewPos.y, sceneViewZoom)
        }
    }

    ColumnLayout {
        spacing: Theme.spacingMedium

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: dialog.previewSize * 2
            Layout.preferredHeight: dialog.previewSize * 2
            radius: Theme.radius
            color: "#101214"
            border.width: 1
            border.color: Theme.outline
            clip: true

            Image {
                objectName: "toothPreview"
                anchors.fill: parent
                anchors.margins: 1
                source: dialog.opened ? dialog.previewSource() : ""
                sourceSize.width: dialog.previewSize
                sourceSize.height: dialog.previewSize
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
            }
        }

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Which tooth is this outline?")
            color: Theme.textSecondary
        }

        // The upper jaw above the lower one, the patient's right on the left, a gap at the midline.
        GridLayout {
            objectName: "toothChart"
            Layout.alignment: Qt.AlignHCenter
            columns: 16
            rowSpacing: Theme.spacingTiny
            columnSpacing: 2

            Repeater {
                id: teeth
                model: [18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28,
                        48, 47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38]
                onItemAdded: (index, item) => {
                    const tooth = item as Button
                    const toothNumber = teeth.model[index]
                    tooth.clicked.connect(() => dialog.choose(toothNumber))
                }

                delegate: Button {
                    id: tooth
                    required property int modelData
                    objectName: "tooth" + tooth.modelData
                    // The central incisors of the patient's left side keep the midline's gap before them
                    // (as wide as a narrow column with its spacing).
                    Layout.leftMargin: tooth.modelData === 21 || tooth.modelData === 31 ? Theme.spacingMedium + 2 : 0
                    Layout.preferredWidth: 34
                    Layout.preferredHeight: 40
                    padding: 0
                    flat: true
                    highlighted: tooth.modelData % 10 === 1
                    text: String(tooth.modelData)
                    font.pixelSize: Theme.fontCaption
                }
            }
        }
    }
}
