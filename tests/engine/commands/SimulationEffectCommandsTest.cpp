/*
 * Pushes WhiteningLightnessCommand and EffectTextureMixCommand onto the scene's undo stack and
 * checks where their values land and what undo gives back. A command is aimed either at the
 * simulation layer or at a single tooth fill. Layer commands show in the layer's values and in the
 * static values the effects draw with; fill commands show in that fill's own effect parameters.
 * The tests read these places around push, undo and redo, and count stack entries to see which
 * commands fold together.
 */
#include "../simulation/SimulationSceneSupport.h"

#include "commands/EffectTextureMixCommand.h"
#include "commands/WhiteningLightnessCommand.h"
#include "effects/Effect.h"
#include "undo/UndoStack.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

using namespace LibVellox;

namespace {

// A simulation scene with two tooth fills: one drawn through the whitening effect (a user texture),
// one through the texture-mix effect (a built-in material); the layer's values start apart from the
// defaults so that a return to them is seen.
class SimulationEffectCommandsTest : public ::testing::Test
{
protected:
    // The members are already built when this body runs, so both fills exist. A fill's effect has
    // to be chosen before its parameters are set, because the values are written to whatever
    // effect() returns at that moment.
    SimulationEffectCommandsTest()
    {
        whitened->useWhiteningEffect();
        whitened->effect()->setParam2(0.25f);
        whitened->effect()->setParam3(0.75f);
        mixed->useTextureMixEffect();
        mixed->effect()->setParam2(0.3f);
        s.simulation->setGlobalWhitening(0.2f);
        s.simulation->setGlobalHighlights(0.4f);
        s.simulation->setGlobalBrightness(0.6f);
    }

    UndoStack &stack() { return *s.scene->undoStack(); }

    // Layer whitening, highlights, brightness.
    std::array<float, 3> layerValues() const
    {
        // The expected functions below index by this order: before[1] is the highlights.
        return { s.simulation->globalWhitening(), s.simulation->globalHighlights(), s.simulation->globalBrightness() };
    }
    // What the effects draw with: whitening's whitening and brightness, texture mix's three values.
    static std::array<float, 5> processWideValues()
    {
        // These are static and belong to no scene, so where nothing should change the tests
        // compare them with an earlier reading instead of fixed numbers.
        return { EffectWhitening::globalWhitening(), EffectWhitening::globalBrightness(),
            EffectTextureMix::globalColorMix(), EffectTextureMix::globalHighlightMix(),
            EffectTextureMix::globalBrightness() };
    }

    // Must stay declared ahead of the two fills: members are initialised in declaration order, and
    // both fill initialisers call s.addTooth.
    SimulationScene s;
    std::shared_ptr<SimulationComponent> whitened
        = SimulationScene::addFill(s.addTooth("11", Vector2(0.0f, 0.0f), Vector2(10.0f, 20.0f)));
    std::shared_ptr<SimulationComponent> mixed
        = SimulationScene::addFill(s.addTooth("21", Vector2(30.0f, 0.0f), Vector2(10.0f, 20.0f)));
};

struct LayerDrag
{
    const char *name;
    // The command for one slider step on the layer.
    std::function<std::shared_ptr<UndoCommand>(const std::shared_ptr<SmileSimulationLayer> &, float)> step;
    // The layer values after that step, from the layer values before the drag.
    std::function<std::array<float, 3>(const std::array<float, 3> &, float)> expected;
};

// Whitening and lightness sets two of the three values, so the highlights are carried over from
// before the drag; texture mix sets all three and ignores the old ones. From 0.2, 0.4, 0.6 a step
// of 0.5 gives 0.5, 0.4, 0.5 in the first row and 0.5, 0.25, 0.5 in the second. The expected
// values use the same float expressions as the step, which lets the test compare with exact
// equality.
const LayerDrag layerDrags[] = {
    { "whitening and lightness",
        [](const std::shared_ptr<SmileSimulationLayer> &layer, float v) {
            auto command = std::make_shared<WhiteningLightnessCommand>(layer);
            command->setWhitening(v).setLightness(1.0f - v);
            return command;
        },
        [](const std::array<float, 3> &before, float v) {
            return std::array<float, 3> { v, before[1], 1.0f - v };
        } },
    { "texture mix",
        [](const std::shared_ptr<SmileSimulationLayer> &layer, float v) {
            auto command = std::make_shared<EffectTextureMixCommand>(layer);
            command->setWhitening(v).setHighlights(v / 2.0f).setBrightness(1.0f - v);
            return command;
        },
        [](const std::array<float, 3> &, float v) {
            return std::array<float, 3> { v, v / 2.0f, 1.0f - v };
        } },
};

} // namespace

