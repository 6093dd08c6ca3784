// The design screen's tooth simulation in a real view: the switch and its refusals, the simulation
// tool's mode, the effect sliders and the mouth shadow in the page's scales, and the undo steps they
// make.
#include "../DesignTestSupport.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/MaskLayer.h"
#include "manip/StrokeEditManip.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMScreenTools.h"
#include "simulation/DistortionStroke.h"
#include "strokes/Stroke.h"
#include "tools/AbstractTool.h"
#include "tools/LipMaskTool.h"
#include "tools/SimulationTool.h"
#include "tools/SmudgeTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>
#include <QTest>

using namespace LibVellox;
using namespace DesignTest;

namespace {

// Both messages are compared as whole strings, including the two spaces between their sentences,
// so a change of wording in the controller has to be repeated here.
const QString nonFrontalMessage = QStringLiteral(
    "Simulation is not available on non-frontal views.  Select frontal smile or retracted view and try again.");
const QString noTeethMessage
    = QStringLiteral("No teeth found in the design.  Please create some teeth before activating the Simulation tool.");

// Hands the lip mask tool the test support's fixed outline, so the mask tests don't depend on
// finding a mouth in the photo.
class FixedMouth : public MouthOutlineProvider
{
public:
    std::vector<Vector2> mouthOutline() const override { return ScreenTest::mouthOutline(); }
};

} // namespace

// Drives the controller as the page would and reads the outcome back from the tools, the scene and
// the undo stack. The accessors look their object up at each call, so a test sees the current one.
class SimulationControlsTest : public DesignViewTest
{
protected:
    std::shared_ptr<SimulationTool> simulationTool() const { return LMScreenTools::simulationTool(item); }
    std::shared_ptr<LipMaskTool> lipMaskTool() const { return LMScreenTools::lipMaskTool(item->toolManager()); }
    UndoStack *undoStack() const { return shownScene()->undoStack(); }

    // The tag decides whether the simulation may start: the tests use 2 for a layer that is
    // refused and 0 for one that is accepted. It is written under the scene's lock, like the other
    // direct scene edits here.
    void setShownLayerTag(int tag)
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        shownLayer()->setTag(tag);
    }
    void removeTeeth()
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<DesignLayer> layer = shownDesignLayer();
        // Walks a copy of the child list, since removing a child while iterating over the layer's
        // own list would invalidate the loop.
        for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(layer->children()))
            layer->removeChild(child);
    }
};

TEST_F(SimulationControlsTest, TheSwitchIsRefusedOffTheFrontalLayerAndWithoutTeeth)
{
    openDesignScreen();
    // There must be teeth at the start, so that the first refusal can come from the layer's tag
    // and not from an empty design.
    ASSERT_FALSE(shownStrokes().isEmpty());
    // One spy serves all three attempts. Each refusal takes its entry out, so the next block again
    // expects exactly one, and the accepted attempt expects none.
    QSignalSpy reasons(design.get(), &LMDesignController::simulationDoesNotMeetReqs);

    // The occlusal photo's layer: refused before the tool is asked, and the switch is not announced.
    setShownLayerTag(2);
    {
        // A fresh log for each attempt; joining the names checks the order of the signals as well
        // as which ones were sent.
        ScreenTest::SignalLog log(design.get());
        design->setSimulationActive(true);
        EXPECT_EQ(log.names.join(QLatin1Char(' ')),
            QStringLiteral("simulationDoesNotMeetReqs hasSimulationLayerChanged simulationLayerActiveChanged "
                           "designLayersActiveChanged"));
        ASSERT_EQ(reasons.size(), 1);
        EXPECT_EQ(reasons.takeFirst().at(0).toString(), nonFrontalMessage);
        EXPECT_FALSE(design->simulationActive());
    }

    // The layer of tag 0 (frontal and retracted photos) without tooth outlines: the tool refuses.
    setShownLayerTag(0);
    // With the tag now accepted, the missing teeth are the one reason left to refuse.
    removeTeeth();
    {
        ScreenTest::SignalLog log(design.get());
        design->setSimulationActive(true);
        EXPECT_EQ(log.names.join(QLatin1Char(' ')),
            QStringLiteral("simulationDoesNotMeetReqs simulationActiveChanged simulationLayerActiveChanged "
                           "designLayersActiveChanged"));
        ASSERT_EQ(reasons.size(), 1);
        EXPECT_EQ(reasons.takeFirst().at(0).toString(), noTeethMessage);
        EXPECT_FALSE(design->simulationActive());
        // After a refusal no mode may remain: -1 is the answer whenever the simulation tool is not
        // the active one.
        EXPECT_EQ(design->getActiveSimulationMode(), -1);
    }

    // With a tooth outline it switches on.
    editShownScene();
    {
        ScreenTest::SignalLog log(design.get());
        design->setSimulationActive(true);
        EXPECT_TRUE(reasons.isEmpty());
        EXPECT_TRUE(design->simulationActive());
        // The tool manager's change is relayed first; the switch's own signals close the list.
        ASSERT_GE(log.names.size(), 4);
        // Compares the last four names and leaves open how many relayed signals come before them.
        EXPECT_EQ(log.names.mid(log.names.size() - 4).join(QLatin1Char(' ')),
            QStringLiteral("simulationActiveChanged simulationLayerActiveChanged hasSimulationLayerChanged "
                           "designLayersActiveChanged"));
    }
}

