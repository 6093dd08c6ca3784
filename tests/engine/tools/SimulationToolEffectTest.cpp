/*
 * Checks how whitening, brightness and highlights values travel from the simulation tool to the
 * selected fill or to the shared values, and which undo commands they leave. addFill builds fills
 * that differ in texture and effect, since that decides whether a value applies and which command
 * records it. Whitening and texture-mix values are static, so the fixture resets them around each
 * test. Tests that count undo entries clear the stack or note its size first, then look into
 * macros with MacroChildren and isStep.
 */
#include "SimulationToolTestFixture.h"

#include "commands/EffectTextureMixCommand.h"
#include "commands/WhiteningLightnessCommand.h"
#include "effects/Effect.h"
#include "gpu/Texture2D.h"
#include "simulation/SimulationtexTextureInfo.h"
#include "simulation/SmileSimulationLayer.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"
#include "undo/UndoCommand.h"
#include "undo/UndoStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace LibVellox;

namespace {

// The commands a macro holds, without its leading placeholder.
struct MacroChildren : UndoCommand
{
    // Names the member through the derived struct, which gives access to it, but the resulting
    // pointer belongs to UndoCommand. It can thus be applied to a macro that is no MacroChildren,
    // without a cast.
    static std::vector<std::shared_ptr<UndoCommand>> of(const UndoCommand &macro)
    {
        const ChildList &children = macro.*(&MacroChildren::m_children);
        std::vector<std::shared_ptr<UndoCommand>> result;
        for (const std::shared_ptr<UndoCommand> &child : children) {
            // The placeholder is a null pointer; skipping it makes the sizes and indexes in the
            // tests count real commands only.
            if (child)
                result.push_back(child);
        }
        return result;
    }
};

// Template and FilePath differ only in where the texture comes from, a built-in resource or a file
// on disk, and Bare has no texture at all; these three use the texture-mix effect. Photo is tiled
// from a photo and uses the whitening effect.
enum class FillKind { Template, FilePath, Photo, Bare };
// What one undo entry is: a whitening command, a texture-mix command or a macro of both.
enum class Step { Whitening, TextureMix, BothMacro };

// Tells a command by its dynamic type. A null command yields false for the two single steps, but
// BothMacro dereferences it and needs a real one. The macro must hold exactly two commands,
// whitening first and texture mix second; the reverse order does not match.
bool isStep(const std::shared_ptr<UndoCommand> &command, Step step)
{
    switch (step) {
    case Step::Whitening:
        return bool(std::dynamic_pointer_cast<WhiteningLightnessCommand>(command));
    case Step::TextureMix:
        return bool(std::dynamic_pointer_cast<EffectTextureMixCommand>(command));
    case Step::BothMacro: {
        const std::vector<std::shared_ptr<UndoCommand>> children = MacroChildren::of(*command);
        return command->text() == L"Whitening/Lightness && TextureMix" && children.size() == 2
            && isStep(children[0], Step::Whitening) && isStep(children[1], Step::TextureMix);
    }
    }
    return false;
}

} // namespace

// Fills of both kinds over a photo, a simulation layer, and the process-wide effect values at their
// defaults.
class SimulationToolEffectTest : public SimulationToolTest
{
protected:
    void SetUp() override
    {
        SimulationToolTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The values are static and outlive the fixture, so what an earlier test in the same
        // process set would otherwise become this test's starting point.
        resetGlobals();
        layer = std::make_shared<SmileSimulationLayer>();
        content->addKeyedChild(layer, ContentLayer::simulationLayerKey);
        stack = scene->undoStack();
    }

    void TearDown() override
    {
        // Runs after a failed assertion too, so a test that stops halfway does not pass its values
        // on to other suites.
        resetGlobals();
        SimulationToolTest::TearDown();
    }

    static void resetGlobals()
    {
        EffectWhitening::resetGlobalValues();
        EffectTextureMix::resetGlobalValues();
    }

