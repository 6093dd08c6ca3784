/*
 * Drives the command that switches a scene between tagged photos and checks which content layer
 * becomes active, what the controller is asked to do and what undo restores. The scene is shared:
 * the controller reads its tag and appends layers to it, the context's panel shows it, and its
 * undo stack runs the commands. A test pushes a command with activate(), then compares the
 * controller's log with the scene's active layer and photo tag. Tags 0 and 1 share the first
 * layer, while the higher tags used here each get a layer of their own on first use.
 */
#include "quick/ActivateContentLayerCommand.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "measure/NewRulerDimensionCommand.h"
#include "measure/RulerDimension.h"
#include "measure/ScaleCaliper.h"
#include "quick/ContentLayerController.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "tools/ScaleCalibrationTool.h"
#include "tools/ToolManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

// A screen controller that builds plain layers and writes down what it was asked, as "what tag".
class RecordingLayerController : public ContentLayerController
{
public:
    RecordingLayerController(std::shared_ptr<Scene> scene, ToolManager *tools)
        : m_scene(std::move(scene))
        , m_tools(tools)
    {
    }

    int activePhotoTag() const override { return m_scene->activePhotoTag(); }
    ToolManager *toolManager() const override { return m_tools; }
    bool allowsContentLayerSetup() const override { return allowsSetup; }
    std::shared_ptr<ContentLayer> createContentLayerForTag(int panelIndex, int tag) override
    {
        note("create", tag);
        auto layer = std::make_shared<ContentLayer>();
        layer->setTag(tag);
        // The layer has to be in the scene under its tag when this returns, because later switches
        // find it there: the second visit to tag 2 expects no "create" entry.
        m_scene->appendContentLayer(layer);
        return layer;
    }
    void hideAllPhotos(int panelIndex) override { note("hide", panelIndex); }
    void showPhotosForTag(const std::shared_ptr<ContentLayer> &layer, int tag) override
    {
        note("show", tag);
        // The scene must have switched before the photos are shown. For tag 1 the layer passed in
        // is the one tagged 0.
        EXPECT_EQ(layer, m_scene->activeContentLayer());
    }
    void startContentLayerSetup() override { note("setup", m_scene->activePhotoTag()); }
    // Setup and notify take no tag, so they log the tag the scene holds at that moment. An entry
    // "notify 2" therefore also proves that the scene had changed over before the notification.
    void notifyLayerStateChanged() override { note("notify", m_scene->activePhotoTag()); }

    // Permission alone starts no setup: tag 4 is new and allowed, yet its case expects no "setup"
    // entry.
    bool allowsSetup = true;
    std::vector<std::string> log;

private:
    void note(const char *what, int value) { log.push_back(std::string(what) + ' ' + std::to_string(value)); }

    std::shared_ptr<Scene> m_scene;
    ToolManager *m_tools;
};

} // namespace

// One view on a scene whose first content layer (tag 0) holds the smile and the retracted photo and a
// proportion guide; the view's manager has its real tools.
class ActivateContentLayerCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene->addContentLayer();
        frontal = scene->activeContentLayer();
        frontal->setPrimaryPhoto(smile);
        frontal->setSecondaryPhoto(retracted);
        frontal->addChild(smile);
        frontal->addChild(retracted);
        guide->setInteractive(false);
        frontal->guidesLayer()->addGuide(guide, GuidesLayer::proportionGuideKey);
        // The command gets a controller and a context but no scene, so the panel is what links
        // that context to the scene under test.
        panel->scene = SynchronizingScene(scene);
    }

    // Pushing also carries the command out, so callers can check the scene straight away. The
    // closing 0 is the panel index that shows up in the log as "hide 0".
    void activate(int tag)
    {
        scene->undoStack()->push(std::make_shared<ActivateContentLayerCommand>(controller.get(), context, tag, 0));
    }

    // The order of these members matters: the panel and the tools are built from the context, and
    // the controller from the scene and the tools. Destruction runs backwards, so the controller
    // goes before the manager whose raw pointer it holds.
    std::shared_ptr<DrawContext> context = std::make_shared<DrawContext>(1);
    std::shared_ptr<RenderPanel> panel = context->renderPanel();
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    std::shared_ptr<ContentLayer> frontal;
    std::shared_ptr<Sprite> smile = std::make_shared<Sprite>();
    std::shared_ptr<Sprite> retracted = std::make_shared<Sprite>();
    std::shared_ptr<ProportionGuide> guide = std::make_shared<ProportionGuide>(0u);
    ToolManager tools { context };
    std::unique_ptr<RecordingLayerController> controller = std::make_unique<RecordingLayerController>(scene, &tools);
};

