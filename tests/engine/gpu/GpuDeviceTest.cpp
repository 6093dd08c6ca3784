/*
 * Drives a GpuDevice through state changes, clears, binds, vertex layouts, buffer removal and
 * pixel reads, and compares the GL calls it sends with the expected ones. Most tests bring the
 * device to a known point without a trace, attach a GlCallTrace, run the step in question and
 * detach it again, so setup calls never reach the comparison. State is requested by assigning
 * record pointers and reaches GL in applyState, while what was last sent is remembered separately;
 * many expectations rest on that difference. The last two tests need no device and check colour
 * arithmetic byte by byte.
 */
#include "GpuTestFixture.h"

#include "gpu/BufferObject.h"
#include "gpu/ColorEasing.h"
#include "gpu/GpuProgram.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"

#include <QLoggingCategory>
#include <QOpenGLContext>

#include <optional>
#include <set>

namespace {

class GpuDeviceTest : public GpuTestFixture
{
};

// One request of state records; null members stay as they are.
struct StateStep
{
    // Requests are stored as bare pointers, so a record named here has to outlive its use by the
    // device. Library-wide records, the device's own stencil arrays and the constants below all
    // do.
    const BlendState *blend = nullptr;
    const DepthStencilState *depth = nullptr;
    const RasterState *raster = nullptr;
};

// Assigns pointers and sends nothing; GL hears of it at the next applyState. Because null members
// are skipped, a depth record asked for in one step stays requested through a later step that
// names just a raster record.
void request(GpuDevice &device, const StateStep &step)
{
    if (step.blend)
        device.blendState = step.blend;
    if (step.depth)
        device.depthStencilState = step.depth;
    if (step.raster)
        device.rasterState = step.raster;
}

// Front and back differ in function, reference, read mask and operations, so one call for both
// faces cannot express the record. The front values 3 and 0xFF must come out as
// glStencilFuncSeparate(1028,514,3,255), the back values 4 and 0x0F as (1029,517,4,15).
const DepthStencilState twoSidedStencil { false, true, GL_LESS,
    { GL_KEEP, GL_INCR, GL_REPLACE, GL_EQUAL, 3, 0xFFu, 0xFFu },
    { GL_ZERO, GL_DECR, GL_KEEP, GL_NOTEQUAL, 4, 0x0Fu, 0xFFu }, true, true };
// Two different numbers, so that swapped arguments would show in the expected
// glPolygonOffset(1.5,2).
const RasterState polygonOffsetRaster { 0, false, true, 1.5f, 2.0f };

} // namespace

