#pragma once

#include "render/Sprite.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace LibVellox {

// What the drag handle and its legacy form share: a small textured grip that follows the pointer
// which pressed it, under the tool manager's axis locks, slowed down while the magnifier loupe is
// open, and that asks the tool manager to open the loupe on a long press and to close it when the
// drag ends. The mouse and a pinch drive it as touch id 0.
//
// The base tells nobody of a drag's start or of its steps; ControlPointVersioned tells its owner.
class ControlPointBase : public Sprite
{
    Q_OBJECT

public:
    // The touch id of the mouse pointer and of a pinch; -1 while no drag is in progress.
    static constexpr std::int32_t mouseTouchId = 0;
    static constexpr std::int32_t noTouchId = -1;

    int type() const override;

    // Changes below these thresholds are dropped before they reach the element base.
    void setAngle(float angle) override;
    void setPosition(const Vector2 &position) override;
    void moveBy(const Vector2 &delta) override;
    void Update(const std::shared_ptr<const RenderPanel> &panel, const DrawContext *drawContext) override;

    bool touchPressEvent(const TouchPoint &point, InputHost *host) override;
    bool touchMoveEvent(const TouchPoint &point, InputHost *host) override;
    bool touchReleaseEvent(const TouchPoint &point, InputHost *host) override;
    bool touchCancelEvent(const TouchPoint &point, InputHost *host) override;
    bool mousePressEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool mouseCancelEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool pinchBeginEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host) override;
    bool pinchEndEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host) override;
    bool pinchUpdateEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host) override;
    bool gestureNoneEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host) override;
    bool gestureStartedEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host) override;
    bool gestureUpdatedEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host) override;
    bool gestureFinishedEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host) override;
    bool gestureCanceledEvent(const std::shared_ptr<GestureEvent> &event, InputHost *host) override;
    bool resetInput() override;

    virtual void notifyMoveStarted();
    virtual void notifyMoveFinished();
    virtual void notifyMoveCancelled();
    virtual void notifyMoved();

    // The handle's stored fields after its sprite part: "UserData", "AllowMagnifier". Each handle class
    // stores its sprite part itself, so that its record names the sprite as its direct base.
    template<class Archive> void saveHandle(Archive &archive) const;
    template<class Archive> void loadHandle(Archive &archive);

    // Chosen by the owner: which end of a caliper, or the index of the stroke point the handle moves.
    std::int32_t userData = 0;
    // The scene point of the tracked pointer at its press or previous move.
    Vector2 lastScenePoint { 0.0f, 0.0f };
    std::int32_t trackedTouchId = noTouchId;
    // Whether a long press may open the magnifier loupe.
    bool allowMagnifier = true;

signals:
    void controlPointMoved();
    void controlPointMoveStarted();
    void controlPointMoveFinished();
    // A drag ended by a cancel instead of a release: owners drop what they did not record.
    void controlPointMoveCancelled();
    void controlPointLongPressed();

protected:
    // Position changes shorter than this, and moves whose squared length is below it, are dropped.
    static constexpr double minimumChange = 1e-5;

    explicit ControlPointBase(std::int32_t userData);

    // The uniform scale that keeps the grip's size on screen at the panel's zoom.
    void scaleToView(const std::shared_ptr<const RenderPanel> &panel);

private:
    struct ScenePoint
    {
        Vector2 point;
        float zoom;
    };
    // A view point in the scene of the draw context's first panel, with that panel's zoom; nothing
    // when the draw context is gone.
    static std::optional<ScenePoint> mapToScene(const Vector2 &viewPoint, const std::weak_ptr<DrawContext> &context);

    bool beginDrag(std::int32_t touchId, const Vector2 &viewPoint, const std::weak_ptr<DrawContext> &context);
    bool dragTo(std::int32_t touchId, const Vector2 &viewPoint, const std::weak_ptr<DrawContext> &context,
        InputHost *host);
    bool finishDrag(std::int32_t touchId, InputHost *host);
    bool cancelDrag(InputHost *host);
};

} // namespace LibVellox