    // Puts a closed outline at the centre and hangs a fill of the given kind on it. The tag is the
    // same for all of them, so tests tell fills apart by the returned pointer.
    std::shared_ptr<SimulationComponent> addFill(FillKind kind, const Vector2 &centre)
    {
        const std::shared_ptr<Stroke> stroke = addStroke("11", true, centre);
        auto fill = std::make_shared<SimulationComponent>(stroke->id(), SimulationtexTextureInfo("fill.png"));
        switch (kind) {
        case FillKind::Template:
            fill->setTexture(
                std::make_shared<Texture2D>(QStringLiteral(":/SimulationMaterials/LMX-Anteriores/11.png")));
            fill->useTextureMixEffect();
            break;
        case FillKind::FilePath:
            fill->setTexture(std::make_shared<Texture2D>(QStringLiteral("/teeth/11.png")));
            fill->useTextureMixEffect();
            break;
        case FillKind::Photo:
            fill->setTextureSplit(
                new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator(QStringLiteral("/cases/front.jpg"))));
            fill->useWhiteningEffect();
            break;
        case FillKind::Bare:
            fill->useTextureMixEffect();
            break;
        }
        stroke->addChild(fill);
        return fill;
    }

    // Returns the fills in the order of kinds, which lets a case name its selected fill by index.
    // x is advanced before use, so three fills stand at -90, -30 and 30.
    std::vector<std::shared_ptr<SimulationComponent>> addFills(const std::vector<FillKind> &kinds)
    {
        std::vector<std::shared_ptr<SimulationComponent>> fills;
        float x = -150.0f;
        for (FillKind kind : kinds)
            fills.push_back(addFill(kind, Vector2(x += 60.0f, 0.0f)));
        return fills;
    }

    std::shared_ptr<SmileSimulationLayer> layer;
    UndoStack *stack = nullptr;
};

TEST_F(SimulationToolEffectTest, EachValueChangeBecomesTheCommandsOfItsTargets)
{
    using Setter = void (SimulationTool::*)(float);
    const Setter whitening = &SimulationTool::setWhiteningValue;
    const Setter brightness = &SimulationTool::setBrightnessValue;
    const Setter highlights = &SimulationTool::setHighlightsValue;
    struct Case
    {
        const char *name;
        std::vector<FillKind> fills;
        int selected; // index into fills, -1 none
        Setter setter;
        // The entries expected on the stack, oldest first; an empty list means that the change
        // must leave no entry.
        std::vector<Step> steps;
    };
    // A selected fill decides alone, so a photo fill beside a selected template fill adds no
    // whitening command. Without a selection the kinds present decide: two photo fills still give
    // one command, and both kinds give one macro. Highlights concern the texture mix only, and
    // they are recorded even for a selected bare fill, where whitening and brightness are not.
    const Case cases[] = {
        { "selected template fill, whitening", { FillKind::Template, FillKind::Photo }, 0, whitening,
            { Step::TextureMix } },
        { "selected template fill, brightness", { FillKind::Template, FillKind::Photo }, 0, brightness,
            { Step::TextureMix } },
        { "selected photo fill, whitening", { FillKind::Template, FillKind::Photo }, 1, whitening,
            { Step::Whitening } },
        { "selected file fill, whitening", { FillKind::FilePath }, 0, whitening, {} },
        { "selected file fill, brightness", { FillKind::FilePath }, 0, brightness, {} },
        { "selected bare fill, whitening", { FillKind::Bare }, 0, whitening, {} },
        { "selected bare fill, brightness", { FillKind::Bare }, 0, brightness, {} },
        { "selected bare fill, highlights", { FillKind::Bare }, 0, highlights, { Step::TextureMix } },
        { "photo fills only, whitening", { FillKind::Photo, FillKind::Photo }, -1, whitening, { Step::Whitening } },
        { "photo fills only, brightness", { FillKind::Photo }, -1, brightness, { Step::Whitening } },
        { "template fills only, whitening", { FillKind::Template }, -1, whitening, { Step::TextureMix } },
        { "both kinds, whitening", { FillKind::Photo, FillKind::Template }, -1, whitening, { Step::BothMacro } },
        { "both kinds, brightness", { FillKind::Template, FillKind::Photo }, -1, brightness, { Step::BothMacro } },
        { "both kinds, highlights", { FillKind::Template, FillKind::Photo }, -1, highlights, { Step::TextureMix } },
        { "no fills, whitening", {}, -1, whitening, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The selection goes first, while its fill is still in the design. The stack is cleared
        // last, so that the count below covers only what follows.
        tool->clearSelection();
        clearDesign();
        stack->clear();
        const std::vector<std::shared_ptr<SimulationComponent>> fills = addFills(c.fills);
        if (c.selected >= 0)
            tool->selectFill(fills[c.selected]);
        (tool.get()->*c.setter)(0.8f);
        // Has to be fatal: the loop uses the stack's count to index c.steps, which is in range
        // only when both sizes agree.
        ASSERT_EQ(stack->count(), int(c.steps.size()));
        for (int i = 0; i < stack->count(); ++i)
            EXPECT_TRUE(isStep(stack->command(i), c.steps[i])) << "entry " << i;
    }
}

TEST_F(SimulationToolEffectTest, ValuesReachTheSelectedFillOrTheLayer)
{
    const std::vector<std::shared_ptr<SimulationComponent>> fills
        = addFills({ FillKind::Template, FillKind::Template, FillKind::Photo });

    tool->selectFill(fills[0]);
    tool->setWhiteningValue(0.9f);
    EXPECT_FLOAT_EQ(fills[0]->effect()->param2(), 0.5f) << "whitening does not show on a template fill";
    tool->setBrightnessValue(0.8f);
    // In the texture-mix effect param2 carries the brightness. In the whitening effect, checked
    // further down, param2 is the whitening and param3 the brightness.
    EXPECT_FLOAT_EQ(fills[0]->effect()->param2(), 0.8f);
    EXPECT_FLOAT_EQ(fills[1]->effect()->param2(), 0.5f) << "only the selected fill";
    EXPECT_FLOAT_EQ(layer->globalBrightness(), 0.5f);

    tool->selectFill(fills[2]);
    tool->setWhiteningValue(0.3f);
    tool->setBrightnessValue(0.7f);
    EXPECT_FLOAT_EQ(fills[2]->effect()->param2(), 0.3f);
    EXPECT_FLOAT_EQ(fills[2]->effect()->param3(), 0.7f);

    tool->clearSelection();
    tool->setWhiteningValue(0.4f);
    tool->setHighlightsValue(0.2f);
    // With nothing selected and both kinds present, one whitening value lands in two places: the
    // global whitening for photo fills and the colour mix for template fills.
    EXPECT_FLOAT_EQ(EffectWhitening::globalWhitening(), 0.4f);
    EXPECT_FLOAT_EQ(EffectTextureMix::globalColorMix(), 0.4f);
    EXPECT_FLOAT_EQ(EffectTextureMix::globalHighlightMix(), 0.2f);

    // Values that are no numbers change nothing.
    const int entries = stack->count();
    // Neither value may add an entry or overwrite the 0.4 set before, whichever setter receives
    // it.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() }) {
        tool->setWhiteningValue(bad);
        tool->setBrightnessValue(bad);
        tool->setHighlightsValue(bad);
    }
    EXPECT_EQ(stack->count(), entries);
    EXPECT_FLOAT_EQ(EffectWhitening::globalWhitening(), 0.4f);
}

