/*
 * These tests check render targets through two views that have to agree: the device's record of
 * what is bound, and what GL reports or draws. A target starts as a plain record and gets its GL
 * objects from create() or from its first bind. The tests make one by a factory or the
 * constructor, have the device bind, clear, blit or delete it, then compare fields, traced GL
 * calls or pixels read back. Device, bindings and target registry are shared state, so raw GL
 * binds must be undone and registry counts are taken relative to a starting value.
 */
#include "GpuTestFixture.h"

#include "gpu/BufferObject.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <functional>

namespace {

class RenderBufferTest : public GpuTestFixture
{
};

using RenderRegistry = ManagedArray<RenderBuffer, 256>;

// Asks GL itself whether the buffer's framebuffer is complete. The raw bind goes round the device,
// whose boundRenderBuffer does not change, so the framebuffer named by that record is bound again
// afterwards. Without this, later draws would land in the checked buffer while the record names
// another target.
GLenum framebufferStatus(RenderBuffer *buffer)
{
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, buffer->framebuffer);
    const GLenum status = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, gpuDevice->boundRenderBuffer ? gpuDevice->boundRenderBuffer->framebuffer : 0);
    return status;
}

} // namespace

TEST_F(RenderBufferTest, EveryKindMakesACompleteFramebuffer)
{
    struct Case
    {
        const char *name;
        std::function<RenderBuffer *()> make;
        int kind;
        std::uint32_t clearMask;
        bool texture;
        bool depthStencil;
    };
    // The masks are sums of GL clear bits: 0x4000 colour, 0x0400 stencil, 0x0100 depth, so colour
    // plus stencil gives 0x4400 and all three 0x4500. "colour only" shares kind 4 with the texture
    // target without depth, and therefore expects a texture too.
    const std::vector<Case> cases = {
        { "colour", [] { return RenderBuffer::createColor(16, 8); }, 0, 0x4000, false, false },
        { "colour depth", [] { return RenderBuffer::createColorDepth(16, 8); }, 1, 0x4100, false, true },
        { "colour stencil", [] { return RenderBuffer::createColorStencil(16, 8); }, 2, 0x4400, false, true },
        { "colour depth stencil", [] { return RenderBuffer::createColorDepthStencil(16, 8); }, 3, 0x4500, false, true },
        { "texture", [] { return RenderBuffer::createForTextureNoDepth(16, 8, &filterLinear); }, 4, 0x4000, true,
            false },
        { "texture depth", [] { return RenderBuffer::createForTextureDepth(16, 8, &filterLinear); }, 5, 0x4100, true,
            true },
        { "texture stencil", [] { return RenderBuffer::createForTextureStencil(16, 8, &filterLinear); }, 6, 0x4400,
            true, true },
        { "texture depth stencil", [] { return RenderBuffer::createForTexture(16, 8, &filterLinear); }, 7, 0x4500, true,
            true },
        { "colour only", [] { return RenderBuffer::createColorOnly(16, 8); }, 4, 0x4000, true, false },
        { "multisampled depth", [] { return RenderBuffer::createMultisampledDepth(16, 8, 4); }, 8, 0x4100, false,
            true },
        { "multisampled", [] { return RenderBuffer::createMultisampled(16, 8, 4); }, 9, 0x4500, false, true },
        { "multisampled, more samples than offered", [] { return RenderBuffer::createMultisampled(16, 8, 64); }, 9,
            0x4500, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RenderBuffer> buffer(c.make());
        EXPECT_EQ(buffer->kind, c.kind);
        EXPECT_EQ(buffer->clearMask, c.clearMask);
        // The factories only fill in the record. GL objects appear with create(), which is why
        // created flips between these two checks.
        EXPECT_FALSE(buffer->created);
        buffer->create();
        EXPECT_TRUE(buffer->created);
        EXPECT_NE(buffer->framebuffer, 0u);
        EXPECT_EQ(buffer->colorTexture != nullptr, c.texture);
        EXPECT_EQ(buffer->depthStencilRenderbuffer != 0, c.depthStencil);
        if (c.texture) {
            EXPECT_NE(buffer->colorTexture->name, 0u);
            EXPECT_EQ(buffer->colorTexture->width, 16);
        }
        // Kinds 8 and 9 are the multisampled ones. The sample count is a request: asking for 64 on
        // a device with a maxSamples of 8 must leave 8 or less, or the storage could not be
        // allocated.
        if (c.kind >= 8) {
            EXPECT_LE(buffer->samples, device().maxSamples);
        }
        EXPECT_EQ(framebufferStatus(buffer.get()), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
}

TEST_F(RenderBufferTest, FirstBindOfATextureTargetCreatesItAndLeavesItBound)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createForTexture(32, 16, &filterNearest));
    GlCallTrace trace;
    // The device is handed the address of a local, so the trace is taken out again right after the
    // call under test. That also keeps later calls out of the counts.
    d.setCallTrace(&trace);
    d.bindRenderBuffer(target.get());
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.count("glGenTextures"), 1);
    EXPECT_EQ(trace.count("glGenFramebuffers"), 1);
    const std::vector<GlCall> storage = trace.named("glRenderbufferStorage");
    ASSERT_EQ(storage.size(), 1u);
    // Arguments are counted from zero in GL's parameter order, so args[1] of glRenderbufferStorage
    // is the internal format.
    EXPECT_EQ(storage[0].args[1], double(GL_DEPTH24_STENCIL8));
    EXPECT_EQ(d.boundRenderBuffer, target.get());
    EXPECT_EQ(std::vector<int>(d.viewport, d.viewport + 4), (std::vector<int> { 0, 0, 32, 16 }));
    // Creating the target binds its colour texture and its renderbuffer. The device's records must
    // show both, since a stale record would let a later bind be skipped wrongly.
    EXPECT_EQ(d.textureUnits[0].lock(), target->colorTexture);
    EXPECT_EQ(d.boundRenderbuffer, target->depthStencilRenderbuffer);
}

