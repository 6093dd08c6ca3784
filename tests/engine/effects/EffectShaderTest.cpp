#include "FreshEffectValues.h"
#include "RenderTestFixture.h"

#include "effects/Effect.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"
#include "math/Matrix4x4.h"
#include "strokes/Meshing.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

constexpr int side = 64;

// A side x side RGBA texture whose texel (x, y) (row 0 first in memory) the function colours.
std::shared_ptr<Texture2D> patternTexture(const std::function<GlPixel(int, int)> &colourAt)
{
    QByteArray bytes(side * side * 4, '\0');
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const GlPixel p = colourAt(x, y);
            char *texel = bytes.data() + (y * side + x) * 4;
            texel[0] = char(p.r);
            texel[1] = char(p.g);
            texel[2] = char(p.b);
            texel[3] = char(p.a);
        }
    }
    return Texture2D::fromRawData(GL_RGBA, bytes.constData(), side, side, &filterNearest, &wrapClamp);
}

std::shared_ptr<Texture2D> uniformTexture(GlPixel colour)
{
    return patternTexture([colour](int, int) { return colour; });
}

// Draws the unit quad over a whole side x side target with opaque blending, so that every pixel is
// exactly what the program put out, and reads pixels back.
class EffectShaderTest : public FreshEffectValues<RenderTest>
{
protected:
    void SetUp() override
    {
        FreshEffectValues::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        target.reset(RenderBuffer::createForTextureNoDepth(side, side, &filterNearest));
    }

    void TearDown() override
    {
        if (gpuDevice) {
            for (int unit = 0; unit < 4; ++unit)
                gpuDevice->bindTexture(unit, Texture2D::defaultTexture);
            gpuDevice->applyState();
        }
        target.reset();
        FreshEffectValues::TearDown();
    }

    // Draws with the device's colour set to a half-transparent grey, which only the programs that
    // apply the draw colour show.
    GlPixel draw(const std::function<void(GraphicsShaders &)> &drawCall, int x = side / 2, int y = side / 2)
    {
        GpuDevice &device = *gpuDevice;
        device.bindRenderBuffer(target.get());
        device.setClearColor(9, 9, 9, 9);
        device.clear();
        device.setProjectionMatrix(Matrix4x4::identity());
        device.setViewMatrix(Matrix4x4::identity());
        device.setWorldMatrix(Matrix4x4::identity());
        device.blendState = &blendOpaque;
        device.depthStencilState = &depthDefault;
        device.color = drawColour;
        Meshing::bindBufferObject(Meshing::sharedVertexBuffer);
        drawCall(*device.shaders);
        return readGlPixel(x, y);
    }

    GlPixel drawSprite(const std::shared_ptr<Effect> &effect, const std::shared_ptr<Texture2D> &texture)
    {
        return draw([&](GraphicsShaders &shaders) {
            gpuDevice->setTexture0(texture);
            drawSpriteWithEffect(shaders, effect);
        });
    }

    static constexpr std::uint32_t drawColour = 0x80808080u;
    std::unique_ptr<RenderBuffer> target;
};

const GlPixel photo { 200, 100, 50, 255 };

} // namespace

