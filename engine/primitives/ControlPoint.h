#pragma once

#include "primitives/ControlPointBase.h"

namespace LibVellox {

// The drag handle of older scene files. The owners that held one replace it by a
// ControlPointVersioned made from it while they load; one left in a tree is drawn and kept at its
// size on screen, but it takes no input and tells its owner nothing.
class ControlPoint : public ControlPointBase
{
    Q_OBJECT

public:
    // Made by loading; the stored element part brings back the selectable flag.
    ControlPoint();

    // Its own dispatchers pass input on by phase, though the tool manager never offers it any.
    bool handleTouchPoint(const TouchPoint &point, InputHost *host) override;
    bool handleMouseInputEvent(const std::shared_ptr<MouseInputEvent> &event, InputHost *host) override;
    bool handlePinchEvent(const std::shared_ptr<PinchGestureEvent> &event, InputHost *host) override;

    // The sprite part, then the handle's fields; no class version of its own. A loaded handle is idle.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);
};

} // namespace LibVellox
