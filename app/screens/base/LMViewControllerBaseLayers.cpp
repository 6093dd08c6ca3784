// What the render panel shows: which photo (an undoable switch), how opaque it is, and whether the
// guides, measurements, simulation and design layers are shown and locked.
#include "screens/base/LMViewControllerBase.h"

#include "case/InitialSceneContent.h"
#include "case/LMCaseFile.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "layers/MaskLayer.h"
#include "models/GuideListModel.h"
#include "quick/ActivateContentLayerCommand.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"
#include "tools/AbstractTool.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"

#include <algorithm>
#include <cmath>

using namespace LibVellox;

namespace {

// Photos are hidden by making their sprite's colour transparent, and the scene's active photo tag
// records which one shows; the lip mask and the mouth shadow follow the primary photo. Guides and
// teeth are coupled: the setters for the guides and for the design layers end in setTeethLocked
// whenever the change decides which of the two may be edited. Several setters close their
// LMShownScene block before they emit a signal or call another method that opens its own. A setter
// that finds no layer to work on returns without a signal.
constexpr int noPhotoTag = -1;
constexpr Sprite::Color transparentColor { 0, 0, 0, 0 };

// The byte an opacity gives: the opacity is kept within [0, 1] first (NaN counts as 0), so that no value
// wraps around the byte.
std::uint8_t opacityByte(float opacity)
{
    const float clamped = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    // The cast cuts off the fraction: 0.5 gives 127.5 and so 127, and 0.999 gives 254, which
    // setActivePhotoOpacity does not yet count as fully shown.
    return std::uint8_t(int(255.0f * clamped));
}

// The photo's own elements (its smudges) are drawn while it shows fully and the simulation is on.
void activatePhotoChildren(const Sprite &photo, bool active)
{
    for (const std::shared_ptr<SceneElement> &child : photo.children())
        child->setActive(active, false);
}

bool simulationShown(const ContentLayer &layer)
{
    const std::shared_ptr<Layer> simulation = layer.simulationLayer();
    return simulation && simulation->isActive();
}

} // namespace

int LMViewControllerBase::activePhotoTag() const
{
    if (!m_appController)
        return noPhotoTag;
    const LMShownScene shown(drawContext());
    return shown ? shown->activePhotoTag() : noPhotoTag;
}

// The photo is not switched in this method itself: a command that carries the target tag is pushed
// on the undo stack of the panel's scene, which makes the switch a step that can be undone.
void LMViewControllerBase::setActivePhotoTag(int targetPhotoTag, uint panelIndex)
{
    const std::shared_ptr<DrawContext> context = drawContext();
    // Asking for the tag already shown must leave no empty undo step, and while the layer setup is
    // active the photo cannot be switched at all.
    if (!context || !m_appController || m_isLayerSetupActive || targetPhotoTag == activePhotoTag())
        return;
    const auto command = std::make_shared<ActivateContentLayerCommand>(this, context, targetPhotoTag, int(panelIndex));
    const LMShownScene panelScene(context, panelIndex);
    if (panelScene)
        panelScene->undoStack()->push(command);
}

void LMViewControllerBase::hideAllPhotos(int panelIndex)
{
    // A negative index would turn into a huge unsigned one in the cast, so it is dropped before
    // that.
    if (panelIndex >= 0)
        hidePanelPhotos(uint(panelIndex));
}

void LMViewControllerBase::hidePanelPhotos(uint panelIndex)
{
    const LMShownScene shown(drawContext(), panelIndex);
    if (!shown)
        return;
    // The tag is cleared before the layer is looked at, so a scene without a content layer also
    // reports that no photo is shown.
    shown->setActivePhotoTag(noPhotoTag);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (!layer)
        return;
    // The lip mask layer is used without a null test, here and in the other methods: a content
    // layer is expected to have one, while its sprite and its shadow may be missing.
    const std::shared_ptr<MaskLayer> lipMask = layer->lipMaskLayer();
    for (const std::shared_ptr<Sprite> &sprite :
        { layer->secondaryPhoto(), layer->primaryPhoto(), lipMask->maskSprite() }) {
        if (sprite)
            sprite->setColor(transparentColor, true);
    }
    if (const std::shared_ptr<SceneElement> shadow = lipMask->mouthShadow())
        shadow->setActive(false, false);
}

void LMViewControllerBase::showPhotosForTag(const std::shared_ptr<ContentLayer> &layer, int tag)
{
    showPhotosOfTag(layer, tag);
}

