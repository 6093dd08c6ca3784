/*
 * Edits sprites through commands pushed on the scene's undo stack and checks what undo and redo
 * leave behind. A test builds a command from a sprite, changes the values in its new state and
 * pushes it; the push applies them. Results are read from the sprite itself or from a text
 * snapshot of both layers, so unwanted changes elsewhere also show. The cases cover merging of
 * consecutive edits, values that are not finite, and a command whose sprite has been destroyed.
 */
#include "CommandTestScene.h"

#include "simulation/EditSpriteCommand.h"

#include <functional>
#include <limits>

using namespace LibVellox;

namespace {

class EditSpriteCommandTest : public CommandSceneTest
{
protected:
    // The layers already exist here because the base constructor runs first, and both sprites are
    // built by their member initializers. The two sprites share a layer, so tests can tell merging
    // by sprite from merging by position in the stack.
    EditSpriteCommandTest()
    {
        fill->setPosition({ 10.0f, 20.0f });
        fill->setAngle(0.5f);
        fill->setScale({ 1.0f, 1.0f });
        fill->setColor({ 200, 180, 160, 255 }, false);
        frontal->addChild(fill);
        other->setPosition({ -4.0f, 0.0f });
        frontal->addChild(other);
    }

    // One pinch update of a tooth fill: a command with the scale multiplied by the factor.
    void pinch(const std::shared_ptr<Sprite> &sprite, float factor)
    {
        // The new command starts from the sprite's current values, so successive pinches compound:
        // two pinches by 2 take a scale of 1 to 4. Nothing changes on the sprite until the push.
        auto command = std::make_shared<EditSpriteCommand>(sprite.get());
        command->newState().scaleBy({ factor, factor });
        stack().push(command);
    }

    std::shared_ptr<Sprite> fill = std::make_shared<Sprite>();
    std::shared_ptr<Sprite> other = std::make_shared<Sprite>();
};

} // namespace

TEST_F(EditSpriteCommandTest, StateCapturesAndChainsEveryValue)
{
    EditSpriteCommand::SpriteState state(fill.get());
    EXPECT_EQ(state.angle, 0.5f);
    EXPECT_EQ(state.position, Vector2(10.0f, 20.0f));
    EXPECT_EQ(state.scale, Vector2(1.0f, 1.0f));
    EXPECT_EQ(state.color, (Sprite::Color { 200, 180, 160, 255 }));

    // Each call returns the state, so edits chain. The sums are exact in binary floating point
    // (0.5 + 0.25 = 0.75), which is why plain equality works here.
    state.rotateBy(0.25f).scaleBy({ 2.0f, 3.0f }).moveBy({ 1.0f, -1.0f }).moveAnchorBy({ 0.5f, 0.5f });
    EXPECT_EQ(state.angle, 0.75f);
    EXPECT_EQ(state.scale, Vector2(2.0f, 3.0f));
    EXPECT_EQ(state.position, Vector2(11.0f, 19.0f));
    EXPECT_EQ(state.anchor, Vector2(0.5f, 0.5f));
    state.setAngle(1.0f)
        .setScale({ 4.0f, 4.0f })
        .setPosition({ 0.0f, 0.0f })
        .setAnchor({ 1.0f, 2.0f })
        .setColor({ 1, 2, 3, 4 });
    EXPECT_EQ(state.angle, 1.0f);
    EXPECT_EQ(state.scale, Vector2(4.0f, 4.0f));
    EXPECT_EQ(state.anchor, Vector2(1.0f, 2.0f));
    EXPECT_EQ(state.color, (Sprite::Color { 1, 2, 3, 4 }));

    // A null sprite is accepted and gives an all-zero state. Its scale is 0, not the neutral 1.
    const EditSpriteCommand::SpriteState empty(nullptr);
    EXPECT_EQ(empty.angle, 0.0f);
    EXPECT_EQ(empty.scale, Vector2(0.0f, 0.0f));
    EXPECT_EQ(empty.color, (Sprite::Color { 0, 0, 0, 0 }));
}

