#include "scene/SceneView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace LibVellox {

namespace {

constexpr float snapDistance = 0.0001f;
// A move whose rest would shift no pixel by more than this many target pixels ends at once.
constexpr float restTravel = 0.5f;

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SceneView::Clock easingClock = &steadySeconds;

// The share of the remaining distance that an eased move closes in the elapsed seconds: 1/15 per
// nominal tick, compounded, so that two frames of one tick each go as far as one frame of two ticks.
float easedShare(double elapsed)
{
    if (!(elapsed > 0.0))
        return 0.0f;
    const double ticks = elapsed / SceneView::nominalTick;
    return float(1.0 - std::pow(1.0 - double(SceneView::easingPerTick), ticks));
}

} // namespace

SceneView::~SceneView() = default;

void SceneView::setClock(Clock clock)
{
    easingClock = clock ? clock : &steadySeconds;
}

double SceneView::now()
{
    return easingClock();
}

bool SceneView::isMoving() const
{
    return position != targetPosition || !almostEqual(zoom, targetZoom);
}

void SceneView::startMove()
{
    if (!isMoving())
        moveClock = -1.0;
    else if (moveClock < 0.0)
        moveClock = now();
}

float SceneView::remainingTravel(float width, float height) const
{
    if (!(targetZoom > 0.0f) || !(pixelScale > 0.0f))
        return 0.0f;
    // A point u viewport pixels from the centre now is shown at u * zoom / targetZoom plus the pan's
    // share once the targets are reached; the corners move the most.
    const float halfDiagonal = 0.5f * std::hypot(width, height);
    const float zoomTravel = halfDiagonal * std::fabs(1.0f - zoom / targetZoom);
    const float panTravel = Vector2::distance(position, targetPosition) / (targetZoom * pixelScale);
    return zoomTravel + panTravel;
}

float SceneView::limitZoom(float zoom) const
{
    return minimumZoom < zoom ? std::min(zoom, zoomTop) : minimumZoom;
}

void SceneView::widenZoomRangeFor(float fitZoom)
{
    zoomTop = std::isfinite(fitZoom) ? std::max(maximumZoom, fitZoom * zoomOutPastFit) : maximumZoom;
}

bool SceneView::setViewport(float width, float height, float scale, float pixelDensity)
{
    const bool changed = !almostEqual(pixelScale, scale) || bufferSize.width < 1.0f
        || std::fabs(bufferSize.width / pixelScale - width) > 0.001f
        || std::fabs(bufferSize.height / pixelScale - height) > 0.001f
        || Vector2::distance(position, targetPosition) > 0.001f;

    pixelScale = scale;
    bufferSize.width = scale * width;
    bufferSize.height = scale * height;
    halfBufferSize = Vector2(bufferSize.width, bufferSize.height) * 0.5f;

    bool zoomed = false;
    if (isMoving()) {
        // A target written straight into the members started no clock: its first step is one tick.
        const double reading = now();
        const double elapsed = moveClock < 0.0 ? nominalTick : reading - moveClock;
        moveClock = reading;
        const float share = easedShare(elapsed);

        position = Vector2::lerp(position, targetPosition, share);
        if (Vector2::distance(position, targetPosition) <= snapDistance)
            position = targetPosition;
        if (!almostEqual(zoom, targetZoom)) {
            float next = limitZoom(zoom + (targetZoom - zoom) * share);
            if (std::fabs(next - targetZoom) <= snapDistance)
                next = targetZoom;
            zoom = next;
            zoomed = true;
        }
        if (remainingTravel(width, height) * pixelDensity <= restTravel) {
            position = targetPosition;
            if (zoomed)
                zoom = targetZoom;
        }
        if (zoomed)
            interacting = !almostEqual(zoom, targetZoom);
        if (!isMoving())
            moveClock = -1.0;
    }

    origin = position - halfBufferSize * zoom;
    return changed || zoomed;
}

void SceneView::setPosition(const Vector2 &newPosition, bool animated)
{
    targetPosition = newPosition;
    if (!animated)
        position = newPosition;
    startMove();
}

void SceneView::translate(const Vector2 &delta, bool animated)
{
    targetPosition += delta;
    if (!animated)
        position += delta;
    startMove();
}

void SceneView::setZoom(float newZoom, bool animated)
{
    const float limited = limitZoom(newZoom);
    targetZoom = limited;
    if (!animated)
        zoom = limited;
    startMove();
}

void SceneView::zoomRelative(float factor, bool animated)
{
    setZoom(targetZoom * factor, animated);
}

void SceneView::zoomRelativeAt(float factor, const Vector2 &viewPoint, bool animated)
{
    // The point's offset from the view's centre, in the units the zoom scales.
    const Vector2 offset = viewPoint * pixelScale - halfBufferSize;
    const Vector2 anchor = targetPosition + offset * targetZoom;
    const float zoomTo = limitZoom(targetZoom * factor);
    const Vector2 positionTo = anchor - offset * zoomTo;
    setZoom(zoomTo, animated);
    setPosition(positionTo, animated);
}

bool SceneView::isPanning() const
{
    return (position - targetPosition).length() > 0.01f;
}

bool SceneView::isZooming() const
{
    return std::fabs(zoom - targetZoom) > 0.00001f;
}

Vector2 SceneView::viewToScene(const Vector2 &viewPoint) const
{
    return origin + (viewPoint * zoom) * pixelScale;
}

Vector2 SceneView::sceneToView(const Vector2 &scenePoint) const
{
    return ((scenePoint - origin) / zoom) / pixelScale;
}

Vector2 SceneView::itemToCentered(const Vector2 &viewPoint) const
{
    return viewPoint * pixelScale - halfBufferSize;
}

Vector2 SceneView::centeredToItem(const Vector2 &centeredPoint) const
{
    return (centeredPoint + halfBufferSize) / pixelScale;
}

Vector2 SceneView::centeredToScene(const Vector2 &centeredPoint) const
{
    return origin + (((centeredPoint + halfBufferSize) / pixelScale) * zoom) * pixelScale;
}

Vector2 SceneView::sceneToCentered(const Vector2 &scenePoint) const
{
    return (((scenePoint - origin) / zoom) / pixelScale) * pixelScale - halfBufferSize;
}

} // namespace LibVellox
