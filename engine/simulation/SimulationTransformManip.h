#pragma once

#include "math/Vector2.h"
#include "strokes/Stroke.h"

#include <array>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace LibVellox {

class ControlPointVersioned;
class EditSpriteCommand;
class SimulationComponent;

// The on-canvas frame with which the user re-places the shade texture of tooth fills: a rectangle
// around the fills' tooth outlines (enlarged by 1.2) with eight scale handles and a move handle. A
// corner handle scales uniformly about the frame's centre, an edge handle stretches along its axis,
// the move handle pans. One drag is one undo step, "Fill Pinch/Pan", for one fill or several (each fill's
// placement before and after the drag, so that undo puts all of them back); when it ends, each fill keeps its
// new fit for its texture and the simulation layer keeps it for the fill's material and tooth, so that
// it comes back when the material is applied again.
//
// The frame is the stroke's two-point path (corner 0 the smaller coordinates once fitted), in the
// coordinates of the tooth strokes' bounds. A working aid: never stored. The creator adds it to the
// scene under the scene lock and calls initialize; the simulation tool passes one fill. GUI thread.
class SimulationTransformManip : public Stroke
{
    Q_OBJECT

public:
    explicit SimulationTransformManip(std::list<std::shared_ptr<SimulationComponent>> targets);
    explicit SimulationTransformManip(std::shared_ptr<SimulationComponent> target);
    ~SimulationTransformManip() override;

    // Makes the handles children and fits the frame.
    void initialize() override;
    // One drag step of a handle; position is the handle's new place in the manipulator's coordinates.
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;

    const std::list<std::shared_ptr<SimulationComponent>> &targets() const { return m_targets; }
    // User data 0 to 7: corners 0 to 3, then the edges at x0, y0, x1, y1.
    const std::array<std::shared_ptr<ControlPointVersioned>, 8> &scaleHandles() const { return m_scaleHandles; }
    // User data 8.
    const std::shared_ptr<ControlPointVersioned> &moveHandle() const { return m_moveHandle; }

signals:
    void transformManipInteractionStarted();
    void transformManipInteractionFinished();

private:
    void onHandleMoveStarted();
    // Also ends a cancelled drag, so that the undo step closes and the frame comes back.
    void onHandleMoveFinished();
    std::shared_ptr<ControlPointVersioned> makeHandle(int userData, const char *imagePath);
    std::shared_ptr<Stroke> toothStrokeOf(const SimulationComponent &target) const;
    void fitFrame();
    void layoutHandles(float zoom);
    void prepareTargetStrokes();
    void scaleTargets(const Vector2 &factor);
    void moveTargets(const Vector2 &delta);

    std::list<std::shared_ptr<SimulationComponent>> m_targets;
    std::array<std::shared_ptr<ControlPointVersioned>, 8> m_scaleHandles;
    std::shared_ptr<ControlPointVersioned> m_moveHandle;
    bool m_layoutPending = false;
    bool m_initialized = false;
    bool m_targetStrokesPrepared = false;
    // Between a handle's start and its finish (or cancel).
    bool m_interacting = false;
    // With several targets the drag moves them directly; their placements before it, recorded at its
    // start, become the step's commands at its end.
    std::vector<std::pair<std::weak_ptr<SimulationComponent>, std::shared_ptr<EditSpriteCommand>>> m_groupEdits;
    Vector2 m_lastMoveHandlePosition { 0.0f, 0.0f };
};

} // namespace LibVellox