TEST_F(EffectShaderTest, WhiteningDrawsThroughItsValues)
{
    const auto texture = uniformTexture(photo);
    struct Case
    {
        const char *name;
        std::function<void(EffectWhitening &)> set;
        GlPixel expected;
    };
    const std::vector<Case> cases = {
        // Defaults (0, 0.25): factor 2^0 and no desaturation; the draw colour is not applied.
        { "defaults", [](EffectWhitening &) {}, photo },
        { "full process-wide whitening", [](EffectWhitening &) { EffectWhitening::setGlobalWhitening(1.5f); },
            { 200, 200, 200, 255 } },
        { "NaN whitening is none", [](EffectWhitening &) { EffectWhitening::setGlobalWhitening(NAN); }, photo },
        { "own offset over half the process-wide value",
            [](EffectWhitening &e) {
                e.setWhitening(0.8f);
                EffectWhitening::setGlobalWhitening(0.5f);
            },
            { 200, 200, 200, 255 } },
        { "half whitening", [](EffectWhitening &) { EffectWhitening::setGlobalWhitening(0.5f); },
            { 200, 150, 125, 255 } },
        // y = 1: factor 2^1.5, clamped by the target.
        { "brightest",
            [](EffectWhitening &e) {
                e.setLightness(1.0f);
                EffectWhitening::setGlobalBrightness(1.0f);
            },
            { 255, 255, 141, 255 } },
        // y = 0: factor 2^-0.5.
        { "darkest", [](EffectWhitening &) { EffectWhitening::setGlobalBrightness(0.0f); }, { 141, 71, 35, 255 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        auto effect = std::make_shared<EffectWhitening>();
        c.set(*effect);
        EXPECT_TRUE(pixelNear(drawSprite(effect, texture), c.expected));
    }
}

TEST_F(EffectShaderTest, TextureMixBlendsFourShades)
{
    const auto plain = uniformTexture({ 200, 0, 0, 255 });
    const auto whitened = uniformTexture({ 0, 200, 0, 255 });
    const auto highlight = uniformTexture({ 0, 0, 200, 255 });
    const auto whitenedHighlight = uniformTexture({ 200, 200, 200, 255 });
    struct Case
    {
        const char *name;
        std::function<void(EffectTextureMix &)> set;
        float expected[4]; // before the draw colour, which the program multiplies in last
    };
    const std::vector<Case> cases = {
        { "defaults (0.5, 1, 0.25): the whitened and plain highlight shades evenly", [](EffectTextureMix &) {},
            { 100, 100, 200, 255 } },
        { "no highlights", [](EffectTextureMix &) { EffectTextureMix::setGlobalHighlightMix(0.0f); },
            { 100, 100, 0, 255 } },
        { "plain shades only",
            [](EffectTextureMix &) {
                EffectTextureMix::setGlobalColorMix(NAN);
                EffectTextureMix::setGlobalHighlightMix(0.0f);
            },
            { 200, 0, 0, 255 } },
        { "process-wide brightness 1: factor sqrt 2",
            [](EffectTextureMix &) { EffectTextureMix::setGlobalBrightness(1.0f); },
            { 141.42f, 141.42f, 282.84f, 255 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        auto effect = std::make_shared<EffectTextureMix>();
        c.set(*effect);
        const GlPixel pixel = draw([&](GraphicsShaders &shaders) {
            gpuDevice->setTexture0(plain);
            gpuDevice->setTexture1(whitened);
            gpuDevice->bindTexture(2, highlight);
            gpuDevice->bindTexture(3, whitenedHighlight);
            drawSpriteWithEffect(shaders, effect);
        });
        const auto withDrawColour = [](float v) { return int(v * 128.0f / 255.0f + 0.5f); };
        const GlPixel expected { withDrawColour(c.expected[0]), withDrawColour(c.expected[1]),
            withDrawColour(c.expected[2]), withDrawColour(c.expected[3]) };
        EXPECT_TRUE(pixelNear(pixel, expected));
    }
}

TEST_F(EffectShaderTest, LensStrengthWarpsTheInscribedDisc)
{
    // Red inside, a one-texel blue rim along the texture's edges.
    const GlPixel red { 255, 0, 0, 255 };
    const GlPixel blue { 0, 0, 255, 255 };
    const auto texture
        = patternTexture([&](int x, int y) { return x == 0 || y == 0 || x == side - 1 || y == side - 1 ? blue : red; });
    struct Case
    {
        const char *name;
        float strength;
        GlPixel inside;
    };
    const Case cases[] = {
        { "identity", 1.0f, red },
        // Strength 0 samples the rim in every direction.
        { "strength 0 (asked for -0.3)", -0.3f, blue },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto lens = std::make_shared<EffectLensDistort>();
        lens->setParam0(c.strength);
        const GlPixel pixel = draw(
            [&](GraphicsShaders &shaders) {
                gpuDevice->setTexture0(texture);
                drawSpriteWithEffect(shaders, lens);
            },
            side / 2 + 12, side / 2);
        EXPECT_TRUE(pixelNear(pixel, c.inside)) << "the draw colour does not apply";
        // A corner lies outside the disc and samples its own texel.
        EXPECT_TRUE(pixelNear(readGlPixel(0, 0), blue));
    }
}

TEST_F(EffectShaderTest, PassProgramsComputeTheirWeightedSums)
{
    const GlPixel opaque { 200, 100, 50, 255 };
    // Transparent where x + y < side (texel indices), so that one diagonal sample line through texel
    // (32, 32) has its four samples on one side transparent and the four on the other opaque.
    const auto diagonal = patternTexture([&](int x, int y) {
        return x + y >= side ? opaque : GlPixel { 10, 20, 30, 0 };
    });
    struct Case
    {
        const char *name;
        int kind;
        std::shared_ptr<Texture2D> texture;
        int x, y;
        GlPixel expected;
    };
    const Case cases[] = {
        // Nine weights summing to 0.98, on all four channels.
        { "horizontal blur of a uniform colour", 2, uniformTexture(opaque), 32, 32, { 196, 98, 49, 250 } },
        { "vertical blur of a uniform colour", 3, uniformTexture(opaque), 32, 32, { 196, 98, 49, 250 } },
        // 0.999999 of full alpha.
        { "edge fade inside an opaque area", 4, uniformTexture(opaque), 32, 32, opaque },
        // The pass reads its source upside down: pixel (32, 31) samples texel (32, 32). Alpha is the
        // centre weight plus the four weights of one side, 0.566785.
        { "edge fade across the edge", 4, diagonal, 32, 31, { 200, 100, 50, 145 } },
        { "edge fade of a transparent centre", 4, diagonal, 20, 20, { 10, 20, 30, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GlPixel pixel = draw(
            [&](GraphicsShaders &shaders) {
                gpuDevice->setTexture0(c.texture);
                shaders.drawEffectPass(c.kind, float(side), float(side), 1.0f);
            },
            c.x, c.y);
        EXPECT_TRUE(pixelNear(pixel, c.expected));
    }
}
