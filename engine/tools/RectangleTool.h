#pragma once

#include "tools/AbstractTool.h"

#include <memory>

namespace LibVellox {

class Stroke;

// Draws an axis-aligned rectangle stroke from the point where a touch goes down to the point where it
// is lifted; a cancelled touch leaves nothing. It follows touch points only, and only the first point
// of each list; the rectangle goes into the scene directly, without an undo step. Not one of the
// manager's tool set: the rectangles users draw come from the shape tool.
class RectangleTool : public AbstractTool
{
    Q_OBJECT

public:
    RectangleTool(const QString &name, std::weak_ptr<DrawContext> drawContext);
    ~RectangleTool() override;

    int type() const override;
    // It has no context actions.
    bool contextActionTriggered(unsigned index) override;

    void touchPressEvent(const PointList &points) override;
    void touchMoveEvent(const PointList &points) override;
    void touchReleaseEvent(const PointList &points) override;
    void touchCancelEvent(const PointList &points) override;

    // The rectangle being drawn; empty while idle.
    const std::shared_ptr<Stroke> &currentStroke() const { return m_currentStroke; }

private:
    // The first point's scene position, when the point is the one drawing.
    bool trackedScenePoint(const PointList &points, Vector2 &scenePoint) const;

    std::shared_ptr<Stroke> m_currentStroke;
    // 0 while idle.
    int m_trackedTouchId = 0;
};

} // namespace LibVellox
