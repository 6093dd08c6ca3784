/*
 * Draws with the shader library on a GL context and checks it in two ways: by reading pixels back
 * from small targets, and by recording GL calls to see which program ran and which uniforms were
 * sent. The tests are mostly tables of cases that share one target and one vertex buffer, so a
 * case sets again the state its draw depends on. The device and its programs live for the whole
 * suite, and the programs skip a uniform whose value has not changed. Tests that count uploads
 * therefore spoil the cached values first or use values that differ from earlier ones.
 */
#include "GpuTestFixture.h"

#include "effects/Effect.h"
#include "gpu/BufferObject.h"
#include "gpu/GpuProgram.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"

#include <cmath>
#include <functional>

namespace {

class GraphicsShadersTest : public GpuTestFixture
{
protected:
    // The test's own textures have gone out of scope by now and the base TearDown flushes the
    // pending deletions, so units 0 to 3 go back to the default texture first. The null check
    // covers a run in which no device was made.
    void TearDown() override
    {
        if (gpuDevice) {
            for (int unit = 0; unit < 4; ++unit)
                gpuDevice->bindTexture(unit, Texture2D::defaultTexture);
            gpuDevice->applyState();
        }
        GpuTestFixture::TearDown();
    }
};

constexpr int targetSize = 64;

// Makes a target for each number from 0 to 9, with 9 handled by the default branch. The caller
// owns the returned pointer. The last two have 4 samples per pixel, which is why the tests read
// them through pixelOf.
RenderBuffer *makeTarget(int kind, int size = targetSize)
{
    switch (kind) {
    case 0:
        return RenderBuffer::createColor(size, size);
    case 1:
        return RenderBuffer::createColorDepth(size, size);
    case 2:
        return RenderBuffer::createColorStencil(size, size);
    case 3:
        return RenderBuffer::createColorDepthStencil(size, size);
    case 4:
        return RenderBuffer::createForTextureNoDepth(size, size, &filterNearest);
    case 5:
        return RenderBuffer::createForTextureDepth(size, size, &filterNearest);
    case 6:
        return RenderBuffer::createForTextureStencil(size, size, &filterNearest);
    case 7:
        return RenderBuffer::createForTexture(size, size, &filterNearest);
    case 8:
        return RenderBuffer::createMultisampledDepth(size, size, 4);
    default:
        return RenderBuffer::createMultisampled(size, size, 4);
    }
}

// 24-byte spline vertices (x, y, u, v, t, w) for one straight span from (-0.5, 0) to (0.5, 0): two samples
// (t = 0 and 1) of two vertices each per span, and three more spans holding the other control points.
std::vector<float> straightSplineMesh()
{
    // Four control points with two values of t and two of v give 16 vertices of 6 floats, 384
    // bytes in all. v changes fastest, so each pair of vertices forms the two sides of the band at
    // one t. A draw of 4 vertices from 0 takes the first block as a strip: (t, v) = (0, 0), (0,
    // 1), (1, 0), (1, 1).
    const float controlX[4] = { -1.5f, -0.5f, 0.5f, 1.5f };
    std::vector<float> vertices;
    for (float x : controlX) {
        for (float t : { 0.0f, 1.0f }) {
            for (float v : { 0.0f, 1.0f }) {
                const float u = t;
                const float w = t; // the span is one world unit long
                vertices.insert(vertices.end(), { x, 0.0f, u, v, t, w });
            }
        }
    }
    return vertices;
}

} // namespace

