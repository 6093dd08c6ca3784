#pragma once

#include "render/Sprite.h"

#include <memory>

class RenderBuffer;

namespace LibVellox {

class DrawContext;
class TextureRegistry;

// The round lens shown above the finger while a handle or the brush is held: it shows the scene
// around its viewing point at twice the view's scale (at the default zoom factor). Each time the point
// is set, the next scene update renders the scene-space content around it into the loupe's own
// render buffer through a private draw context; every frame draws the last image through a round
// mask and under a frame ring, on a square whose bottom edge is centred on the point.
//
// The tool manager makes, moves and closes it. It is never saved. Its draw context and render buffer
// are made on the GUI thread when first needed, so a loupe may be built on a loader thread.
class MagnifierLoupe : public Sprite
{
    Q_OBJECT

public:
    static constexpr int defaultSize = 220;
    static constexpr float defaultZoomFactor = 0.5f;
    // Where the application registers the lens images in the texture registry (entry 0).
    static constexpr int maskTextureGroup = 118;
    static constexpr int frameTextureGroup = 119;
    // What the image shows where no content is drawn.
    static constexpr std::uint8_t emptyAreaColor[4] = { 112, 128, 144, 255 };

    // A loupe of width x height pixels whose private draw context has the content scale given.
    MagnifierLoupe(int width, int height, TextureRegistry *textures, float contentScale);
    // For loading: 220 x 220, content scale 1, no lens images.
    MagnifierLoupe();
    ~MagnifierLoupe() override;

    int type() const override;
    // Renders the magnified image when the viewing point was set since the last render.
    void Prepare(const std::shared_ptr<RenderPanel> &panel) override;
    void Render(RenderBuffer *target) override;
    bool isPersistent() const override;

    // Every call renders the image again at the next scene update.
    void setViewingScenePos(const Vector2 &scenePoint);
    const Vector2 &viewingScenePos() const { return m_viewingScenePos; }
    // Scene units per pixel of the image, relative to the main view's zoom.
    float zoomFactor() const { return m_zoomFactor; }

    // The image, once the GUI thread has made it; for checks of what the loupe shows.
    RenderBuffer *renderBuffer() const { return m_renderBuffer.get(); }

    // Read: the sprite part, "ViewingScenePos" and "ZoomFactor", taken as they stand. Written: nothing,
    // a loupe being no part of a saved scene.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

private:
    // Makes the private draw context and the render buffer when the GUI thread first needs them.
    bool ensureRenderTarget();
    void renderMagnifiedView();
    // The main view's zoom, 1 without a scene or a view.
    float mainZoom() const;

    std::unique_ptr<DrawContext> m_drawContext;
    std::unique_ptr<RenderBuffer> m_renderBuffer;
    int m_bufferWidth = defaultSize;
    int m_bufferHeight = defaultSize;
    Vector2 m_viewingScenePos { 0.0f, 0.0f };
    float m_zoomFactor = defaultZoomFactor;
    float m_contentScale = 1.0f;
    bool m_needsRender = false;
    std::shared_ptr<Texture2D> m_maskTexture;
    std::shared_ptr<Texture2D> m_frameTexture;
};

} // namespace LibVellox
