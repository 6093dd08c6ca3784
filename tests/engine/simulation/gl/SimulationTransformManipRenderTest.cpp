#include "RenderTestFixture.h"

#include "gpu/GpuDevice.h"
#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SimulationTransformManip.h"
#include "strokes/MeshingStroke.h"
#include "strokes/Stroke.h"

#include <gtest/gtest.h>

#include <memory>

using namespace LibVellox;

// The fill frame around a tooth outline, updated by the engine with a current GL context.
class SimulationTransformManipRenderTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        scene = makeScene();
        context.addRenderPanel(makePanel(scene, 32, 32));
    }

    DrawContext context;
    std::shared_ptr<Scene> scene;
};

TEST_F(SimulationTransformManipRenderTest, TheFirstFrameMeshesTheToothAndFitsTheFrameToItsDrawnBounds)
{
    auto stroke = std::make_shared<Stroke>(2);
    for (const Vector2 &p :
        { Vector2(-10.0f, -15.0f), Vector2(10.0f, -15.0f), Vector2(10.0f, 15.0f), Vector2(-10.0f, 15.0f) })
        stroke->m_path.addPoint(p);
    stroke->m_path.setClosed(true);
    stroke->setBrushColor(PackedColor(0));
    stroke->setToothTag(QStringLiteral("11"));
    auto fill = std::make_shared<SimulationComponent>(stroke->id(), SimulationtexTextureInfo());
    fill->setInheritParentTransform(false);
    stroke->addChild(fill);
    scene->addElement(stroke);
    auto manip = std::make_shared<SimulationTransformManip>(fill);
    scene->addElement(manip);
    manip->initialize();
    ASSERT_EQ(stroke->meshing().vertexCount, 0u);

    // One engine update of the scene through a panel at a zoom of 0.75 scene units per view pixel.
    const std::shared_ptr<RenderPanel> panel = context.renderPanel();
    panel->view.zoom = 0.75f;
    scene->Update(&context, panel);
    EXPECT_GT(stroke->meshing().vertexCount, 0u) << "prepared before the frame was fitted";
    const BoundingBox drawn = stroke->bounds();
    EXPECT_NEAR(manip->m_path[0].x, drawn.center.x - drawn.offset.x * 1.2f, 1e-3f);
    EXPECT_NEAR(manip->m_path[1].y, drawn.center.y + drawn.offset.y * 1.2f, 1e-3f);
    // The move handle sits below the frame by its image's width in view pixels: the double-resolution
    // image on a device that draws above a content scale of 1.
    const int imageWidth = manip->moveHandle()->texture()->width;
    EXPECT_EQ(imageWidth, gpuDevice->contentScaleFactor > 1.0f ? 64 : 32);
    EXPECT_NEAR(manip->moveHandle()->position().y, manip->m_path[1].y + float(imageWidth) * 0.75f, 1e-3f);
    EXPECT_NEAR(manip->moveHandle()->position().x, manip->scaleHandles()[7]->position().x, 1e-4f);
}
