/*
 * Draws one effect pass as a textured quad. The setters only store the effect, source texture and
 * view; draw reads them back, so one view serves a whole chain while effect and texture change per
 * pass. The target is whatever the caller bound before.
 */
#include "effects/EffectPassRenderer.h"

#include "effects/Effect.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/Texture2D.h"
#include "math/Matrix4x4.h"
#include "strokes/Meshing.h"

namespace LibVellox {

EffectPassRenderer::EffectPassRenderer() = default;

EffectPassRenderer::~EffectPassRenderer() = default;

void EffectPassRenderer::setEffect(const std::shared_ptr<Effect> &effect)
{
    m_effect = effect;
}

void EffectPassRenderer::setTexture(const std::shared_ptr<Texture2D> &texture)
{
    m_texture = texture;
}

void EffectPassRenderer::setView(const PixelRect &rect, const Vector2 &position, float scale)
{
    m_rect = rect;
    m_viewPosition = position;
    m_viewScale = scale;
}

void EffectPassRenderer::draw()
{
    GpuDevice *device = gpuDevice;
    if (!device || !device->shaders)
        return;
    // The first four vertices of the shared buffer are the unit quad.
    Meshing::bindBufferObject(Meshing::sharedVertexBuffer);
    // Chain buffers hold straight (not premultiplied) colour.
    if (m_texture && m_texture->format == GL_RGBA)
        device->blendState = &blendAlpha;
    device->setViewport(m_rect.x, m_rect.y, m_rect.width, m_rect.height);

    Matrix4x4 world = Matrix4x4::identity();
    world.translate(m_viewPosition.x, m_viewPosition.y, 1.0f);
    // Half extents, since the quad reaches one unit to each side of its centre: a width of 800
    // with a view scale of 0.5 gives a factor of 200.
    world.scale(float(m_rect.width) * 0.5f * m_viewScale, float(m_rect.height) * 0.5f * m_viewScale, 1.0f);
    device->setWorldMatrix(world);
    device->setTexture0(m_texture);

    const int kind = m_effect ? m_effect->effectType() : Effect::Plain;
    device->shaders->drawEffectPass(kind, float(m_rect.width), float(m_rect.height), m_viewScale);

    // The world matrix is shared device state; later draws would otherwise inherit this quad's
    // placement.
    device->setWorldMatrix(Matrix4x4::identity());
}

} // namespace LibVellox
