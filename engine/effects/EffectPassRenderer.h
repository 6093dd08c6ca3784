#pragma once

#include "math/Vector2.h"

#include <memory>

class Texture2D;

namespace LibVellox {

class Effect;

// A pixel rectangle of the frame: origin and size in buffer pixels.
struct PixelRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Draws one pass of a post-process chain: the pass effect's program over a quad that covers the view,
// reading the source texture on unit 0, into whatever target is bound. GUI thread, device current.
class EffectPassRenderer
{
public:
    EffectPassRenderer();
    ~EffectPassRenderer();

    EffectPassRenderer(const EffectPassRenderer &) = delete;
    EffectPassRenderer &operator=(const EffectPassRenderer &) = delete;

    void setEffect(const std::shared_ptr<Effect> &effect);
    void setTexture(const std::shared_ptr<Texture2D> &texture);
    // rect: the viewport of every pass; position: the quad's centre in the current projection's units;
    // scale: the factor from the rectangle's pixels to those units.
    void setView(const PixelRect &rect, const Vector2 &position, float scale);

    float scale() const { return m_viewScale; }
    int width() const { return m_rect.width; }
    int height() const { return m_rect.height; }
    const PixelRect &rect() const { return m_rect; }

    // Kinds 2, 3 and 4 draw their pass; any other kind draws nothing.
    void draw();

private:
    std::shared_ptr<Effect> m_effect;
    std::shared_ptr<Texture2D> m_texture;
    Vector2 m_viewPosition { 0.0f, 0.0f };
    float m_viewScale = 0.0f;
    PixelRect m_rect;
};

} // namespace LibVellox
