/*
 * Connects the page's simulation controls to the simulation tool and the lip-mask tool, which hold
 * the effect values. Calls look their tool up afresh through the tool manager and convert between
 * the page's percent scales and the tool's own ranges; without the tool, effect setters do nothing
 * and getters return 0. Switching the simulation on goes through checks of the shown layer and the
 * tool before the active tool changes, and the controller's signals tell the page to read the
 * state again. Hiding and showing the lip-mask editing aids works as a pair: a begin needs its
 * end, or the outline stays inactive.
 */
#include "screens/design/simulation/LMDesignSimulation.h"

#include "screens/design/LMDesignContext.h"
#include "screens/design/LMDesignController.h"

#include "commands/ClearSmudgesCommand.h"
#include "layers/ContentLayer.h"
#include "layers/MaskLayer.h"
#include "manip/StrokeEditManip.h"
#include "math/ScalarMath.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "strokes/Stroke.h"
#include "tools/AbstractTool.h"
#include "tools/LipMaskTool.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QThread>

#include <algorithm>
#include <cmath>

using namespace LibVellox;

namespace {

// The page's percent scales and the engine's values.
constexpr float percent = 100.0f;
// The page's brightness runs from -100 to 100, a span of 200 that maps onto 0 to 1 in the tool.
constexpr float exposureSpan = 200.0f;
// Full opacity on the page stands for this value in the tool, so 40 percent becomes 0.3.
constexpr float shadowOpacityMax = 0.75f;
// Added to the minimum below, this span takes 0 to 100 percent onto sizes from 0.01 to 0.40; 50
// percent gives 0.205.
constexpr double shadowSizeSpan = 0.39;
constexpr float shadowSizeMin = 0.01f;
// The lip-mask mode in which the mask is on and its editing has ended.
constexpr int lipMaskEditingEnded = 2;

// One non-zero colour channel is enough to count as shown; a photo whose channels are all zero is
// taken as hidden.
bool isVisible(const Sprite &photo)
{
    const Sprite::Color color = photo.color();
    return std::any_of(color.begin(), color.end(), [](std::uint8_t channel) { return channel != 0; });
}

} // namespace

LMDesignSimulation::LMDesignSimulation(LMDesignController &design, LMDesignContext &context)
    : m_design(design)
    , m_context(context)
{
}

// The switch -----------------------------------------------------------------------------------------

bool LMDesignSimulation::simulationActive() const
{
    if (!m_context.drawContext())
        return false;
    const ToolManager *tools = m_context.toolManager();
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(tools);
    // The tool is tested first, so the tool manager is dereferenced only after a simulation tool
    // was found.
    return simulation && tools->activeTool() == simulation;
}

// Tries to make the simulation tool the active one, and reports a refusal through
// simulationDoesNotMeetReqs with a text for the user. Without a draw context or tool manager it
// returns silently, with no signal.
void LMDesignSimulation::setSimulationActive(bool active)
{
    Q_ASSERT(m_context.thread() == QThread::currentThread());
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    ToolManager *tools = m_context.toolManager();
    if (!context || !tools)
        return;
    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();

    // Switching off leaves the active tool as it is and just announces the state, so listeners
    // read whatever tool is active by then.
    if (!active) {
        emit m_design.simulationActiveChanged();
        emit m_design.simulationLayerActiveChanged();
        emit m_design.hasSimulationLayerChanged();
        emit m_design.designLayersActiveChanged();
        return;
    }
    // The frontal and the retracted photo share the content layer of tag 0; the simulation works there only.
    if (layer && layer->tag() != 0) {
        // Refused before the tool is asked, so the active tool stays as it was. A scene without a
        // content layer does not end here; the tool's own check decides.
        emit m_design.simulationDoesNotMeetReqs(tr("Simulation is not available on non-frontal views.  Select frontal "
                                                   "smile or retracted view and try again."));
        emit m_design.hasSimulationLayerChanged();
        emit m_design.simulationLayerActiveChanged();
        emit m_design.designLayersActiveChanged();
        return;
    }
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(tools);
    int reason = 0;
    if (simulation && simulation->canActivateTool(&reason)) {
        // The tool is switched before the signals go out, so a listener reading simulationActive
        // already sees the new tool.
        tools->setActiveTool(tools->toolIndex(simulation.get()));
        emit m_design.simulationActiveChanged();
        emit m_design.simulationLayerActiveChanged();
        emit m_design.hasSimulationLayerChanged();
        emit m_design.designLayersActiveChanged();
        return;
    }
    // Reached when the tool is absent or declines. The state is announced although it did not
    // change, so a control that was flipped can read the real value again.
    emit m_design.simulationDoesNotMeetReqs(
        tr("No teeth found in the design.  Please create some teeth before activating the Simulation tool."));
    emit m_design.simulationActiveChanged();
    emit m_design.simulationLayerActiveChanged();
    emit m_design.designLayersActiveChanged();
}