// Creating a target must not steal the draws meant for the bound one.
TEST_F(RenderBufferTest, CreatingATargetKeepsTheBoundTargetBound)
{
    GpuDevice &d = device();
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    for (int kind : { 0, 3, 4, 7, 9 }) {
        SCOPED_TRACE(kind);
        std::unique_ptr<RenderBuffer> bound(RenderBuffer::createColor(8, 8));
        clearTarget(bound.get(), 0, 0, 0, 0);
        // Kinds 0 and 4 have colour alone and get mask 0x4000; the others get 0x4500. Only kind 9
        // takes 4 samples, so the loop covers plain, texture and multisampled creation.
        std::unique_ptr<RenderBuffer> other(new RenderBuffer(
            8, 8, kind, kind == 0 || kind == 4 ? 0x4000u : 0x4500u, kind == 9 ? 4 : 1, &filterNearest));
        other->create();
        EXPECT_EQ(d.boundRenderBuffer, bound.get());
        d.bindBufferObject(quad.get());
        d.color = 0xFF00FF00u;
        // The record could be right while GL is bound elsewhere, so a green draw over the cleared
        // target shows where drawing really goes.
        d.shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
        EXPECT_TRUE(pixelNear(pixelOf(bound.get(), 4, 4), rgba(0, 255, 0, 255)));
    }
}

TEST_F(RenderBufferTest, BlitResolvesColourOnlyIntoATextureTarget)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> multisampled(RenderBuffer::createMultisampled(16, 16, 4));
    std::unique_ptr<RenderBuffer> resolved(RenderBuffer::createForTextureNoDepth(16, 16, &filterNearest));
    resolved->create();
    clearTarget(multisampled.get(), 10, 20, 30, 255);

    GlCallTrace trace;
    d.setCallTrace(&trace);
    d.blitBoundRenderBufferTo(resolved.get());
    d.setCallTrace(nullptr);
    const std::vector<GlCall> blits = trace.named("glBlitFramebuffer");
    ASSERT_EQ(blits.size(), 1u);
    // args[8] is the blit mask and args[9] the filter. The source also has depth and stencil but
    // the destination has neither, so the mask must hold the colour bit alone.
    EXPECT_EQ(blits[0].args[8], double(GL_COLOR_BUFFER_BIT));
    EXPECT_EQ(blits[0].args[9], double(GL_NEAREST));
    EXPECT_EQ(d.boundRenderBuffer, multisampled.get());

    // GL agrees with the record: draws after the blit still land in the source.
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    d.bindBufferObject(quad.get());
    d.color = 0xFFFFFFFFu;
    d.shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
    // The white draw came after the blit. The destination must still show the blitted 10, 20, 30
    // and the source must be white; a draw framebuffer left on the destination would swap that
    // result.
    EXPECT_TRUE(pixelNear(pixelOf(resolved.get(), 8, 8), rgba(10, 20, 30, 255)));
    EXPECT_TRUE(pixelNear(pixelOf(multisampled.get(), 8, 8), rgba(255, 255, 255, 255)));
}

TEST_F(RenderBufferTest, DestroyingTheBoundTargetResetsTheRecord)
{
    GpuDevice &d = device();
    auto *target = RenderBuffer::createColor(4, 4);
    d.bindRenderBuffer(target);
    // The target is deleted while bound, so the record must fall back to the default target
    // instead of keeping a dangling pointer.
    delete target;
    EXPECT_EQ(d.boundRenderBuffer, defaultRenderBuffer);

    // A texture target's colour texture is released with it and its name queued for deletion.
    auto *textureTarget = RenderBuffer::createForTexture(4, 4, &filterLinear);
    textureTarget->create();
    // A weak pointer watches the texture without keeping it alive, and the name is copied because
    // it cannot be read once the target is gone.
    std::weak_ptr<Texture2D> colour = textureTarget->colorTexture;
    const std::uint32_t name = textureTarget->colorTexture->name;
    delete textureTarget;
    EXPECT_TRUE(colour.expired());
    EXPECT_TRUE(LibVellox::pendingTextureDeletions().contains(name));
}

// The registry stays packed: freeing a slot moves the last entry there and must update that
// entry's index. With ten buffers added after "before" others, the last sits at before + 9;
// freeing buffers[3] moves it to that buffer's slot and the count drops from before + 10 to before
// + 9.
TEST_F(RenderBufferTest, RegistryMovesTheLastEntryIntoAFreedSlot)
{
    const std::uint32_t before = RenderRegistry::numElements;
    std::vector<std::unique_ptr<RenderBuffer>> buffers;
    for (int i = 0; i < 10; ++i)
        buffers.emplace_back(RenderBuffer::createColor(1, 1));
    RenderBuffer *third = buffers[3].get();
    RenderBuffer *last = buffers[9].get();
    const std::uint32_t thirdSlot = third->index;
    ASSERT_EQ(last->index, before + 9);
    buffers[3].reset();
    EXPECT_EQ(RenderRegistry::numElements, before + 9);
    EXPECT_EQ(last->index, thirdSlot);
    EXPECT_EQ(RenderRegistry::array[thirdSlot], last);
    // The remaining nine leave in whatever order the vector destroys them, and the count must
    // still return to its start.
    buffers.clear();
    EXPECT_EQ(RenderRegistry::numElements, before);
}