TEST_F(SimulationControlsTest, TheModeFollowsTheActiveSimulationTool)
{
    openDesignScreen();
    // A fatal assertion inside the helper would return from the helper alone; this wrapper ends
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(switchSimulationOn());
    EXPECT_EQ(design->property("simulationMode").toInt(), SimulationTool::FillsMode);

    QSignalSpy modes(design.get(), &LMDesignController::simulationModeChanged);
    // Written through the property, as the page does it; the setter is called directly below, and
    // both must lead to the same mode.
    design->setProperty("simulationMode", int(SimulationTool::WhiteningMode));
    EXPECT_EQ(modes.size(), 1);
    EXPECT_EQ(design->getActiveSimulationMode(), SimulationTool::WhiteningMode);
    design->setActiveSimulationMode(SimulationTool::WhiteningMode); // unchanged: no signal
    EXPECT_EQ(modes.size(), 1);

    design->beginSmudge();
    EXPECT_EQ(design->getActiveSimulationMode(), SimulationTool::SmudgeMode);
    // Ending a smudge does not bring back the mode it interrupted: whitening, then smudge, then
    // fills. Ending whitening leads to fills as well.
    design->endSmudge();
    EXPECT_EQ(design->getActiveSimulationMode(), SimulationTool::FillsMode);
    design->setActiveSimulationMode(SimulationTool::WhiteningMode);
    design->endWhitening();
    EXPECT_EQ(design->getActiveSimulationMode(), SimulationTool::FillsMode);

    // Another tool: the mode reads -1 and cannot be written; switching off leaves that tool active.
    design->setActiveSimulationMode(SimulationTool::WhiteningMode);
    QSignalSpy switches(design.get(), &LMDesignController::simulationActiveChanged);
    design->setActiveToolByIndex(ToolManager::SelectToolIndex);
    EXPECT_GE(switches.size(), 1); // relayed from the tool manager
    EXPECT_FALSE(design->simulationActive());
    EXPECT_EQ(design->getActiveSimulationMode(), -1);
    // Drops the changes counted so far, so that the refused write below is checked on its own.
    modes.clear();
    design->setActiveSimulationMode(SimulationTool::SmudgeMode);
    EXPECT_TRUE(modes.isEmpty());
    EXPECT_EQ(design->getActiveSimulationMode(), -1);
    // The simulation is already off here, so this call must not replace the select tool the user
    // has chosen.
    design->setSimulationActive(false);
    EXPECT_EQ(item->toolManager()->activeToolIndex(), int(ToolManager::SelectToolIndex));
}

TEST_F(SimulationControlsTest, WithoutAViewNothingIsSwitched)
{
    // A controller that was never given a view. Switching on is dropped silently, without even a
    // refusal reason, and the getters fall back to false and -1.
    TestDesignController bare;
    QSignalSpy switches(&bare, &LMDesignController::simulationActiveChanged);
    QSignalSpy reasons(&bare, &LMDesignController::simulationDoesNotMeetReqs);
    bare.setSimulationActive(true);
    bare.setActiveSimulationMode(1);
    EXPECT_TRUE(switches.isEmpty());
    EXPECT_TRUE(reasons.isEmpty());
    EXPECT_FALSE(bare.simulationActive());
    EXPECT_EQ(bare.getActiveSimulationMode(), -1);
    EXPECT_FALSE(bare.hasSimulationMaskDefined());
}

