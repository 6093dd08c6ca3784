#include "RenderTestFixture.h"

#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "gpu/TextureRegistry.h"
#include "layers/ContentLayer.h"
#include "primitives/MagnifierLoupe.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <thread>

using namespace LibVellox;

namespace {

const GlPixel red { 255, 0, 0, 255 };
const GlPixel blue { 0, 0, 255, 255 };
const GlPixel green { 0, 255, 0, 255 };
const GlPixel slate { 112, 128, 144, 255 };

// The frame is 64 x 64 pixels at zoom 1 around the scene origin: scene (x, y) lands at column x + 32
// and row 32 - y (row 0 is the bottom row; scene y grows downward).
constexpr int frameSide = 64;
int columnOf(float x)
{
    return int(x + 32.0f);
}
int rowOf(float y)
{
    return int(32.0f - y);
}

// The loupes of the tests are 16 pixels square: at zoom factor 0.5 the image covers 8 x 8 scene units
// around the viewing point, half a unit per pixel, and the lens 16 x 16 units above the point.
constexpr int loupeSide = 16;

} // namespace

// A scene that is red above the x axis (scene y < 0) and blue below it, with a green stripe from x = 2
// to x = 3, drawn by a 64 x 64 frame.
class MagnifierLoupeTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        context = std::make_shared<DrawContext>(1);
        context->contentScaleFactor = 1.0f;
        context->resizeBuffers(frameSide, frameSide);
        scene = makeScene();
        context->addRenderPanel(makePanel(scene, frameSide, frameSide));
        top = solidSprite(Qt::red, 80, 40, { 0, -20 });
        scene->addElement(top);
        scene->addElement(solidSprite(Qt::blue, 80, 40, { 0, 20 }));
        scene->addElement(solidSprite(Qt::green, 1, 80, { 2.5f, 0 }));
        // A mask that keeps the whole square and a frame that covers nothing: the lens shows the image.
        lensImages.registerTexture(solidTexture(Qt::white), MagnifierLoupe::maskTextureGroup, 0);
        lensImages.registerTexture(solidTexture(QColor(0, 0, 0, 0)), MagnifierLoupe::frameTextureGroup, 0);
    }

    void TearDown() override
    {
        scene.reset();
        context.reset();
        RenderTest::TearDown();
    }

    std::shared_ptr<MagnifierLoupe> openLoupe(const Vector2 &point)
    {
        auto loupe = std::make_shared<MagnifierLoupe>(loupeSide, loupeSide, &lensImages, 1.0f);
        scene->addElement(loupe);
        loupe->setPosition(point);
        loupe->setViewingScenePos(point);
        return loupe;
    }

    std::vector<std::uint8_t> frame()
    {
        context->Render();
        return context->readFramePixels();
    }

    // The magnified image, bottom row first.
    static std::vector<std::uint8_t> image(const MagnifierLoupe &loupe)
    {
        RenderBuffer *buffer = loupe.renderBuffer();
        if (!buffer)
            return {};
        RenderBuffer *bound = gpuDevice->boundRenderBuffer;
        gpuDevice->bindRenderBuffer(buffer);
        std::vector<std::uint8_t> pixels(std::size_t(buffer->width) * std::size_t(buffer->height) * 4);
        gpuDevice->readPixels(GL_RGBA, pixels.data());
        gpuDevice->bindRenderBuffer(bound);
        return pixels;
    }

    static GlPixel imageAt(const std::vector<std::uint8_t> &pixels, int column, int row)
    {
        return pixelAt(pixels, loupeSide, column, row);
    }

    std::shared_ptr<DrawContext> context;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Sprite> top;
    TextureRegistry lensImages;
};

TEST_F(MagnifierLoupeTest, NewLoupeIsATransientLensOfDefaultSize)
{
    MagnifierLoupe loaded;
    EXPECT_EQ(loaded.type(), 11);
    EXPECT_EQ(loaded.Width, 220u);
    EXPECT_EQ(loaded.Height, 220u);
    EXPECT_EQ(loaded.zoomFactor(), 0.5f);
    EXPECT_EQ(loaded.viewingScenePos(), Vector2(0, 0));
    EXPECT_FALSE(loaded.isSelectable());
    loaded.setPersistent(true);
    EXPECT_FALSE(loaded.isPersistent());
    // Nothing of the GPU is made before the loupe is drawn.
    EXPECT_EQ(loaded.renderBuffer(), nullptr);
    EXPECT_FALSE(loaded.texture());
}

