#pragma once

namespace LibVellox {

// The numeric type code that SceneElement::type returns. Codes are stored in tools' filters and
// compared by scenes and pickers, so the numbers never change. Several classes share one code (a
// subclass that does not override type keeps its base's), so a code selects a family of classes.
namespace ElementType {
enum Code : int {
    None = 1,
    Stroke = 2,
    SimulationTransformManip = 2,
    Sprite = 3,
    BasicText = 4,
    BasicTextVersioned = 4,
    ScaleCaliper = 5,
    ControlPoint = 6,
    ControlPointVersioned = 6,
    RulerDimensionControlPoint = 6,
    ProportionControlPoint = 6,
    GuideLine = 7,
    TransformManip = 8,
    StrokeEditManip = 9,
    CalibrationLine = 10,
    MagnifierLoupe = 11,
    ProportionGuide = 12,
    CommentPin = 13,
    SmileCurveGuide = 14,
    ProportionMeasurmentCaliper = 15,
    RulerDimension = 16,
    SmileSimulation = 17,
    MouthShadow = 18,
    SmileSimulationLayer = 19,
    Layer = 20,
    Content3DLayer = 20,
    GuidesLayer = 20,
    ContentLayer = 21,
    DesignLayer = 22,
    SimulationComponent = 23,
    DistortionStroke = 24,
    ManipButton = 25,
    MaskLayer = 26,
    Unassigned27 = 27,
    SelectionBox = 28,
    AnnotationText = 29,
};
} // namespace ElementType

} // namespace LibVellox
