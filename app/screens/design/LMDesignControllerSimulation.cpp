// The tooth simulation on the design screen: switching it on and off, its working mode, the effect
// sliders (whitening, highlights, exposure, smudges) and the mouth shadow of the lip mask. The engine's
// simulation and lip-mask tools keep every value; this file converts between the page's percent scales
// and the tools' values.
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
// The page runs from -100 to 100 and the tool from 0 to 1, so the span covers both halves of the
// slider.
constexpr float exposureSpan = 200.0f;
// The page's 100 percent stands for this opacity, so 40 percent becomes 0.4 * 0.75 = 0.3.
constexpr float shadowOpacityMax = 0.75f;
// Together with the minimum below, this maps 0 percent to 0.01, 50 percent to 0.205 and 100
// percent to 0.4.
constexpr double shadowSizeSpan = 0.39;
constexpr float shadowSizeMin = 0.01f;
// The lip-mask mode in which the mask is on and its editing has ended.
constexpr int lipMaskEditingEnded = 2;

// A photo counts as hidden only if all channels of its colour are zero; a single channel above
// zero makes it visible.
bool isVisible(const Sprite &photo)
{
    const Sprite::Color color = photo.color();
    return std::any_of(color.begin(), color.end(), [](std::uint8_t channel) { return channel != 0; });
}

} // namespace

// The switch -----------------------------------------------------------------------------------------

bool LMDesignController::simulationActive() const
{
    if (!drawContext())
        return false;
    const ToolManager *tools = toolManager();
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(tools);
    return simulation && tools->activeTool() == simulation;
}

// Activates the simulation tool if the layer and the tool allow it. Passing false switches no tool
// here and only sends the signals. The refusals send signals too, so that the page reads the state
// again and its switch does not stay on.
void LMDesignController::setSimulationActive(bool active)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const std::shared_ptr<DrawContext> context = drawContext();
    ToolManager *tools = toolManager();
    if (!context || !tools)
        return;
    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();

    if (!active) {
        emit simulationActiveChanged();
        emit simulationLayerActiveChanged();
        emit hasSimulationLayerChanged();
        emit designLayersActiveChanged();
        return;
    }
    // The frontal and the retracted photo share the content layer of tag 0; the simulation works there only.
    if (layer && layer->tag() != 0) {
        emit simulationDoesNotMeetReqs(tr("Simulation is not available on non-frontal views.  Select frontal "
                                          "smile or retracted view and try again."));
        emit hasSimulationLayerChanged();
        emit simulationLayerActiveChanged();
        emit designLayersActiveChanged();
        return;
    }
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(tools);
    int reason = 0;
    // A scene without a content layer gets past the tag test above, so the decision then rests
    // with the tool.
    if (simulation && simulation->canActivateTool(&reason)) {
        tools->setActiveTool(tools->toolIndex(simulation.get()));
        emit simulationActiveChanged();
        emit simulationLayerActiveChanged();
        emit hasSimulationLayerChanged();
        emit designLayersActiveChanged();
        return;
    }
    emit simulationDoesNotMeetReqs(
        tr("No teeth found in the design.  Please create some teeth before activating the Simulation tool."));
    emit simulationActiveChanged();
    emit simulationLayerActiveChanged();
    emit designLayersActiveChanged();
}

// Returns -1 while another tool is active, even if the simulation tool still holds a mode.
int LMDesignController::getActiveSimulationMode() const
{
    const ToolManager *tools = toolManager();
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(tools);
    if (!simulation || tools->activeTool() != simulation)
        return -1;
    return simulation->toolMode();
}

// Ignored unless the simulation is the active tool: a mode set before the activation is not kept
// for later.
void LMDesignController::setActiveSimulationMode(int mode)
{
    const ToolManager *tools = toolManager();
    const std::shared_ptr<SimulationTool> simulation = LMScreenTools::simulationTool(tools);
    if (simulation && tools->activeTool() == simulation)
        simulation->setToolMode(mode);
}