TEST_F(SimulationControlsTest, TheMaskQueryLeavesAnEmptyMaskLayer)
{
    openDesignScreen();
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        // Removes a mask layer the opened design may already have, so that the one found after the
        // query can only come from the query.
        if (const auto mask = shownLayer()->childByKey(ContentLayer::lipMaskLayerKey))
            shownLayer()->removeChild(mask);
        ASSERT_FALSE(shownLayer()->childByKey(ContentLayer::lipMaskLayerKey));
    }
    // The question has a side effect: it answers false for an empty mask, yet leaves the layer in
    // place for later use.
    EXPECT_FALSE(design->hasSimulationMaskDefined());
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        EXPECT_TRUE(shownLayer()->childByKey(ContentLayer::lipMaskLayerKey));
    }
    // Static, so the provider outlives the tool that receives it.
    static const auto mouth = std::make_shared<FixedMouth>();
    lipMaskTool()->setMouthOutlineProvider(mouth);
    // Entering the editing mode with a provider in place is what gives the mask its content, and
    // the same query now answers true.
    design->setLipMaskMode(LMViewControllerBase::LipMaskEditing);
    EXPECT_TRUE(design->hasSimulationMaskDefined());
}

TEST_F(SimulationControlsTest, EffectSlidersMapToTheEnginesValuesAndBack)
{
    openDesignScreen();
    ASSERT_NO_FATAL_FAILURE(switchSimulationOn());
    const std::shared_ptr<SimulationTool> tool = simulationTool();
    // Teeth of a built-in material: the whitening slider drives their colour mix.
    design->textureSelected(QStringLiteral(":/SimulationMaterials/KOVA-SS1"));
    // Without a component of a built-in material the whitening values below would not be driven
    // through the colour mix.
    ASSERT_TRUE(design->hasAnyTemplateSimulationComponent());

    struct Case
    {
        const char *control;
        float page;
        float engine;
    };
    // Whitening and highlights divide the page's 0 to 100 by 100. Exposure runs from -100 to 100
    // and maps as (page + 100) / 200, so 0 on the page is 0.5 in the engine.
    const Case cases[] = {
        { "whitening", 0.0f, 0.0f },
        { "whitening", 50.0f, 0.5f },
        { "whitening", 100.0f, 1.0f },
        { "highlights", 0.0f, 0.0f },
        { "highlights", 50.0f, 0.5f },
        { "highlights", 100.0f, 1.0f },
        { "exposure", -100.0f, 0.0f },
        { "exposure", 0.0f, 0.5f },
        { "exposure", 100.0f, 1.0f },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(std::string(test.control) + " " + std::to_string(test.page));
        const QByteArray control(test.control);
        if (control == "whitening") {
            design->setWhiteningValue(test.page);
            EXPECT_FLOAT_EQ(tool->getWhiteningValue(), test.engine);
            EXPECT_FLOAT_EQ(design->getWhiteningValue(), test.page);
        } else if (control == "highlights") {
            design->setHighlightsValue(test.page);
            EXPECT_FLOAT_EQ(tool->getHighlightsValue(), test.engine);
            EXPECT_FLOAT_EQ(design->getHighlightsValue(), test.page);
        } else {
            design->setBrightnessValue(test.page);
            EXPECT_FLOAT_EQ(tool->getBrightnessValue(), test.engine);
            // Compared with a tolerance because the value is shifted as well as scaled: near 0 a
            // small rounding error is far more than the few units in the last place that
            // EXPECT_FLOAT_EQ allows.
            EXPECT_NEAR(design->getBrightnessValue(), test.page, 1e-4);
        }
    }

    // The reset values are not all zero: highlights go to the top of their scale and brightness to
    // its middle, which is 1 and 0.5 in the engine.
    design->resetWhitening();
    EXPECT_FLOAT_EQ(design->getWhiteningValue(), 0.0f);
    EXPECT_FLOAT_EQ(design->getHighlightsValue(), 100.0f);
    EXPECT_NEAR(design->getBrightnessValue(), 0.0f, 1e-4);
}

