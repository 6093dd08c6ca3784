#pragma once

#include "math/Vector2.h"

namespace LibVellox {

// The camera of a render panel, and the mappings between its three coordinate spaces (all with y
// growing downward on screen):
// - view coordinates: pixels of the panel's viewport, from its top-left corner (also "item");
// - centred coordinates: viewport pixels times pixelScale, relative to the view centre (draw space 2);
// - scene coordinates: the world space of the scene's elements (draw space 1).
// Animated moves set only the targets; setViewport, called once per frame, closes 1/15 of the
// remaining distance.
class SceneView
{
public:
    static constexpr float minimumZoom = 0.05f;
    static constexpr float maximumZoom = 6.0f;

    SceneView() = default;
    SceneView(const SceneView &) = default;
    SceneView &operator=(const SceneView &) = default;
    virtual ~SceneView();

    // The per-frame step; returns whether the viewport or the camera changed.
    bool setViewport(float width, float height, float scale);

    void setPosition(const Vector2 &position, bool animated);
    void translate(const Vector2 &delta, bool animated);
    void setZoom(float zoom, bool animated);
    void zoomRelative(float factor, bool animated);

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

    // Keeps a zoom within [minimumZoom, maximumZoom]; anything not above the minimum (NaN included)
    // becomes the minimum.
    static float limitZoom(float zoom);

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
};

} // namespace LibVellox