// Goes through both photos and shows the one whose tag matches. It works on the layer it is given
// and does not itself set the scene's active photo tag or push an undo step, so a caller that
// needs those has to see to them.
void LMViewControllerBase::showPhotosOfTag(const std::shared_ptr<ContentLayer> &layer, int tag)
{
    // A tag whose layer the scene lacks leaves the panel as it was.
    if (!layer)
        return;
    const bool hasSimulation = bool(layer->simulationLayer());
    const bool simulationOn = simulationShown(*layer);
    const std::shared_ptr<Sprite> primary = layer->primaryPhoto();
    for (const std::shared_ptr<Sprite> &photo : { primary, layer->secondaryPhoto() }) {
        if (!photo)
            continue;
        const bool matches = photo->photoTag() == tag;
        photo->setColor(matches ? Sprite::opaqueWhiteColor : transparentColor, true);
        // Only the matching photo has its active flag touched; the other one is hidden by its
        // colour alone.
        if (matches)
            photo->setActive(true, false);
        // Without a simulation layer the children stay as they are. With one, they are switched
        // off on the photo that does not match, and also on the matching photo while the
        // simulation is hidden.
        if (hasSimulation)
            activatePhotoChildren(*photo, matches && simulationOn);
    }

    // Mask and shadow belong to the primary photo: when the tag names the secondary photo, the
    // mask turns transparent and the shadow is switched off, even though a photo is showing.
    const bool primaryShown = primary && primary->photoTag() == tag;
    const std::shared_ptr<MaskLayer> lipMask = layer->lipMaskLayer();
    if (const std::shared_ptr<Sprite> mask = lipMask->maskSprite()) {
        mask->setColor(primaryShown ? Sprite::opaqueWhiteColor : transparentColor, true);
        if (primaryShown)
            mask->setActive(true, false);
    }
    if (const std::shared_ptr<SceneElement> shadow = lipMask->mouthShadow())
        shadow->setActive(primaryShown, false);
}

// Builds the layer from the case's local photo for the tag and makes it the active content layer
// of the panel's scene. If the panel has no scene, null is returned and neither signal is sent.
std::shared_ptr<ContentLayer> LMViewControllerBase::createContentLayerForTag(int panelIndex, int tag)
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    const QString photoPath = caseFile ? caseFile->localCasePhotoPath(RequiredImageType(tag)) : QString();
    std::shared_ptr<ContentLayer> layer;
    {
        const LMShownScene shown(drawContext(), uint(panelIndex));
        if (!shown)
            return nullptr;
        layer = makeContentLayerForPhoto(shown.scene(), photoPath, tag);
        shown->setActiveContentLayer(layer);
    }
    // The new layer may differ from the last one in both its simulation and its lip mask, so both
    // properties are announced, after the scene block above has closed.
    emit hasSimulationLayerChanged();
    emit hasLipMaskDefinedChanged();
    return layer;
}

float LMViewControllerBase::activePhotoOpacity() const
{
    const LMShownScene shown(drawContext());
    if (!shown.layer())
        return 1.0f;
    const std::shared_ptr<Sprite> photo = shown.layer()->photoByTag(shown->activePhotoTag());
    // The value is read back from the alpha byte and can differ slightly from the one set: 0.5 is
    // stored as 127 and returned as about 0.498. With no photo to ask, the opacity counts as full.
    return photo ? float(photo->color()[3]) / 255.0f : 1.0f;
}

void LMViewControllerBase::setActivePhotoOpacity(float opacity)
{
    const std::uint8_t value = opacityByte(opacity);
    // The same byte goes into all four channels, so that opacity 0 equals transparentColor and
    // opacity 1 gives 255 in each.
    const Sprite::Color color { value, value, value, value };
    const LMShownScene shown(drawContext());
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (!layer)
        return;
    const int tag = shown->activePhotoTag();
    if (const std::shared_ptr<Sprite> photo = layer->photoByTag(tag)) {
        photo->setColor(color, false);
        // The children show only at exactly 255; one step lower, at 254, they are switched off, so
        // they never lie over a partly faded photo.
        if (layer->simulationLayer())
            activatePhotoChildren(*photo, value == 255 && simulationShown(*layer));
        emit activePhotoOpacityChanged();
    }

    const std::shared_ptr<Sprite> primary = layer->primaryPhoto();
    const bool primaryShown = primary && primary->photoTag() == tag;
    const std::shared_ptr<MaskLayer> lipMask = layer->lipMaskLayer();
    // Unlike the children, the shadow stays on at any opacity above 0 as long as the primary photo
    // is the active one, and the mask below takes on the photo's own faded colour.
    if (const std::shared_ptr<SceneElement> shadow = lipMask->mouthShadow())
        shadow->setActive(value > 0 && primaryShown, true);
    if (const std::shared_ptr<Sprite> mask = lipMask->maskSprite())
        mask->setColor(primaryShown ? color : transparentColor, true);
}

