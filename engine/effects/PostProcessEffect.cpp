#include "effects/PostProcessEffect.h"

#include "effects/Effect.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"

#include <algorithm>

namespace LibVellox {

namespace {

std::unique_ptr<RenderBuffer> makeBuffer(int width, int height)
{
    return std::unique_ptr<RenderBuffer>(RenderBuffer::createForTexture(width, height, &filterNearest));
}

void clearColorToTransparent(GpuDevice *device)
{
    device->setClearColor(0, 0, 0, 0);
    device->clearWithMask(GL_COLOR_BUFFER_BIT);
}

} // namespace

PostProcessEffect::PostProcessEffect()
    : m_passRenderer(std::make_unique<EffectPassRenderer>())
{
}

PostProcessEffect::~PostProcessEffect()
{
    releaseBuffers();
}

void PostProcessEffect::addEffectPass(const std::shared_ptr<Effect> &effect)
{
    m_effectPasses.push_back(effect);
}

void PostProcessEffect::releaseBuffers()
{
    m_passRenderer.reset();
    m_firstBuffer = nullptr;
    m_secondBuffer = nullptr;
    m_cache.clear();
}

void PostProcessEffect::resize(const PixelRect &rect, const Vector2 &viewPosition, float viewScale)
{
    if (!m_passRenderer)
        return;
    m_passRenderer->setView(rect, viewPosition, viewScale);
    if (!m_firstBuffer) {
        makePair(rect);
        return;
    }
    // The passes draw into the new rectangle while the children fill the whole first buffer: only a
    // pair of exactly that size gives the right image.
    if (m_firstBuffer->width == rect.width && m_firstBuffer->height == rect.height)
        return;
    for (std::size_t i = 0; i < m_cache.size(); ++i) {
        if (m_cache[i].rect.width == rect.width && m_cache[i].rect.height == rect.height) {
            useCachedPair(i);
            return;
        }
    }
    makePair(rect);
}

void PostProcessEffect::makePair(const PixelRect &rect)
{
    if (m_cache.size() >= maxCachedPairs) {
        // The current pair is always the last one, so the first is never in use.
        m_cache.erase(m_cache.begin());
    }
    CachedPair pair;
    pair.rect = rect;
    pair.first = makeBuffer(rect.width, rect.height);
    if (m_effectPasses.size() > 1)
        pair.second = makeBuffer(rect.width, rect.height);
    m_cache.push_back(std::move(pair));
    useCachedPair(m_cache.size() - 1);
}

void PostProcessEffect::useCachedPair(std::size_t index)
{
    std::rotate(m_cache.begin() + std::ptrdiff_t(index), m_cache.begin() + std::ptrdiff_t(index) + 1, m_cache.end());
    m_firstBuffer = m_cache.back().first.get();
    m_secondBuffer = m_cache.back().second.get();
}

RenderBuffer *PostProcessEffect::ensureSecondBuffer()
{
    // A pair made while the chain had at most one pass has no second buffer; passes appended later
    // get it here.
    if (!m_secondBuffer && !m_cache.empty()) {
        CachedPair &current = m_cache.back();
        current.second = makeBuffer(m_firstBuffer->width, m_firstBuffer->height);
        m_secondBuffer = current.second.get();
    }
    return m_secondBuffer;
}

void PostProcessEffect::drawPass(const std::shared_ptr<Effect> &pass, RenderBuffer *source)
{
    m_passRenderer->setEffect(pass);
    m_passRenderer->setTexture(source->colorTexture);
    m_passRenderer->draw();
}

void PostProcessEffect::render(const SceneElement::ChildList &children, RenderBuffer *target)
{
    GpuDevice *device = gpuDevice;
    if (!device || !m_passRenderer || m_effectPasses.empty() || !m_firstBuffer)
        return;

    device->bindRenderBuffer(m_firstBuffer);
    device->setClearColor(0, 0, 0, 0);
    device->setClearStencil(0);
    device->clearWithMask(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The children draw into whatever is bound; they are handed the layer's target as usual.
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::shared_ptr<SceneElement> child = children[i];
        if (child && child->isActive())
            child->Render(target);
    }

    RenderBuffer *source = m_firstBuffer;
    if (m_effectPasses.size() > 1) {
        RenderBuffer *second = ensureSecondBuffer();
        for (std::size_t k = 0; k + 1 < m_effectPasses.size(); ++k) {
            RenderBuffer *destination = source == m_firstBuffer ? second : m_firstBuffer;
            device->bindRenderBuffer(destination);
            // Every pass starts from a clear buffer, also the first buffer reused by a third pass,
            // which still holds the children's image.
            clearColorToTransparent(device);
            drawPass(m_effectPasses[k], source);
            source = destination;
        }
    }
    if (target) {
        device->bindRenderBuffer(target);
        drawPass(m_effectPasses.back(), source);
    }

    // The buffer's texture must not stay on unit 0 while the buffer is drawn into next frame.
    device->setTexture0(Texture2D::defaultTexture);
}

} // namespace LibVellox