TEST_F(SimulationControlsTest, ASliderDragIsOneUndoStep)
{
    openDesignScreen();
    ASSERT_NO_FATAL_FAILURE(switchSimulationOn());
    design->textureSelected(QStringLiteral(":/SimulationMaterials/KOVA-SS1"));
    ASSERT_TRUE(design->hasAnyTemplateSimulationComponent());
    // The start value and the undo index are read after the material is chosen, so the steps made
    // by the set-up are not counted as part of the drag.
    const float start = design->getWhiteningValue();
    const int before = undoStack()->index();

    // The begin and end calls bracket the drag. The forty writes between them must merge into a
    // single step, whose undo goes back to the value before the first write and not to 39.
    design->beginWhiteningInteraction();
    for (int step = 1; step <= 40; ++step)
        design->setWhiteningValue(float(step));
    design->endWhiteningInteraction();

    EXPECT_EQ(undoStack()->index(), before + 1);
    EXPECT_EQ(undoStack()->undoText(), std::wstring(L"Whitening/Lightness"));
    EXPECT_FLOAT_EQ(design->getWhiteningValue(), 40.0f);
    design->undo();
    EXPECT_EQ(undoStack()->index(), before);
    EXPECT_FLOAT_EQ(design->getWhiteningValue(), start);
}

TEST_F(SimulationControlsTest, TheSmudgeBrushTakesWholeSizesAndResetClearsTheShownPhoto)
{
    openDesignScreen();
    ASSERT_NO_FATAL_FAILURE(switchSimulationOn());
    const std::shared_ptr<SimulationTool> tool = simulationTool();
    // The fraction is cut off, not rounded: 20.9 gives a brush of 20.
    design->setSmudgeSize(20.9f);
    EXPECT_EQ(tool->smudgeTool()->brushSize(), 20);
    design->setSmudgeSize(5.0f);
    EXPECT_EQ(tool->smudgeTool()->brushSize(), 5);

    // A smudge on each photo; the primary photo hidden, so only the secondary one's go.
    std::shared_ptr<Sprite> primary;
    std::shared_ptr<Sprite> secondary;
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        primary = shownLayer()->primaryPhoto();
        secondary = shownLayer()->secondaryPhoto();
        ASSERT_TRUE(primary);
        ASSERT_TRUE(secondary);
        for (const std::shared_ptr<Sprite> &photo : { primary, secondary }) {
            // One stroke for each photo, initialized before it is attached, so every count below
            // is either 1 or 0.
            auto smudge = std::make_shared<DistortionStroke>();
            smudge->initialize();
            photo->addChild(smudge);
        }
        // A photo counts as hidden through its colour's alpha: 0 hides the primary, 255 shows the
        // secondary.
        primary->setColor({ 0, 0, 0, 0 }, false);
        secondary->setColor({ 255, 255, 255, 255 }, false);
    }
    // Counts by type, since a photo may have other children, and takes the scene's lock itself for
    // the time of the count.
    const auto smudgesOf = [this](const std::shared_ptr<Sprite> &photo) {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        int count = 0;
        for (const std::shared_ptr<SceneElement> &child : photo->children())
            count += bool(std::dynamic_pointer_cast<DistortionStroke>(child));
        return count;
    };
    const int before = undoStack()->index();
    design->resetSmudges();
    EXPECT_EQ(undoStack()->index(), before + 1);
    EXPECT_EQ(undoStack()->undoText(), std::wstring(L"Remove Smudges"));
    EXPECT_EQ(smudgesOf(primary), 1);
    EXPECT_EQ(smudgesOf(secondary), 0);
    // Also prepares the second half: with the secondary's smudge back, both photos have one again.
    design->undo();
    EXPECT_EQ(smudgesOf(secondary), 1);

    // The primary photo shown: its smudges go, the secondary's stay.
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        // The secondary is still opaque at this point, so the reset has to prefer the primary when
        // both photos are visible.
        primary->setColor({ 255, 255, 255, 255 }, false);
    }
    design->resetSmudges();
    EXPECT_EQ(smudgesOf(primary), 0);
    EXPECT_EQ(smudgesOf(secondary), 1);
}

