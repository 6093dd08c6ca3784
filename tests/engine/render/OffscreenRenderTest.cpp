#include "RenderTestFixture.h"

#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "strokes/Stroke.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace LibVellox;

namespace {

const GlPixel clear { 0, 0, 0, 0 };
const GlPixel red { 255, 0, 0, 255 };
const GlPixel blue { 0, 0, 255, 255 };
const GlPixel green { 0, 255, 0, 255 };
const GlPixel yellow { 255, 255, 0, 255 };
const GlPixel magenta { 255, 0, 255, 255 };

std::shared_ptr<Stroke> polylineStroke(const std::vector<Vector2> &points, bool closed, const QColor &color)
{
    auto stroke = std::make_shared<Stroke>(0);
    for (const Vector2 &p : points)
        stroke->m_path.addPoint(p);
    stroke->m_path.setClosed(closed);
    stroke->setBrushRadius(2.0f);
    stroke->setBrushColor(color);
    return stroke;
}

} // namespace

// A 64 x 64 render around the scene origin at zoom 1: scene (x, y) lands at column x + 32 and row 32 - y
// (row 0 is the bottom row, scene y grows downward).
class OffscreenRenderTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(dir.isValid());
        scene = makeScene();
        context.addRenderPanel(makePanel(scene, 32, 32));

        // The photo: 40 x 40, red on the left, blue on the right; read from its file on the first frame.
        const QString photoPath = dir.filePath("photo.png");
        QImage image(40, 40, QImage::Format_RGBA8888);
        image.fill(Qt::blue);
        QPainter(&image).fillRect(0, 0, 20, 40, Qt::red);
        ASSERT_TRUE(image.save(photoPath));
        photo = std::make_shared<Sprite>();
        photo->setTexture(std::make_shared<Texture2D>(photoPath));
        scene->addElement(photo);

        // A closed tooth-like outline in yellow over the photo's lower part, filled with green.
        const std::vector<Vector2> square { { -8.0f, 4.0f }, { 8.0f, 4.0f }, { 8.0f, 20.0f }, { -8.0f, 20.0f } };
        outline = polylineStroke(square, true, Qt::yellow);
        auto fill = std::make_shared<Sprite>();
        Path<Vector2> fillPath;
        for (const Vector2 &p : square)
            fillPath.addPoint(p);
        fillPath.setClosed(true);
        fill->addPathFill(fillPath, solidTexture(Qt::green));
        outline->addChild(fill);
        scene->addElement(outline);

        // An open magenta line below the photo.
        scene->addElement(polylineStroke({ { -25.0f, -25.0f }, { 25.0f, -25.0f } }, false, Qt::magenta));
    }

    static GlPixel probe(const std::vector<std::uint8_t> &pixels, float x, float y)
    {
        return pixelAt(pixels, 64, int(x) + 32, 32 - int(y));
    }

    void expectScene(const std::vector<std::uint8_t> &pixels)
    {
        ASSERT_EQ(pixels.size(), std::size_t(64 * 64 * 4));
        EXPECT_TRUE(pixelNear(probe(pixels, -10, -10), red)) << "photo, left half";
        EXPECT_TRUE(pixelNear(probe(pixels, 10, -10), blue)) << "photo, right half";
        EXPECT_TRUE(pixelNear(probe(pixels, 0, 12), green)) << "inside the filled outline";
        EXPECT_TRUE(pixelNear(probe(pixels, 0, 1), yellow)) << "on the outline, outside the fill";
        EXPECT_TRUE(pixelNear(probe(pixels, 0, -25), magenta)) << "on the open stroke";
        EXPECT_TRUE(pixelNear(probe(pixels, -30, -25), clear)) << "beyond the open stroke's end";
        EXPECT_TRUE(pixelNear(probe(pixels, 28, 28), clear)) << "background";
    }

    std::vector<std::uint8_t> renderScene(int samples)
    {
        return context.renderToPixels(
            Vector2(0.0f, 0.0f), 64, 64, nullptr, packColor(0, 0, 0, 0), 1.0f, DrawContext::worldSpaceBit, samples);
    }

    QTemporaryDir dir;
    DrawContext context;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Sprite> photo;
    std::shared_ptr<Stroke> outline;
};

TEST_F(OffscreenRenderTest, SceneOfPhotoAndStrokesRendersToTheExpectedPixels)
{
    expectScene(renderScene(1));
    EXPECT_EQ(photo->Width, 40u);
    EXPECT_EQ(photo->Height, 40u);
}

TEST_F(OffscreenRenderTest, MultisampledRenderIsResolvedToTheSamePixels)
{
    expectScene(renderScene(4));
}

TEST_F(OffscreenRenderTest, PanelsAreRescaledFromTheFrameTargetToTheRenderTarget)
{
    context.resizeBuffers(32, 32);
    expectScene(renderScene(1));
    // A larger frame: the panel covers a quarter of it, and so of the render target: a 32 x 32 viewport
    // at the target's origin, still one scene unit per pixel.
    context.resizeBuffers(64, 64);
    const auto pixels = renderScene(1);
    EXPECT_TRUE(pixelNear(pixelAt(pixels, 64, 16 - 10, 16 + 10), red)) << "photo, left half";
    EXPECT_TRUE(pixelNear(pixelAt(pixels, 64, 16 + 10, 16 + 10), blue)) << "photo, right half";
    EXPECT_TRUE(pixelNear(pixelAt(pixels, 64, 48, 48), clear)) << "outside the panel";
}