int LMDesignSimulation::activeSimulationMode() const
{
    const ToolManager *tools = m_context.toolManager();
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(tools);
    // -1 tells the page that no simulation mode applies, either because the tool is absent or
    // because another tool is active.
    if (!simulation || tools->activeTool() != simulation)
        return -1;
    return simulation->toolMode();
}

void LMDesignSimulation::setActiveSimulationMode(int mode)
{
    const ToolManager *tools = m_context.toolManager();
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(tools);
    // A mode sent while another tool is active is dropped, not remembered for the next activation.
    if (simulation && tools->activeTool() == simulation)
        simulation->setToolMode(mode);
}

bool LMDesignSimulation::hasSimulationMaskDefined() const
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return false;
    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (!layer)
        return false;
    // Asks the layer for its mask sprite instead of asking a tool, so the answer does not depend
    // on which tool is active.
    return bool(layer->lipMaskLayer()->maskSprite());
}

// Effects --------------------------------------------------------------------------------------------

float LMDesignSimulation::whiteningValue() const
{
    const auto simulation = LMScreenTools::simulationTool(m_context.toolManager());
    // The tool works in fractions: 0.35 reads as 35 on the page.
    return simulation ? simulation->getWhiteningValue() * percent : 0.0f;
}

float LMDesignSimulation::highlightsValue() const
{
    const auto simulation = LMScreenTools::simulationTool(m_context.toolManager());
    return simulation ? simulation->getHighlightsValue() * percent : 0.0f;
}

float LMDesignSimulation::brightnessValue() const
{
    const auto simulation = LMScreenTools::simulationTool(m_context.toolManager());
    // The middle of the tool's range is the page's zero: 0.5 reads 0, 0.75 reads 50 and 0 reads
    // -100.
    return simulation ? simulation->getBrightnessValue() * exposureSpan - percent : 0.0f;
}

void LMDesignSimulation::setWhiteningValue(float value)
{
    if (const auto simulation = LMScreenTools::simulationTool(m_context.toolManager()))
        simulation->setWhiteningValue(value / percent);
}

void LMDesignSimulation::setHighlightsValue(float value)
{
    if (const auto simulation = LMScreenTools::simulationTool(m_context.toolManager()))
        simulation->setHighlightsValue(value / percent);
}

void LMDesignSimulation::setBrightnessValue(float value)
{
    // Inverse of the getter, so both must change together: -100 becomes 0, 0 becomes 0.5 and 50
    // becomes 0.75. Values are not clamped here.
    if (const auto simulation = LMScreenTools::simulationTool(m_context.toolManager()))
        simulation->setBrightnessValue((value + percent) / exposureSpan);
}

void LMDesignSimulation::beginWhiteningInteraction()
{
    if (const auto simulation = LMScreenTools::simulationTool(m_context.toolManager()))
        simulation->beginWhiteningInteraction();
}

void LMDesignSimulation::endWhiteningInteraction()
{
    if (const auto simulation = LMScreenTools::simulationTool(m_context.toolManager()))
        simulation->endWhiteningInteraction();
}

void LMDesignSimulation::resetWhitening()
{
    // Highlights go back to 100 and whitening to 0 through the normal setters; the tool's own
    // reset runs last and so has the final say.
    setHighlightsValue(percent);
    setWhiteningValue(0.0f);
    if (const auto simulation = LMScreenTools::simulationTool(m_context.toolManager()))
        simulation->resetWhitening();
}

void LMDesignSimulation::endWhitening()
{
    // Leaves whitening by the same tool action that endSmudge uses, so either call returns the
    // tool to its fills.
    if (const auto simulation = LMScreenTools::simulationTool(m_context.toolManager()))
        simulation->contextActionTriggered(SimulationTool::ReturnToFillsAction);
}

void LMDesignSimulation::beginSmudge()
{
    if (const auto simulation = LMScreenTools::simulationTool(m_context.toolManager()))
        simulation->contextActionTriggered(SimulationTool::SmudgeAction);
}

void LMDesignSimulation::endSmudge()
{
    if (const auto simulation = LMScreenTools::simulationTool(m_context.toolManager()))
        simulation->contextActionTriggered(SimulationTool::ReturnToFillsAction);
}