// Every program draws a full quad into every kind of render buffer, and the pixel reads back as the
// program computes it.
TEST_F(GraphicsShadersTest, EveryProgramDrawsIntoEveryRenderBufferKind)
{
    GpuDevice &d = device();
    GraphicsShaders &library = *d.shaders;
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    std::shared_ptr<Texture2D> photo = solidTexture(200, 100, 50, 255);
    std::shared_ptr<Texture2D> blue = solidTexture(0, 100, 250, 255);
    std::shared_ptr<Texture2D> transparent = solidTexture(0, 0, 0, 0);
    std::shared_ptr<Texture2D> opaqueMask = solidTexture(255, 255, 255, 255);
    // Two triangles over the strip's four corners, sharing the edge from 1 to 2.
    static const std::uint16_t quadIndices[6] = { 0, 1, 2, 1, 2, 3 };

    struct Case
    {
        const char *name;
        // Sets what the program needs and issues the draw. The loop below has already bound the
        // target and the quad and set the colour to white.
        std::function<void()> draw;
        GlPixel expected;
    };
    const std::vector<Case> cases = {
        { "textured, white",
            [&] {
                d.setTexture0(photo);
                library.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
            },
            rgba(200, 100, 50, 255) },
        { "textured, tinted",
            [&] {
                d.setTexture0(photo);
                // Colours are packed with red in the lowest byte and alpha in the highest. Green
                // is 0x80, so 100 * 128 / 255 gives 50 while red and blue stay as they are.
                d.color = 0xFFFF80FFu; // (255, 128, 255, 255)
                library.drawArrays(GL_TRIANGLE_STRIP, 0, 4);
            },
            rgba(200, 50, 50, 255) },
        { "solid",
            [&] {
                // By the same packing, 0x0A, 0x14 and 0x1E are red 10, green 20 and blue 30.
                d.color = 0xFF1E140Au;
                library.drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
            },
            rgba(10, 20, 30, 255) },
        { "path fill",
            [&] {
                // The index buffer is owned by the lambda's scope, so it lives until the draw has
                // been issued.
                std::unique_ptr<BufferObject> indices(
                    BufferObject::createElements(const_cast<std::uint16_t *>(quadIndices), sizeof quadIndices));
                d.bindBufferObject(quad.get());
                d.setTexture0(photo);
                library.drawPathFill(GL_TRIANGLES, 0, 0, 6);
            },
            rgba(200, 100, 50, 255) },
        { "path fill forced",
            [&] {
                std::unique_ptr<BufferObject> indices(
                    BufferObject::createElements(const_cast<std::uint16_t *>(quadIndices), sizeof quadIndices));
                d.bindBufferObject(quad.get());
                d.color = 0xFF030201u;
                library.drawPathFillForced(GL_TRIANGLES, 0, 0, 6);
            },
            rgba(1, 2, 3, 255) },
        { "whitening, neutral",
            [&] {
                d.setTexture0(photo);
                const float params[2] = { 0.0f, 0.25f };
                library.drawWhitening(GL_TRIANGLE_STRIP, 0, 4, params);
            },
            rgba(200, 100, 50, 255) },
        { "whitening, full",
            [&] {
                d.setTexture0(photo);
                // With a first value of 0 the photo came through unchanged. With 1, green and blue
                // rise to 200, the photo's largest channel.
                const float params[2] = { 1.0f, 0.25f };
                library.drawWhitening(GL_TRIANGLE_STRIP, 0, 4, params);
            },
            rgba(200, 200, 200, 255) },
        { "texture mix",
            [&] {
                d.setTexture0(photo);
                d.setTexture1(blue);
                // Half of each texture: (200 + 0) / 2 = 100, (100 + 100) / 2 = 100 and (50 + 250)
                // / 2 = 150.
                const float params[3] = { 0.5f, 0.0f, 0.25f };
                library.drawTextureMix(GL_TRIANGLE_STRIP, 0, 4, params);
            },
            rgba(100, 100, 150, 255) },
        { "magnifier",
            [&] {
                d.setTexture0(photo);
                d.setTexture1(opaqueMask);
                // The texture on unit 2 is fully transparent and the mask on unit 1 is opaque, so
                // the photo is expected to come through unchanged.
                d.bindTexture(2, transparent);
                library.drawMagnifier(GL_TRIANGLE_STRIP, 0, 4);
            },
            rgba(200, 100, 50, 255) },
        { "horizontal blur pass",
            [&] {
                d.setTexture0(photo);
                // Neighbours in a texture of one colour are all equal, so a blur can change only
                // the overall level. The expected pixel is the photo at about 0.98 in every
                // channel, alpha included: 200 becomes 196 and 255 becomes 250.
                library.drawEffectPass(2, 64, 64, 1);
            },
            rgba(196, 98, 49, 250) },
        { "vertical blur pass",
            [&] {
                d.setTexture0(photo);
                library.drawEffectPass(3, 64, 64, 1);
            },
            rgba(196, 98, 49, 250) },
        { "edge alpha fade pass",
            [&] {
                d.setTexture0(photo);
                library.drawEffectPass(4, 64, 64, 1);
            },
            rgba(200, 100, 50, 255) },
        { "lens distortion",
            [&] {
                d.setTexture0(photo);
                const float params[4] = { 0.5f, 0, 0, 0 };
                // Moving the lookup within a texture of one colour makes no difference, so this
                // case shows only that the program draws. The distortion itself is checked in
                // LensDistortionCompressesTheDiscTowardsItsCentre.
                library.drawSpriteWithEffect(5, params);
            },
            rgba(200, 100, 50, 255) },
        { "edges of a uniform mask",
            [&] {
                d.setTexture0(photo);
                // A flat mask has no edges, so zeros are expected. They differ from the cleared
                // 9s, which shows that the draw did write.
                library.drawStripes(GL_TRIANGLE_STRIP, 0, 4, 0.1f, 0.1f, 0);
            },
            rgba(0, 0, 0, 0) },
    };

    // All 14 cases run against each of the 10 kinds.
    for (int kind = 0; kind <= 9; ++kind) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        std::unique_ptr<RenderBuffer> target(makeTarget(kind));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // 9 is further than the tolerance of 2 from each expected pixel in at least one
            // channel, so a draw that writes nothing fails the check.
            clearTarget(target.get(), 9, 9, 9, 9);
            // The bound buffer and the colour carry over from the previous case, so both are set
            // again.
            d.bindBufferObject(quad.get());
            d.color = 0xFFFFFFFFu;
            c.draw();
            EXPECT_TRUE(pixelNear(pixelOf(target.get(), 32, 32), c.expected, 2));
            // The texture mix and magnifier cases leave their textures on units 1 and 2, where the
            // next case would find them. Unit 0 needs no reset, because the cases that sample it
            // set it themselves.
            d.setTexture1(Texture2D::defaultTexture);
            d.bindTexture(2, Texture2D::defaultTexture);
        }
    }
}

