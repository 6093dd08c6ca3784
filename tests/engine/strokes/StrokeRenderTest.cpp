/*
 * Draws strokes and a path fill into a render buffer and compares single pixels with the expected
 * colour. The fixture binds the buffer, clears it to opaque black and sets a projection in pixel
 * units. A stroke goes through Prepare, which builds its mesh, and then Render or RenderPick; the
 * fill is drawn on device state the test sets itself. The tests work on the global gpuDevice, so
 * its colour and bound target carry over from call to call.
 */
#include "StrokeTestSupport.h"

#include "gpu/BufferObject.h"
#include "gpu/GpuDevice.h"
#include "gpu/GpuStates.h"
#include "gpu/RenderBuffer.h"
#include "gpu/Texture2D.h"
#include "math/Matrix4x4.h"
#include "strokes/MeshingPathFill.h"
#include "strokes/MeshingStroke.h"
#include "strokes/Stroke.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

constexpr int targetSize = 64;

// A scene point's pixel in the read-back (row 0 is the bottom row; scene y grows downward).
GlPixel sceneReadPixel(float x, float y)
{
    // The flip puts scene y = 0 on row 63 and y = 44 on row 64 - 1 - 44 = 19.
    return readGlPixel(int(x), targetSize - 1 - int(y));
}

} // namespace

// Strokes drawn through the engine's stroke programs into a 64 x 64 target whose pixels are scene
// units, y growing downward.
class StrokeRenderTest : public StrokeGlTest
{
protected:
    void SetUp() override
    {
        StrokeGlTest::SetUp();
        // A failure or skip in the base SetUp only returns from that function, so it has to be
        // asked for here before the device is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        m_target.reset(RenderBuffer::createColorDepthStencil(targetSize, targetSize));
        gpuDevice->bindRenderBuffer(m_target.get());
        gpuDevice->setClearColor(0, 0, 0, 255);
        gpuDevice->clear();
        gpuDevice->setProjectionMatrix(Matrix4x4::ortho(0, targetSize, targetSize, 0, -1, 1));
        gpuDevice->color = 0xFFFFFFFFu;
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown after a failed SetUp too, hence the null check. The target is
        // unbound before it is freed, and freed before the base fixture shuts down.
        if (gpuDevice)
            gpuDevice->bindRenderBuffer(defaultRenderBuffer);
        m_target.reset();
        StrokeGlTest::TearDown();
    }

    // Writes colour and width straight into the fields, since no Update runs here to work the
    // width out from radius and zoom.
    static std::shared_ptr<Stroke> drawnStroke(
        int type, std::initializer_list<Vector2> points, bool closed, PackedColor color)
    {
        auto stroke = makeStroke(type, points, closed);
        stroke->m_brushColor = color;
        stroke->m_effectiveWidth = 3.0f;
        stroke->Prepare(nullptr);
        stroke->updateTransform();
        return stroke;
    }

    std::unique_ptr<RenderBuffer> m_target;
};

TEST_F(StrokeRenderTest, StrokesDrawOnTheirPathsOnly)
{
    struct Probe
    {
        Vector2 point;
        bool onStroke;
    };
    struct Case
    {
        const char *name;
        int type;
        std::initializer_list<Vector2> points;
        bool closed;
        std::vector<Probe> probes;
    };
    // The polyline turns at (32, 32), so (20, 44) lies in its elbow, 12 units from either leg. The
    // rectangle is given by two opposite corners, and its centre stays black because only the
    // outline is drawn.
    const Case cases[] = {
        { "polyline", 0, { { 8, 32 }, { 32, 32 }, { 32, 56 } }, false,
            { { { 20, 32 }, true }, { { 32, 44 }, true }, { { 20, 44 }, false }, { { 20, 24 }, false } } },
        { "rectangle", 1, { { 12, 12 }, { 52, 52 } }, false,
            { { { 32, 12 }, true }, { { 52, 32 }, true }, { { 12, 40 }, true }, { { 32, 32 }, false },
                { { 4, 4 }, false } } },
        { "closed spline", 2, { { 16, 16 }, { 48, 16 }, { 48, 48 }, { 16, 48 } }, true,
            { { { 16, 16 }, true }, { { 48, 48 }, true }, { { 32, 32 }, false }, { { 4, 60 }, false } } },
    };
    // Meshes written through GL buffer mappings (the default) and through the CPU copies.
    for (bool mapping : { true, false }) {
        bufferMappingEnabled = mapping;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mapping ? ", mapped" : ", CPU copy"));
            Meshing::ResetGlobal();
            gpuDevice->clear();
            auto stroke = drawnStroke(c.type, c.points, c.closed, packColor(255, 0, 0, 255));
            stroke->Render(nullptr);
            for (const Probe &probe : c.probes) {
                SCOPED_TRACE(testing::PrintToString(probe.point));
                const GlPixel expected = probe.onStroke ? GlPixel { 255, 0, 0, 255 } : GlPixel { 0, 0, 0, 255 };
                EXPECT_TRUE(pixelNear(sceneReadPixel(probe.point.x, probe.point.y), expected));
            }
        }
    }
    bufferMappingEnabled = false;
}