TEST_F(GpuDeviceTest, ApplyStateSendsOnlyWhatChanged)
{
    GpuDevice &d = device();
    // The reference equals the index into stencilWriteStates, here 7, and 4294967295 is a mask
    // with all 32 bits set, printed as an unsigned decimal.
    const std::string write7 = "glEnable(2960) glStencilFunc(519,7,4294967295) glStencilOp(7680,7680,7681)";
    struct Case
    {
        const char *name;
        // Every step gets its own applyState, so a sequence such as alpha then opaque really
        // passes through GL instead of collapsing into its last request.
        std::vector<StateStep> before; // applied without recording
        StateStep step; // recorded
        std::string expected;
    };
    // The expected texts show what the device remembers. Blend factors survive switching blending
    // off, so alpha, opaque, alpha ends in a lone glEnable. Back is GL's initial cull face, so
    // culling back faces after a reset needs no glCullFace, whereas going from front to back does.
    // Going from stencil write to equal sends function and operations again but no second
    // glEnable.
    const std::vector<Case> cases = {
        { "opaque after alpha disables blending only", { { &blendAlpha } }, { &blendOpaque }, "glDisable(3042)" },
        { "alpha again after opaque enables without resending the factors", { { &blendAlpha }, { &blendOpaque } },
            { &blendAlpha }, "glEnable(3042)" },
        { "the same record twice sends nothing", { { &blendAlpha } }, { &blendAlpha }, "" },
        { "first non-opaque blend sends enable and factors", {}, { &blendPremultiplied },
            "glEnable(3042) glBlendFunc(1,771)" },
        { "switching factors keeps blending on", { { &blendAlpha } }, { &blendAdditive }, "glBlendFunc(1,1)" },
        { "depth test on", {}, { nullptr, &depthTestWrite }, "glEnable(2929)" },
        { "depth writes off", { { nullptr, &depthTestWrite } }, { nullptr, &depthTestReadOnly }, "glDepthMask(0)" },
        { "stencil write state", {}, { nullptr, &d.stencilWriteStates[7] }, write7 },
        { "stencil equal after write resends function and operations", { { nullptr, &d.stencilWriteStates[7] } },
            { nullptr, &d.stencilEqualStates[7] }, "glStencilFunc(514,7,4294967295) glStencilOp(7680,7680,7680)" },
        { "stencil off again", { { nullptr, &d.stencilNotEqualStates[9] } }, { nullptr, &depthDefault },
            "glDisable(2960)" },
        { "two-sided stencil", {}, { nullptr, &twoSidedStencil },
            "glEnable(2960) glStencilFuncSeparate(1028,514,3,255) glStencilFuncSeparate(1029,517,4,15) "
            "glStencilOpSeparate(1028,7680,7682,7681) glStencilOpSeparate(1029,0,7683,7680)" },
        { "culling on", {}, { nullptr, nullptr, &rasterCullFront }, "glEnable(2884) glCullFace(1028)" },
        { "cull face changes", { { nullptr, nullptr, &rasterCullFront } }, { nullptr, nullptr, &rasterCullBack },
            "glCullFace(1029)" },
        { "cull back after reset needs no glCullFace", {}, { nullptr, nullptr, &rasterCullBack }, "glEnable(2884)" },
        { "culling off", { { nullptr, nullptr, &rasterCullBack } }, { nullptr, nullptr, &rasterDefault },
            "glDisable(2884)" },
        { "scissor", {}, { nullptr, nullptr, &rasterScissor }, "glEnable(3089)" },
        { "polygon offset", {}, { nullptr, nullptr, &polygonOffsetRaster }, "glEnable(32823) glPolygonOffset(1.5,2)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests outlive resetState, so the defaults have to be asked for first. Otherwise the
        // record left by the previous case would still be pending and its calls would land in this
        // case's trace.
        request(d, { &blendOpaque, &depthDefault, &rasterDefault });
        d.resetState();
        for (const StateStep &step : c.before) {
            request(d, step);
            d.applyState();
        }
        // Starts after the preparing steps, so the text holds just the difference between the last
        // applied state and the new request.
        GlCallTrace trace;
        d.setCallTrace(&trace);
        request(d, c.step);
        d.applyState();
        // The device holds a plain pointer to the trace, which dies at the end of this iteration;
        // it must be detached before then.
        d.setCallTrace(nullptr);
        EXPECT_EQ(trace.toString(), c.expected);
    }
    // The final case leaves polygon offset enabled. Applying the defaults switches it off in GL
    // and in the device's records alike.
    request(d, { &blendOpaque, &depthDefault, &rasterDefault });
    d.applyState();
}

TEST_F(GpuDeviceTest, ResetRestoresGlDefaultsButKeepsRequests)
{
    GpuDevice &d = device();
    d.blendState = &blendAlpha;
    d.depthStencilState = &depthTestWrite;
    d.color = 0x11223344u;
    d.applyState();
    // Moves the stencil counter away from 0, so that finding 0 after the reset proves something.
    d.nextStencilRef();

    GlCallTrace trace;
    d.setCallTrace(&trace);
    d.resetState();
    d.setCallTrace(nullptr);

    // The applied records go back to the default records themselves, compared by address, since GL
    // has just been put into that state.
    EXPECT_EQ(d.appliedBlend, &blendOpaque);
    EXPECT_EQ(d.appliedDepthStencil, &depthDefault);
    EXPECT_EQ(d.stencilCounter, 0);
    EXPECT_EQ(d.layoutKind, GpuDevice::layoutNone);
    EXPECT_EQ(currentGpuProgram, nullptr);
    EXPECT_EQ(d.boundRenderBuffer, defaultRenderBuffer);
    // Requests survive the reset, so the next draw sends them again.
    EXPECT_EQ(d.blendState, &blendAlpha);
    EXPECT_EQ(d.color, 0x11223344u);
    // Counts are checked here, not the order of the calls. Switching off capabilities and
    // switching off vertex attributes are different GL functions and are counted apart, 6 and 7.
    EXPECT_EQ(trace.count("glDisable"), 6);
    EXPECT_EQ(trace.count("glBindVertexArray"), 1);
    EXPECT_EQ(trace.count("glDisableVertexAttribArray"), 7);

    trace.clear();
    d.setCallTrace(&trace);
    // Requests and applied records now disagree, so one applyState sends both blend and depth. The
    // factors go out along with glEnable, unlike when blending was merely switched off before,
    // because the reset also returned the remembered factors to their defaults.
    d.applyState();
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.toString(), "glEnable(3042) glBlendFunc(770,771) glEnable(2929)");
    // Leaves the default records requested and applied, so neither blending nor depth testing
    // stays on in the context.
    d.blendState = &blendOpaque;
    d.depthStencilState = &depthDefault;
    d.applyState();
}