bool LMViewControllerBase::hasSimulationLayer() const
{
    const LMShownScene shown(drawContext());
    return shown.layer() && shown.layer()->simulationLayer();
}

bool LMViewControllerBase::simulationLayerActive() const
{
    const LMShownScene shown(drawContext());
    return shown.layer() && simulationShown(*shown.layer());
}

void LMViewControllerBase::setSimulationLayerActive(bool active)
{
    {
        const LMShownScene shown(drawContext());
        // A simulation layer of another type gives null in the cast and is treated like a missing
        // one: nothing changes and no signal is sent.
        const auto simulation = shown.layer()
            ? std::dynamic_pointer_cast<SmileSimulationLayer>(shown.layer()->simulationLayer())
            : nullptr;
        if (!simulation)
            return;
        if (active) {
            simulation->showSimulation();
            // Components that are missing are added after the simulation has been shown, and only
            // if the simulation tool exists; hiding needs no such step.
            if (const auto tool = LMScreenTools::simulationTool(toolManager()))
                tool->addMissingSimulationComponents();
        } else {
            simulation->hideSimulation();
        }
    }
    emit simulationLayerActiveChanged();
}

bool LMViewControllerBase::guidesLayerActive() const
{
    const LMShownScene shown(drawContext());
    const std::shared_ptr<GuidesLayer> guides = shown.layer() ? shown.layer()->guidesLayer() : nullptr;
    return guides && guides->isActive();
}

void LMViewControllerBase::setGuidesLayerActive(bool active)
{
    {
        const LMShownScene shown(drawContext());
        const std::shared_ptr<GuidesLayer> guides = shown.layer() ? shown.layer()->guidesLayer() : nullptr;
        if (!guides)
            return;
        guides->setActive(active, false);
    }
    // If locking is not available the guides are forced into the locked state, which in turn frees
    // the teeth through setGuidesLayerLocked. Otherwise hiding frees the teeth, showing unlocked
    // guides locks them, and showing locked guides leaves the teeth as they were.
    if (!m_guideListModel->lockingAvailable())
        setGuidesLayerLocked(true);
    else if (!active)
        setTeethLocked(false); // hidden guides leave the teeth to be edited
    else if (!guidesLayerLocked())
        setTeethLocked(true); // an unlocked guide shown again is edited before the teeth
    emit guidesLayerActiveChanged();
}

bool LMViewControllerBase::guidesLayerLocked() const
{
    const LMShownScene shown(drawContext());
    const std::shared_ptr<GuidesLayer> guides = shown.layer() ? shown.layer()->guidesLayer() : nullptr;
    return guides && guides->isGuideLocked();
}

void LMViewControllerBase::setGuidesLayerLocked(bool locked)
{
    {
        const LMShownScene shown(drawContext());
        const std::shared_ptr<GuidesLayer> guides = shown.layer() ? shown.layer()->guidesLayer() : nullptr;
        if (!guides)
            return;
        // The state before is kept and compared with the state read back after the call, so that
        // setting the same lock again does not count as an edit.
        const bool before = guides->isGuideLocked();
        guides->setGuidesLocked(locked);
        // The lock (the guide accepted, "Lock Guides") is stored with the design but leaves no undo step:
        // counted as an edit, so that the idle save writes it and the other computers see it.
        if (guides->isGuideLocked() != before && shown.scene())
            shown.scene()->noteHandleDragFinished();
    }
    emit guidesLayerLockedChanged();
    // Guides and teeth are edited in turn: locking the one frees the other.
    setTeethLocked(!locked);
}

bool LMViewControllerBase::guideUnlinked() const
{
    const std::shared_ptr<ProportionGuide> guide = proportionGuide();
    // Without a proportion guide the answer is unlinked, since there is nothing that could be tied
    // to the strokes.
    return !guide || !guide->isLinkedToStrokes();
}

