#include "RenderTestFixture.h"

#include "effects/Effect.h"
#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SmileSimulation.h"
#include "simulation/ToothShadeTextures.h"
#include "strokes/Stroke.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace LibVellox;

// A 64 x 64 offscreen target over scene x, y in [-32, 32]; scene (x, y) is at column x + 32 and row
// 32 - y of the read-back. The built-in material's images are solid colours: red 40 for LMX-Anteriores,
// green by shade (40, 100, 160, 220 for the double-resolution normal, whitened, highlights and whitened
// highlights shades), blue 5 x the tooth number.
class SimulationComponentRenderTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // Mixes that show the normal shade, at a brightness factor of 1.
        EffectTextureMix::resetGlobalValues();
        EffectTextureMix::setGlobalColorMix(0.0f);
        EffectTextureMix::setGlobalHighlightMix(0.0f);
        scene = makeScene();
        context.addRenderPanel(makePanel(scene, 32, 32));
    }

    void TearDown() override
    {
        EffectTextureMix::resetGlobalValues();
        RenderTest::TearDown();
    }

    std::vector<std::uint8_t> render()
    {
        return context.renderToPixels(
            Vector2(0.0f, 0.0f), 64, 64, nullptr, packColor(0, 0, 0, 0), 1.0f, DrawContext::worldSpaceBit, 1);
    }

    static GlPixel probe(const std::vector<std::uint8_t> &pixels, float x, float y)
    {
        return pixelAt(pixels, 64, int(x) + 32, 32 - int(y));
    }

    // A closed, invisible tooth outline: a square of the given half size around the origin.
    static std::shared_ptr<Stroke> toothStroke(float half, const QString &tag = QStringLiteral("11"))
    {
        auto stroke = std::make_shared<Stroke>(2);
        stroke->m_path.addPoint(Vector2(-half, -half));
        stroke->m_path.addPoint(Vector2(half, -half));
        stroke->m_path.addPoint(Vector2(half, half));
        stroke->m_path.addPoint(Vector2(-half, half));
        stroke->m_path.setClosed(true);
        stroke->setBrushColor(PackedColor(0));
        stroke->setToothTag(tag);
        return stroke;
    }

    // The fill as the simulation tool makes it: transparent outside, texture-mix effect, scene
    // coordinates, a refit asked for, the tooth's shades from the material.
    static std::shared_ptr<SimulationComponent> fillOf(const std::shared_ptr<Stroke> &stroke, const QString &material)
    {
        auto fill = std::make_shared<SimulationComponent>(stroke->id(), SimulationtexTextureInfo());
        fill->setOuterMaskColor({ 0, 0, 0, 0 });
        fill->useTextureMixEffect();
        fill->setInheritParentTransform(false);
        fill->setNeedsUpdate(true);
        ToothShadeTextures::forTooth(material, stroke->toothTag()).applyTo(*fill);
        stroke->addChild(fill);
        return fill;
    }

    static QString defaultMaterial() { return QString::fromLatin1(ToothShadeTextures::defaultMaterialFolder); }

    DrawContext context;
    std::shared_ptr<Scene> scene;
};

TEST_F(SimulationComponentRenderTest, ShadesShowOnlyInsideTheToothOutline)
{
    auto stroke = toothStroke(10.0f);
    auto fill = fillOf(stroke, defaultMaterial());
    scene->addElement(stroke);
    ASSERT_EQ(fill->Width, 96u) << "the double-resolution image of tooth 11";

    struct Case
    {
        float colorMix;
        float highlightMix;
        GlPixel shade;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, { 40, 40, 55, 255 } }, // normal shade, unit 0
        { 1.0f, 0.0f, { 40, 100, 55, 255 } }, // whitened, unit 1
        { 0.0f, 1.0f, { 40, 160, 55, 255 } }, // highlights, unit 2
        { 1.0f, 1.0f, { 40, 220, 55, 255 } }, // whitened highlights, unit 3
        { 0.5f, 0.0f, { 40, 70, 55, 255 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.colorMix << " " << c.highlightMix);
        EffectTextureMix::setGlobalColorMix(c.colorMix);
        EffectTextureMix::setGlobalHighlightMix(c.highlightMix);
        const auto pixels = render();
        EXPECT_TRUE(pixelNear(probe(pixels, 0, 0), c.shade));
        EXPECT_TRUE(pixelNear(probe(pixels, -6, 6), c.shade));
        // Inside the image, outside the outline.
        EXPECT_TRUE(pixelNear(probe(pixels, 20, 0), { 0, 0, 0, 0 }));
        EXPECT_TRUE(pixelNear(probe(pixels, -20, -20), { 0, 0, 0, 0 }));
    }
}

TEST_F(SimulationComponentRenderTest, OutlineFollowsTheToothStrokeAtTheNextFrame)
{
    auto stroke = toothStroke(10.0f);
    fillOf(stroke, defaultMaterial());
    scene->addElement(stroke);
    const GlPixel shade { 40, 40, 55, 255 };
    EXPECT_TRUE(pixelNear(probe(render(), 18, 18), { 0, 0, 0, 0 }));

    stroke->setPoint(2, Vector2(26.0f, 26.0f));
    const auto pixels = render();
    EXPECT_TRUE(pixelNear(probe(pixels, 18, 18), shade));
    EXPECT_TRUE(pixelNear(probe(pixels, 0, 0), shade));

    // The clip follows the stroke's place too; the texture stays where it is.
    stroke->setPoint(2, Vector2(10.0f, 10.0f));
    stroke->setPosition(Vector2(-15.0f, 0.0f));
    const auto moved = render();
    EXPECT_TRUE(pixelNear(probe(moved, -15, 0), shade));
    EXPECT_TRUE(pixelNear(probe(moved, 8, 0), { 0, 0, 0, 0 }));
}

TEST_F(SimulationComponentRenderTest, ToothWithoutImagesInTheMaterialShowsNothing)
{
    auto stroke = toothStroke(10.0f, QStringLiteral("31"));
    auto fill = fillOf(stroke, QStringLiteral(":/SimulationMaterials/KOVA-SS1"));
    scene->addElement(stroke);
    const auto pixels = render();
    EXPECT_EQ(fill->Width, 0u);
    EXPECT_TRUE(pixelNear(probe(pixels, 0, 0), { 0, 0, 0, 0 }));
}

TEST_F(SimulationComponentRenderTest, LegacySimulationElementDrawsNothingOfItsSubtree)
{
    auto legacy = std::make_shared<SmileSimulation>();
    auto stroke = toothStroke(10.0f);
    fillOf(stroke, defaultMaterial());
    legacy->addChild(stroke);
    // A fill right under the element: it has no tooth stroke, and its frame must cope with that.
    auto loose = std::make_shared<SimulationComponent>(stroke->id(), SimulationtexTextureInfo());
    loose->setTexture(solidTexture(Qt::red, 40, 40));
    loose->setNeedsUpdate(true);
    legacy->addChild(loose);
    legacy->fills().push_back(loose);
    scene->addElement(legacy);

    const auto pixels = render();
    for (const auto &[x, y] : { std::pair { 0.0f, 0.0f }, std::pair { 15.0f, 15.0f }, std::pair { -15.0f, 5.0f } })
        EXPECT_TRUE(pixelNear(probe(pixels, x, y), { 0, 0, 0, 0 }));
    EXPECT_FALSE(loose->isInitialized());
    EXPECT_FALSE(loose->needsUpdate());
}