// An 8-bit stencil buffer holds values up to 255, so the references have to start over at some
// point, and old marks must be wiped before a number is used again.
TEST_F(GpuDeviceTest, StencilReferencesRunOneTo255ThenClearOnce)
{
    GpuDevice &d = device();
    // The wrap clears stencil, so the bound target needs a stencil attachment for that clear to
    // have something to act on.
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColorDepthStencil(8, 8));
    d.bindRenderBuffer(target.get());
    GlCallTrace trace;
    d.setCallTrace(&trace);
    std::vector<int> refs;
    // 300 requests cross the wrap once: calls 1 to 255 return their own number, call 256 returns 1
    // again and call 300 returns 45. The value 0 is never handed out.
    for (int i = 0; i < 300; ++i)
        refs.push_back(d.nextStencilRef());
    d.setCallTrace(nullptr);

    std::vector<int> expected;
    for (int i = 1; i <= 255; ++i)
        expected.push_back(i);
    for (int i = 1; i <= 45; ++i)
        expected.push_back(i);
    EXPECT_EQ(refs, expected);
    // One clear for 300 references means that the first one does not clear, just the restart. Its
    // mask is the stencil bit alone, so colour and depth drawn so far survive.
    const std::vector<GlCall> clears = trace.named("glClear");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].args[0], double(GL_STENCIL_BUFFER_BIT));
}

TEST_F(GpuDeviceTest, ClearWithReadOnlyDepthWrapsDepthWritesAndRestartsStencilCount)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColorDepthStencil(8, 8));
    d.bindRenderBuffer(target.get());
    // Two references are used up first. Without the restart the next one would be 3, so the 1
    // expected after the clear shows that counting began again.
    d.nextStencilRef();
    d.nextStencilRef();
    d.depthStencilState = &depthTestReadOnly;

    GlCallTrace trace;
    d.setCallTrace(&trace);
    d.clear();
    d.setCallTrace(nullptr);
    // The first two calls are the pending depth record, which clear applies before anything else.
    // GL ignores a depth clear while the depth mask is off, hence the mask goes to 1 around
    // glClear and back to 0, matching the applied record. 17664 is 16384 + 1024 + 256: colour,
    // stencil and depth bits together.
    EXPECT_EQ(trace.toString(), "glEnable(2929) glDepthMask(0) glDepthMask(1) glClear(17664) glDepthMask(0)");
    EXPECT_EQ(d.nextStencilRef(), 1);

    // A colour-only clear leaves the depth mask and the stencil count alone.
    trace.clear();
    d.setCallTrace(&trace);
    d.clearWithMask(GL_COLOR_BUFFER_BIT);
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.toString(), "glClear(16384)");
    // The stencil buffer was not cleared this time, so its marks still count and numbering goes on
    // from 1 to 2.
    EXPECT_EQ(d.nextStencilRef(), 2);
    d.depthStencilState = &depthDefault;
    d.applyState();
}