TEST_F(GraphicsShadersTest, WhiteDrawsUseTheFastProgram)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(4, 4));
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    d.bindRenderBuffer(target.get());
    d.bindBufferObject(quad.get());
    struct Case
    {
        std::uint32_t color;
        StandardShader *expected;
    };
    // Only a colour that is white in all four bytes takes the fast program. One step less in alpha
    // (0xFEFFFFFF) or in red (0xFFFFFFFE) already needs the program that applies the colour.
    const Case cases[] = { { 0xFFFFFFFFu, d.shaders->texturedFastProgram }, { 0xFEFFFFFFu, d.shaders->texturedProgram },
        { 0xFFFFFFFEu, d.shaders->texturedProgram } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.color);
        d.color = c.color;
        GlCallTrace trace;
        d.setCallTrace(&trace);
        d.shaders->drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        d.setCallTrace(nullptr);
        EXPECT_EQ(currentGpuProgram, c.expected);
        EXPECT_EQ(trace.count("glDrawArrays"), 1);
        // The fast path saves the colour upload, so no four-value uniform may appear in its trace.
        if (c.expected == d.shaders->texturedFastProgram) {
            EXPECT_EQ(trace.count("glUniform4f"), 0);
        }
    }
}

TEST_F(GraphicsShadersTest, SpriteEffectsDispatchByKind)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(4, 4));
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    d.bindRenderBuffer(target.get());
    d.bindBufferObject(quad.get());
    GraphicsShaders &library = *d.shaders;
    struct Case
    {
        int kind;
        GpuProgram *program; // null: nothing is drawn
    };
    // 2, 3 and 4 are the kinds that the first test hands to drawEffectPass. As sprite effects they
    // draw nothing, and neither do 7 and -1.
    const Case cases[] = { { 0, library.texturedFastProgram }, { 1, library.whiteningProgram }, { 2, nullptr },
        { 3, nullptr }, { 4, nullptr }, { 5, library.lensDistortProgram }, { 6, library.textureMixProgram },
        { 7, nullptr }, { -1, nullptr } };
    const float params[4] = { 0.3f, 0.4f, 0.5f, 0.6f };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        d.resetState();
        GlCallTrace trace;
        d.setCallTrace(&trace);
        library.drawSpriteWithEffect(c.kind, params);
        d.setCallTrace(nullptr);
        EXPECT_EQ(trace.count("glDrawArrays"), c.program ? 1 : 0);
        // Where nothing is drawn the current program says nothing about the dispatch, so it is
        // compared only for the kinds that draw.
        if (c.program) {
            EXPECT_EQ(currentGpuProgram, c.program);
        }
    }
}

namespace {

// An effect that computes what its shader receives, as the whitening and lens effects do: the draw must
// ask it through the virtual operations, never read its stored parameters.
class ComputedEffect : public LibVellox::Effect
{
public:
    explicit ComputedEffect(int kind)
        : Effect(kind)
    {
        // No expected upload contains 0.9, so a draw that reads the stored parameters can't pass.
        const float stored[4] = { 0.9f, 0.9f, 0.9f, 0.9f };
        setParams(stored);
    }
    // Differs from the first value that getParams writes, so the test can tell which of the two
    // operations was asked. The values here are all sixteenths and therefore exact as floats.
    float param0() const override { return 0.4375f; }
    // Writes three floats and leaves a fourth untouched, so out needs room for at least three.
    void getParams(float *out) const override
    {
        out[0] = 0.3125f;
        out[1] = 0.6875f;
        out[2] = 0.1875f;
    }
};

} // namespace

