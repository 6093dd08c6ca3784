/*
 * Checks that showing, moving and hiding the loupe through the tool manager keep three things in
 * step: the loupe element in the scene's layer, the flags magnifierOpen and snapshotRendering, and
 * the manager's signals. The tests act on the manager and read the result back from the scene.
 * Both flags live outside the fixture and would carry over into the next test, so teardown hides
 * the loupe whatever the test did.
 */
#include "tools/ToolManager.h"
#include "layers/ContentLayer.h"
#include "primitives/MagnifierLoupe.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "tiles/SnapshotRendering.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace LibVellox;

// A view's draw context whose first panel shows a scene with one content layer. The loupe makes no GL
// object before it is first drawn, so none of this needs a GL context.
class ToolManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The layer has to exist before a test runs, since loupes() reads layer 0 without checking
        // for it.
        scene->addContentLayer();
        context->renderPanel()->scene = SynchronizingScene(scene);
    }

    void TearDown() override { tools->hideMagnifier(); }

    ContentLayer::ChildList loupes(int layer = 0) const
    {
        return scene->contentLayerAt(layer)->childrenOfType(ElementType::MagnifierLoupe);
    }

    // The manager is built from the context, so the context must be declared before it. Tests
    // reset this pointer to play a closed view while the scene stays alive for the checks.
    std::shared_ptr<DrawContext> context = std::make_shared<DrawContext>(1);
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    std::unique_ptr<ToolManager> tools = std::make_unique<ToolManager>(context);
};

TEST_F(ToolManagerTest, NewManagerHasNoLocksAndAllowsTheLoupe)
{
    // Set beforehand so that the next check proves the constructor clears the flag, not that it
    // was false anyway.
    magnifierOpen = true;
    ToolManager fresh(context);
    EXPECT_FALSE(magnifierOpen);
    EXPECT_FALSE(fresh.isXLocked());
    EXPECT_FALSE(fresh.isYLocked());
    EXPECT_TRUE(fresh.magnifierEnabled());
    EXPECT_EQ(fresh.drawContext().lock(), context);
}

TEST_F(ToolManagerTest, TheLoupeIs220LogicalPixelsSquare)
{
    struct Case
    {
        float contentScale;
        std::uint32_t size;
    };
    // The size is 220 times the scale with the fraction cut off: 1.004 gives 220.88, which must
    // become 220 and not 221.
    const Case cases[] = { { 1.0f, 220 }, { 1.5f, 330 }, { 2.0f, 440 }, { 1.004f, 220 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.contentScale);
        context->contentScaleFactor = c.contentScale;
        tools->showMagnifier({ 0, 0 });
        const auto found = loupes();
        ASSERT_EQ(found.size(), 1u);
        const auto loupe = std::dynamic_pointer_cast<MagnifierLoupe>(found.front());
        ASSERT_TRUE(loupe);
        EXPECT_EQ(loupe->Width, c.size);
        EXPECT_EQ(loupe->Height, c.size);
        EXPECT_EQ(loupe->zoomFactor(), 0.5f);
        // Each pass must start without a loupe, because a second show reuses the one already
        // there.
        tools->hideMagnifier();
    }
}

TEST_F(ToolManagerTest, ShowingTwiceKeepsOneLoupeAtTheLatestPoint)
{
    QSignalSpy opened(tools.get(), &ToolManager::magnifierOpened);
    tools->showMagnifier({ 10, 20 });
    EXPECT_TRUE(magnifierOpen);
    EXPECT_TRUE(snapshotRendering);
    const std::weak_ptr<SceneElement> first = loupes().front();
    // Deactivated by hand so that the second show has to activate the reused loupe again.
    first.lock()->setActive(false, true);

    tools->showMagnifier({ 30, 40 });
    ASSERT_EQ(loupes().size(), 1u);
    const auto loupe = std::dynamic_pointer_cast<MagnifierLoupe>(loupes().front());
    EXPECT_EQ(loupe, first.lock());
    EXPECT_TRUE(loupe->isActive());
    EXPECT_EQ(loupe->position(), Vector2(30, 40));
    EXPECT_EQ(loupe->viewingScenePos(), Vector2(30, 40));
    // Reusing the loupe still announces it, so two shows give two signals.
    EXPECT_EQ(opened.count(), 2);

    tools->moveMagnifier({ 50, 60 });
    EXPECT_EQ(loupe->position(), Vector2(50, 60));
    EXPECT_EQ(loupe->viewingScenePos(), Vector2(50, 60));
}

TEST_F(ToolManagerTest, HidingRemovesAndDestroysTheLoupe)
{
    QSignalSpy dismissed(tools.get(), &ToolManager::magnifierDismissed);
    tools->showMagnifier({ 0, 0 });
    // Held weakly, so that expired() below proves the manager and the scene both let go of it.
    std::weak_ptr<SceneElement> loupe = loupes().front();
    tools->hideMagnifier();
    EXPECT_TRUE(loupes().empty());
    EXPECT_TRUE(loupe.expired());
    EXPECT_FALSE(magnifierOpen);
    EXPECT_FALSE(snapshotRendering);
    EXPECT_EQ(dismissed.count(), 1);

    // Without a loupe the dismissal is still announced, and moving does nothing.
    tools->moveMagnifier({ 5, 5 });
    tools->hideMagnifier();
    EXPECT_EQ(dismissed.count(), 2);
    EXPECT_TRUE(loupes().empty());
}

TEST_F(ToolManagerTest, HidingFindsTheLoupeWhereverItWasPut)
{
    tools->showMagnifier({ 0, 0 });
    // Another layer made active, and the view closed, while the loupe was open.
    scene->addContentLayer();
    scene->setActiveContentLayerAt(1);
    context.reset();
    tools->hideMagnifier();
    // Layer 0 is where the loupe went in; hiding must reach it there although layer 1 is active
    // and the context is gone.
    EXPECT_TRUE(loupes(0).empty());
    EXPECT_FALSE(magnifierOpen);
}

TEST_F(ToolManagerTest, WithoutAViewTheLoupeOnlyCountsAsOpen)
{
    QSignalSpy opened(tools.get(), &ToolManager::magnifierOpened);
    context.reset();
    tools->showMagnifier({ 0, 0 });
    // The flag is set even though no loupe could be made and no signal was sent.
    EXPECT_TRUE(magnifierOpen);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(loupes().empty());
}