TEST_F(GpuDeviceTest, BindingARenderBufferTwiceSendsOneBind)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(16, 8));
    // Creates the GL objects ahead of the trace; creation calls would otherwise mix with the bind,
    // and the framebuffer name is needed for the expected text.
    target->create();

    GlCallTrace trace;
    d.setCallTrace(&trace);
    d.bindRenderBuffer(target.get());
    d.bindRenderBuffer(target.get());
    d.setCallTrace(nullptr);
    // The viewport follows the size of the target, 16 by 8, and is set together with the bind. The
    // second bindRenderBuffer finds the target already recorded and adds nothing.
    EXPECT_EQ(
        trace.toString(), "glBindFramebuffer(36160," + std::to_string(target->framebuffer) + ") glViewport(0,0,16,8)");
    EXPECT_EQ(d.boundRenderBuffer, target.get());

    // After a reset the default render buffer is on record, so the same target counts as new and
    // is bound once more.
    d.resetState();
    trace.clear();
    d.setCallTrace(&trace);
    d.bindRenderBuffer(target.get());
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.count("glBindFramebuffer"), 1);
}

TEST_F(GpuDeviceTest, BufferWithoutFramebufferBindsTheContextsDefaultFramebuffer)
{
    GpuDevice &d = device();
    // A kind without GL objects keeps framebuffer name 0.
    RenderBuffer unknownKind(4, 4, 42, GL_COLOR_BUFFER_BIT, 1, nullptr);
    GlCallTrace trace;
    d.setCallTrace(&trace);
    d.bindRenderBuffer(&unknownKind);
    d.setCallTrace(nullptr);
    const std::vector<GlCall> binds = trace.named("glBindFramebuffer");
    ASSERT_EQ(binds.size(), 1u);
    // The first argument is the binding point, the second the framebuffer name. Qt's default
    // framebuffer need not be 0, so the name has to come from the context; passing 0 through could
    // draw somewhere else.
    EXPECT_EQ(binds[0].args[1], double(context()->defaultFramebufferObject()));
}

TEST_F(GpuDeviceTest, VertexLayoutsSpecifyTheirAttributes)
{
    GpuDevice &d = device();
    std::unique_ptr<BufferObject> buffer(BufferObject::createArray(8192, GL_STATIC_DRAW));
    // Attributes are brought in line with a program before any trace starts, which keeps enable
    // and disable calls out of the expected texts.
    d.shaders->textureMixProgram->bind();
    d.syncVertexAttributes();
    struct Case
    {
        const char *name;
        void (GpuDevice::*layout)(std::uintptr_t);
        std::string expected;
    };
    // Offsets follow from the base of 32. For position, colour and uv, two floats take 8 bytes, so
    // colour starts at 40; its four bytes put uv at 44, and the stride is 8 + 4 + 8 = 20. Colour
    // travels as normalised unsigned bytes. Pointers are specified for all fields of the layout,
    // even for colour, which the bound program does not take.
    const std::vector<Case> cases = {
        { "pos", &GpuDevice::setLayoutPos, "glVertexAttribPointer(0,2,5126,0,0,32)" },
        { "pos colour", &GpuDevice::setLayoutPosColor,
            "glVertexAttribPointer(0,2,5126,0,12,32) glVertexAttribPointer(1,4,5121,1,12,40)" },
        { "pos uv", &GpuDevice::setLayoutPosUv,
            "glVertexAttribPointer(0,2,5126,0,16,32) glVertexAttribPointer(2,2,5126,0,16,40)" },
        { "pos uvw", &GpuDevice::setLayoutPosUvw,
            "glVertexAttribPointer(0,2,5126,0,20,32) glVertexAttribPointer(2,3,5126,0,20,40)" },
        { "pos3 uv", &GpuDevice::setLayoutPos3Uv,
            "glVertexAttribPointer(0,3,5126,0,20,32) glVertexAttribPointer(2,2,5126,0,20,44)" },
        { "pos colour uv", &GpuDevice::setLayoutPosColorUv,
            "glVertexAttribPointer(0,2,5126,0,20,32) glVertexAttribPointer(1,4,5121,1,20,40) "
            "glVertexAttribPointer(2,2,5126,0,20,44)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Binding the array buffer drops the remembered layout, so no case can be skipped as
        // already set.
        d.bindBufferObject(buffer.get());
        GlCallTrace trace;
        d.setCallTrace(&trace);
        (d.*c.layout)(32);
        (d.*c.layout)(32); // same base and kind: nothing more
        d.setCallTrace(nullptr);
        EXPECT_EQ(trace.toString(), c.expected);
    }

    // Two layouts at one base, one after the other, both specify their pointers.
    d.bindBufferObject(buffer.get());
    GlCallTrace trace;
    d.setCallTrace(&trace);
    // Both layouts start at 64 but have strides of 16 and 20 bytes. Comparing the base alone would
    // leave the second draw reading with the wrong stride, so the kind of layout takes part in the
    // comparison.
    d.setLayoutPosUv(64);
    d.setLayoutPosUvw(64);
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.count("glVertexAttribPointer"), 4);

    // Binding the array buffer again forgets the layout.
    d.bindBufferObject(buffer.get());
    trace.clear();
    d.setCallTrace(&trace);
    // Repeats the last layout at the last base. Without the bind above it would send nothing, so
    // the two pointer calls come from the rebind.
    d.setLayoutPosUvw(64);
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.count("glVertexAttribPointer"), 2);
}