TEST_F(GraphicsShadersTest, SpriteEffectsAreReadThroughTheirVirtualOperations)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(4, 4));
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    d.bindRenderBuffer(target.get());
    d.bindBufferObject(quad.get());
    GraphicsShaders &library = *d.shaders;
    struct Case
    {
        const char *name;
        std::shared_ptr<LibVellox::Effect> effect;
        StandardShader *program;
        const char *uniformCall; // the one param0 upload, or null
        std::vector<double> sent;
    };
    const std::vector<Case> cases = {
        { "lens strength is param0, not the first stored value", std::make_shared<ComputedEffect>(5),
            library.lensDistortProgram, "glUniform1fv", { 0.4375 } },
        { "whitening takes two values of getParams", std::make_shared<ComputedEffect>(1), library.whiteningProgram,
            "glUniform2fv", { 0.3125, 0.6875 } },
        { "texture mix takes three", std::make_shared<ComputedEffect>(6), library.textureMixProgram, "glUniform3fv",
            { 0.3125, 0.6875, 0.1875 } },
        { "plain effect", std::make_shared<LibVellox::Effect>(), library.texturedFastProgram, nullptr, {} },
        { "no effect draws plainly", nullptr, library.texturedFastProgram, nullptr, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A program skips an upload whose value it has cached. 1e37 matches no expected value, so
        // the upload has to appear in the trace even if an earlier draw sent the same numbers.
        std::fill(std::begin(c.program->param0Cache), std::end(c.program->param0Cache), 1e37f);
        d.resetState();
        GlCallTrace trace;
        d.setCallTrace(&trace);
        // The effect may be null, as in the last case, and the sprite is then still drawn with the
        // fast program.
        LibVellox::drawSpriteWithEffect(library, c.effect);
        d.setCallTrace(nullptr);
        EXPECT_EQ(currentGpuProgram, c.program);
        EXPECT_EQ(trace.count("glDrawArrays"), 1);
        if (!c.uniformCall)
            continue;
        const std::vector<GlCall> sent = trace.named(c.uniformCall);
        ASSERT_EQ(sent.size(), 1u);
        // The recorded call has one argument ahead of the values, so three values make four
        // arguments and value i is args[i + 1].
        ASSERT_EQ(sent[0].args.size(), c.sent.size() + 1);
        for (std::size_t i = 0; i < c.sent.size(); ++i)
            EXPECT_FLOAT_EQ(float(sent[0].args[i + 1]), float(c.sent[i]));
    }
}

TEST_F(GraphicsShadersTest, EdgeFadePassSendsItsStep)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createForTexture(8, 8, &filterNearest));
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    d.bindRenderBuffer(target.get());
    d.bindBufferObject(quad.get());
    GlCallTrace trace;
    d.setCallTrace(&trace);
    // Expected from this call are 1 / 200 = 0.005, 1 / 50 = 0.02 and the 2 as given. The two sizes
    // differ from each other and from the 8 x 8 target, so swapping them or using the target's
    // size would show.
    d.shaders->drawEffectPass(4, 200.0f, 50.0f, 2.0f);
    // 6 is not an effect pass, so this call must add neither an upload nor a draw. The counts
    // below cover both calls together.
    d.shaders->drawEffectPass(6, 200.0f, 50.0f, 2.0f);
    d.setCallTrace(nullptr);
    const std::vector<GlCall> sent = trace.named("glUniform3fv");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(float(sent[0].args[1]), 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(float(sent[0].args[2]), 1.0f / 50.0f);
    EXPECT_FLOAT_EQ(float(sent[0].args[3]), 2.0f);
    EXPECT_EQ(trace.count("glDrawArrays"), 1);
}

TEST_F(GraphicsShadersTest, LensDistortionCompressesTheDiscTowardsItsCentre)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(targetSize, targetSize));
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    // 8 x 8 texels: a red centre of 4 x 4 on blue.
    std::vector<std::uint8_t> pixels(8 * 8 * 4);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool centre = x >= 2 && x < 6 && y >= 2 && y < 6;
            std::uint8_t *p = &pixels[std::size_t(y * 8 + x) * 4];
            p[0] = centre ? 255 : 0;
            p[1] = 0;
            p[2] = centre ? 0 : 255;
            p[3] = 255;
        }
    }
    // The device holds textures weakly: keep it alive.
    std::shared_ptr<Texture2D> texture
        = Texture2D::fromRawData(GL_RGBA, pixels.data(), 8, 8, &filterNearest, &wrapClamp);
    d.setTexture0(texture);
    struct Case
    {
        float strength;
        GlPixel nearCentre;
    };
    // Each texel covers 8 pixels, so without any shift pixel 36 looks up 36.5 / 8 = 4.56, which is
    // red texel 4. Strength 1 gives that red. Strength 0 gives blue at the same pixel, so its
    // lookup must have moved out beyond texels 2 to 5.
    const Case cases[] = { { 1.0f, rgba(255, 0, 0, 255) }, { 0.0f, rgba(0, 0, 255, 255) } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.strength);
        clearTarget(target.get(), 0, 0, 0, 0);
        d.bindBufferObject(quad.get());
        const float params[4] = { c.strength, 0, 0, 0 };
        d.shaders->drawSpriteWithEffect(5, params);
        EXPECT_TRUE(pixelNear(pixelOf(target.get(), 36, 36), c.nearCentre));
        // Corners lie outside the disc and sample themselves.
        EXPECT_TRUE(pixelNear(pixelOf(target.get(), 1, 1), rgba(0, 0, 255, 255)));
    }
}

