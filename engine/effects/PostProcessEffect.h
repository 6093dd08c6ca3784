#pragma once

#include "effects/EffectPassRenderer.h"
#include "scene/SceneElement.h"

#include <cstddef>
#include <memory>
#include <vector>

class RenderBuffer;

namespace LibVellox {

class Effect;

// A layer's post-process chain: an ordered list of effect passes applied one after another to the
// image of the layer's children before it is composed into the frame. The children draw into an
// offscreen buffer, each pass but the last draws from one buffer of a ping-pong pair into the other,
// and the last pass draws into the layer's target.
//
// Buffers are made per pixel size and kept for reuse, a few sizes at most: a window dragged through
// many sizes would otherwise leave a pair per size behind (host memory on a software renderer). Only
// the passes and the enabled flag are stored with a scene.
//
// Threads: built and filled by scene loads on any thread (no GL work then); resize and render run on
// the GUI thread inside the frame, under the scene's lock. No lock of its own.
class PostProcessEffect
{
public:
    // Buffer pairs of this many pixel sizes are kept; the least recently used one goes first.
    static constexpr std::size_t maxCachedPairs = 3;

    PostProcessEffect();
    ~PostProcessEffect();

    PostProcessEffect(const PostProcessEffect &) = delete;
    PostProcessEffect &operator=(const PostProcessEffect &) = delete;

    // Sizes the chain to the panel being drawn; rect is in buffer pixels. Runs also while disabled.
    void resize(const PixelRect &rect, const Vector2 &viewPosition, float viewScale);
    // Draws the active children and the passes; nothing at all without passes or before the first resize.
    void render(const SceneElement::ChildList &children, RenderBuffer *target);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    void addEffectPass(const std::shared_ptr<Effect> &effect);
    const std::vector<std::shared_ptr<Effect>> &effectPasses() const { return m_effectPasses; }

    // Deletes the pass renderer and every buffer. The chain is neither resized nor drawn afterwards.
    void releaseBuffers();

    // Run-time state, for inspection.
    RenderBuffer *firstBuffer() const { return m_firstBuffer; }
    RenderBuffer *secondBuffer() const { return m_secondBuffer; }
    std::size_t cachedPairCount() const { return m_cache.size(); }
    const EffectPassRenderer *passRenderer() const { return m_passRenderer.get(); }

    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

private:
    struct CachedPair
    {
        PixelRect rect;
        std::unique_ptr<RenderBuffer> first;
        std::unique_ptr<RenderBuffer> second;
    };

    void makePair(const PixelRect &rect);
    void useCachedPair(std::size_t index);
    CachedPair *currentPair();
    RenderBuffer *ensureSecondBuffer();
    void drawPass(const std::shared_ptr<Effect> &pass, RenderBuffer *source);

    // Most recently used last; the current buffers always point into it.
    std::vector<CachedPair> m_cache;
    RenderBuffer *m_firstBuffer = nullptr;
    RenderBuffer *m_secondBuffer = nullptr;
    std::unique_ptr<EffectPassRenderer> m_passRenderer;
    std::vector<std::shared_ptr<Effect>> m_effectPasses;
    bool m_enabled = true;
};

} // namespace LibVellox