TEST_F(GpuDeviceTest, SplineLayoutReadsControlPointsFurtherOn)
{
    GpuDevice &d = device();
    std::unique_ptr<BufferObject> buffer(BufferObject::createArray(8192, GL_STATIC_DRAW));
    d.bindBufferObject(buffer.get());
    // The program must be bound before the layout is set, because its attribute mask decides which
    // arrays are switched on.
    d.shaders->strokeSplineProgram->bind();
    GlCallTrace trace;
    d.setCallTrace(&trace);
    // Worked through: 2 x 32 x 24 = 1536 bytes from one control point to the next, so attributes
    // 3, 4 and 5 start at 48 + 1536 = 1584, then 3120 and 4656. Attribute 2 begins at 56, right
    // after the 8-byte position.
    d.setLayoutSpline(48, 4, 32);
    d.setCallTrace(nullptr);
    // Attributes 2..5 come on with the spline program, then the pointers: every 2 x 32 vertices of
    // 24 bytes one more control point.
    EXPECT_EQ(trace.toString(),
        "glEnableVertexAttribArray(2) glEnableVertexAttribArray(3) glEnableVertexAttribArray(4) "
        "glEnableVertexAttribArray(5) glVertexAttribPointer(0,2,5126,0,24,48) "
        "glVertexAttribPointer(2,4,5126,0,24,56) glVertexAttribPointer(3,2,5126,0,24,1584) "
        "glVertexAttribPointer(4,2,5126,0,24,3120) glVertexAttribPointer(5,2,5126,0,24,4656)");

    // A position-only program turns them off again.
    d.shaders->solidProgram->bind();
    trace.clear();
    d.setCallTrace(&trace);
    d.syncVertexAttributes();
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.toString(),
        "glDisableVertexAttribArray(2) glDisableVertexAttribArray(3) glDisableVertexAttribArray(4) "
        "glDisableVertexAttribArray(5)");
}

TEST_F(GpuDeviceTest, AttributeSyncWithoutProgramLogsAndLeavesAttributes)
{
    GpuDevice &d = device();
    // The reset also forgets the current program, which is the condition this test needs.
    d.resetState();
    MessageCapture capture;
    GlCallTrace trace;
    d.setCallTrace(&trace);
    d.syncVertexAttributes();
    d.setCallTrace(nullptr);
    EXPECT_TRUE(capture.containsWith(QtCriticalMsg, "ERROR: NO CURRENT GPU PROGRAM BOUND"));
    EXPECT_TRUE(trace.calls.empty());
}

TEST_F(GpuDeviceTest, TextureUnitsZeroAndOneBindAtTheNextDrawOthersAtOnce)
{
    GpuDevice &d = device();
    std::shared_ptr<Texture2D> texture = solidTexture(1, 2, 3, 4);
    texture->upload();
    d.applyState(); // unit 0 gets its pending texture back after the upload
    const std::string name = std::to_string(texture->name);

    GlCallTrace trace;
    d.setCallTrace(&trace);
    // For unit 1 the texture is just noted down. applyState then selects the unit, binds and
    // returns to unit 0, leaving 33984 as the active unit between calls.
    d.bindTexture(1, texture);
    EXPECT_TRUE(trace.calls.empty());
    d.applyState();
    EXPECT_EQ(trace.toString(), "glActiveTexture(33985) glBindTexture(3553," + name + ") glActiveTexture(33984)");

    trace.clear();
    // Unit 2 does not wait for applyState, but it too ends with unit 0 active again.
    d.bindTexture(2, texture);
    EXPECT_EQ(trace.toString(), "glActiveTexture(33986) glBindTexture(3553," + name + ") glActiveTexture(33984)");
    trace.clear();
    d.bindTexture(2, texture); // already there
    d.setCallTrace(nullptr);
    EXPECT_TRUE(trace.calls.empty());

    // The device never keeps a texture alive.
    std::weak_ptr<Texture2D> weak = texture;
    texture.reset();
    EXPECT_TRUE(weak.expired());
    // Both units still refer to the destroyed texture's binding, so they are given the default
    // texture, and applyState carries out the postponed bind for unit 1.
    d.bindTexture(1, Texture2D::defaultTexture);
    d.bindTexture(2, Texture2D::defaultTexture);
    d.applyState();
}

