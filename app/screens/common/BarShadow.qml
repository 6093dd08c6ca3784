import QtQuick

// The shadow a bar casts on what lies beside it, as a gradient along its lower edge (or its upper one,
// for a bar below what it lies on). A bar takes it in place of the style's elevation, which renders the
// bar into a layer and blurs three shadows of it into another layer larger than the bar: two textures as
// wide as the bar, held for the page's life and blended in every frame, which the software renderer
// pays for on the GUI thread.
Rectangle {
    id: shadow

    // The bar the shadow falls from.
    required property Item bar
    // The shadow falls above the bar rather than below it.
    property bool above: false
    // How far it reaches from the bar, in pixels.
    property int depth: 6

    readonly property color edgeColor: Qt.rgba(0, 0, 0, 0.28)
    readonly property color middleColor: Qt.rgba(0, 0, 0, 0.1)
    readonly property color farColor: Qt.rgba(0, 0, 0, 0)

    parent: shadow.bar
    x: 0
    y: shadow.above ? -shadow.depth : shadow.bar.height
    width: shadow.bar.width
    height: shadow.depth
    gradient: Gradient {
        GradientStop { position: 0.0; color: shadow.above ? shadow.farColor : shadow.edgeColor }
        GradientStop { position: shadow.above ? 0.6 : 0.4; color: shadow.middleColor }
        GradientStop { position: 1.0; color: shadow.above ? shadow.edgeColor : shadow.farColor }
    }
}
