#pragma once

#include "math/Vector2.h"

namespace LibVellox {

// The camera of a render panel, and the mappings between its three coordinate spaces (all with y
// growing downward on screen):
// - view coordinates: pixels of the panel's viewport, from its top-left corner (also "item");
// - centred coordinates: viewport pixels times pixelScale, relative to the view centre (draw space 2);
// - scene coordinates: the world space of the scene's elements (draw space 1).
// Animated moves set only the targets; setViewport, called once per frame, moves the camera toward
// them in time: the remaining distance shrinks by 1/15 for every nominal tick (1/30 s) since the last
// frame, whatever the frame rate, and the camera lands on its targets once no pixel of the view would
// move by half a pixel more.
class SceneView
{
public:
    // The zoom range of a view that has fitted nothing yet; a fit widens the top of its view's range so
    // that a photo larger than the view against this range still shows whole (widenZoomRangeFor).
    static constexpr float minimumZoom = 0.05f;
    static constexpr float maximumZoom = 6.0f;
    // How much further out than the fit a fitted view may zoom.
    static constexpr float zoomOutPastFit = 1.5f;
    // The eased moves close this share of the remaining distance in each nominal tick.
    static constexpr float easingPerTick = 0.0666666701f;
    static constexpr double nominalTick = 1.0 / 30.0;
    // A monotonic clock in seconds.
    using Clock = double (*)();

    SceneView() = default;
    SceneView(const SceneView &) = default;
    SceneView &operator=(const SceneView &) = default;
    virtual ~SceneView();

    // The per-frame step; returns whether the viewport or the camera changed. pixelDensity is the
    // number of target pixels per viewport pixel: the half-pixel rest test counts in target pixels.
    bool setViewport(float width, float height, float scale, float pixelDensity = 1.0f);

    void setPosition(const Vector2 &position, bool animated);
    void translate(const Vector2 &delta, bool animated);
    void setZoom(float zoom, bool animated);
    void zoomRelative(float factor, bool animated);
    // Zooms by the factor about a point of the viewport (view coordinates): the scene point under it
    // where the camera is heading stays under it.
    void zoomRelativeAt(float factor, const Vector2 &viewPoint, bool animated);
    // The range the zoom keeps to: from minimumZoom up to maximumZoom, or zoomOutPastFit times the zoom
    // that fits the content when that is higher.
    void widenZoomRangeFor(float fitZoom);
    float zoomRangeTop() const { return zoomTop; }

    bool isPanning() const;
    bool isZooming() const;
    void beginInteraction() { interacting = true; }
    void endInteraction() { interacting = false; }
    bool isInteracting() const { return interacting; }
    void beginAnimation() { animating = true; }
    void endAnimation() { animating = false; }
    bool isAnimating() const { return animating; }

    Vector2 viewToScene(const Vector2 &viewPoint) const;
    Vector2 sceneToView(const Vector2 &scenePoint) const;
    Vector2 itemToCentered(const Vector2 &viewPoint) const;
    Vector2 centeredToItem(const Vector2 &centeredPoint) const;
    Vector2 centeredToScene(const Vector2 &centeredPoint) const;
    Vector2 sceneToCentered(const Vector2 &scenePoint) const;

    // Keeps a zoom within [minimumZoom, the range's top]; anything not above the minimum (NaN included)
    // becomes the minimum.
    float limitZoom(float zoom) const;
    // Replaces the clock the eased moves run on; null restores the steady clock. GUI thread only.
    static void setClock(Clock clock);
    static double now();

    struct Size
    {
        float width = 0.0f;
        float height = 0.0f;
    };

    Vector2 position { 0.0f, 0.0f };
    float zoom = 1.0f;
    float pixelScale = 1.0f;
    Size bufferSize;
    Vector2 origin { 0.0f, 0.0f };
    Vector2 halfBufferSize { 0.0f, 0.0f };
    Vector2 targetPosition { 0.0f, 0.0f };
    float targetZoom = 1.0f;
    bool animating = false;
    bool interacting = false;
    // The clock reading up to which an eased move has been applied; negative while the camera rests on
    // its targets.
    double moveClock = -1.0;
    float zoomTop = maximumZoom;

private:
    bool isMoving() const;
    // An animated setter changed a target: a camera at rest starts moving now.
    void startMove();
    // The most any point of a width x height viewport moves, in viewport pixels, between where the
    // camera shows it now and where the targets will.
    float remainingTravel(float width, float height) const;
};

} // namespace LibVellox
