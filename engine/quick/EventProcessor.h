#pragma once

class QImage;
class RenderTask;

// The callbacks through which a view's render node reaches its item inside the frame pass.
class EventProcessor
{
public:
    // Hands the queued input to the tools; called once per frame, before the scene is drawn.
    virtual void processPendingEvents() = 0;
    // Reports a task the node has run, or dropped unrun (then marked failed).
    virtual void renderTaskFinished(const RenderTask &task) = 0;
    // Hands over the rendered image of an image export (top row first): the item writes it to the task's
    // path off the frame pass and reports the task once the file is written.
    virtual void renderTaskImageReady(const RenderTask &task, const QImage &image) = 0;
    // In a frame the item did not ask for (the window draws it for its other items): whether the scenes
    // changed all the same (an undo the tick has not seen yet, a moving camera, the outline's stripes due),
    // so that the frame draws them after all.
    virtual bool unaskedFrameNeedsDrawing() = 0;
    // The node is being deleted by the scene graph, after it has reported its unrun tasks.
    virtual void renderNodeDestroyed() = 0;

protected:
    ~EventProcessor() = default;
};
