/*
 * Exercises adding a ruler to the measures layer of the current photo, taking it out by undo and
 * putting it back by redo. The command gets a finished ruler and a plain scene pointer; the tests
 * follow that one object through its parent, its scene and the layer's child list, including after
 * a photo switch and when there is no photo or scene to use.
 */
#include "CommandTestScene.h"

#include "layers/Layer.h"
#include "measure/NewRulerDimensionCommand.h"
#include "measure/RulerDimension.h"

#include <algorithm>

using namespace LibVellox;

namespace {

using NewRulerDimensionCommandTest = CommandSceneTest;

std::shared_ptr<RulerDimension> makeRuler()
{
    auto ruler = std::make_shared<RulerDimension>(Vector2(0.0f, 0.0f), Vector2(100.0f, 0.0f));
    ruler->initialize();
    return ruler;
}

// Gives null while the photo has no such layer, which lets a test tell whether a command made it.
std::shared_ptr<SceneElement> measuresLayerOf(const std::shared_ptr<ContentLayer> &layer)
{
    return layer->childByKey(ContentLayer::measuresLayerKey);
}

} // namespace

TEST_F(NewRulerDimensionCommandTest, UndoAndRedoMoveTheSameRulerOutOfAndBackIntoTheMeasuresLayer)
{
    const auto ruler = makeRuler();
    // Copied before the first push, so the comparison after redo shows that the same child objects
    // survived both moves.
    const auto handles = ruler->children();
    stack().push(std::make_shared<NewRulerDimensionCommand>(scene.get(), ruler));
    const auto measures = measuresLayerOf(frontal);
    ASSERT_NE(measures, nullptr);
    ASSERT_EQ(measures->children().size(), 1u);
    EXPECT_EQ(measures->children().back(), ruler);
    EXPECT_EQ(ruler->scene(), scene.get());

    stack().undo();
    EXPECT_EQ(ruler->parentElement(), nullptr);
    EXPECT_EQ(ruler->scene(), nullptr);
    EXPECT_TRUE(measures->children().empty());

    // Something added meanwhile stays in front of the ruler: redo appends.
    const auto other = addElement(measures, "other measure");
    stack().redo();
    ASSERT_EQ(measures->children().size(), 2u);
    EXPECT_EQ(measures->children()[0], other);
    EXPECT_EQ(measures->children()[1], ruler);
    EXPECT_EQ(ruler->children(), handles);
}

TEST_F(NewRulerDimensionCommandTest, RedoAfterAPhotoSwitchGoesToTheMeasuresLayerOfTheNewPhoto)
{
    const auto ruler = makeRuler();
    stack().push(std::make_shared<NewRulerDimensionCommand>(scene.get(), ruler));
    stack().undo();
    ASSERT_EQ(measuresLayerOf(retracted), nullptr);

    switchPhoto();
    // The target layer is chosen anew on redo: the ruler was first added to frontal, yet lands in
    // retracted, which had no measures layer before the switch.
    stack().redo();
    const auto measures = measuresLayerOf(retracted);
    ASSERT_NE(measures, nullptr);
    EXPECT_EQ(measures->key(), int(ContentLayer::measuresLayerKey));
    EXPECT_EQ(ruler->parentElement(), measures);
    EXPECT_TRUE(measuresLayerOf(frontal)->children().empty());
}

TEST_F(NewRulerDimensionCommandTest, WithoutPhotosOrWithoutItsSceneTheRulerStaysOutside)
{
    auto empty = std::make_shared<Scene>();
    const auto ruler = makeRuler();
    NewRulerDimensionCommand withoutPhotos(empty.get(), ruler);
    withoutPhotos.redo();
    EXPECT_EQ(ruler->parentElement(), nullptr);
    withoutPhotos.undo();
    EXPECT_EQ(ruler->parentElement(), nullptr);

    NewRulerDimensionCommand orphaned(empty.get(), ruler);
    // Drops the test's reference to the scene after the command took its pointer, so redo runs
    // with the scene gone.
    empty.reset();
    orphaned.redo();
    EXPECT_EQ(ruler->parentElement(), nullptr);
}