// The mask counts as defined once its sprite exists; the number of points in its outline is not
// looked at.
bool LMDesignController::hasSimulationMaskDefined()
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return false;
    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (!layer)
        return false;
    return bool(layer->lipMaskLayer()->maskSprite());
}

// simulationActive() is derived from the active tool, so a change of tool can change its value
// without setSimulationActive() having been called.
void LMDesignController::handleActiveToolChangedInternal()
{
    emit simulationActiveChanged();
}

// Effects --------------------------------------------------------------------------------------------

float LMDesignController::getWhiteningValue() const
{
    const auto simulation = LMScreenTools::simulationTool(toolManager());
    return simulation ? simulation->getWhiteningValue() * percent : 0.0f;
}

float LMDesignController::getHighlightsValue() const
{
    const auto simulation = LMScreenTools::simulationTool(toolManager());
    return simulation ? simulation->getHighlightsValue() * percent : 0.0f;
}

// The inverse of the setter: 0.75 gives 0.75 * 200 - 100 = 50. Without a tool the result is 0, the
// middle of the scale, which the page cannot tell from a real middle setting.
float LMDesignController::getBrightnessValue() const
{
    const auto simulation = LMScreenTools::simulationTool(toolManager());
    return simulation ? simulation->getBrightnessValue() * exposureSpan - percent : 0.0f;
}

// Only converts the scale, 25 percent becoming 0.25; a value outside the page's range is passed on
// without clamping.
void LMDesignController::setWhiteningValue(float value)
{
    if (const auto simulation = LMScreenTools::simulationTool(toolManager()))
        simulation->setWhiteningValue(value / percent);
}

void LMDesignController::setHighlightsValue(float value)
{
    if (const auto simulation = LMScreenTools::simulationTool(toolManager()))
        simulation->setHighlightsValue(value / percent);
}

// Shifts before it divides: -100 becomes 0, 0 becomes 0.5 and 50 becomes 150 / 200 = 0.75.
void LMDesignController::setBrightnessValue(float value)
{
    if (const auto simulation = LMScreenTools::simulationTool(toolManager()))
        simulation->setBrightnessValue((value + percent) / exposureSpan);
}

void LMDesignController::beginWhiteningInteraction()
{
    if (const auto simulation = LMScreenTools::simulationTool(toolManager()))
        simulation->beginWhiteningInteraction();
}

void LMDesignController::endWhiteningInteraction()
{
    if (const auto simulation = LMScreenTools::simulationTool(toolManager()))
        simulation->endWhiteningInteraction();
}

// The starting point is full highlights with no whitening, so the tool receives 1.0 and 0.0 before
// its own reset runs.
void LMDesignController::resetWhitening()
{
    setHighlightsValue(percent);
    setWhiteningValue(0.0f);
    if (const auto simulation = LMScreenTools::simulationTool(toolManager()))
        simulation->resetWhitening();
}

void LMDesignController::endWhitening()
{
    if (const auto simulation = LMScreenTools::simulationTool(toolManager()))
        simulation->contextActionTriggered(SimulationTool::ReturnToFillsAction);
}

void LMDesignController::beginSmudge()
{
    if (const auto simulation = LMScreenTools::simulationTool(toolManager()))
        simulation->contextActionTriggered(SimulationTool::SmudgeAction);
}

// Triggers the same action as endWhitening(): both ways of working end by returning to the fills.
void LMDesignController::endSmudge()
{
    if (const auto simulation = LMScreenTools::simulationTool(toolManager()))
        simulation->contextActionTriggered(SimulationTool::ReturnToFillsAction);
}

void LMDesignController::setSmudgeSize(float value)
{
    // Converting NaN or infinity to int is undefined, so such a value is dropped here. A finite
    // size loses its fraction: 12.9 becomes 12.
    if (!std::isfinite(value))
        return;
    if (const auto simulation = LMScreenTools::simulationTool(toolManager()))
        simulation->setSmudgeSize(int(value));
}

