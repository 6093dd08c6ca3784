#pragma once

#include <optional>

namespace LibVellox {

class DrawContext;

// The few numbers of the view that draws a frame that elements size themselves by (line widths, handle
// scales), so that an element needs no more of the draw context than these. A snapshot: it does not
// follow later changes of the context.
struct DrawScales
{
    // Scene units per view pixel of the frame's camera.
    float pixelScale = 1.0f;
    float contentScaleFactor = 2.0f;
    float devicePixelRatio = 1.0f;
    float bufferScalingFactor = 1.0f;
    // An export or other render away from the window.
    bool offscreenRender = false;
    // The width in pixels of the frame's main target; empty while it has none.
    std::optional<int> mainTargetWidth;
    // What shaders multiply widths given in view pixels by: the line width scale at the target's density.
    float lineRenderScale = 1.0f;
};

// Filled by the draw context itself (render/); empty without one.
std::optional<DrawScales> drawScalesOf(const DrawContext *context);

} // namespace LibVellox