void LMViewControllerBase::setGuideUnlinked(bool unlinked)
{
    const std::shared_ptr<ProportionGuide> guide = proportionGuide();
    if (!guide)
        return;
    // The two flags have opposite meanings, so equal values mean a change is needed: a linked
    // guide (true) asked to be unlinked (true) gets setLinkedToStrokes(false). Unequal values mean
    // the guide is already as wanted, and no edit is counted.
    if (guide->isLinkedToStrokes() == unlinked) {
        guide->setLinkedToStrokes(!unlinked);
        // Stored with the design, without an undo step: counted as an edit, as the lock is.
        const LMShownScene shown(drawContext());
        if (shown.scene())
            shown.scene()->noteHandleDragFinished();
    }
    emit guideUnlinkedChanged();
}

// Locks or frees the tooth strokes of the active design layer; other design layers are not
// touched. It opens its own LMShownScene, so callers need not hold one.
void LMViewControllerBase::setTeethLocked(bool locked)
{
    const LMShownScene shown(drawContext());
    if (!shown.layer())
        return;
    // The selection is cleared before the strokes are locked, so that no stroke stays selected
    // while it can no longer be edited. This also happens when there is no active design layer.
    if (locked)
        shown->clearSelection();
    const std::shared_ptr<DesignLayer> design = shown.layer()->activeDesignLayer();
    if (!design)
        return;
    for (const std::shared_ptr<SceneElement> &child : design->children()) {
        const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
        // Strokes without a tooth tag, and children that are not strokes, keep the lock state they
        // have.
        if (!stroke || stroke->toothTag().isEmpty())
            continue;
        stroke->setLocked(locked);
        // Both lock flags are set to the same value here; a change to one alone would let them
        // drift apart.
        stroke->setToothLocked(locked);
    }
}

bool LMViewControllerBase::hasMeasurements() const
{
    const LMShownScene shown(drawContext());
    return shown.layer() && shown.layer()->measuresLayer()->childCount() > 0;
}

bool LMViewControllerBase::measuresLayerActive() const
{
    const LMShownScene shown(drawContext());
    return shown.layer() && shown.layer()->measuresLayer()->isActive();
}

void LMViewControllerBase::setMeasuresLayerActive(bool active)
{
    ToolManager *tools = toolManager();
    const std::shared_ptr<AbstractTool> tool = tools ? tools->activeTool() : nullptr;
    // The measuring tool works in the measures layer: it stays shown while measuring.
    if (!active && tool && tool->type() == AbstractTool::calibrationType)
        return;
    {
        const LMShownScene shown(drawContext());
        if (!shown.layer())
            return;
        // Reached for hiding only when the measuring tool is not active; a refused request returns
        // above without a signal, so the property keeps its value.
        shown.layer()->measuresLayer()->setActive(active, false);
    }
    emit measuresLayerActiveChanged();
}

bool LMViewControllerBase::designLayersActive() const
{
    const LMShownScene shown(drawContext());
    if (!shown.layer())
        return false;
    const std::vector<std::shared_ptr<DesignLayer>> designs = shown.layer()->designLayers();
    // One design with transparent strokes is enough for false. A content layer without design
    // layers gives true, because none_of holds for an empty list.
    return std::none_of(designs.begin(), designs.end(),
        [](const std::shared_ptr<DesignLayer> &design) { return design->strokesTransparent(); });
}

void LMViewControllerBase::setDesignLayersActive(bool active)
{
    ToolManager *tools = toolManager();
    const int toolIndex = tools ? tools->activeToolIndex() : -1;
    // The drawing tools draw into the design layers: they stay shown while drawing.
    if (!active && (toolIndex == ToolManager::ToothToolIndex || toolIndex == ToolManager::ShapeToolIndex))
        return;
    bool lockTeeth = false;
    {
        const LMShownScene shown(drawContext());
        if (!shown.layer())
            return;
        for (const std::shared_ptr<DesignLayer> &design : shown.layer()->designLayers()) {
            // Hiding makes the strokes transparent and leaves the layer's active flag alone.
            // Showing must therefore undo the transparency and also activate a layer that was
            // inactive for another reason.
            design->setStrokesTransparent(!active);
            if (active && !design->isActive())
                design->setActive(true, false);
        }
        const std::shared_ptr<GuidesLayer> guides = shown.layer()->guidesLayer();
        // Teeth that are shown again while unlocked guides are visible have to be locked, because
        // only one of the two is edited at a time. This is decided here but carried out after the
        // block, as setTeethLocked opens the scene itself.
        lockTeeth = active && guides && guides->isActive() && !guides->isGuideLocked();
    }
    if (lockTeeth)
        setTeethLocked(true);
    emit designLayersActiveChanged();
}
