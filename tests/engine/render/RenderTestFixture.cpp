/*
 * Shares one GL context and one engine start among the suites that derive from RenderTest, and
 * builds the scenes, panels, textures and sprites they draw. The first suite creates the context
 * and the first test starts the engine; both then stay until the global environment stops the
 * engine and afterwards releases the context.
 */
#include "RenderTestFixture.h"

#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "render/Engine.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <QByteArray>

using namespace LibVellox;

namespace {

// One context and one engine start for the whole test program, as in the application: GL names made
// in one context mean nothing in another, and the engine keeps some (the quad index buffer) for the
// life of the process.
class RenderProgramEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { RenderTest::stopEngine(); }
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, and the variable exists only to make the call happen.
const ::testing::Environment *const environment = ::testing::AddGlobalTestEnvironment(new RenderProgramEnvironment);

} // namespace

void RenderTest::SetUpTestSuite()
{
    // GoogleTest calls this once per suite, so later suites find the context and keep it.
    if (!context())
        GlTestFixture::SetUpTestSuite();
}

void RenderTest::TearDownTestSuite()
{
    // The context stays for the next suite; the environment ends it with the program.
}

void RenderTest::stopEngine()
{
    // Stopping the engine needs its context to be current. The test for a device covers runs in
    // which no test got as far as starting it; the context teardown below happens either way.
    if (gpuDevice && context() && surface() && context()->makeCurrent(surface()))
        deinitializeEngine();
    GlTestFixture::TearDownTestSuite();
}

void RenderTest::SetUp()
{
    GlTestFixture::SetUp();
    if (HasFatalFailure() || IsSkipped())
        return;
    // The device pointer doubles as the flag that the engine has started, so only the first test
    // to get here starts it.
    if (!gpuDevice)
        initializeEngine(false);
}

std::shared_ptr<Scene> RenderTest::makeScene()
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    return scene;
}

std::shared_ptr<RenderPanel> RenderTest::makePanel(const std::shared_ptr<Scene> &scene, int width, int height)
{
    auto panel = std::make_shared<RenderPanel>();
    panel->scene = SynchronizingScene(scene);
    panel->viewBounds = { 0, 0, width, height };
    return panel;
}

std::shared_ptr<Texture2D> RenderTest::solidTexture(const QColor &color, int width, int height)
{
    QByteArray bytes;
    const int rowBytes = Texture2D::rowBytes(GL_RGBA, width);
    bytes.resize(rowBytes * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are stepped by rowBytes and not by width * 4, so the pixels stay in place if a
            // row is padded.
            char *p = bytes.data() + y * rowBytes + x * 4;
            p[0] = char(color.red());
            p[1] = char(color.green());
            p[2] = char(color.blue());
            p[3] = char(color.alpha());
        }
    }
    return Texture2D::fromRawData(GL_RGBA, bytes.constData(), width, height, &filterNearest, &wrapClamp);
}

std::shared_ptr<Sprite> RenderTest::solidSprite(const QColor &color, int width, int height, const Vector2 &position)
{
    auto sprite = std::make_shared<Sprite>();
    sprite->setTexture(solidTexture(color));
    sprite->Width = std::uint32_t(width);
    sprite->Height = std::uint32_t(height);
    sprite->setPosition(position);
    return sprite;
}

GlPixel pixelAt(const std::vector<std::uint8_t> &pixels, int width, int column, int row)
{
    const std::size_t i = (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
    // Channels run from 0 to 255, so -1 can't equal a real colour and a read past the end fails
    // the comparison.
    if (i + 3 >= pixels.size())
        return { -1, -1, -1, -1 };
    return { pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3] };
}

GlPixel toPixel(const QColor &color)
{
    return { color.red(), color.green(), color.blue(), color.alpha() };
}