TEST_F(StrokeRenderTest, RenderRestoresTheDeviceColourAndSkipsInactiveStrokes)
{
    auto stroke = drawnStroke(0, { { 8, 32 }, { 56, 32 } }, false, packColor(0, 255, 0, 255));
    // A colour that neither the stroke nor SetUp uses, so the last check can tell a restored value
    // from one left behind by the draw.
    gpuDevice->color = packColor(1, 2, 3, 4);
    stroke->setActive(false, false);
    stroke->Render(nullptr);
    EXPECT_TRUE(pixelNear(sceneReadPixel(32, 32), { 0, 0, 0, 255 }));
    stroke->setActive(true, false);
    stroke->Render(nullptr);
    EXPECT_TRUE(pixelNear(sceneReadPixel(32, 32), { 0, 255, 0, 255 }));
    EXPECT_EQ(gpuDevice->color, packColor(1, 2, 3, 4));
}

TEST_F(StrokeRenderTest, PickDrawsThePickIdSolidEvenWhenTransparentOrDashed)
{
    // Colour 0 makes the stroke transparent, and it is dotted and inactive as well; the pick pass
    // draws it all the same.
    auto stroke = drawnStroke(2, { { 8, 32 }, { 32, 20 }, { 56, 32 } }, false, 0);
    stroke->m_brushLineStyle = Stroke::Dotted;
    stroke->setActive(false, false);
    const PackedColor pickId = packColor(7, 0, 0, 255);
    stroke->RenderPick(pickId);
    // Along the curve every pixel carries the id: no dash gaps in a pick pass.
    for (float x : { 12.0f, 16.0f, 20.0f, 44.0f, 52.0f }) {
        SCOPED_TRACE(x);
        bool found = false;
        // The spline's height between its points is not fixed by this test, so each column is
        // searched from 16 to 36, a span that holds the points' heights of 20 and 32.
        for (float y = 16; y <= 36 && !found; y += 1)
            found = pixelNear(sceneReadPixel(x, y), { 7, 0, 0, 255 });
        EXPECT_TRUE(found);
    }
    EXPECT_TRUE(pixelNear(sceneReadPixel(32, 50), { 0, 0, 0, 255 }));
}

TEST_F(StrokeRenderTest, TransparentStrokeDrawsNothingVisible)
{
    auto stroke = drawnStroke(0, { { 8, 32 }, { 56, 32 } }, false, packColor(255, 0, 0, 255));
    stroke->setTransparent(true);
    stroke->Render(nullptr);
    EXPECT_TRUE(pixelNear(sceneReadPixel(32, 32), { 0, 0, 0, 255 }));
}

TEST_F(StrokeRenderTest, PathFillDrawsItsTriangles)
{
    const std::vector<Vector2> outline = { { 10, 10 }, { 54, 10 }, { 54, 54 }, { 10, 54 } };
    MeshingPathFill fill;
    fill.build(outline.data(), std::uint32_t(outline.size()));
    // Four corners give two triangles of three indices each.
    ASSERT_EQ(fill.indexCount, 6u);
    gpuDevice->color = packColor(0, 0, 255, 255);
    gpuDevice->blendState = &blendOpaque;
    gpuDevice->setWorldMatrix(Matrix4x4());
    gpuDevice->setTexture0(Texture2D::defaultTexture);
    Meshing::bindSharedBuffers();
    fill.drawPick();
    EXPECT_TRUE(pixelNear(sceneReadPixel(32, 32), { 0, 0, 255, 255 }));
    EXPECT_TRUE(pixelNear(sceneReadPixel(4, 4), { 0, 0, 0, 255 }));
}
