#pragma once

#include "math/Vector2.h"

#include <memory>

namespace LibVellox {

class DrawContext;

// Whether a magnifier loupe is shown: set by the host's showMagnifier, cleared by hideMagnifier and by
// every tool manager's construction. Drags read it to slow down under the loupe. GUI thread only.
inline bool magnifierOpen = false;

// What a scene element handling input may ask of the view that handed it the input: the view's draw
// context, the drag constraints and the magnifier loupe. The tool manager is the one host; elements and
// handles take input through this interface, so that they never depend on the tools above them.
class InputHost
{
public:
    virtual std::weak_ptr<DrawContext> drawContext() const = 0;

    // While a lock is set, drags keep that coordinate.
    virtual bool isXLocked() const = 0;
    virtual bool isYLocked() const = 0;

    // While false, long presses open no loupe.
    virtual bool magnifierEnabled() const = 0;
    // Opens the loupe over a scene point, or reuses the open one.
    virtual void showMagnifier(const Vector2 &scenePosition) = 0;
    // Moves an open loupe; nothing when none is open.
    virtual void moveMagnifier(const Vector2 &scenePosition) = 0;
    virtual void hideMagnifier() = 0;

protected:
    ~InputHost() = default;
};

} // namespace LibVellox