TEST_F(GraphicsShadersTest, StripesLoadOnceAndHighlightMaskEdges)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(targetSize, targetSize));
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    // A mask: the left half set, the right half clear.
    std::vector<std::uint8_t> pixels(targetSize * targetSize * 4, 0);
    // Columns 0 to 31 become 255 in all four channels and the others stay 0, so the only edge
    // inside the image runs between columns 31 and 32.
    for (int y = 0; y < targetSize; ++y)
        for (int x = 0; x < targetSize / 2; ++x)
            std::fill_n(&pixels[std::size_t(y * targetSize + x) * 4], 4, std::uint8_t(255));
    std::shared_ptr<Texture2D> mask
        = Texture2D::fromRawData(GL_RGBA, pixels.data(), targetSize, targetSize, &filterNearest, &wrapClamp);
    d.setTexture0(mask);
    // The library outlives the single test and may already hold this texture. Dropping it makes
    // the first draw below load it.
    d.shaders->stripesTexture.reset();

    // Just outside the mask's edge the Laplacian is 1; the stripes passing along it (moved by the phase)
    // light it up and leave gaps.
    const float step = 1.0f / targetSize;
    int brightest = 0;
    int darkest = 255;
    const Texture2D *loaded = nullptr;
    // The phase goes from 0 to 15 / 64 in steps of 1 / 64. Which phase lights the pixel is left
    // open; the test only asks that both a bright and a dark one occur.
    for (int phase = 0; phase < 16; ++phase) {
        clearTarget(target.get(), 0, 0, 0, 0);
        d.bindBufferObject(quad.get());
        d.shaders->drawStripes(GL_TRIANGLE_STRIP, 0, 4, step, step, phase / 64.0f);
        ASSERT_NE(d.shaders->stripesTexture, nullptr);
        if (!loaded)
            loaded = d.shaders->stripesTexture.get();
        EXPECT_EQ(d.shaders->stripesTexture.get(), loaded); // loaded once, then kept
        // The draw must leave the default texture requested in slot 1, not its own stripes.
        EXPECT_EQ(d.pendingTexture1.lock(), Texture2D::defaultTexture);
        // Column 32 is the first one outside the mask, right at its edge.
        const int red = pixelOf(target.get(), targetSize / 2, 20).r;
        brightest = std::max(brightest, red);
        darkest = std::min(darkest, red);
        // Far from the edge nothing shows.
        EXPECT_TRUE(pixelNear(pixelOf(target.get(), 8, 8), rgba(0, 0, 0, 0)));
    }
    EXPECT_GT(brightest, 200);
    EXPECT_LT(darkest, 50);
}

