import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.quillfield.viewcontrollers

// One labelled slider of the simulation panels, with its value shown beside it as a whole number.
ColumnLayout {
    id: row

    property alias label: caption.text
    property alias from: slider.from
    property alias to: slider.to
    property alias value: slider.value
    property alias pressed: slider.pressed
    property alias sliderName: slider.objectName

    // The user moved the slider to a new value.
    signal moved(real value)

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Label {
            id: caption
            Layout.fillWidth: true
            color: Theme.textSecondary
        }
        Label {
            text: Math.round(slider.value)
        }
    }
    Slider {
        id: slider
        Layout.fillWidth: true
        stepSize: 1
        onMoved: row.moved(slider.value)
    }
}
