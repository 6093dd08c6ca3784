#pragma once

#include "scene/SceneView.h"
#include "scene/SynchronizingScene.h"

#include <QObject>

namespace LibVellox {

// One view onto a scene: a rectangle of the engine's item (its view bounds, in the item's logical
// pixels) in which the scene is drawn through a camera. A panel holds its scene alive.
class RenderPanel : public QObject
{
    Q_OBJECT

public:
    struct ViewBounds
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    RenderPanel();
    RenderPanel(const RenderPanel &other);
    ~RenderPanel() override;

    // Stores a whole camera and always announces it.
    void setViewBounds(const SceneView &camera);
    // The per-frame viewport update of the camera; announces only a real change. pixelDensity: target
    // pixels per viewport pixel (see SceneView::setViewport).
    void setView(float width, float height, float pixelScale, float pixelDensity = 1.0f);
    void beginViewGesture();
    void endViewGesture();

    // The zoom that marks sized for the screen (measure handles, their labels) are drawn at. An image
    // rendered at another size than the view's (an export, its preview) keeps them at the size the view
    // shows them beside the photo, so that a file and its preview look alike whatever their pixels.
    float markZoom() const { return screenZoom > 0.0f ? screenZoom : view.zoom; }

    int id = 0;
    SynchronizingScene scene;
    ViewBounds viewBounds;
    SceneView view;
    // The view's zoom on screen while a render to another size runs, else 0.
    float screenZoom = 0.0f;

signals:
    void viewBoundsChanged();
};

} // namespace LibVellox