TEST_F(GraphicsShadersTest, StrokeUniformsFollowStyleAlignmentAndScale)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(100, 50));
    d.bindRenderBuffer(target.get());
    std::vector<float> mesh = straightSplineMesh();
    std::unique_ptr<BufferObject> vertexBuffer(
        BufferObject::createArray(mesh.data(), std::uint32_t(mesh.size() * sizeof(float))));
    GraphicsShaders &library = *d.shaders;
    struct Case
    {
        const char *name;
        StrokeDrawParams stroke;
        bool forceSolid;
        StrokeShader *program;
        float width;
        std::vector<float> dashed; // empty: not sent
        // The pairs fit a scale and an offset for v, which runs from 0 to 1: 2v - 1 spans both
        // sides of the line, v alone spans one side and -v the other.
        // SplineStrokesFollowTheirAlignment shows the same sides as pixels.
        std::vector<float> sideMapping;
    };
    // The control point and sample counts match the layout of straightSplineMesh.
    auto params = [](float width, float scale, int style, int alignment) {
        StrokeDrawParams p;
        p.effectiveWidth = width;
        p.renderScale = scale;
        p.lineStyle = style;
        p.alignment = alignment;
        p.controlPointCount = 4;
        p.samplesPerSegment = 2;
        return p;
    };
    // The width sent is effectiveWidth times renderScale, as in 2 * 1.5 = 3, with a scale of 0
    // taken as 1. The dash pair is the period and the drawn length in pixels. Style 2 uses 16 and
    // 8 widths, so width 3 gives 48 and 24; style 0 uses 6 and 2 widths, so width 3 gives 18 and
    // 6. Forcing solid overrides style 2 and sends no dash pair.
    const std::vector<Case> cases = {
        { "solid style", params(3, 1, 1, 0), false, library.strokeSplineProgram, 3, {}, { 2, -1 } },
        { "forced solid", params(3, 1, 2, 0), true, library.strokeSplineProgram, 3, {}, { 2, -1 } },
        { "dotted", params(3, 1, 0, 1), false, library.strokeSplineDashedProgram, 3, { 18, 6 }, { 1, 0 } },
        { "dashed", params(2, 1, 2, 2), false, library.strokeSplineDashedProgram, 2, { 32, 16 }, { -1, 0 } },
        { "render scale", params(2, 1.5f, 2, 0), false, library.strokeSplineDashedProgram, 3, { 48, 24 }, { 2, -1 } },
        { "render scale 0 counts as 1", params(5, 0, 1, 0), false, library.strokeSplineProgram, 5, {}, { 2, -1 } },
    };
    // No case expects -7, so a cache that holds it can't suppress the next upload.
    const float reset[2] = { -7, -7 };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh caches so that every value is sent.
        for (StrokeShader *program : { library.strokeSplineProgram, library.strokeSplineDashedProgram }) {
            // GL sets uniforms on the program in use, so each program is bound before its values
            // are spoiled.
            program->bind();
            program->setDashed(0, 0);
            for (int index = 0; index < 3; ++index)
                program->sendParam(index, reset, 2);
        }
        d.bindBufferObject(vertexBuffer.get());
        GlCallTrace trace;
        d.setCallTrace(&trace);
        library.drawSplineStroke(c.stroke, GL_TRIANGLE_STRIP, 0, 4, c.forceSolid);
        d.setCallTrace(nullptr);
        EXPECT_EQ(currentGpuProgram, c.program);
        EXPECT_EQ(trace.count("glDrawArrays"), 1);
        std::vector<std::vector<float>> pairs;
        for (const GlCall &call : trace.named("glUniform2fv"))
            pairs.push_back({ float(call.args[1]), float(call.args[2]) });
        // The comparison covers the order too: the width pair, the size of the 100 x 50 viewport,
        // the dash pair if there is one, and the side mapping last.
        std::vector<std::vector<float>> expected = { { c.width, 0.5f }, { 100.0f, 50.0f } };
        if (!c.dashed.empty())
            expected.push_back(c.dashed);
        expected.push_back(c.sideMapping);
        EXPECT_EQ(pairs, expected);
    }

    // A viewport without width counts as 1 pixel wide; an unknown alignment keeps the side mapping.
    d.setViewport(0, 0, 0, 50);
    StrokeShader *program = library.strokeSplineProgram;
    program->bind();
    // The table's last case left a width of 5 in this program, so the same width is not sent
    // again; a change to that case would upset the count below. Slot 2 is spoiled so that the
    // cache can't hide a side mapping, should one be sent. That leaves the viewport pair as the
    // only upload.
    program->sendParam(2, reset, 2);
    GlCallTrace trace;
    d.setCallTrace(&trace);
    library.setupStrokeUniforms(program, params(5, 1, 1, 7));
    d.setCallTrace(nullptr);
    const std::vector<GlCall> sent = trace.named("glUniform2fv");
    ASSERT_EQ(sent.size(), 1u) << trace.toString();
    EXPECT_EQ(sent[0].args[1], 1.0);
    EXPECT_EQ(sent[0].args[2], 50.0);
}

