#pragma once

// The callbacks through which a view's render node reaches its item inside the frame pass.
class EventProcessor
{
public:
    // Hands the queued input to the tools; called once per frame, before the scene is drawn.
    virtual void processPendingEvents() = 0;

protected:
    ~EventProcessor() = default;
};
