#include "ToolTestFixture.h"

#include "buffers/TextureRegistry.h"
#include "measure/CommentPin.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "tools/AnnotationTool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace LibVellox;

// An annotation tool in the selection slot of the view's manager, so that touches reach it as they reach
// any tool, with a solid 12-unit pin image under the pin group.
class AnnotationToolTest : public ToolTest
{
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        TextureRegistry::getInstance().registerTexture(solidTexture(Qt::red, 12, 12), CommentPin::imageGroup, 0);
        tool = std::make_shared<AnnotationTool>(QStringLiteral("Annotate"), tools.get());
        tools->installTool(ToolManager::SelectToolIndex, tool);
    }

    void TearDown() override
    {
        if (tools)
            tools->clearActiveTool();
        ToolTest::TearDown();
    }

    std::shared_ptr<CommentPin> addPin(int number, const Vector2 &position)
    {
        auto pin = std::make_shared<CommentPin>(number);
        pin->setTexture(solidTexture(Qt::red, 12, 12));
        pin->anchorToTopCenter();
        pin->setPosition(position);
        scene->addElement(pin);
        return pin;
    }

    std::vector<std::shared_ptr<CommentPin>> pins() const
    {
        std::vector<std::shared_ptr<CommentPin>> found;
        for (const auto &child : scene->activeContentLayerChildren()) {
            if (auto pin = std::dynamic_pointer_cast<CommentPin>(child))
                found.push_back(pin);
        }
        return found;
    }

    std::shared_ptr<AnnotationTool> tool;
};

TEST_F(AnnotationToolTest, NumbersContinueAfterTheHighestPinAndDeactivationResets)
{
    struct Case
    {
        const char *name;
        std::vector<int> present;
        int next;
    };
    const Case cases[] = {
        { "pins 2 and 5", { 2, 5 }, 6 },
        { "pins 5 and 2", { 5, 2 }, 6 },
        { "no pins", {}, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &pin : pins())
            scene->removeElement(pin);
        float x = -30;
        for (const int number : c.present)
            addPin(number, Vector2(x += 15, -30));
        ASSERT_TRUE(tools->setActiveTool(ToolManager::SelectToolIndex));
        for (const auto &pin : pins())
            EXPECT_TRUE(pin->isActive());

        send(touch({ touchPoint(1, InputKind::Press, Vector2(20, 40)) }));
        ASSERT_TRUE(tool->currentPin());
        EXPECT_EQ(tool->currentPin()->userData(), c.next);
        EXPECT_EQ(commentPinCounter, c.next);
        EXPECT_EQ(tool->currentPin()->position(), Vector2(20, 40));
        EXPECT_TRUE(tool->currentPin()->isActive());
        EXPECT_EQ(tool->currentPin()->texture(), TextureRegistry::getInstance().getTexture(CommentPin::imageGroup, 0));
        EXPECT_EQ(pins().size(), c.present.size() + 1);
        send(touch({ touchPoint(1, InputKind::Release, Vector2(20, 40)) }));
        EXPECT_FALSE(tool->currentPin());
        EXPECT_EQ(scene->undoStack()->count(), 0);

        ASSERT_TRUE(tools->clearActiveTool());
        EXPECT_EQ(commentPinCounter, 0);
        for (const auto &pin : pins())
            EXPECT_FALSE(pin->isActive());
    }
}

TEST_F(AnnotationToolTest, ATouchOnAPinPicksItUpAndDragsIt)
{
    const auto pin = addPin(3, Vector2(0, 40));
    ASSERT_TRUE(tools->setActiveTool(ToolManager::SelectToolIndex));
    // The pin's tip lies on its image.
    const Vector2 grip = pin->position();

    send(touch({ touchPoint(1, InputKind::Press, grip) }));
    EXPECT_EQ(tool->currentPin(), pin);
    EXPECT_EQ(pins().size(), 1u);
    EXPECT_TRUE(tool->touchEventMoved(touch({ touchPoint(1, InputKind::Move, Vector2(30, 10)) })));
    EXPECT_EQ(pin->position(), Vector2(30, 10));
    EXPECT_TRUE(tool->touchEventCanceled(touch({ touchPoint(1, InputKind::Cancel, Vector2(30, 10)) })));
    EXPECT_FALSE(tool->currentPin());

    // Nothing is held any more.
    EXPECT_FALSE(tool->touchEventMoved(touch({ touchPoint(1, InputKind::Move, Vector2(-10, 10)) })));
    EXPECT_EQ(pin->position(), Vector2(30, 10));
}

TEST_F(AnnotationToolTest, SeveralTouchPointsAreNotTaken)
{
    ASSERT_TRUE(tools->setActiveTool(ToolManager::SelectToolIndex));
    const auto twoPoints = [this](int kind) {
        return touch({ touchPoint(1, kind, Vector2(10, 10)), touchPoint(2, kind, Vector2(20, 20)) });
    };
    EXPECT_FALSE(tool->touchEventPressed(twoPoints(InputKind::Press)));
    EXPECT_TRUE(pins().empty());
    EXPECT_FALSE(tool->currentPin());

    EXPECT_TRUE(tool->touchEventPressed(touch({ touchPoint(1, InputKind::Press, Vector2(10, 10)) })));
    EXPECT_FALSE(tool->touchEventMoved(twoPoints(InputKind::Move)));
    EXPECT_EQ(tool->currentPin()->position(), Vector2(10, 10));
    EXPECT_TRUE(tool->touchEventReleased(touch({ touchPoint(1, InputKind::Release, Vector2(10, 10)) })));
}

TEST_F(AnnotationToolTest, WithoutItsViewTheToolDoesNothing)
{
    context.reset();
    tools->clearActiveTool();
    // The input records keep a weak reference to the context only.
    EXPECT_FALSE(tool->touchEventPressed(touch({ touchPoint(1, InputKind::Press, Vector2(10, 10)) })));
    tool->activate();
    tool->deactivate();
    EXPECT_TRUE(pins().empty());
}