TEST_F(SimulationEffectCommandsTest, ASliderDragIsOneStepThatUndoesToTheValuesBeforeIt)
{
    for (const auto &drag : layerDrags) {
        SCOPED_TRACE(drag.name);
        stack().clear();
        // Read anew for each row, because the layer keeps its values when the stack is cleared:
        // the second drag starts where the first row ended, at about 0.35, 0.4, 0.65.
        const std::array<float, 3> before = layerValues();

        stack().beginMacro(L"Whitening");
        const float steps[] = { 0.1f, 0.3f, 0.5f, 0.7f, 0.9f };
        for (const float step : steps)
            stack().push(drag.step(s.simulation, step));
        stack().endMacro();
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().command(0)->childCount(), 2u) << "the placeholder and the first step, which took in the rest";
        EXPECT_EQ(layerValues(), drag.expected(before, 0.9f));

        // One undo has to cross all five steps, so the folded command must keep the values from
        // before the 0.1 step, not those from before the 0.9 step.
        stack().undo();
        EXPECT_EQ(layerValues(), before);
        stack().redo();
        EXPECT_EQ(layerValues(), drag.expected(before, 0.9f));

        // Without a macro the stack folds them the same way.
        stack().clear();
        // The redo above left the layer at the 0.9 step, which is now the state to return to.
        const std::array<float, 3> beforeLoose = layerValues();
        stack().push(drag.step(s.simulation, 0.15f));
        stack().push(drag.step(s.simulation, 0.35f));
        EXPECT_EQ(stack().count(), 1);
        stack().undo();
        EXPECT_EQ(layerValues(), beforeLoose);
        // Nothing is left to undo here, and the extra call must leave the values as they are.
        stack().undo();
        EXPECT_EQ(layerValues(), beforeLoose);
        // A single redo goes straight to 0.35, the later of the two pushes.
        stack().redo();
        EXPECT_EQ(layerValues(), drag.expected(beforeLoose, 0.35f));
    }
}

