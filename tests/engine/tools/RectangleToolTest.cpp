/*
 * Draws with a rectangle tool through the fixture's touch and mouse records and checks the strokes
 * left in the active content layer. The tool takes the place of whatever the manager held in the
 * select slot, so records sent to the view reach it once that slot is active. The table test sends
 * each case's steps one by one, then compares the path's two corners and the brush values taken
 * from the context.
 */
#include "ToolTestFixture.h"

#include "layers/ContentLayer.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "strokes/MeshingRectangle.h"
#include "strokes/Stroke.h"
#include "tools/RectangleTool.h"

#include <cmath>
#include <vector>

using namespace LibVellox;

// The rectangle tool active in the first slot of a view's manager, drawn on with touch records.
class RectangleToolTest : public ToolTest
{
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // A failed ASSERT or a skip in the base SetUp only leaves that function, so it has to be
        // checked here before the fixture's members are used.
        if (HasFatalFailure() || IsSkipped())
            return;
        rectangle = std::make_shared<RectangleTool>(QStringLiteral("Rectangle"), context);
        // Installed before activation, since the slot is activated by index and must already hold
        // this tool.
        tools->installTool(ToolManager::SelectToolIndex, rectangle);
        tools->setActiveTool(ToolManager::SelectToolIndex);
    }

    std::vector<std::shared_ptr<SceneElement>> strokes() const
    {
        return scene->activeContentLayer()->childrenOfType(ElementType::Stroke);
    }

    std::shared_ptr<RectangleTool> rectangle;
};

TEST_F(RectangleToolTest, DrawsFromPressToRelease)
{
    struct Step
    {
        int id;
        int kind;
        Vector2 at;
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        // Empty: no stroke is left.
        std::vector<Vector2> corners;
    };
    using K = InputKind::Code;
    // The last corner comes from the release, not from the last move: the move reaches (5, 3), the
    // release (6, 4), and (6, 4) is expected. Events of touch 2 must not disturb the rectangle
    // that touch 1 began, and id 0 counts as a real touch.
    const Case cases[] = {
        { "press, move, release", { { 1, K::Press, { 1, 1 } }, { 1, K::Move, { 5, 3 } }, { 1, K::Release, { 6, 4 } } },
            { { 1, 1 }, { 6, 4 } } },
        { "a cancelled touch", { { 1, K::Press, { 1, 1 } }, { 1, K::Move, { 5, 3 } }, { 1, K::Cancel, { 5, 3 } } },
            {} },
        { "a second touch while drawing",
            { { 1, K::Press, { 1, 1 } }, { 2, K::Press, { 9, 9 } }, { 2, K::Move, { 7, 7 } },
                { 2, K::Release, { 8, 8 } }, { 2, K::Cancel, { 8, 8 } }, { 1, K::Move, { 5, 3 } },
                { 1, K::Release, { 6, 4 } } },
            { { 1, 1 }, { 6, 4 } } },
        { "the first touch id 0", { { 0, K::Press, { -2, 3 } }, { 0, K::Release, { 2, -3 } } },
            { { -2, 3 }, { 2, -3 } } },
    };
    context->setActiveColor(0.0f, 1.0f, 0.0f, 1.0f);
    context->setBrushRadius(2.5f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's stroke so the count below is per case. strokes() returns its
        // own vector, so discarding elements does not upset this loop.
        for (const auto &old : strokes()) {
            std::shared_ptr<SceneElement> gone = old;
            scene->discardElement(gone);
        }
        for (const Step &step : c.steps)
            send(touch({ touchPoint(step.id, step.kind, step.at) }));

        // Holds after a release and after a cancel alike: the tool lets go of the stroke in both.
        EXPECT_FALSE(rectangle->currentStroke());
        const auto found = strokes();
        ASSERT_EQ(found.size(), c.corners.empty() ? 0u : 1u);
        if (c.corners.empty())
            continue;
        const auto stroke = std::dynamic_pointer_cast<Stroke>(found.front());
        ASSERT_TRUE(stroke);
        ASSERT_EQ(stroke->m_path.size(), 2u);
        // The path stores just two opposite corners, press first, without sorting them: (-2, 3) to
        // (2, -3) stays in that order.
        for (std::uint32_t i = 0; i < 2; ++i)
            EXPECT_LT(Vector2::distance(stroke->m_path[i], c.corners[i]), 1e-4f) << i;
        EXPECT_NE(dynamic_cast<MeshingRectangle *>(&stroke->meshing()), nullptr);
        EXPECT_EQ(stroke->m_brushColor, context->activeColor);
        EXPECT_EQ(stroke->m_brushRadius, 2.5f);
    }
    EXPECT_EQ(rectangle->type(), AbstractTool::rectangleType);
    EXPECT_FALSE(rectangle->contextActionTriggered(0));
    EXPECT_TRUE(rectangle->contextActions().empty());
}

TEST_F(RectangleToolTest, TheMouseDrawsNothing)
{
    // The same press and release points would leave a rectangle if sent as touches.
    send(mouse(InputKind::Press, { 1, 1 }));
    send(mouse(InputKind::Release, { 6, 4 }));
    EXPECT_TRUE(strokes().empty());
}