TEST_F(SimulationToolEffectTest, ASliderDragIsOneUndoStepBackToThePressValue)
{
    struct Case
    {
        const char *name;
        FillKind kind;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        float (*value)();
    };
    const Case cases[] = {
        { "photo fills", FillKind::Photo, [] { return EffectWhitening::globalWhitening(); } },
        { "template fills", FillKind::Template, [] { return EffectTextureMix::globalColorMix(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearDesign();
        stack->clear();
        addFills({ c.kind, c.kind });
        // Sets the value the drag starts from, as an entry of its own. Counting it in before lets
        // the undo below land on 0.25 rather than on the default.
        tool->setWhiteningValue(0.25f);
        const int before = stack->count();

        tool->beginWhiteningInteraction();
        // Fifty changes from 0.02 to 1.0 have to merge into a single child of the macro that the
        // begin call opened.
        for (int i = 1; i <= 50; ++i)
            tool->setWhiteningValue(float(i) / 50.0f);
        tool->endWhiteningInteraction();

        ASSERT_EQ(stack->count(), before + 1);
        const std::shared_ptr<UndoCommand> drag = stack->currentCommand();
        EXPECT_EQ(drag->text(), L"Whitening/Lightness");
        EXPECT_FALSE(drag->isOpen());
        EXPECT_EQ(MacroChildren::of(*drag).size(), 1u);
        EXPECT_FLOAT_EQ(c.value(), 1.0f);
        // One undo passes over all fifty values back to 0.25, and redo goes straight to the last
        // one, 1.0.
        stack->undo();
        EXPECT_FLOAT_EQ(c.value(), 0.25f);
        stack->redo();
        EXPECT_FLOAT_EQ(c.value(), 1.0f);
    }
}

TEST_F(SimulationToolEffectTest, TheSliderBracketClosesOnlyItsOwnMacro)
{
    addFills({ FillKind::Photo });

    // A release without its press leaves another macro open.
    stack->beginMacro(L"other");
    tool->endWhiteningInteraction();
    EXPECT_TRUE(stack->currentCommand()->isOpen());
    // Closes the foreign macro by hand, so that the second half starts with nothing open.
    stack->endMacro();

    // A press whose release never comes is closed when the tool goes.
    tool->beginWhiteningInteraction();
    tool->setWhiteningValue(0.6f);
    tool->deactivate();
    EXPECT_EQ(stack->currentCommand()->text(), L"Whitening/Lightness");
    EXPECT_FALSE(stack->currentCommand()->isOpen());
    // The late release finds its macro closed already by deactivate and must change nothing.
    tool->endWhiteningInteraction();
    EXPECT_FALSE(stack->currentCommand()->isOpen());
    EXPECT_EQ(stack->currentCommand()->text(), L"Whitening/Lightness");
}

TEST_F(SimulationToolEffectTest, GettersReadTheSelectionOrTheProcessWideValues)
{
    // The four values differ from one another and from the default 0.5, so a getter that reads the
    // wrong one is caught.
    EffectWhitening::setGlobalWhitening(0.3f);
    EffectWhitening::setGlobalBrightness(0.6f);
    EffectTextureMix::setGlobalHighlightMix(0.7f);
    EffectTextureMix::setGlobalBrightness(0.4f);

    const std::vector<std::shared_ptr<SimulationComponent>> templates = addFills({ FillKind::Template });
    EXPECT_FLOAT_EQ(tool->getWhiteningValue(), 0.5f) << "the colour mix without photo fills";
    EXPECT_FLOAT_EQ(tool->getBrightnessValue(), 0.4f);
    tool->selectFill(templates[0]);
    templates[0]->effect()->setParam2(0.9f);
    EXPECT_FLOAT_EQ(tool->getHighlightsValue(), 0.7f) << "the selection plays no part";
    // The selected template fill answers with its own param2, 0.9, instead of the global 0.4,
    // while whitening still comes from the colour mix.
    EXPECT_FLOAT_EQ(tool->getBrightnessValue(), 0.9f);
    EXPECT_FLOAT_EQ(tool->getWhiteningValue(), 0.5f);

    tool->clearSelection();
    // One photo fill is enough to switch the unselected getters: whitening goes from 0.5 to 0.3
    // and brightness from 0.4 to 0.6, although the template fill is still there.
    const std::shared_ptr<SimulationComponent> photo = addFill(FillKind::Photo, emptySpace);
    EXPECT_FLOAT_EQ(tool->getWhiteningValue(), 0.3f);
    EXPECT_FLOAT_EQ(tool->getBrightnessValue(), 0.6f);
    tool->selectFill(photo);
    photo->effect()->setParam2(0.2f);
    photo->effect()->setParam3(0.8f);
    EXPECT_FLOAT_EQ(tool->getWhiteningValue(), 0.2f);
    EXPECT_FLOAT_EQ(tool->getBrightnessValue(), 0.8f);
}

TEST_F(SimulationToolEffectTest, ResetIsOneStepThatResetsEveryFill)
{
    const std::vector<std::shared_ptr<SimulationComponent>> fills
        = addFills({ FillKind::Template, FillKind::Photo, FillKind::Bare });
    EXPECT_TRUE(tool->hasTemplateTexturedTeeth());
    // Moves the layer and two fills off their defaults, so that the reset has something to change;
    // clearing the stack afterwards leaves the reset as the only entry.
    layer->setGlobalBrightness(0.9f);
    fills[0]->effect()->setParam2(0.1f);
    fills[1]->effect()->setParam2(0.7f);
    fills[1]->effect()->setParam3(0.2f);
    stack->clear();

    tool->resetWhitening();
    ASSERT_EQ(stack->count(), 1);
    const std::shared_ptr<UndoCommand> reset = stack->currentCommand();
    EXPECT_EQ(reset->text(), L"Insert point");
    const std::vector<std::shared_ptr<UndoCommand>> children = MacroChildren::of(*reset);
    ASSERT_EQ(children.size(), 4u) << "the layer and the three fills";
    EXPECT_TRUE(isStep(children[0], Step::TextureMix));
    EXPECT_FLOAT_EQ(layer->globalBrightness(), 0.5f);
    EXPECT_FLOAT_EQ(fills[0]->effect()->param2(), 0.5f);
    // The whitening effect goes back to whitening 0 and brightness 0.5, whereas the texture mix
    // goes back to 0.5 in param2.
    EXPECT_FLOAT_EQ(fills[1]->effect()->param2(), 0.0f);
    EXPECT_FLOAT_EQ(fills[1]->effect()->param3(), 0.5f);

    // Layer and fills were reset in one macro, so a single undo brings back both the 0.9 and the
    // 0.7.
    stack->undo();
    EXPECT_FLOAT_EQ(layer->globalBrightness(), 0.9f);
    EXPECT_FLOAT_EQ(fills[1]->effect()->param2(), 0.7f);
}

TEST_F(SimulationToolEffectTest, TheFillTestsTellTheKindsOfFills)
{
    struct Case
    {
        const char *name;
        std::vector<FillKind> fills;
        bool photo;
        bool templated;
    };
    // Only a photo fill counts as textured and only a resource texture as templated. A fill with a
    // file texture is neither, just like one without a texture.
    const Case cases[] = {
        { "none", {}, false, false },
        { "file texture", { FillKind::FilePath, FillKind::Bare }, false, false },
        { "template", { FillKind::Bare, FillKind::Template }, false, true },
        { "photo", { FillKind::Photo }, true, false },
        { "both", { FillKind::Photo, FillKind::Template }, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearDesign();
        addFills(c.fills);
        EXPECT_EQ(tool->hasTexturedTeeth(), c.photo);
        EXPECT_EQ(tool->hasTemplateTexturedTeeth(), c.templated);
    }
}
