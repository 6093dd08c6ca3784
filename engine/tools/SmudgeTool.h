#pragma once

#include "math/Vector2.h"
#include "tools/AbstractTool.h"

#include <memory>
#include <optional>

namespace LibVellox {

class DistortionStroke;
class RenderPanel;
class Scene;
class Sprite;
class ToolManager;

// The smudge brush of the simulation tool, which owns it and hands it the pointer and host mouse input
// of its smudge mode. Each drag over the photo shown becomes one smudge stroke, a child of that photo
// whose points are in the photo's own pixels, and one undo step. The brush samples the photo around
// the point where the drag began, turned along the drag. It reaches the scene through its tool
// manager's draw context. GUI thread only; scene content is touched under SceneLock.
class SmudgeTool : public AbstractTool
{
    Q_OBJECT

public:
    // Points of a stroke lie at least this far apart on the screen, in view pixels; the first segment
    // is laid once the pointer is this far from the anchor, in scene units.
    static constexpr float pointSpacing = 5.0f;
    // A stroke whose spline is this long (times the length factor) gets no final point.
    static constexpr float lengthLimit = 100.0f;

    SmudgeTool(const QString &name, ToolManager *toolManager);
    ~SmudgeTool() override;

    int type() const override;
    bool filterTouchEvent(const PointList &points) override;
    bool filterMouseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void activate() override;
    // Finishes a stroke in progress as a release would, then drops a stroke-edit manipulator and the
    // magnifier.
    void deactivate() override;
    bool contextActionTriggered(unsigned index) override;

    // Pointer records.
    void touchPressEvent(const PointList &points) override;
    void touchMoveEvent(const PointList &points) override;
    void touchReleaseEvent(const PointList &points) override;
    void touchCancelEvent(const PointList &points) override;
    // The host's mouse press, move and release.
    void mousePressEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    bool gestureStartedEvent(const std::shared_ptr<GestureEvent> &event) override;
    // From the press of a smudge stroke to its release.
    bool hasOpenGesture() const override { return m_macroOpen; }

    ToolManager *toolManager() const { return m_toolManager; }
    // The brush diameter in view points; a stroke takes it when its first segment is laid.
    void setBrushSize(int size) { m_brushSize = size; }
    int brushSize() const { return m_brushSize; }
    // The stroke being drawn, or null.
    std::shared_ptr<DistortionStroke> currentStroke() const;

signals:
    void activePhotoOpacityChanged();

private:
    struct PointerPoint
    {
        int id = -1;
        Vector2 position { 0.0f, 0.0f };
    };

    // The photo the strokes go onto: the one that carries the active photo tag, else the primary photo.
    std::shared_ptr<Sprite> photo(const Scene &scene) const;
    void extendStroke(const PointerPoint &point);
    void layFirstSegment(DistortionStroke &stroke, const Sprite &photo, const PointerPoint &point);
    void createStroke();
    // Ends the drag; a final point is appended straight to the path (locks applied) or, for host
    // events, through the stroke's spacing test. Without one the stroke ends where it is.
    void finishStroke(std::optional<Vector2> finalPosition, bool hostEvent);
    void clearDragState();

    ToolManager *m_toolManager;
    int m_strokeId = -1;
    int m_activePointerId = 0;
    PointerPoint m_pressPoint;
    bool m_macroOpen = false;
    bool m_moved = false;
    float m_lengthFactor = 1.0f;
    int m_brushSize = 20;
};

} // namespace LibVellox