TEST_F(SimulationEffectCommandsTest, CommandsForAnotherTargetOrOfTheOtherClassStaySeparate)
{
    const auto fillWhitening = [](const std::shared_ptr<Sprite> &fill) {
        auto command = std::make_shared<WhiteningLightnessCommand>(fill);
        command->setWhitening(0.5f);
        return std::shared_ptr<UndoCommand>(command);
    };
    const auto fillMix = [](const std::shared_ptr<Sprite> &fill) {
        auto command = std::make_shared<EffectTextureMixCommand>(fill);
        command->setBrightness(0.5f);
        return std::shared_ptr<UndoCommand>(command);
    };
    const auto layerWhitening
        = [this] { return std::shared_ptr<UndoCommand>(std::make_shared<WhiteningLightnessCommand>(s.simulation)); };
    const auto layerMix
        = [this] { return std::shared_ptr<UndoCommand>(std::make_shared<EffectTextureMixCommand>(s.simulation)); };
    struct Case
    {
        const char *name;
        std::shared_ptr<UndoCommand> first;
        std::shared_ptr<UndoCommand> second;
    };
    // All ten commands are built before the first push, so anything they read at construction is
    // the fixture's starting state and not the outcome of an earlier row.
    const Case cases[] = {
        { "whitening of two fills", fillWhitening(whitened), fillWhitening(mixed) },
        { "texture mix of two fills", fillMix(whitened), fillMix(mixed) },
        { "both classes on one fill", fillWhitening(whitened), fillMix(whitened) },
        { "both classes on the layer", layerMix(), layerWhitening() },
        { "a fill, then the layer", fillWhitening(whitened), layerWhitening() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stack().clear();
        stack().push(c.first);
        stack().push(c.second);
        EXPECT_EQ(stack().count(), 2);
    }
}

TEST_F(SimulationEffectCommandsTest, AFillCommandChangesOnlyThatFillsOwnEffectValues)
{
    const std::array<float, 3> layerBefore = layerValues();
    const std::array<float, 5> processWideBefore = processWideValues();

    auto mix = std::make_shared<EffectTextureMixCommand>(mixed);
    mix->setWhitening(0.8f).setHighlights(0.1f).setBrightness(0.6f);
    stack().push(mix);
    // Of the three values given, the brightness is the one that arrives in param2 of a texture-mix
    // effect.
    EXPECT_FLOAT_EQ(mixed->effect()->param2(), 0.6f);
    EXPECT_EQ(layerValues(), layerBefore) << "a fill's command never reaches the layer";
    EXPECT_EQ(processWideValues(), processWideBefore);
    stack().undo();
    EXPECT_FLOAT_EQ(mixed->effect()->param2(), 0.3f);

    // Beyond what the whitening effect holds: the command keeps the value, the effect its clamp.
    auto whitening = std::make_shared<WhiteningLightnessCommand>(whitened);
    // In a whitening effect, whitening goes to param2 and lightness to param3. The effect cuts 1.5
    // to 1.0, while 0.4 passes unchanged.
    whitening->setWhitening(1.5f).setLightness(0.4f);
    stack().push(whitening);
    EXPECT_FLOAT_EQ(whitening->whitening(), 1.5f);
    EXPECT_FLOAT_EQ(whitened->effect()->param2(), 1.0f);
    EXPECT_FLOAT_EQ(whitened->effect()->param3(), 0.4f);
    stack().undo();
    EXPECT_FLOAT_EQ(whitened->effect()->param2(), 0.25f);
    EXPECT_FLOAT_EQ(whitened->effect()->param3(), 0.75f);
    EXPECT_EQ(layerValues(), layerBefore);
    EXPECT_EQ(processWideValues(), processWideBefore);
}

TEST_F(SimulationEffectCommandsTest, AFillOfTheOtherEffectIsLeftAlone)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<SimulationComponent> fill;
        std::function<std::shared_ptr<UndoCommand>(const std::shared_ptr<Sprite> &)> make;
    };
    // Both kinds of effect use param2, one for whitening and the other for brightness, so a
    // command that wrote without looking at the effect's kind would leave 0.9 there.
    const Case cases[] = {
        { "whitening for a texture-mix fill", mixed,
            [](const std::shared_ptr<Sprite> &fill) {
                auto command = std::make_shared<WhiteningLightnessCommand>(fill);
                EXPECT_FLOAT_EQ(command->whitening(), 0.0f) << "nothing to read: zeros";
                command->setWhitening(0.9f).setLightness(0.9f);
                return command;
            } },
        { "texture mix for a whitening fill", whitened,
            [](const std::shared_ptr<Sprite> &fill) {
                auto command = std::make_shared<EffectTextureMixCommand>(fill);
                command->setBrightness(0.9f);
                return command;
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const float before[] = { c.fill->effect()->param2(), c.fill->effect()->param3() };
        // Clears what the fixture's own setup marked, so that a dirty flag at the end can come
        // only from the push, undo or redo.
        c.fill->clearDirty();
        stack().push(c.make(c.fill));
        stack().undo();
        stack().redo();
        EXPECT_FLOAT_EQ(c.fill->effect()->param2(), before[0]);
        EXPECT_FLOAT_EQ(c.fill->effect()->param3(), before[1]);
        EXPECT_FALSE(c.fill->isDirty());
    }
}

TEST_F(SimulationEffectCommandsTest, ALayerUndoPutsBackWhatEveryToothIsDrawnWith)
{
    const std::array<float, 5> before = processWideValues();
    auto command = std::make_shared<WhiteningLightnessCommand>(s.simulation);
    command->setWhitening(0.9f).setLightness(1.7f);
    stack().push(command);
    // In the order of processWideValues: whitening 0.9, its brightness cut from 1.7 to 1.0, colour
    // mix 0.9, the highlights still at the layer's 0.4, and the texture mix's brightness at the
    // full 1.7.
    const std::array<float, 5> after = { 0.9f, 1.0f, 0.9f, 0.4f, 1.7f };
    EXPECT_EQ(processWideValues(), after) << "the whitening effect clamps, the texture mix does not";
    EXPECT_FLOAT_EQ(s.simulation->globalBrightness(), 1.7f);

    stack().undo();
    EXPECT_EQ(processWideValues(), before);
    // The outer parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(layerValues(), (std::array<float, 3> { 0.2f, 0.4f, 0.6f }));
}
