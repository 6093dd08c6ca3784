#pragma once

#include "buffers/ManagedArray.h"

#include <cstdint>
#include <memory>

struct SamplerFilter;
class Texture2D;

// A render target of one of ten kinds, listed in the process-wide registry of live targets. Its GL
// objects are made by create(), on the first bind at the latest, on the GL thread. The size is fixed
// for the buffer's life. Factories return buffers the caller owns.
//
// Kinds: 0 colour; 1 colour + depth; 2 colour + depth-stencil (stencil cleared); 3 colour +
// depth-stencil; 4..7 the same four with a colour texture instead of a colour renderbuffer;
// 8 multisampled colour + depth; 9 multisampled colour + depth-stencil.
class RenderBuffer : public ManagedArray<RenderBuffer, 256>
{
public:
    RenderBuffer(int width, int height, int kind, std::uint32_t clearMask, int samples, const SamplerFilter *filter);
    ~RenderBuffer() override;

    RenderBuffer(const RenderBuffer &) = delete;
    RenderBuffer &operator=(const RenderBuffer &) = delete;

    static RenderBuffer *createColor(int width, int height);
    static RenderBuffer *createColorDepth(int width, int height);
    static RenderBuffer *createColorStencil(int width, int height);
    static RenderBuffer *createColorDepthStencil(int width, int height);
    static RenderBuffer *createForTextureNoDepth(int width, int height, const SamplerFilter *filter);
    static RenderBuffer *createForTextureDepth(int width, int height, const SamplerFilter *filter);
    static RenderBuffer *createForTextureStencil(int width, int height, const SamplerFilter *filter);
    static RenderBuffer *createForTexture(int width, int height, const SamplerFilter *filter);
    static RenderBuffer *createMultisampledDepth(int width, int height, int samples);
    static RenderBuffer *createMultisampled(int width, int height, int samples);
    // A texture-backed target without depth or stencil, sampled with targetTextureParams (kind 4).
    static RenderBuffer *createColorOnly(int width, int height);

    // The sampling with which texture-backed targets are made by default.
    static const SamplerFilter *const targetTextureParams;

    // Makes the GL objects of the buffer's kind; the device's bound target stays bound. Objects made by
    // an earlier device (another context, one lost since) are forgotten and made again.
    void create();
    // The GL objects are missing, or belong to another device's context.
    bool needsCreate() const;

    // The buffer's framebuffer name, or the current context's default framebuffer for name 0.
    static std::uint32_t framebufferName(const RenderBuffer *buffer);

    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t kind = 0;
    std::int32_t samples = 0;
    const SamplerFilter *filter = nullptr;
    std::shared_ptr<Texture2D> colorTexture;
    std::uint32_t framebuffer = 0;
    std::uint32_t colorRenderbuffer = 0;
    std::uint32_t depthStencilRenderbuffer = 0;
    std::uint32_t clearMask = 0;
    bool created = false;
    std::uint64_t deviceGeneration = 0; // the device whose context made the GL objects

private:
    // Drops the names of another context without deleting them: in the current one they name nothing
    // of ours, or another object's.
    void forgetStaleObjects();
    void createRenderbufferKind();
    void createTextureKind();
    void attachDepthStencil(std::uint32_t format, bool multisampled);
};

// Stands for a binding the device does not know (kind 0, size 0, never created). Null once deleted.
extern RenderBuffer *defaultRenderBuffer;
