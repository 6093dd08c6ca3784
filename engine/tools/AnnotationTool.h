#pragma once

#include "tools/AbstractTool.h"

#include <memory>

namespace LibVellox {

class CommentPin;
class ToolManager;

// The highest comment pin number in use while the annotation tool is active; 0 otherwise.
extern int commentPinCounter;

// Places numbered comment pins and drags them. A single touch where no pin lies drops the next numbered
// pin there, a touch on a pin picks it up, and moving the touch drags the held pin. While the tool is
// active the pins of the active content layer are shown. Placing a pin is not an undo step. Touch input
// only; the touch-point lists the manager hands over reach the same handlers as whole touch events.
class AnnotationTool : public AbstractTool
{
public:
    AnnotationTool(const QString &name, ToolManager *toolManager);
    ~AnnotationTool() override;

    int type() const override;
    // Shows the active content layer's pins and continues numbering after the highest of them.
    void activate() override;
    // Hides the pins and resets the numbering.
    void deactivate() override;
    bool contextActionTriggered(unsigned index) override;

    void touchPressEvent(const PointList &points) override;
    void touchMoveEvent(const PointList &points) override;
    void touchReleaseEvent(const PointList &points) override;
    void touchCancelEvent(const PointList &points) override;

    // Each answers whether it took the event: press and move take only single-point events.
    virtual bool touchEventPressed(const std::shared_ptr<TouchInputEvent> &event);
    virtual bool touchEventMoved(const std::shared_ptr<TouchInputEvent> &event);
    virtual bool touchEventReleased(const std::shared_ptr<TouchInputEvent> &event);
    virtual bool touchEventCanceled(const std::shared_ptr<TouchInputEvent> &event);

    // The pin held by the touch in progress; empty between touches.
    std::shared_ptr<CommentPin> currentPin() const { return m_currentPin; }

private:
    // Visits the pins lying directly in the active content layer, under the scene lock; false without a
    // scene.
    template<typename Visit> bool forEachPin(Visit visit);

    std::shared_ptr<CommentPin> m_currentPin;
};

} // namespace LibVellox
