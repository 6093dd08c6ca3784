#pragma once

#include "tools/BrushTool.h"

namespace LibVellox {

// Draws free shapes: a curve placed point by point and a freehand sketch (the brush tool's two
// modes), a straight line with an optional 15-degree angle snap, and an axis-aligned rectangle. The
// shape is chosen through the context actions; the strokes stay open, and completing a shape
// switches to the selection tool. It shares the brush tool's meta-object, signals and translations.
class ShapeTool : public BrushTool
{
public:
    enum Shape : int {
        Curve = 1,
        Line = 2,
        Rectangle = 3,
        FreeCurve = 4,
    };
    // Context action indices after the shapes'.
    static constexpr unsigned angleSnapAction = 0;

    ShapeTool(const QString &name, ToolManager *toolManager, int drawMode);
    ~ShapeTool() override;

    // An index past the action list does nothing.
    bool contextActionTriggered(unsigned index) override;

    void touchPressEvent(const PointList &points) override;
    void touchMoveEvent(const PointList &points) override;
    void touchReleaseEvent(const PointList &points) override;
    void touchCancelEvent(const PointList &points) override;
    void mousePressEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event) override;

    // For lines with the angle snap on: turns the position, taken in the stroke's space, about the
    // line's fixed end to the next multiple of 15 degrees toward 0, keeping its distance. Nothing
    // otherwise; the shape tool applies no X/Y lock.
    void constrainedPosition(Vector2 &position) override;

    int shape() const { return m_shape; }
    bool angleSnap() const { return m_angleSnap; }

protected:
    void buildContextActions() override;

private:
    bool drawsItself() const { return m_shape == Line || m_shape == Rectangle; }
    bool knowsShape() const { return m_shape >= Curve && m_shape <= FreeCurve; }
    void moveLineEnd(const Vector2 &scenePosition);
    void spanRectangle(const Vector2 &scenePosition);

    int m_shape = Curve;
    bool m_angleSnap = false;
};

} // namespace LibVellox