// A straight stroke mesh drawn with the polyline programs: the band is the stroke's width in pixels and
// the dashes follow the line style.
TEST_F(GraphicsShadersTest, PolylineStrokesDrawTheirWidthAndDashes)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColorDepthStencil(targetSize, targetSize));
    // (x, y, offset direction x, y, distance along): both sides of a segment from x = -0.5 to 0.5.
    static float vertices[] = { -0.5f, 0.0f, 0.0f, 1.0f, 0.0f, -0.5f, 0.0f, 0.0f, -1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f,
        1.0f, 0.5f, 0.0f, 0.0f, -1.0f, 1.0f };
    static std::uint16_t indices[] = { 0, 1, 2, 1, 2, 3 };
    std::unique_ptr<BufferObject> vertexBuffer(BufferObject::createArray(vertices, sizeof vertices));
    std::unique_ptr<BufferObject> indexBuffer(BufferObject::createElements(indices, sizeof indices));

    struct Probe
    {
        int x, y;
        bool drawn;
    };
    struct Case
    {
        const char *name;
        int style;
        // Passed on as effectiveWidth, which reaches this far to each side of the line. With 8,
        // the centre of row 36 is 4.5 pixels away and drawn, while that of row 44 is 12.5 away and
        // stays clear.
        float halfWidth;
        // The pattern starts at the segment's first pixel, 16. Dashes at width 2 cover pixels 16
        // to 31 and leave 32 to 47 clear. Dots at width 3 cover 16 to 21 and 34 to 39, so 19 and
        // 37 are drawn and 28 falls in the gap.
        std::vector<Probe> probes;
    };
    // The segment runs from pixel 16 to 48 at row 32; one world unit is 32 pixels.
    const std::vector<Case> cases = {
        { "solid", 1, 8.0f, { { 32, 36, true }, { 32, 27, true }, { 32, 44, false }, { 8, 32, false } } },
        { "dashed: 16 of every 32 pixels", 2, 2.0f,
            { { 20, 32, true }, { 28, 32, true }, { 36, 32, false }, { 44, 32, false } } },
        { "dotted: 6 of every 18 pixels", 0, 3.0f, { { 19, 32, true }, { 28, 32, false }, { 37, 32, true } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, or the solid band of the first would show through the gaps of the
        // later ones.
        clearTarget(target.get(), 0, 0, 0, 0);
        d.bindBufferObject(vertexBuffer.get());
        d.bindBufferObject(indexBuffer.get());
        d.color = 0xFF00FF00u;
        StrokeDrawParams stroke;
        stroke.effectiveWidth = c.halfWidth;
        stroke.renderScale = 1.0f;
        stroke.lineStyle = c.style;
        d.shaders->drawStrokeElements(stroke, GL_TRIANGLES, 0, 0, 6, false);
        for (const Probe &probe : c.probes) {
            SCOPED_TRACE(testing::Message() << probe.x << "," << probe.y);
            EXPECT_TRUE(pixelNear(
                pixelOf(target.get(), probe.x, probe.y), probe.drawn ? rgba(0, 255, 0, 255) : rgba(0, 0, 0, 0)));
        }
    }
}

TEST_F(GraphicsShadersTest, SplineStrokesFollowTheirAlignment)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColorDepthStencil(targetSize, targetSize));
    std::vector<float> mesh = straightSplineMesh();
    std::unique_ptr<BufferObject> vertexBuffer(
        BufferObject::createArray(mesh.data(), std::uint32_t(mesh.size() * sizeof(float))));
    struct Case
    {
        const char *name;
        int alignment;
        // GL counts rows from the bottom, so row 37 is above the line and row 26 below it. Both
        // centres are 5.5 pixels from the line and so within the width of 8.
        bool above, below; // at 5 pixels either side of the line
    };
    const Case cases[]
        = { { "centred", 0, true, true }, { "normal side", 1, true, false }, { "other side", 2, false, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearTarget(target.get(), 0, 0, 0, 0);
        d.bindBufferObject(vertexBuffer.get());
        d.color = 0xFFFF0000u;
        StrokeDrawParams stroke;
        stroke.effectiveWidth = 8.0f;
        stroke.renderScale = 1.0f;
        stroke.alignment = c.alignment;
        stroke.controlPointCount = 4;
        stroke.samplesPerSegment = 2;
        // Forced solid, so that no gap of a line style can fall on a probe.
        d.shaders->drawSplineStroke(stroke, GL_TRIANGLE_STRIP, 0, 4, true);
        const GlPixel blue = rgba(0, 0, 255, 255);
        const GlPixel clear = rgba(0, 0, 0, 0);
        EXPECT_TRUE(pixelNear(pixelOf(target.get(), 32, 37), c.above ? blue : clear));
        EXPECT_TRUE(pixelNear(pixelOf(target.get(), 32, 26), c.below ? blue : clear));
        EXPECT_TRUE(pixelNear(pixelOf(target.get(), 32, 44), clear)); // beyond the width
        EXPECT_TRUE(pixelNear(pixelOf(target.get(), 10, 32), clear)); // before the span
    }
}

