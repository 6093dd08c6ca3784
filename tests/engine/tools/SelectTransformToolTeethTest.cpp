/*
 * Checks how the selection tool treats tooth outlines that lie behind a simulation fill: a tap or
 * a box on the fill selects the outline's stroke, not the fill. It also checks for which
 * selections the frame's first eight handles allow the loupe. addTooth builds the outline, hands
 * it to the manager's simulation tool and then makes it unselectable, so a pick at that place can
 * find the fill alone.
 */
#include "SelectTransformToolFixture.h"

#include "render/DrawContext.h"
#include "simulation/SimulationComponent.h"
#include "tools/SimulationTool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace LibVellox;

// The selection tool over teeth whose outlines carry the simulation's fills.
class SelectTransformToolTeethTest : public SelectTransformToolTest
{
protected:
    // A closed tooth outline around a scene point with its fill, as the simulation makes it.
    std::shared_ptr<Stroke> addTooth(const Vector2 &centre, bool transparent)
    {
        const Vector2 half { 20, 30 };
        const auto stroke = addStroke({ centre - half, centre + Vector2 { half.x, -half.y }, centre + half,
            centre + Vector2 { -half.x, half.y } });
        stroke->m_path.setClosed(true);
        stroke->setToothTag(QStringLiteral("11"));
        stroke->updateTransform();
        // The bounds are read after the transform update and stored before the simulation gets the
        // stroke.
        stroke->setInitialBoundingBox(stroke->bounds());
        const auto simulation
            = std::dynamic_pointer_cast<SimulationTool>(tools->toolAt(ToolManager::SimulateToolIndex));
        // A function that returns a value cannot use the fatal assertions, so a missing tool comes
        // back as null and the callers assert on it.
        if (!simulation)
            return nullptr;
        simulation->addSimulationComponent(content->tag(), stroke);
        // The simulation hides the outline behind its fill.
        stroke->setSelectable(false, false);
        if (transparent)
            stroke->setTransparent(true);
        frame();
        return stroke;
    }
};

TEST_F(SelectTransformToolTeethTest, ATapOrABoxOnAFillSelectsItsTooth)
{
    const auto tooth = addTooth({ 60, 0 }, true);
    ASSERT_TRUE(tooth);
    const auto fill = SimulationComponent::ofToothStroke(*tooth);
    ASSERT_TRUE(fill && fill->isActive());
    // The fill, not its outline, is what lies on top.
    DrawContext::ElementList hits;
    context->pickElements({ 60, 0 }, DrawContext::pickNearest, hits);
    ASSERT_EQ(hits.size(), 1u);
    ASSERT_EQ(hits.front(), fill);

    click({ 60, 0 });
    ASSERT_EQ(scene->selection().size(), 1u);
    EXPECT_EQ(scene->selection().front(), tooth);

    scene->clearSelection();
    // The tooth's corners span { 40, -30 } to { 80, 30 }, so this box encloses it with room on
    // each side.
    press({ 20, -60 });
    moveTo({ 100, 60 });
    release({ 100, 60 });
    ASSERT_EQ(scene->selection().size(), 1u);
    EXPECT_EQ(scene->selection().front(), tooth);
}

TEST_F(SelectTransformToolTeethTest, OnlySimulatedTeethKeepTheLoupeOffTheScaleHandles)
{
    const auto tooth = addTooth({ 60, 0 }, true);
    const auto coloured = addTooth({ -60, 0 }, false);
    ASSERT_TRUE(tooth && coloured);
    const auto outline = addStroke({ { 0, 80 }, { 40, 80 }, { 40, 120 } });
    const auto sprite = addSprite({ 80, -80 });
    struct Case
    {
        const char *name;
        std::vector<std::shared_ptr<SceneElement>> selection;
        bool loupe;
    };
    // One stroke that is not a transparent tooth is enough to allow the loupe, even next to a
    // simulated tooth; a sprite does not allow it, alone or added.
    const std::vector<Case> cases = {
        { "a simulated tooth", { tooth }, false },
        { "a simulated tooth and a sprite", { tooth, sprite }, false },
        { "a sprite", { sprite }, false },
        { "a tooth still coloured", { coloured }, true },
        { "a simulated tooth and a plain stroke", { tooth, outline }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scene->setSelection(c.selection);
        frame();
        const auto manip = frameManip();
        ASSERT_TRUE(manip);
        // Guards the indexing below; handles beyond the first eight are not compared.
        ASSERT_GE(manip->handles().size(), 8u);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(manip->handles()[i]->allowMagnifier, c.loupe) << i;
    }
}