TEST_F(SimulationControlsTest, TheMouthShadowUsesThePagesScale)
{
    openDesignScreen();
    // Without a mouth shadow the tool answers 0 and writes change nothing.
    EXPECT_EQ(design->getLipShadowOpacity(), 0.0f);
    // The page's size is (size - 0.01) / 0.39 * 100, rounded to a whole number. A size of 0 lies
    // below the slider's range and gives -2.56, hence -3.
    EXPECT_EQ(design->getLipShadowSize(), -3.0f);

    static const auto mouth = std::make_shared<FixedMouth>();
    const std::shared_ptr<LipMaskTool> tool = lipMaskTool();
    tool->setMouthOutlineProvider(mouth);
    design->setLipMaskMode(LMViewControllerBase::LipMaskEditing);
    ASSERT_TRUE(design->hasLipMaskDefined());

    struct Case
    {
        float page;
        float opacity;
        float size;
    };
    // Opacity reaches 0.75 at the page's 100, and size runs from 0.01 to 0.40. At 50 that is 0.5 *
    // 0.75 = 0.375 and 0.01 + 0.5 * 0.39 = 0.205.
    for (const Case &test :
        { Case { 0.0f, 0.0f, 0.01f }, Case { 50.0f, 0.375f, 0.205f }, Case { 100.0f, 0.75f, 0.40f } }) {
        SCOPED_TRACE(test.page);
        design->setLipShadowOpacity(test.page);
        design->setLipShadowSize(test.page);
        EXPECT_FLOAT_EQ(tool->lipShadowOpacity(), test.opacity);
        EXPECT_NEAR(tool->lipShadowSize(), test.size, 1e-6);
        // Exact comparison works because the getters return whole numbers, which absorbs the
        // rounding of the trip through the engine's scale.
        EXPECT_EQ(design->getLipShadowOpacity(), test.page);
        EXPECT_EQ(design->getLipShadowSize(), test.page);
    }
    // Set on the tool directly, to a value between two page steps: 0.7 / 0.75 * 100 is 93.33,
    // which the page reads as 93.
    tool->setLipShadowOpacity(0.7f);
    EXPECT_EQ(design->getLipShadowOpacity(), 93.0f);

    // Hiding the editing elements while a shadow slider is held.
    ASSERT_TRUE(tool->manipulator());
    // The handles and the lip line are hidden for the length of the drag so that the shadow can be
    // judged, and both must be active again when it ends.
    design->beginMaskEffectInteraction();
    EXPECT_FALSE(tool->manipulator()->isActive());
    EXPECT_FALSE(tool->lipStroke()->isActive());
    design->endMaskEffectInteraction();
    EXPECT_TRUE(tool->manipulator()->isActive());
    EXPECT_TRUE(tool->lipStroke()->isActive());

    // Accepting the editor ends the editing with the mask on.
    QSignalSpy modes(design.get(), &LMViewControllerBase::lipMaskModeChanged);
    // Emitted by the test in place of a click in the editor; the controller has to react to the
    // signal alone.
    emit tool->lipMaskEditAccepted();
    EXPECT_EQ(design->lipMaskMode(), int(LMViewControllerBase::LipMaskOn));

    // Read after the mask was made and edited, so the one step counted belongs to the reset.
    const int before = undoStack()->index();
    design->resetLipMask();
    EXPECT_FALSE(design->hasLipMaskDefined());
    EXPECT_EQ(undoStack()->index(), before + 1);
    EXPECT_EQ(undoStack()->undoText(), std::wstring(L"Reset Lip Mask"));

    ASSERT_TRUE(ScreenTest::saveScreenshot(grab(), QStringLiteral("SimulationControls_MouthShadow")));
}

TEST_F(SimulationControlsTest, MaskEffectInteractionWithoutALipPathDoesNothing)
{
    openDesignScreen();
    // No manipulator exists until a lip path does. The two calls must cope with that and must not
    // create one.
    ASSERT_FALSE(lipMaskTool()->manipulator());
    design->beginMaskEffectInteraction();
    design->endMaskEffectInteraction();
    EXPECT_FALSE(lipMaskTool()->manipulator());
}
