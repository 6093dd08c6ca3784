#include "scene/SceneView.h"

#include <algorithm>
#include <cmath>

namespace LibVellox {

namespace {
// Each frame closes this fraction of the remaining distance of an animated pan or zoom.
constexpr float easing = 0.0666666701f;
constexpr float snapDistance = 0.0001f;
} // namespace

SceneView::~SceneView() = default;

float SceneView::limitZoom(float zoom)
{
    return minimumZoom < zoom ? std::min(zoom, maximumZoom) : minimumZoom;
}

bool SceneView::setViewport(float width, float height, float scale)
{
    const bool changed = !almostEqual(pixelScale, scale) || bufferSize.width < 1.0f
        || std::fabs(bufferSize.width / pixelScale - width) > 0.001f
        || std::fabs(bufferSize.height / pixelScale - height) > 0.001f
        || Vector2::distance(position, targetPosition) > 0.001f;

    pixelScale = scale;
    bufferSize.width = scale * width;
    bufferSize.height = scale * height;
    halfBufferSize = Vector2(bufferSize.width, bufferSize.height) * 0.5f;

    position = Vector2::lerp(position, targetPosition, easing);
    if (Vector2::distance(position, targetPosition) <= snapDistance)
        position = targetPosition;

    bool zoomed = false;
    if (!almostEqual(zoom, targetZoom)) {
        float next = limitZoom(zoom + (targetZoom - zoom) * easing);
        if (std::fabs(next - targetZoom) <= snapDistance)
            next = targetZoom;
        zoom = next;
        interacting = !almostEqual(zoom, targetZoom);
        zoomed = true;
    }

    origin = position - halfBufferSize * zoom;
    return changed || zoomed;
}

void SceneView::setPosition(const Vector2 &newPosition, bool animated)
{
    targetPosition = newPosition;
    if (!animated)
        position = newPosition;
}

void SceneView::translate(const Vector2 &delta, bool animated)
{
    targetPosition += delta;
    if (!animated)
        position += delta;
}

void SceneView::setZoom(float newZoom, bool animated)
{
    const float limited = limitZoom(newZoom);
    targetZoom = limited;
    if (!animated)
        zoom = limited;
}

void SceneView::zoomRelative(float factor, bool animated)
{
    setZoom(targetZoom * factor, animated);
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
