#pragma once

#include "input/TouchPoint.h"
#include "math/Vector2.h"
#include "tools/AbstractTool.h"

#include <cstdint>
#include <memory>

namespace LibVellox {

class RenderPanel;
class Scene;
class Stroke;
class ToolManager;
class UndoCommand;

// Outlines a tooth on the photo. In point placement (draw mode 1) each left press adds a point to a
// Catmull-Rom stroke in the active design layer (a press on the outline inserts it into the nearest
// segment), a drag moves the point just placed, a press on one of the outline's point handles grabs
// that point and a tap on a handle removes it; the stroke edit manipulator's accept button completes
// the outline. In any other draw mode a drag records a freehand stroke. The whole outline, from its
// first point to its completion, is one undo step; so is each freehand stroke.
//
// The stroke is never held: it is found by id in the active content layer whenever it is needed.
// Picks are made before the scene lock is taken (the draw context's lock order).
class BrushTool : public AbstractTool
{
    Q_OBJECT

public:
    static constexpr int pointPlacementMode = 1;
    static constexpr int freehandMode = 0;

    BrushTool(const QString &name, ToolManager *toolManager, int drawMode);
    ~BrushTool() override;

    int type() const override;
    // Presses on a point handle of the outline come to the tool, which grabs or removes the point, and so
    // do presses on the handles of other elements (guides, measurements), which place points; only the
    // outline's own manipulator (its accept button and move handle) keeps its presses.
    bool filterTouchEvent(const PointList &points) override;
    bool filterMouseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void activate() override;
    void deactivate() override;
    void reset() override;
    // Action 0 completes the line; the tool builds no actions of its own.
    bool contextActionTriggered(unsigned index) override;

    void touchPressEvent(const PointList &points) override;
    void touchMoveEvent(const PointList &points) override;
    void touchReleaseEvent(const PointList &points) override;
    void touchCancelEvent(const PointList &points) override;
    void mousePressEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    void mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event) override;
    bool gestureStartedEvent(const std::shared_ptr<GestureEvent> &event) override;
    // From the first point of an outline (or the press of a freehand stroke) until it is completed,
    // given up or the tool is reset.
    bool hasOpenGesture() const override { return m_currentStrokeId != 0 || m_strokeMacroOpen; }

    // Closes the current stroke as a tooth outline with the anterior shade material; nothing for
    // fewer than 3 points.
    virtual void completeStroke();
    virtual bool isFreehandMode() const;
    // Applies the tool manager's X/Y lock, anchored at the touch point that started the stroke.
    virtual void constrainedPosition(Vector2 &viewPosition);

    void setDrawMode(int drawMode) { m_drawMode = drawMode; }
    int drawMode() const { return m_drawMode; }
    void setClosesStrokes(bool closes) { m_closesStrokes = closes; }
    bool closesStrokes() const { return m_closesStrokes; }

    // reset, then the selection tool becomes active.
    void finishDrawing();
    // Gives up the outline under way (point placement): it leaves the design as if it had never been
    // started: its undo step is taken back and dropped, so that neither Undo nor Redo has it. False when
    // no outline is under way.
    bool cancelStroke();
    // The stroke being drawn, in the active content layer; empty when there is none.
    std::shared_ptr<Stroke> currentStroke() const;

public slots:
    // completeStroke when the tool closes strokes, otherwise finishDrawing.
    void completeLine();

signals:
    void closedStrokeCreated(uint strokeId);

protected:
    // A new stroke in the active design layer inside the stroke's own undo macro, which stays open
    // until reset; in point placement with its stroke edit manipulator. False when no stroke could be
    // made.
    bool createStroke(int meshingType, bool showAcceptButton);

    // The press, move and release of point placement and freehand drawing, at a view position.
    void pressAt(const Vector2 &viewPosition, const TouchPoint *touchPoint);
    void moveTo(Vector2 viewPosition, const TouchPoint *touchPoint);
    void releaseAt(Vector2 viewPosition, const TouchPoint *touchPoint);

    ToolManager *toolManager() const { return m_toolManager; }
    Vector2 viewToScene(const Vector2 &viewPosition) const;
    // The index of the point handle of the outline under a scene position; -1 when none.
    int pickEditHandle(const Vector2 &scenePosition) const;
    // Whether a press at the view position is the tool's: on a point handle of the outline, or on any element
    // that takes input but the outline's own manipulator.
    bool pressBelongsToTool(const Vector2 &viewPosition);
    // Adds the point, appended or inserted into the nearest open segment when the position is on the
    // stroke, inside the macro "Insert point"; the point's index.
    std::uint32_t insertPointNear(const Vector2 &scenePosition);
    // Closes the open point macro, if any, and clears what one press recorded.
    void endPress();
    // Closes the macro of the press under way, if any: its point stays.
    void closePointMacro();
    // A tooth outline's accept button shows once the outline can be closed (three points), so that
    // until then a click where it would be places a point.
    void updateAcceptButton();

    std::uint32_t m_editedPointIndex = 0;
    bool m_moved = false;
    int m_trackedTouchId = 0;
    TouchPoint m_pressPoint = noPressPoint();

private:
    static TouchPoint noPressPoint();
    bool isFollowed(const PointList &points) const;
    void pushCommand(const std::shared_ptr<UndoCommand> &command);

    ToolManager *m_toolManager = nullptr;
    int m_drawMode = pointPlacementMode;
    bool m_closesStrokes = false;
    // 0: no stroke (element ids start at 1).
    std::uint32_t m_currentStrokeId = 0;
    Vector2 m_pressScenePosition { 0.0f, 0.0f };
    bool m_pressedOnHandle = false;
    bool m_pointMacroOpen = false;
    // The stroke's own macro, open from its creation to reset; it holds the point macros.
    bool m_strokeMacroOpen = false;
};

} // namespace LibVellox