TEST_F(GraphicsShadersTest, MouthShadowFadesWithItsBox)
{
    struct Case
    {
        const char *name;
        float centreY, halfHeight, offset;
        float expected[2];
    };
    // With centre 1 and half height 2 the box runs from -1 to 3. Read as slope and intercept,
    // (-0.25, 0.75) gives 1 at -1 and 0 at 3. The offset is added to the intercept: 0.5 gives
    // 1.25, while 5 gives 2.75 because it counts as 2 at most. A box without height gets the
    // constant (0, 1), and its offset of 1 is not added.
    const Case cases[] = {
        { "flat box", 3.0f, 0.0f, 1.0f, { 0.0f, 1.0f } },
        { "box", 1.0f, 2.0f, 0.0f, { -0.25f, 0.75f } },
        { "offset", 1.0f, 2.0f, 0.5f, { -0.25f, 1.25f } },
        { "offset clamped", 1.0f, 2.0f, 5.0f, { -0.25f, 2.75f } },
        { "NaN offset counts as -2", 1.0f, 2.0f, std::nanf(""), { -0.25f, -1.25f } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        float fade[2];
        GraphicsShaders::mouthShadowFadeParam(c.centreY, c.halfHeight, c.offset, fade);
        EXPECT_FLOAT_EQ(fade[0], c.expected[0]);
        EXPECT_FLOAT_EQ(fade[1], c.expected[1]);
    }

    // Drawn: the shadow fades across its width (1 - v) and vertically over its box.
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(targetSize, targetSize));
    std::vector<float> mesh = straightSplineMesh();
    std::unique_ptr<BufferObject> vertexBuffer(
        BufferObject::createArray(mesh.data(), std::uint32_t(mesh.size() * sizeof(float))));
    StrokeDrawParams stroke;
    stroke.effectiveWidth = 16.0f;
    stroke.renderScale = 1.0f;
    stroke.controlPointCount = 4;
    stroke.samplesPerSegment = 2;
    struct Drawn
    {
        const char *name;
        float fade[2];
        int expectedRed; // at the line, half way across (1 - v = 0.5)
    };
    // A slope of 0 makes the fade the same at every height, which leaves only the factor across
    // the width: 255 * 0.5 = 127.5 with an intercept of 1, and nothing with 0.
    const Drawn drawn[] = { { "no vertical fade", { 0.0f, 1.0f }, 128 }, { "faded out", { 0.0f, 0.0f }, 0 } };
    for (const Drawn &c : drawn) {
        SCOPED_TRACE(c.name);
        clearTarget(target.get(), 0, 0, 0, 0);
        d.bindBufferObject(vertexBuffer.get());
        d.color = 0xFFFFFFFFu;
        d.shaders->drawMouthShadow(stroke, c.fade, GL_TRIANGLE_STRIP, 0, 4);
        // The pixel's centre lies half a pixel off the line. Across a band of 16 pixels to each
        // side that is 255 / 64, about 4 levels, which the tolerance of 8 takes in.
        EXPECT_NEAR(pixelOf(target.get(), 32, 32).r, c.expectedRed, 8);
    }
}

TEST_F(GraphicsShadersTest, SmudgeLaysTheSampleAlongTheStroke)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(targetSize, targetSize));
    std::vector<float> mesh = straightSplineMesh();
    std::unique_ptr<BufferObject> vertexBuffer(
        BufferObject::createArray(mesh.data(), std::uint32_t(mesh.size() * sizeof(float))));
    std::shared_ptr<Texture2D> sample = solidTexture(30, 60, 90, 255);
    std::shared_ptr<Texture2D> brushMask = solidTexture(255, 255, 255, 255);
    d.setTexture0(sample);
    d.setTexture1(brushMask);
    StrokeDrawParams stroke;
    stroke.renderScale = 1.0f;
    stroke.controlPointCount = 4;
    stroke.samplesPerSegment = 2;
    stroke.brushRadius = 0.25f; // world units: 8 pixels either side
    // Equal to the width of the 4 x 4 brush mask above.
    stroke.brushTextureWidth = 4.0f;
    // The length of the span in world units, which is also the largest w in the mesh.
    stroke.totalLength = 1.0f;

    clearTarget(target.get(), 0, 0, 0, 0);
    d.bindBufferObject(vertexBuffer.get());
    // SetUp chose opaque blending, so the scaled alpha is written as it is: 255 * 128 / 255 = 128.
    // Red, green and blue are expected unscaled.
    d.color = 0x80FFFFFFu; // alpha 128 scales the sample's alpha
    d.shaders->drawSmudgeStroke(stroke, GL_TRIANGLE_STRIP, 0, 4);
    // The radius is 0.25 * 32 = 8 pixels. Row 36 is 4.5 pixels from the line and inside it; row 44
    // is 12.5 away and outside.
    EXPECT_TRUE(pixelNear(pixelOf(target.get(), 32, 36), rgba(30, 60, 90, 128)));
    EXPECT_TRUE(pixelNear(pixelOf(target.get(), 32, 44), rgba(0, 0, 0, 0)));

    // Where the sample is transparent the smudge stays transparent.
    std::shared_ptr<Texture2D> transparentSample = solidTexture(30, 60, 90, 0);
    // The brush mask, the stroke and the colour stay as they were, so the sample is the only thing
    // that differs from the first draw.
    d.setTexture0(transparentSample);
    // Cleared to 9 rather than 0, so that an alpha of 0 has to come from the draw.
    clearTarget(target.get(), 9, 9, 9, 9);
    d.bindBufferObject(vertexBuffer.get());
    d.shaders->drawSmudgeStroke(stroke, GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(pixelOf(target.get(), 32, 36).a, 0);
}