TEST_F(EditSpriteCommandTest, AnchorAloneMovesNothingAndColourChangesAtOnce)
{
    auto command = std::make_shared<EditSpriteCommand>(fill.get());
    command->newState().moveAnchorBy({ 3.0f, 0.0f }).setColor({ 255, 255, 255, 128 });
    stack().push(command);
    EXPECT_EQ(fill->anchor(), Vector2(3.0f, 0.0f));
    EXPECT_EQ(fill->position(), Vector2(10.0f, 20.0f)) << "the stored position is set after the anchor";
    EXPECT_EQ(fill->displayedColor(), (Sprite::Color { 255, 255, 255, 128 }));

    stack().undo();
    EXPECT_EQ(fill->anchor(), Vector2(0.0f, 0.0f));
    EXPECT_EQ(fill->position(), Vector2(10.0f, 20.0f));
    EXPECT_EQ(fill->displayedColor(), (Sprite::Color { 200, 180, 160, 255 }));
}

TEST_F(EditSpriteCommandTest, OneGestureOnOneSpriteIsOneUndoStep)
{
    const std::string before = snapshot();
    const int entries = stack().count();
    for (int update = 0; update < 10; ++update)
        pinch(fill, 1.1f);
    // Ten pushes by 1.1 give 1.1 to the tenth power, about 2.5937424. Each multiplication rounds,
    // hence the tolerance.
    const Vector2 pinched = fill->scale();
    EXPECT_NEAR(pinched.x, 2.5937424f, 1e-5f);
    EXPECT_EQ(stack().count(), entries + 1) << "nine updates merged into the first";

    const std::string after = snapshot();
    // One undo has to cross the whole gesture, so the merged entry must keep the old values of the
    // first update and the new values of the last.
    stack().undo();
    EXPECT_EQ(snapshot(), before);
    stack().redo();
    EXPECT_EQ(snapshot(), after);
}

TEST_F(EditSpriteCommandTest, DifferentSpritesOrAnInterveningCommandStaySeparateSteps)
{
    const int entries = stack().count();
    pinch(fill, 2.0f);
    pinch(other, 2.0f);
    // This pinch edits the same sprite as the first one, but the command for the other sprite lies
    // between them, so it must not merge. The scale of fill goes 1, 2, 4, and the first undo
    // returns it to 2.
    pinch(fill, 2.0f);
    EXPECT_EQ(stack().count(), entries + 3);
    stack().undo();
    EXPECT_EQ(fill->scale(), Vector2(2.0f, 2.0f));
    stack().undo();
    EXPECT_EQ(other->scale(), Vector2(1.0f, 1.0f));
    EXPECT_EQ(fill->scale(), Vector2(2.0f, 2.0f));
    stack().undo();
    EXPECT_EQ(fill->scale(), Vector2(1.0f, 1.0f));
}

TEST_F(EditSpriteCommandTest, NonFiniteStateIsNeverWritten)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const std::string before = snapshot();
    struct Case
    {
        const char *name;
        std::function<void(EditSpriteCommand::SpriteState &)> change;
    };
    const Case cases[] = {
        { "infinite pinch",
            [&](auto &state) {
                state.scaleBy({ infinity, infinity });
            } },
        { "NaN angle", [](auto &state) { state.setAngle(std::numeric_limits<float>::quiet_NaN()); } },
        { "infinite anchor drag",
            [&](auto &state) {
                state.moveAnchorBy({ infinity, 0.0f });
            } },
    };
    // The snapshot must match after the push and again after the undo: a refused edit has to be
    // harmless in both directions.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto command = std::make_shared<EditSpriteCommand>(fill.get());
        c.change(command->newState());
        stack().push(command);
        EXPECT_EQ(snapshot(), before);
        stack().undo();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(EditSpriteCommandTest, CommandOutlivingItsSpriteChangesAndMergesNothing)
{
    // This sprite belongs to no layer, so the local pointer is its only owner and the reset below
    // destroys it. Redo, undo and merging must then cope with a target that is gone.
    auto transient = std::make_shared<Sprite>();
    auto command = std::make_shared<EditSpriteCommand>(transient.get());
    command->newState().scaleBy({ 2.0f, 2.0f });
    std::weak_ptr<Sprite> watched = transient;
    transient.reset();
    EXPECT_TRUE(watched.expired()) << "the command does not keep its sprite alive";
    command->redo();
    command->undo();
    EXPECT_FALSE(command->mergeWith(std::make_shared<EditSpriteCommand>(fill.get())));
}
