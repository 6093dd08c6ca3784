/*
 * Manages off-screen render targets whose GL objects are made late: a factory records size and
 * kind, and create() builds the framebuffer once a device exists. Kinds 0 to 3 draw into
 * renderbuffers, 4 to 7 into a texture that can be sampled later, and 8 and 9 into multisampled
 * renderbuffers. Each object notes the device generation its names belong to; when that changes,
 * create() drops the old names and builds new ones. The creation code calls GL binds directly, so
 * it also updates the device's record of bindings.
 */
#include "gpu/RenderBuffer.h"

#include "base/HeapTrim.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"

#include <QOpenGLContext>

#include <algorithm>

// Made before main; heap-allocated because the engine's final teardown deletes what the registry lists.
RenderBuffer *defaultRenderBuffer = new RenderBuffer(0, 0, 0, 0, 1, &filterLinear);

const SamplerFilter *const RenderBuffer::targetTextureParams = &filterLinear;

namespace {
constexpr std::uint32_t maskColor = GL_COLOR_BUFFER_BIT;
constexpr std::uint32_t maskColorDepth = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
constexpr std::uint32_t maskColorStencil = GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
constexpr std::uint32_t maskAll = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// Kinds 2 and 6 get a depth attachment too, since their stencil lives in a combined depth-stencil
// buffer; they differ from 3 and 7 in clearMask, which leaves depth out.
bool hasStencil(int kind)
{
    return kind == 2 || kind == 3 || kind == 6 || kind == 7 || kind == 9;
}
} // namespace

// Makes no GL call, so an object can be built before a context exists, as defaultRenderBuffer is.
// A null filter becomes filterLinear, so later code may dereference it.
RenderBuffer::RenderBuffer(
    int width, int height, int kind, std::uint32_t clearMask, int samples, const SamplerFilter *filter)
    : width(width)
    , height(height)
    , kind(kind)
    , samples(samples)
    , filter(filter ? filter : &filterLinear)
    , clearMask(clearMask)
{
}

// Names are deleted just when the device generation still matches: after a change the same numbers
// may belong to other objects of the new context. A device that still points at this target is
// moved to the default one, or to null when the default itself goes, so it keeps no dangling
// pointer.
RenderBuffer::~RenderBuffer()
{
    if (gpuContextAvailable() && deviceGeneration == gpuDevice->generation()) {
        // The driver's storage of a target goes back to the allocator, which keeps it.
        if (created)
            LibVellox::requestHeapTrim();
        if (framebuffer != 0)
            gpuDevice->glDeleteFramebuffers(1, &framebuffer);
        if (colorRenderbuffer != 0)
            gpuDevice->glDeleteRenderbuffers(1, &colorRenderbuffer);
        if (depthStencilRenderbuffer != 0)
            gpuDevice->glDeleteRenderbuffers(1, &depthStencilRenderbuffer);
    }
    colorTexture.reset();
    if (gpuDevice && gpuDevice->boundRenderBuffer == this)
        gpuDevice->boundRenderBuffer = defaultRenderBuffer == this ? nullptr : defaultRenderBuffer;
    if (defaultRenderBuffer == this)
        defaultRenderBuffer = nullptr;
}

// Like the other factories, returns a new object without GL storage, which comes with create().
RenderBuffer *RenderBuffer::createColor(int width, int height)
{
    return new RenderBuffer(width, height, 0, maskColor, 1, &filterLinear);
}

RenderBuffer *RenderBuffer::createColorDepth(int width, int height)
{
    return new RenderBuffer(width, height, 1, maskColorDepth, 1, &filterLinear);
}

RenderBuffer *RenderBuffer::createColorStencil(int width, int height)
{
    return new RenderBuffer(width, height, 2, maskColorStencil, 1, &filterLinear);
}

RenderBuffer *RenderBuffer::createColorDepthStencil(int width, int height)
{
    return new RenderBuffer(width, height, 3, maskAll, 1, &filterLinear);
}

// The sample count is 0 for the texture kinds, and their creation path does not read it.
RenderBuffer *RenderBuffer::createForTextureNoDepth(int width, int height, const SamplerFilter *filter)
{
    return new RenderBuffer(width, height, 4, maskColor, 0, filter);
}

RenderBuffer *RenderBuffer::createForTextureDepth(int width, int height, const SamplerFilter *filter)
{
    return new RenderBuffer(width, height, 5, maskColorDepth, 0, filter);
}

RenderBuffer *RenderBuffer::createForTextureStencil(int width, int height, const SamplerFilter *filter)
{
    return new RenderBuffer(width, height, 6, maskColorStencil, 0, filter);
}

RenderBuffer *RenderBuffer::createForTexture(int width, int height, const SamplerFilter *filter)
{
    return new RenderBuffer(width, height, 7, maskAll, 0, filter);
}

RenderBuffer *RenderBuffer::createMultisampledDepth(int width, int height, int samples)
{
    return new RenderBuffer(width, height, 8, maskColorDepth, samples, &filterLinear);
}

RenderBuffer *RenderBuffer::createMultisampled(int width, int height, int samples)
{
    return new RenderBuffer(width, height, 9, maskAll, samples, &filterLinear);
}