TEST_F(OffscreenRenderTest, TwoPanelsRenderEachItsOwnSceneIntoItsPartOfTheTarget)
{
    // A 32 x 32 frame split in two: the fixture's scene in the upper half, a green scene in the lower half
    // (view bounds count from the bottom edge).
    context.resizeBuffers(32, 32);
    context.renderPanelAt(0)->viewBounds = { 0, 16, 32, 16 };
    const std::shared_ptr<Scene> lowerScene = makeScene();
    lowerScene->addElement(solidSprite(Qt::green, 60, 60, Vector2(0.0f, 0.0f)));
    auto lower = makePanel(lowerScene, 32, 16);
    context.addRenderPanel(lower);

    // Each panel's viewport centre shows the scene position (0, 0) at one scene unit per pixel: the
    // upper one at row 48, the lower one at row 16.
    for (const unsigned focus : { 0u, 1u }) {
        SCOPED_TRACE(focus);
        context.setActiveRenderPanelIndex(focus);
        for (const int samples : { 1, 4 }) {
            SCOPED_TRACE(samples);
            const auto pixels = renderScene(samples);
            EXPECT_TRUE(pixelNear(pixelAt(pixels, 64, 32 - 10, 48 + 10), red)) << "upper panel: photo, left half";
            EXPECT_TRUE(pixelNear(pixelAt(pixels, 64, 32 + 10, 48 + 10), blue)) << "upper panel: photo, right half";
            EXPECT_TRUE(pixelNear(pixelAt(pixels, 64, 32, 48 - 12), green)) << "upper panel: inside the outline";
            EXPECT_TRUE(pixelNear(pixelAt(pixels, 64, 32 - 10, 16 + 10), green)) << "lower panel";
            EXPECT_TRUE(pixelNear(pixelAt(pixels, 64, 32 + 10, 16 - 10), green)) << "lower panel";
            EXPECT_EQ(context.activeRenderPanelIndex(), focus) << "the focused panel stays focused";
            EXPECT_EQ(context.renderPanel(), context.renderPanelAt(focus));
        }
    }
}

TEST_F(OffscreenRenderTest, SpriteElementIsCapturedInItsOwnColours)
{
    photo->setColor({ 255, 255, 255, 64 }, false);
    const auto pixels = context.renderToPixels(
        Vector2(0.0f, 0.0f), 64, 64, photo, packColor(0, 0, 0, 0), 1.0f, DrawContext::worldSpaceBit, 1);
    EXPECT_TRUE(pixelNear(probe(pixels, -10, -10), red));
    EXPECT_TRUE(pixelNear(probe(pixels, 0, -25), clear)) << "other elements are not drawn";
    EXPECT_EQ(photo->color(), (Sprite::Color { 255, 255, 255, 64 }));
}

TEST_F(OffscreenRenderTest, NoDrawSpaceGivesZeroBytesAndScreenSpaceAlone)
{
    const auto none
        = context.renderToPixels(Vector2(0.0f, 0.0f), 7, 5, nullptr, packColor(255, 255, 255, 255), 1.0f, 0, 1);
    ASSERT_EQ(none.size(), std::size_t(7 * 5 * 4));
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::uint8_t b) { return b == 0; }));

    scene->addContentLayer();
    const auto screenLayer = scene->contentLayerAt(1);
    screenLayer->setDrawSpace(2);
    screenLayer->addChild(solidSprite(Qt::white, 10, 10, Vector2(0.0f, 0.0f)));
    const auto screen = context.renderToPixels(
        Vector2(0.0f, 0.0f), 64, 64, nullptr, packColor(0, 0, 0, 0), 1.0f, DrawContext::screenSpaceBit, 1);
    EXPECT_TRUE(pixelNear(probe(screen, 0, 0), { 255, 255, 255, 255 }));
    EXPECT_TRUE(pixelNear(probe(screen, -10, -10), clear));
}

TEST_F(OffscreenRenderTest, RenderingKeepsTheCallersTargetAndSceneLessPanels)
{
    auto emptyPanel = makePanel(nullptr, 32, 32);
    context.addRenderPanel(emptyPanel);
    std::unique_ptr<RenderBuffer> callers(RenderBuffer::createColorDepthStencil(8, 8));
    gpuDevice->bindRenderBuffer(callers.get());

    expectScene(renderScene(1));
    EXPECT_EQ(gpuDevice->boundRenderBuffer, callers.get());
    EXPECT_EQ(context.renderPanelCount(), 2u);
    EXPECT_EQ(context.renderPanelAt(1), emptyPanel);

    // The scene variant leaves its target bound for the caller.
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColorDepthStencil(64, 64));
    context.renderSceneToBuffer(
        Vector2(0.0f, 0.0f), target.get(), packColor(0, 0, 0, 0), DrawContext::worldSpaceBit, 1.0f);
    EXPECT_EQ(gpuDevice->boundRenderBuffer, target.get());
    EXPECT_FALSE(context.renderingToTarget);
}