TEST_F(GpuDeviceTest, MatrixSettersBumpTheRevisionAndApplyComputesPvw)
{
    GpuDevice &d = device();
    const int before = d.revision;
    // Setters do not compare matrices; they count calls. Whoever depends on the matrices can
    // therefore compare a single integer.
    d.setWorldMatrix(d.world); // the same value still counts
    EXPECT_EQ(d.revision, before + 1);

    d.setProjectionMatrix(Matrix4x4::scaling(2.0f, 2.0f, 1.0f));
    d.setViewMatrix(Matrix4x4::translation(1.0f, 0.0f, 0.0f));
    d.setWorldMatrix(Matrix4x4::translation(0.0f, 3.0f, 0.0f));
    // Computes projection x view x world and takes over the revision. The scale of 2 is applied
    // last, so the translations 1 and 3 become 2 and 6 in pvw, while viewWorld keeps 1 and 3.
    // Elements 12 and 13 hold the x and y translation.
    d.applyState();
    EXPECT_EQ(d.appliedRevision, d.revision);
    EXPECT_FLOAT_EQ(d.pvw.m[0], 2.0f);
    EXPECT_FLOAT_EQ(d.pvw.m[12], 2.0f); // view translation, scaled
    EXPECT_FLOAT_EQ(d.pvw.m[13], 6.0f); // world translation, scaled
    EXPECT_FLOAT_EQ(d.viewWorld.m[12], 1.0f);
    EXPECT_FLOAT_EQ(d.viewWorld.m[13], 3.0f);
}

TEST_F(GpuDeviceTest, ForgettingABufferClearsItsRecordAndDeletesItsName)
{
    GpuDevice &d = device();
    std::unique_ptr<BufferObject> vertices(BufferObject::createArray(64, GL_DYNAMIC_DRAW));
    std::unique_ptr<BufferObject> indices(BufferObject::createElements(64, GL_DYNAMIC_DRAW));
    // Creating a buffer leaves it bound and on record, separately for array and element buffers,
    // so no explicit bind is needed here.
    EXPECT_EQ(d.boundArrayBuffer, vertices.get());
    EXPECT_EQ(d.boundElementBuffer, indices.get());

    GlCallTrace trace;
    d.setCallTrace(&trace);
    d.forgetBufferObject(nullptr);
    EXPECT_TRUE(trace.calls.empty());
    d.forgetBufferObject(vertices.get());
    d.setCallTrace(nullptr);
    // The record falls back to a placeholder object and not to a null pointer. The BufferObject
    // itself lives on with name 0, since forgetting deletes the GL buffer but not its owner.
    EXPECT_EQ(d.boundArrayBuffer, nullArrayBuffer);
    EXPECT_EQ(vertices->name, 0u);
    EXPECT_EQ(trace.count("glDeleteBuffers"), 1);

    // A buffer deleted while still recorded leaves the record as well.
    indices.reset();
    EXPECT_EQ(d.boundElementBuffer, nullElementBuffer);
}

