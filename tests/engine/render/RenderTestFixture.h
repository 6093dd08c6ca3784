#pragma once

#include "GlTestFixture.h"

#include "math/Vector2.h"
#include "render/DrawContext.h"

#include <QColor>

#include <cstdint>
#include <memory>
#include <vector>

class Texture2D;

namespace LibVellox {
class RenderPanel;
class Scene;
class SceneElement;
class Sprite;
} // namespace LibVellox

// A current GL context with the engine started on it, shared by every suite of the program. The engine
// is stopped before the context goes, at the end of the program.
class RenderTest : public GlTestFixture
{
public:
    static void stopEngine();

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // A new scene with one (active) content layer.
    static std::shared_ptr<LibVellox::Scene> makeScene();
    // A panel showing the scene over (0, 0, width, height) item pixels.
    static std::shared_ptr<LibVellox::RenderPanel> makePanel(
        const std::shared_ptr<LibVellox::Scene> &scene, int width, int height);
    // A texture of one colour, made from pixels in memory.
    static std::shared_ptr<Texture2D> solidTexture(const QColor &color, int width = 4, int height = 4);
    // A sprite showing a solid texture of the given size in scene units, centred on position.
    static std::shared_ptr<LibVellox::Sprite> solidSprite(
        const QColor &color, int width, int height, const Vector2 &position);
};

// The pixel at (column, row) of an RGBA block read back from a target (row 0 is the bottom row).
GlPixel pixelAt(const std::vector<std::uint8_t> &pixels, int width, int column, int row);
GlPixel toPixel(const QColor &color);