void LMDesignSimulation::setSmudgeSize(float value)
{
    // Converting NaN or infinity to int is undefined, so these stop here; a fractional size is
    // cut, 12.9 to 12.
    if (!std::isfinite(value))
        return;
    if (const auto simulation = LMScreenTools::simulationTool(m_context.toolManager()))
        simulation->setSmudgeSize(int(value));
}

void LMDesignSimulation::resetSmudges()
{
    const std::shared_ptr<DrawContext> context = m_context.drawContext();
    if (!context)
        return;
    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (!layer)
        return;
    // The primary photo is preferred and the secondary is the fallback when the primary is absent
    // or hidden. With neither visible there is nothing to clear, and no undo step is made.
    std::shared_ptr<Sprite> photo = layer->primaryPhoto();
    if (!photo || !isVisible(*photo)) {
        photo = layer->secondaryPhoto();
        if (photo && !isVisible(*photo))
            photo = nullptr;
    }
    if (!photo)
        return;
    // Clearing goes through the undo stack, so the user can bring the smudges back. The command
    // names the photo by its id.
    shown->undoStack()->push(std::make_shared<ClearSmudgesCommand>(shown.scene().get(), int(photo->id())));
}

// The mouth shadow of the lip mask --------------------------------------------------------------------

void LMDesignSimulation::setLipShadowOpacity(float value)
{
    if (const auto lipMask = LMScreenTools::lipMaskTool(m_context.toolManager()))
        lipMask->setLipShadowOpacity(value / percent * shadowOpacityMax);
}

void LMDesignSimulation::setLipShadowSize(float value)
{
    // Zero percent still gives 0.01, because the minimum is added after scaling. The getter
    // subtracts it first, so the two must stay in step.
    if (const auto lipMask = LMScreenTools::lipMaskTool(m_context.toolManager()))
        lipMask->setLipShadowSize(float(double(value / percent) * shadowSizeSpan + double(shadowSizeMin)));
}

float LMDesignSimulation::lipShadowOpacity() const
{
    const auto lipMask = LMScreenTools::lipMaskTool(m_context.toolManager());
    // Rounding hides the float error of the trip through the tool: 40 is stored as about 0.3 and
    // reads 40 again.
    return lipMask ? roundHalfAway(lipMask->lipShadowOpacity() / shadowOpacityMax * percent) : 0.0f;
}

float LMDesignSimulation::lipShadowSize() const
{
    const auto lipMask = LMScreenTools::lipMaskTool(m_context.toolManager());
    // Undoes the setter in reverse order: 0.205 less 0.01 is 0.195, which over 0.39 gives 50.
    return lipMask ? roundHalfAway((lipMask->lipShadowSize() - shadowSizeMin) / float(shadowSizeSpan) * percent) : 0.0f;
}

// Clears the mask in a fixed order: leave the editor if it is open, unmask the mouth, reset the
// tool, then announce. Without a lip-mask tool none of this happens.
void LMDesignSimulation::resetLipMask()
{
    const auto lipMask = LMScreenTools::lipMaskTool(m_context.toolManager());
    if (!lipMask)
        return;
    // The mask goes with its editor, and the photo shows its mouth again.
    if (m_design.lipMaskMode() == LMViewControllerBase::LipMaskEditing)
        m_design.setActiveToolByIndex(ToolManager::SelectToolIndex);
    // Done whether or not the editor was open, since a finished mask can also be covering the
    // mouth content.
    m_design.setMouthContentMasked(false);
    lipMask->resetLipMask();
    // Sent after the reset, so listeners read the mode and the mask as they now are.
    emit m_design.lipMaskModeChanged();
    emit m_design.hasLipMaskDefinedChanged();
}

// Takes the outline and its handles out of the way while a mask effect is being adjusted;
// endMaskEffectInteraction brings them back.
void LMDesignSimulation::beginMaskEffectInteraction()
{
    showLipMaskEditing(false);
}

void LMDesignSimulation::endMaskEffectInteraction()
{
    showLipMaskEditing(true);
}

void LMDesignSimulation::showLipMaskEditing(bool shown)
{
    // Nothing before the lip-mask tool has built its outline and manipulator.
    const auto lipMask = LMScreenTools::lipMaskTool(m_context.toolManager());
    if (!lipMask || !lipMask->manipulator() || !lipMask->lipStroke())
        return;
    // The manipulator and the outline are switched together, so handles are not left active
    // without their line.
    lipMask->manipulator()->setActive(shown, true);
    lipMask->lipStroke()->setActive(shown, true);
}

void LMDesignSimulation::endLipMaskEditing()
{
    // Ends the editing through the controller's mode and keeps the mask, unlike resetLipMask,
    // which removes it.
    m_design.setLipMaskMode(lipMaskEditingEnded);
}