// Unlike createColor, the colour goes into a texture, so the result can be sampled in a later
// draw.
RenderBuffer *RenderBuffer::createColorOnly(int width, int height)
{
    return createForTextureNoDepth(width, height, targetTextureParams);
}

// Null and targets without a framebuffer of their own map to the context's default framebuffer. Qt
// may use an object other than 0 for that, so a literal 0 could draw to the wrong place.
std::uint32_t RenderBuffer::framebufferName(const RenderBuffer *buffer)
{
    if (buffer && buffer->framebuffer != 0)
        return buffer->framebuffer;
    const QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->defaultFramebufferObject() : 0;
}

bool RenderBuffer::needsCreate() const
{
    return !created || deviceGeneration != currentDeviceGeneration();
}

// Makes no glDelete calls: the names belong to an earlier device generation and could match live
// objects of the present one.
void RenderBuffer::forgetStaleObjects()
{
    framebuffer = 0;
    colorRenderbuffer = 0;
    depthStencilRenderbuffer = 0;
    colorTexture.reset();
    created = false;
}

// Cheap to call again: returns at once when the objects belong to the current generation. The
// device's target is noted before the build, because the build binds its own framebuffer.
void RenderBuffer::create()
{
    if (!gpuDevice || !needsCreate())
        return;
    GpuDevice *device = gpuDevice;
    if (created)
        forgetStaleObjects();
    deviceGeneration = device->generation();
    RenderBuffer *previous = device->boundRenderBuffer;

    if ((kind >= 0 && kind <= 3) || kind == 8 || kind == 9)
        createRenderbufferKind();
    else if (kind >= 4 && kind <= 7)
        createTextureKind();

    if (kind >= 0 && kind <= 9) {
        // Creation binds the new framebuffer; put the device's target back so that draws meant for it
        // do not land here.
        device->boundRenderBuffer = defaultRenderBuffer;
        device->rebindRenderBuffer(previous);
    }
    created = true;
}

// Creates and sizes the buffer but attaches nothing; the callers do that once their framebuffer is
// bound. The direct bind bypasses the device, so the bound name is recorded by hand.
void RenderBuffer::attachDepthStencil(std::uint32_t format, bool multisampled)
{
    GpuDevice *device = gpuDevice;
    device->glGenRenderbuffers(1, &depthStencilRenderbuffer);
    device->glBindRenderbuffer(GL_RENDERBUFFER, depthStencilRenderbuffer);
    if (multisampled)
        device->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
    else
        device->glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    device->boundRenderbuffer = depthStencilRenderbuffer;
}

void RenderBuffer::createRenderbufferKind()
{
    GpuDevice *device = gpuDevice;
    const bool multisampled = kind >= 8;
    // A request for 8 with a limit of 4 becomes 4. Colour and depth both use the clamped member,
    // since GL treats a framebuffer with differing sample counts as incomplete.
    if (multisampled) {
        // Contexts offer few samples (4 on many drivers); asking for more fails the storage.
        samples = std::clamp(samples, 0, std::max(device->maxSamples, 0));
    }

    device->glGenRenderbuffers(1, &colorRenderbuffer);
    if (kind == 0) {
        device->glGenFramebuffers(1, &framebuffer);
        device->glBindFramebuffer(GL_FRAMEBUFFER, framebufferName(this));
        device->glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
        device->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        device->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer);
        device->boundRenderbuffer = colorRenderbuffer;
        return;
    }

    device->glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
    if (multisampled)
        device->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    else
        device->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    attachDepthStencil(hasStencil(kind) ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24, multisampled);

    device->glGenFramebuffers(1, &framebuffer);
    device->glBindFramebuffer(GL_FRAMEBUFFER, framebufferName(this));
    device->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer);
    device->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencilRenderbuffer);
    // The packed buffer already attached for depth serves as the stencil as well.
    if (hasStencil(kind)) {
        device->glFramebufferRenderbuffer(
            GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencilRenderbuffer);
    }
}

// Relies on upload() leaving the texture bound: the glTexParameteri and glTexImage2D calls act on
// whatever GL has bound to the active unit.
void RenderBuffer::createTextureKind()
{
    GpuDevice *device = gpuDevice;
    colorTexture = std::make_shared<Texture2D>(GL_RGBA, width, height, &wrapClamp, filter, false, QByteArray());
    colorTexture->upload();
    if (kind >= 5) {
        device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter->minFilter);
        device->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter->magFilter);
    }
    // A null pointer reserves storage without filling it, so the contents are undefined until the
    // target is cleared or drawn over.
    device->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // GL's unit 0 now holds the colour texture.
    device->textureUnits[0] = colorTexture;

    device->glGenFramebuffers(1, &framebuffer);
    device->glBindFramebuffer(GL_FRAMEBUFFER, framebufferName(this));
    device->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture->name, 0);
    if (kind >= 5) {
        attachDepthStencil(hasStencil(kind) ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24, false);
        device->glFramebufferRenderbuffer(
            GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencilRenderbuffer);
        if (hasStencil(kind)) {
            device->glFramebufferRenderbuffer(
                GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencilRenderbuffer);
        }
    }
}