TEST_F(GpuDeviceTest, ReadPixelsGivesRgbaAndPacked4444)
{
    GpuDevice &d = device();
    // Three texels of 2 bytes make 6 bytes, not a multiple of 4, so this width forces row padding
    // in the packed read.
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(3, 2));
    clearTarget(target.get(), 0xFF, 0x80, 0x40, 0x20);

    std::vector<std::uint8_t> rgbaBytes(3 * 2 * 4, 0);
    d.readPixels(GL_RGBA, rgbaBytes.data());
    for (std::size_t i = 0; i < rgbaBytes.size(); i += 4) {
        EXPECT_EQ(rgbaBytes[i], 0xFF);
        EXPECT_EQ(rgbaBytes[i + 1], 0x80);
        EXPECT_EQ(rgbaBytes[i + 2], 0x40);
        EXPECT_EQ(rgbaBytes[i + 3], 0x20);
    }

    // Core profiles refuse GL_RGBA4 reads; the device reads RGBA8 and packs 4-4-4-4 texels itself.
    const std::size_t rowBytes = 8; // 3 texels of 2 bytes, padded to 4
    // The fill value differs from what the packing writes, so any write into the padding would be
    // noticed.
    std::vector<std::uint8_t> packed(rowBytes * 2, 0xAB);
    d.readPixels(GL_RGBA4, packed.data());
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const auto *texels = reinterpret_cast<const std::uint16_t *>(packed.data() + row * rowBytes);
        // Each channel keeps its upper four bits, red highest: 0xFF gives F, 0x80 gives 8, 0x40
        // gives 4 and 0x20 gives 2, hence 0xF842.
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(texels[column], 0xF842);
        EXPECT_EQ(packed[row * rowBytes + 6], 0xAB); // padding untouched
    }
}

TEST_F(GpuDeviceTest, InformationStringsAndConstructionLog)
{
    GpuDevice &d = device();
    for (const char *text : { d.rendererName, d.versionString, d.shadingLanguageVersion, d.vendorName, d.extensions }) {
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "");
    }
    EXPECT_STRNE(d.extensions, "Unknown"); // core profiles list them one by one
    EXPECT_GT(d.maxTextureSize, 0);
    EXPECT_GE(d.textureUnits.size(), 2u);
    EXPECT_FLOAT_EQ(d.contentScaleFactor, 2.0f);
    EXPECT_FLOAT_EQ(d.maxAnisotropy, 0.0f);

    // The information lines are debug messages: make sure the category shows them whatever the rules say.
    static QLoggingCategory::CategoryFilter previousFilter = nullptr;
    previousFilter = QLoggingCategory::installFilter([](QLoggingCategory *category) {
        if (previousFilter)
            previousFilter(category);
        if (qstrcmp(category->categoryName(), "vellox") == 0)
            category->setEnabled(QtDebugMsg, true);
    });
    MessageCapture capture;
    // Constructing a device makes it the global one and writes the information lines, so the
    // capture has to exist already and the filter can go straight afterwards.
    auto *second = new GpuDevice();
    QLoggingCategory::installFilter(previousFilter);
    EXPECT_EQ(gpuDevice, second);
    EXPECT_EQ(GpuDevice::current, second);
    delete second;
    EXPECT_EQ(gpuDevice, nullptr);
    // Deleting the second device clears the global pointer instead of returning it to the first.
    // The test does that by hand, then resets, since the second device worked on the same GL state
    // behind the first one's records.
    gpuDevice = &d;
    d.resetState();

    std::vector<QString> infoLines;
    for (const MessageCapture::Message &message : capture.messages) {
        // Keeps the part before the first colon, because the values depend on the driver.
        // Comparing whole vectors also fixes the number and order of the lines.
        if (message.type == QtDebugMsg && message.category == QLatin1String("vellox"))
            infoLines.push_back(message.text.section(QLatin1Char(':'), 0, 0));
    }
    const std::vector<QString> expected
        = { "Renderer", "GL Version", "GL Shading Language Version", "Vendor", "Extensions" };
    EXPECT_EQ(infoLines, expected);
    EXPECT_TRUE(capture.contains(QStringLiteral("Renderer: %1").arg(QLatin1String(d.rendererName))));
}