// The cases run in order on one scene and build on each other: tag 2 is created in the second case
// and only shown in the fifth.
TEST_F(ActivateContentLayerCommandTest, EachTagShowsItsLayer)
{
    struct Case
    {
        const char *name;
        int tag;
        bool allowsSetup;
        int layerTag;
        // Compared only when layerTag is 0, since the guide sits in the first layer. In the other
        // cases it just sets the guide's starting value.
        bool guideInteractive;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { "the retracted photo", 1, true, 0, true, { "show 1", "notify 1" } },
        { "the occlusal photo, new", 2, true, 2, false, { "create 2", "show 2", "setup 2", "notify 2" } },
        { "the twelve o'clock photo, setup refused", 3, false, 3, false, { "create 3", "show 3", "notify 3" } },
        { "a profile, new", 4, true, 4, false, { "create 4", "show 4", "notify 4" } },
        { "the occlusal photo again", 2, true, 2, false, { "show 2", "notify 2" } },
        { "the smile photo", 0, true, 0, true, { "show 0", "notify 0" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the guide at the opposite of the expected value, so a switch that leaves it
        // untouched fails: for tag 1 it starts false and must end true.
        guide->setInteractive(!c.guideInteractive);
        controller->allowsSetup = c.allowsSetup;
        controller->log.clear();
        activate(c.tag);
        EXPECT_EQ(controller->log, c.calls);
        ASSERT_TRUE(scene->activeContentLayer());
        EXPECT_EQ(scene->activeContentLayer()->tag(), c.layerTag);
        EXPECT_EQ(scene->activePhotoTag(), c.tag);
        if (c.layerTag == 0) {
            EXPECT_EQ(guide->isInteractive(), c.guideInteractive);
        }
    }
    // The layer from SetUp plus those for tags 2, 3 and 4; going back to 2 adds none.
    EXPECT_EQ(scene->contentLayerCount(), 4);
    EXPECT_FALSE(smile->isSelectable());
    EXPECT_FALSE(retracted->isSelectable());
}

TEST_F(ActivateContentLayerCommandTest, UndoReturnsToThePreviousTagAndKeepsTheNewLayer)
{
    activate(1);
    activate(2);
    const std::shared_ptr<ContentLayer> occlusal = scene->activeContentLayer();
    ASSERT_EQ(occlusal->tag(), 2);

    scene->undoStack()->undo();
    EXPECT_EQ(scene->activeContentLayer(), frontal);
    EXPECT_EQ(scene->activePhotoTag(), 1);
    EXPECT_EQ(scene->contentLayerByTag(2), occlusal);

    // Clearing the log here leaves only the redo's calls. They hold no "create" or "setup",
    // because the layer stayed in the scene through the undo.
    controller->log.clear();
    scene->undoStack()->redo();
    EXPECT_EQ(scene->activeContentLayer(), occlusal);
    EXPECT_EQ(controller->log, (std::vector<std::string> { "show 2", "notify 2" }));
}

// Tag -1 stands for no photo. The photos are hidden instead of shown, but the first layer stays
// active, so only the tag and the guide tell the state apart.
TEST_F(ActivateContentLayerCommandTest, NoPhotoHidesThemAll)
{
    activate(-1);
    EXPECT_EQ(controller->log, (std::vector<std::string> { "hide 0", "notify -1" }));
    EXPECT_EQ(scene->activePhotoTag(), -1);
    EXPECT_EQ(scene->activeContentLayer(), frontal);
    EXPECT_FALSE(guide->isInteractive());
    scene->undoStack()->undo();
    EXPECT_EQ(scene->activePhotoTag(), 0);
}

// The active tool lets go of the old layer and takes up the new one: the measure tool's caliper moves
// to the measures layer of the photo now shown.
TEST_F(ActivateContentLayerCommandTest, TheActiveToolMovesToTheNewLayer)
{
    ASSERT_TRUE(tools.setActiveTool(ToolManager::MeasureToolIndex));
    const auto caliperIn = [](const std::shared_ptr<ContentLayer> &layer) {
        for (const auto &child : layer->measuresLayer()->children()) {
            if (std::dynamic_pointer_cast<ScaleCaliper>(child))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(caliperIn(frontal));

    activate(4);
    const std::shared_ptr<ContentLayer> profile = scene->activeContentLayer();
    EXPECT_FALSE(caliperIn(frontal));
    EXPECT_TRUE(caliperIn(profile));
    EXPECT_EQ(tools.activeToolIndex(), int(ToolManager::MeasureToolIndex));

    scene->undoStack()->undo();
    EXPECT_TRUE(caliperIn(frontal));
    EXPECT_FALSE(caliperIn(profile));
    // Puts the tool down while the context, the scene and the layers it worked on still exist.
    tools.clearActiveTool();
}

TEST_F(ActivateContentLayerCommandTest, DoesNothingOnceItsControllerOrViewHasGone)
{
    activate(2);
    const std::shared_ptr<ContentLayer> occlusal = scene->activeContentLayer();
    // The command was built from a raw controller pointer, so its undo has to notice that the
    // controller is gone and leave the scene at tag 2.
    controller.reset();
    scene->undoStack()->undo();
    EXPECT_EQ(scene->activeContentLayer(), occlusal);
    EXPECT_EQ(scene->activePhotoTag(), 2);

    controller = std::make_unique<RecordingLayerController>(scene, &tools);
    // Moves to the first layer, so that the command for tag 2 would visibly change the scene if it
    // still ran.
    activate(0);
    ASSERT_EQ(scene->activeContentLayer(), frontal);
    const std::weak_ptr<DrawContext> gone = context;
    // Made but not pushed, so that redo() can be called directly after the context has gone.
    auto command = std::make_shared<ActivateContentLayerCommand>(controller.get(), context, 2, 0);
    context.reset();
    // Expiry proves that the test held the last owning pointer: the panel, the tools and the
    // commands do not keep the context alive.
    ASSERT_TRUE(gone.expired());
    controller->log.clear();
    command->redo();
    EXPECT_EQ(scene->activeContentLayer(), frontal);
    EXPECT_TRUE(controller->log.empty());
}

// A ruler added after a switch to a new photo lands in that photo's own measures layer, made for it,
// and comes back there when the steps are undone and redone.
TEST_F(ActivateContentLayerCommandTest, RulersFollowThePhotoShownWhenTheyAreRedone)
{
    const auto addRuler = [this] {
        auto ruler = std::make_shared<RulerDimension>(Vector2(0, 0), Vector2(40, 0));
        ruler->initialize();
        // The command is told the scene but no layer, so the layer active when it runs decides
        // where the ruler lands.
        scene->undoStack()->push(std::make_shared<NewRulerDimensionCommand>(scene.get(), ruler));
        return ruler;
    };
    const auto onFrontal = addRuler();
    activate(4);
    const std::shared_ptr<ContentLayer> profile = scene->activeContentLayer();
    // Without this check, the measures layer found after addRuler() could have been there already
    // and would not show that the ruler caused it.
    ASSERT_FALSE(profile->childByKey(ContentLayer::measuresLayerKey));
    const auto onProfile = addRuler();
    const std::shared_ptr<SceneElement> measures = profile->childByKey(ContentLayer::measuresLayerKey);
    ASSERT_TRUE(measures);
    EXPECT_EQ(onProfile->parentElement(), measures);

    // Three steps are on the stack: a ruler, the switch to tag 4 and another ruler. Redoing them
    // in that order makes the right layer active before each ruler returns.
    for (int i = 0; i < 3; ++i)
        scene->undoStack()->undo();
    EXPECT_FALSE(onFrontal->parentElement());
    EXPECT_FALSE(onProfile->parentElement());
    EXPECT_EQ(scene->activeContentLayer(), frontal);
    for (int i = 0; i < 3; ++i)
        scene->undoStack()->redo();
    EXPECT_EQ(onFrontal->parentElement(), frontal->childByKey(ContentLayer::measuresLayerKey));
    // The same measures layer object as before the undo, not a second one made by the redo.
    EXPECT_EQ(onProfile->parentElement(), measures);
    EXPECT_EQ(measures->key(), int(ContentLayer::measuresLayerKey));
}
