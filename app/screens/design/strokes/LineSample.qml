import QtQuick
import QtQuick.Shapes

// A horizontal line of the given width and dash pattern (in multiples of the width), centred vertically.
Shape {
    id: sample

    property real lineWidth: 2
    property var dash: [1, 0]
    property color lineColor: "white"

    ShapePath {
        strokeColor: sample.lineColor
        strokeWidth: sample.lineWidth
        strokeStyle: sample.dash[1] > 0 ? ShapePath.DashLine : ShapePath.SolidLine
        dashPattern: sample.dash
        capStyle: ShapePath.FlatCap
        fillColor: "transparent"
        startX: 0
        startY: sample.height / 2
        PathLine {
            x: sample.width
            y: sample.height / 2
        }
    }
}