TEST_F(MagnifierLoupeTest, ImageShowsTheSceneAroundThePointAtTwiceTheScale)
{
    const auto loupe = openLoupe({ 0, 0 });
    frame();
    const auto pixels = image(*loupe);
    ASSERT_EQ(pixels.size(), std::size_t(loupeSide * loupeSide * 4));
    // Rows 0 to 7 show scene y from 4 to 0 (blue), rows 8 to 15 y from 0 to -4 (red).
    EXPECT_TRUE(pixelNear(imageAt(pixels, 2, 2), blue));
    EXPECT_TRUE(pixelNear(imageAt(pixels, 2, 13), red));
    // The stripe 2 to 3 units right of the point lies 4 to 6 pixels right of the image centre.
    EXPECT_TRUE(pixelNear(imageAt(pixels, 12, 13), green));
    EXPECT_TRUE(pixelNear(imageAt(pixels, 13, 2), green));
    EXPECT_TRUE(pixelNear(imageAt(pixels, 11, 13), red));
    EXPECT_TRUE(pixelNear(imageAt(pixels, 14, 2), blue));
    EXPECT_TRUE(loupe->isActive());
}

TEST_F(MagnifierLoupeTest, WhereNothingIsDrawnTheImageIsSlateGrey)
{
    const auto loupe = openLoupe({ 200, 200 });
    frame();
    const auto pixels = image(*loupe);
    EXPECT_TRUE(pixelNear(imageAt(pixels, 0, 0), slate));
    EXPECT_TRUE(pixelNear(imageAt(pixels, 8, 8), slate));
    EXPECT_TRUE(pixelNear(imageAt(pixels, 15, 15), slate));
}

TEST_F(MagnifierLoupeTest, LensStandsUprightAboveThePoint)
{
    openLoupe({ 0, 0 });
    const auto pixels = frame();
    ASSERT_EQ(pixels.size(), std::size_t(frameSide * frameSide * 4));
    // Just above the point the scene is red, but the lens shows the blue of its image's lower half there.
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(-3), rowOf(-2)), blue));
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(-3), rowOf(-14)), red));
    // The stripe at 2 to 3 units shows 4 to 6 units right of the point.
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(5), rowOf(-8)), green));
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(2), rowOf(-8)), red));
    // Beside and below the lens the scene shows as it is.
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(12), rowOf(-2)), red));
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(-3), rowOf(2)), blue));
}

TEST_F(MagnifierLoupeTest, LoupeIsNeverInItsOwnImage)
{
    // The lens covers the upper half of the area it magnifies: drawn into its own image, it would put
    // the blue of its lower half there.
    const auto loupe = openLoupe({ 0, 0 });
    frame();
    loupe->setViewingScenePos({ 0, 0 });
    frame();
    EXPECT_TRUE(pixelNear(imageAt(image(*loupe), 2, 13), red));
}

TEST_F(MagnifierLoupeTest, ImageIsRenderedAgainOnlyWhenThePointIsSet)
{
    const auto loupe = openLoupe({ 0, 0 });
    frame();
    top->setColor({ 0, 0, 0, 255 }, false);
    frame();
    EXPECT_TRUE(pixelNear(imageAt(image(*loupe), 2, 13), red));
    // Setting the same point again renders again.
    loupe->setViewingScenePos({ 0, 0 });
    frame();
    EXPECT_TRUE(pixelNear(imageAt(image(*loupe), 2, 13), { 0, 0, 0, 255 }));
}

TEST_F(MagnifierLoupeTest, SeveralPointsBetweenFramesRenderTheLast)
{
    const auto loupe = openLoupe({ 200, 200 });
    loupe->setViewingScenePos({ 0, 0 });
    frame();
    EXPECT_TRUE(pixelNear(imageAt(image(*loupe), 2, 2), blue));
}

TEST_F(MagnifierLoupeTest, RenderingKeepsNoHoldOnTheScene)
{
    openLoupe({ 0, 0 });
    frame();
    const std::weak_ptr<Scene> weak = scene;
    context.reset();
    scene.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(MagnifierLoupeTest, LoupeOutsideAnySceneRendersNothing)
{
    auto loupe = std::make_shared<MagnifierLoupe>(loupeSide, loupeSide, &lensImages, 1.0f);
    loupe->setViewingScenePos({ 0, 0 });
    loupe->Prepare(nullptr);
    EXPECT_EQ(loupe->renderBuffer(), nullptr);
    EXPECT_TRUE(loupe->isActive());
}

TEST_F(MagnifierLoupeTest, LoupeBuiltOnALoaderThreadRendersOnTheGuiThread)
{
    std::shared_ptr<MagnifierLoupe> loaded;
    std::thread loader([&loaded] { loaded = std::make_shared<MagnifierLoupe>(); });
    loader.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->renderBuffer(), nullptr);

    scene->addElement(loaded);
    loaded->setViewingScenePos({ 0, 0 });
    const auto pixels = frame();
    ASSERT_TRUE(loaded->renderBuffer());
    EXPECT_EQ(loaded->renderBuffer()->width, 220);
    // Without lens images the whole square shows the image: its bottom rows are far below the
    // content, slate grey, and they lie just above the point.
    EXPECT_TRUE(pixelNear(pixelAt(pixels, frameSide, columnOf(0), rowOf(-2)), slate));
}