// A device takes its shader library with it; the programs hand their GL names back only while a context
// is current, and otherwise send nothing to GL.
TEST_F(GpuDeviceTest, DeletingTheDeviceDeletesItsShaderLibrary)
{
    GpuDevice &d = device();
    struct Case
    {
        const char *name;
        bool contextCurrent;
        std::size_t deletedPrograms;
    };
    const Case cases[] = { { "context current", true, 17 }, { "no current context", false, 0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *second = new GpuDevice();
        ASSERT_NE(second->shaders, nullptr);
        // Makes the global program pointer refer into the library about to be deleted; otherwise
        // finding it null afterwards would prove nothing.
        second->shaders->solidProgram->bind();
        ASSERT_EQ(currentGpuProgram, second->shaders->solidProgram);
        GlCallTrace trace;
        second->setCallTrace(&trace);
        if (!c.contextCurrent)
            context()->doneCurrent();
        delete second;
        EXPECT_EQ(gpuDevice, nullptr);
        // Needed after the case that released the context, because resetState below sends GL
        // calls.
        ASSERT_TRUE(context()->makeCurrent(surface()));

        std::set<double> deleted;
        // The set holds distinct names. When its size and the total number of calls are both 17,
        // each program was deleted exactly once and nothing else was sent. Name 0 is checked
        // separately, as GL silently ignores deleting it.
        for (const GlCall &call : trace.named("glDeleteProgram"))
            deleted.insert(call.args.at(0));
        EXPECT_EQ(deleted.size(), c.deletedPrograms) << trace.toString();
        EXPECT_EQ(trace.calls.size(), c.deletedPrograms) << "nothing else reaches GL: " << trace.toString();
        EXPECT_EQ(deleted.count(0.0), 0u);
        EXPECT_EQ(currentGpuProgram, nullptr) << "no pointer to a deleted program stays behind";
        gpuDevice = &d;
        d.resetState();
    }
}

TEST(ColorEasing, EasesRisingChannelsAndJumpsFallingOnes)
{
    struct Case
    {
        const char *name;
        std::uint8_t current[4];
        std::uint8_t target[4];
        float fraction;
        std::uint8_t expected[4];
    };
    // Rising channels move by the fraction and are cut to whole numbers: 255 x 0.1 = 25.5 gives
    // 25. When a step would be under one, as from 195 to 200, the target is taken directly so that
    // easing ends. Alpha follows red's direction, not its own: with red falling, alpha jumps from
    // 0 to 200; with red rising, it eases down from 200 to 150.
    const Case cases[] = {
        { "rising", { 0, 0, 0, 0 }, { 200, 100, 50, 255 }, 0.1f, { 20, 10, 5, 25 } },
        { "falling jumps", { 200, 100, 50, 255 }, { 0, 0, 0, 0 }, 0.1f, { 0, 0, 0, 0 } },
        { "last small step lands", { 195, 98, 49, 250 }, { 200, 100, 50, 255 }, 0.1f, { 200, 100, 50, 255 } },
        { "alpha follows red's jump", { 200, 0, 0, 0 }, { 100, 200, 200, 200 }, 0.5f, { 100, 100, 100, 200 } },
        { "alpha eases with red", { 0, 0, 0, 200 }, { 100, 0, 0, 100 }, 0.5f, { 50, 0, 0, 150 } },
        { "reached target stays", { 10, 20, 30, 40 }, { 10, 20, 30, 40 }, 0.3f, { 10, 20, 30, 40 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t packed = LibVellox::easeColor(c.current, c.target, c.fraction);
        // Red sits in the lowest byte and alpha in the highest. Alpha is widened to unsigned
        // first, because 255 shifted by 24 does not fit a signed int.
        const std::uint32_t expected
            = c.expected[0] | (c.expected[1] << 8) | (c.expected[2] << 16) | (std::uint32_t(c.expected[3]) << 24);
        EXPECT_EQ(packed, expected);
    }
}

TEST(ColorEasing, LerpTruncatesAndSaturates)
{
    const std::uint8_t a[4] = { 0, 100, 200, 255 };
    const std::uint8_t b[4] = { 255, 0, 100, 0 };
    struct Case
    {
        float t;
        std::uint8_t expected[4];
    };
    // Halfway between 0 and 255 is 127.5, cut to 127. Factors outside 0 to 1 extrapolate before
    // clamping: at 2 the first channel reaches 510 and becomes 255, the second reaches -100 and
    // becomes 0; at -1 the third reaches 300 and becomes 255.
    const Case cases[] = { { 0.0f, { 0, 100, 200, 255 } }, { 0.5f, { 127, 50, 150, 127 } }, { 2.0f, { 255, 0, 0, 0 } },
        { -1.0f, { 0, 200, 255, 255 } } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        std::uint8_t out[4];
        LibVellox::lerpColor(a, b, out, c.t);
        // Copied into vectors of int so that contents are compared, not array addresses, and
        // failures print as numbers.
        EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.expected, c.expected + 4));
    }
}