// Clears the smudges of the photo in view. The primary photo is preferred, and the secondary one
// is taken if the primary is absent or hidden. With neither visible, nothing is pushed.
void LMDesignController::resetSmudges()
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;
    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (!layer)
        return;
    std::shared_ptr<Sprite> photo = layer->primaryPhoto();
    if (!photo || !isVisible(*photo)) {
        photo = layer->secondaryPhoto();
        if (photo && !isVisible(*photo))
            photo = nullptr;
    }
    if (!photo)
        return;
    // Goes through the undo stack as a command, which is given the id of the photo and not the
    // sprite itself.
    shown->undoStack()->push(std::make_shared<ClearSmudgesCommand>(shown.scene().get(), int(photo->id())));
}

// The mouth shadow of the lip mask --------------------------------------------------------------------

void LMDesignController::setLipShadowOpacity(float value)
{
    if (const auto lipMask = LMScreenTools::lipMaskTool(toolManager()))
        lipMask->setLipShadowOpacity(value / percent * shadowOpacityMax);
}

// Calculated in double and narrowed once at the end. The minimum is added last, so the smallest
// setting still leaves a size of 0.01.
void LMDesignController::setLipShadowSize(float value)
{
    if (const auto lipMask = LMScreenTools::lipMaskTool(toolManager()))
        lipMask->setLipShadowSize(float(double(value / percent) * shadowSizeSpan + double(shadowSizeMin)));
}

// Rounded to a whole percent, because the way through the tool's float may bring a slider value of
// 40 back as slightly more or less.
float LMDesignController::getLipShadowOpacity() const
{
    const auto lipMask = LMScreenTools::lipMaskTool(toolManager());
    return lipMask ? roundHalfAway(lipMask->lipShadowOpacity() / shadowOpacityMax * percent) : 0.0f;
}

// Takes the minimum off before dividing, the reverse of the setter: (0.205 - 0.01) / 0.39 * 100
// gives 50. Without a tool the result is 0, the same as for the smallest size.
float LMDesignController::getLipShadowSize() const
{
    const auto lipMask = LMScreenTools::lipMaskTool(toolManager());
    return lipMask ? roundHalfAway((lipMask->lipShadowSize() - shadowSizeMin) / float(shadowSizeSpan) * percent) : 0.0f;
}

// The mode is read and the editor left before the mask is reset, so the lip-mask editor is not
// active on a mask that is being removed. The signals come last, when a page reading the values
// back finds the new state.
void LMDesignController::resetLipMask()
{
    const auto lipMask = LMScreenTools::lipMaskTool(toolManager());
    if (!lipMask)
        return;
    // The mask goes with its editor, and the photo shows its mouth again.
    if (lipMaskMode() == LipMaskEditing)
        setActiveToolByIndex(ToolManager::SelectToolIndex);
    setMouthContentMasked(false);
    lipMask->resetLipMask();
    emit lipMaskModeChanged();
    emit hasLipMaskDefinedChanged();
}

// Switches the outline's manipulator and stroke off while an effect is being adjusted;
// endMaskEffectInteraction() switches them on again. Both methods do nothing unless tool,
// manipulator and stroke all exist, so one of the two is not switched without the other.
void LMDesignController::beginMaskEffectInteraction()
{
    const auto lipMask = LMScreenTools::lipMaskTool(toolManager());
    if (!lipMask || !lipMask->manipulator() || !lipMask->lipStroke())
        return;
    lipMask->manipulator()->setActive(false, true);
    lipMask->lipStroke()->setActive(false, true);
}

void LMDesignController::endMaskEffectInteraction()
{
    const auto lipMask = LMScreenTools::lipMaskTool(toolManager());
    if (!lipMask || !lipMask->manipulator() || !lipMask->lipStroke())
        return;
    lipMask->manipulator()->setActive(true, true);
    lipMask->lipStroke()->setActive(true, true);
}

void LMDesignController::endLipMaskEditing()
{
    setLipMaskMode(lipMaskEditingEnded);
}
