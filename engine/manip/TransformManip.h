#pragma once

#include "math/Matrix3x3.h"
#include "strokes/Stroke.h"

#include <array>
#include <memory>
#include <vector>

namespace LibVellox {

class ControlPointVersioned;
class DrawContext;
class InputHost;
class ManipButton;

// The on-canvas frame that moves, rotates and scales its targets together. The frame is the closed
// path of the manipulator (points 0..3 the corners, 4 = 0) in scene coordinates; ten handles sit on
// and beside it: 0, 2, 4, 6 on the corners, 1, 3, 5, 7 on the edge midpoints, 8 rotates, 9 moves.
// Every handle move changes the frame and the targets at once; every drag ends in one
// TransformManipCommand on the scene's undo stack. A frame without width or height has no transform
// to give: it writes nothing to the targets and pushes nothing.
class TransformManip : public Stroke
{
    Q_OBJECT

public:
    static constexpr int rotateHandle = 8;
    static constexpr int moveHandle = 9;

    TransformManip(const std::vector<std::shared_ptr<SceneElement>> &targets, InputHost *host);
    ~TransformManip() override;

    int type() const override;
    bool isPersistent() const override;
    void initialize() override;
    void onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &controlPoint) override;
    void onControlPointMoved(
        const std::shared_ptr<ControlPointVersioned> &controlPoint, const Vector2 &position) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;

    void setEdgeHandlesVisible(bool visible) { m_edgeHandlesVisible = visible; }
    void setScaleHandlesAllowMagnifier(bool allow) { m_scaleHandlesAllowMagnifier = allow; }
    void setAcceptButtonShown(bool shown);
    // Bit i set: dragging scale handle i moves the opposite side by the mirrored amount.
    int symmetricHandles = 0;

    Q_INVOKABLE bool containsElement(const std::shared_ptr<LibVellox::SceneElement> &element) const;
    // Frames the targets' present bounds anew and starts counting changes from there.
    Q_INVOKABLE void refreshFromTargets();
    // The frame's part of an undo or redo: the targets are moved by the command itself.
    Q_INVOKABLE void applyCommandTransform(const Matrix3x3 &m, float angleDelta);

    const std::vector<std::shared_ptr<ControlPointVersioned>> &handles() const { return m_handles; }
    const std::shared_ptr<ManipButton> &acceptButton() const { return m_acceptButton; }
    float frameAngle() const { return m_angle; }

    virtual void updateHandles();
    virtual void layoutHandles(const BoundingBox &box);

signals:
    void interactionStarted();
    void interactionUpdated();
    void interactionFinished();
    void accepted();

private:
    std::shared_ptr<DrawContext> drawContext() const;
    BoundingBox targetBounds() const;
    void layoutFrame(const BoundingBox &box);
    void scaleFrame(int index, const Vector2 &delta);
    // The change of the frame since its layout; false when the frame has no width or height.
    bool frameChange(Matrix3x3 &change) const;
    void applyFrameDelta();
    void onHandleMoveFinished();
    void commitTransform();

    std::vector<std::shared_ptr<SceneElement>> m_targets;
    std::vector<std::shared_ptr<ControlPointVersioned>> m_handles;
    int m_activeHandleIndex = 0;
    Vector2 m_lastHandlePosition;
    bool m_edgeHandlesVisible = true;
    bool m_scaleHandlesAllowMagnifier = true;
    std::array<Vector2, 3> m_referenceCorners;
    Matrix3x3 m_liveTransform;
    Matrix3x3 m_committedTransform;
    float m_angle = 0.0f;
    float m_committedAngle = 0.0f;
    InputHost *m_host = nullptr;
    bool m_initialised = false;
    std::shared_ptr<ManipButton> m_acceptButton;
    bool m_acceptButtonShown = false;
};

} // namespace LibVellox
