// Placing a photo other than the frontal one: the photo of the active content layer is moved, scaled
// and rotated with the selection tool's manipulator while the frontal photo is shown faintly as a
// reference, without its design, guides, measurements, simulation and lip mask.
#include "screens/base/LMViewControllerBase.h"

#include "case/RequiredImageType.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "layers/MaskLayer.h"
#include "platform/LMLogging.h"
#include "platform/LMSharedMixpanel.h"
#include "platform/QMixpanel.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Stroke.h"
#include "tools/SelectTransformTool.h"
#include "tools/ToolManager.h"

using namespace LibVellox;

namespace {

constexpr int placementFrontalTag = 0;
// Photos and mask images are hidden through their colour and not their active flag: alpha 0 hides
// one, and writing Sprite::opaqueWhiteColor brings it back.
constexpr Sprite::Color hiddenSpriteColor { 0, 0, 0, 0 };
// The alpha of the frontal layer's visible parts while a photo is placed over it.
constexpr float placementFrontalAlpha = 77;
// Alpha is on a 0 to 255 scale, so 255 is opaque and the placement value of 77 leaves about 30
// percent.
constexpr float fullAlpha = 255;
// The frontal photo lies this far above the placed photo, plus its own half height.
constexpr float frontalLift = 40.0f;

// Null when the layer has no guides, when the key finds no guide, or when the guide found is of
// another type, so callers test the result before use.
std::shared_ptr<ProportionGuide> proportionGuideOf(ContentLayer &layer)
{
    const std::shared_ptr<GuidesLayer> guides = layer.guidesLayer();
    return guides ? std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey))
                  : nullptr;
}

// Takes the first design layer whether or not it is the active one, and gives null for a layer
// without designs.
std::shared_ptr<DesignLayer> firstDesignLayer(ContentLayer &layer)
{
    const std::vector<std::shared_ptr<DesignLayer>> layers = layer.designLayers();
    return layers.empty() ? nullptr : layers.front();
}

void setDistortionStrokesActive(const Sprite &photo, bool active)
{
    for (const std::shared_ptr<SceneElement> &child : photo.children()) {
        if (child->type() == ElementType::DistortionStroke)
            child->setActive(active, true);
    }
}

} // namespace

// Reads back what startContentLayerSetup recorded under the element's id. An element without an
// entry, or a null one, counts as shown, so an overlay that was not recorded is switched on at the
// end instead of staying hidden.
bool LMViewControllerBase::savedLayerFlag(const std::shared_ptr<SceneElement> &element) const
{
    return element ? m_layerSetupSavedFlags.value(element->id(), true) : true;
}

// Enters the mode in a fixed order: record and hide the frontal layer's overlays, dim what is
// left, then hand the placed photo to the selection tool. The active flag is set last, so an early
// return leaves the mode off and endContentLayerSetup has nothing to undo.
void LMViewControllerBase::startContentLayerSetup()
{
    // Entering twice would record the already hidden overlays as hidden and keep them so for good.
    if (m_isLayerSetupActive)
        return;
    VelloxItem *item = velloxItem();
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!item || !context)
        return;
    int placedPhotoTag = -1;
    {
        const LMShownScene shown(context);
        if (!shown || !shown.layer())
            return;
        const std::shared_ptr<ContentLayer> &placed = shown.layer();
        if (const std::shared_ptr<Sprite> photo = placed->primaryPhoto())
            placedPhotoTag = photo->photoTag();
        const std::shared_ptr<ContentLayer> frontal = shown->contentLayerByTag(placementFrontalTag);
        // The frontal layer is rearranged only for a photo tag below firstUserPhotoTag, and not
        // when it is itself being placed, as it would then be its own reference.
        // endContentLayerSetup repeats this test; the two must stay alike or the frontal layer is
        // not put back.
        if (shown->activePhotoTag() < firstUserPhotoTag && frontal && frontal != placed) {
            frontal->setActive(true, false);
            // Each flag has to be read before its element is hidden. Taken afterwards it would be
            // false, and endContentLayerSetup could keep overlays off that were on before.
            const auto record = [this](const std::shared_ptr<SceneElement> &element, bool flag) {
                m_layerSetupSavedFlags.insert(element->id(), flag);
            };
            if (const auto simulation = std::dynamic_pointer_cast<SmileSimulationLayer>(frontal->simulationLayer())) {
                record(simulation, simulation->isActive());
                simulation->hideSimulation();
            }
            if (const std::shared_ptr<DesignLayer> design = firstDesignLayer(*frontal)) {
                record(design, design->isActive());
                design->setActive(false, false);
            }
            if (const std::shared_ptr<Layer> measures = frontal->measuresLayer()) {
                record(measures, measures->isActive());
                measures->setActive(false, false);
            }
            if (const std::shared_ptr<GuidesLayer> guides = frontal->guidesLayer()) {
                record(guides, guides->isActive());
                guides->setActive(false, false);
                if (const std::shared_ptr<ProportionGuide> guide = proportionGuideOf(*frontal))
                    guide->setIgnoreSmileCurve(false);
            }
            const std::shared_ptr<MaskLayer> lipMask = frontal->lipMaskLayer();
            if (lipMask) {
                if (const auto shadow = std::dynamic_pointer_cast<Stroke>(lipMask->mouthShadow())) {
                    record(shadow, shadow->isActive());
                    shadow->setActive(false, false);
                }
                if (const std::shared_ptr<Sprite> image = lipMask->maskSprite()) {
                    // The mask image is judged by its colour, not by isActive: exactly opaque
                    // white is recorded as shown, a colour with a lower alpha or another tint as
                    // hidden.
                    record(image, image->color() == Sprite::opaqueWhiteColor);
                    image->setColor(hiddenSpriteColor, false);
                }
                record(lipMask, lipMask->isActive());
                lipMask->setActive(false, false);
            }
            const std::shared_ptr<Sprite> frontalPhoto = frontal->primaryPhoto();
            if (frontalPhoto)
                setDistortionStrokesActive(*frontalPhoto, false);

            shown->moveContentLayerToBack(frontal, placed);
            // The photo starts from opaque white because setFrontalLayerAlpha below changes only
            // its alpha; a colour left at hiddenSpriteColor would turn black at alpha 77.
            if (frontalPhoto)
                frontalPhoto->setColor(Sprite::opaqueWhiteColor, false);
            if (const std::shared_ptr<Sprite> secondary = frontal->secondaryPhoto())
                secondary->setColor(hiddenSpriteColor, false);
            // The offset of the bounds is a half extent, so no division is needed. A photo 600
            // high has an offset.y of 300 and is put at y = -40 - 300 = -340; without a photo the
            // layer goes to y = -40.
            const float halfHeight = frontalPhoto ? frontalPhoto->bounds().offset.y : 0.0f;
            frontal->setPosition(Vector2(0.0f, -frontalLift - halfHeight));
            if (const std::shared_ptr<ProportionGuide> guide = proportionGuideOf(*placed)) {
                guide->setIgnoreSmileCurve(true);
                guide->setInteractive(false);
            }
        }
    }
    // Runs after the block above, which would otherwise overwrite the photo's alpha with 255, and
    // outside its scope, since the method opens an LMShownScene of its own.
    setFrontalLayerAlpha(placementFrontalAlpha);

    ToolManager *tools = item->toolManager();
    if (tools)
        tools->setActiveTool(ToolManager::SelectToolIndex);
    {
        const LMShownScene shown(context);
        if (shown && shown.layer()) {
            shown->clearSelection();
            if (const std::shared_ptr<Sprite> photo = shown.layer()->primaryPhoto()) {
                photo->setSelectable(true, true);
                shown->addToSelection({ photo });
            }
        }
    }
    if (const std::shared_ptr<SelectTransformTool> select = LMScreenTools::selectionTool(tools)) {
        select->showTransformManip(true);
        select->setLayerPlacementMode(true);
        // The handle is kept so that endContentLayerSetup can cut this one link. Without that,
        // accepting a later transform with the same tool would still call acceptContentLayerSetup.
        m_placementAcceptConnection = connect(select.get(), &SelectTransformTool::transformAccepted, this,
            &LMViewControllerBase::acceptContentLayerSetup, Qt::UniqueConnection);
    }

    m_isLayerSetupActive = true;
    emit contentLayerSetupStarted();
    emit isLayerSetupActiveChanged();
    zoomFitToView();
    if (QMixpanel *client = sharedMixpanel())
        client->insertEvent(QStringLiteral("Content Layer Setup"), { { QStringLiteral("PhotoTag"), placedPhotoTag } });
}

void LMViewControllerBase::acceptContentLayerSetup()
{
    endContentLayerSetup(false);
}

void LMViewControllerBase::abortContentLayerSetup()
{
    endContentLayerSetup(true);
}

// Both exits run through here. Accepting deactivates the frontal layer and gives its overlays the
// recorded flags; aborting keeps it active and shows the simulation, distortion strokes, mouth
// shadow, mask image and lip mask whatever was recorded. Design, measures and guides follow their
// recorded flags in both cases.
void LMViewControllerBase::endContentLayerSetup(bool abort)
{
    // Leaving a mode that is not on would show or hide the frontal layer behind the user's back.
    if (!m_isLayerSetupActive)
        return;
    // Cleared before the signals and tool changes below, so a call that comes in while they run
    // returns at once.
    m_isLayerSetupActive = false;
    disconnect(m_placementAcceptConnection);
    m_placementAcceptConnection = {};
    VelloxItem *item = velloxItem();
    const std::shared_ptr<DrawContext> context = drawContext();
    // Without an item or context the scene cannot be put back, but both signals still go out so
    // that listeners learn that the mode has ended.
    if (!item || !context) {
        emit contentLayerSetupFinished();
        emit isLayerSetupActiveChanged();
        return;
    }
    ToolManager *tools = item->toolManager();
    if (tools)
        tools->setActiveTool(ToolManager::SelectToolIndex);
    if (const std::shared_ptr<SelectTransformTool> select = LMScreenTools::selectionTool(tools))
        select->setLayerPlacementMode(false);

    bool frontalRestored = false;
    // A lip-mask image that was hidden before the mode stays hidden: the full alpha of the frontal layer
    // below must not bring it back.
    std::shared_ptr<Sprite> hiddenMaskImage;
    {
        const LMShownScene shown(context);
        if (shown && shown.layer()) {
            const std::shared_ptr<ContentLayer> &placed = shown.layer();
            shown->clearSelection();
            if (const std::shared_ptr<Sprite> photo = placed->primaryPhoto())
                photo->setSelectable(false, true);
            const std::shared_ptr<ContentLayer> frontal = shown->contentLayerByTag(placementFrontalTag);
            if (shown->activePhotoTag() < firstUserPhotoTag && frontal && frontal != placed) {
                frontalRestored = true;
                frontal->setActive(abort, false);
                const std::shared_ptr<Sprite> frontalPhoto = frontal->primaryPhoto();
                if (frontalPhoto)
                    frontalPhoto->setColor(abort ? Sprite::opaqueWhiteColor : hiddenSpriteColor, false);
                if (const std::shared_ptr<Sprite> secondary = frontal->secondaryPhoto())
                    secondary->setColor(hiddenSpriteColor, false);
                frontal->setPosition(Vector2(0.0f, 0.0f));

                if (const auto simulation
                    = std::dynamic_pointer_cast<SmileSimulationLayer>(frontal->simulationLayer())) {
                    if (abort || savedLayerFlag(simulation))
                        simulation->showSimulation();
                    else
                        simulation->hideSimulation();
                }
                if (frontalPhoto) {
                    for (const std::shared_ptr<SceneElement> &child : frontalPhoto->children()) {
                        if (child->type() == ElementType::DistortionStroke)
                            child->setActive(abort || savedLayerFlag(child), true);
                    }
                }
                if (const std::shared_ptr<DesignLayer> design = firstDesignLayer(*frontal))
                    design->setActive(savedLayerFlag(design), true);
                if (const std::shared_ptr<MaskLayer> lipMask = frontal->lipMaskLayer()) {
                    if (const auto shadow = std::dynamic_pointer_cast<Stroke>(lipMask->mouthShadow()))
                        shadow->setActive(abort || savedLayerFlag(shadow), false);
                    if (const std::shared_ptr<Sprite> image = lipMask->maskSprite()) {
                        // For an image recorded as hidden, accepting gives false || false, so it
                        // takes hiddenSpriteColor and is remembered for the second pass below;
                        // aborting gives true and shows it.
                        const bool shows = abort || savedLayerFlag(image);
                        image->setColor(shows ? Sprite::opaqueWhiteColor : hiddenSpriteColor, false);
                        if (!shows)
                            hiddenMaskImage = image;
                    }
                    lipMask->setActive(abort || savedLayerFlag(lipMask), false);
                }
                if (const std::shared_ptr<Layer> measures = frontal->measuresLayer())
                    measures->setActive(savedLayerFlag(measures), false);
                if (const std::shared_ptr<ProportionGuide> guide = proportionGuideOf(*placed))
                    guide->setIgnoreSmileCurve(false);
                if (const std::shared_ptr<GuidesLayer> guides = frontal->guidesLayer())
                    guides->setActive(savedLayerFlag(guides), false);
                shown->moveContentLayer(frontal, placed);
            }
        }
    }
    // Sent after the scene block has closed, so listeners do not run inside it, and only if the
    // frontal layer was changed.
    if (frontalRestored) {
        emit simulationLayerActiveChanged();
        emit designLayersActiveChanged();
        emit measuresLayerActiveChanged();
        emit guidesLayerActiveChanged();
    }
    setFrontalLayerAlpha(fullAlpha);
    {
        // This has to follow setFrontalLayerAlpha, which writes {255, 255, 255, 255} to the mask
        // image whatever it held; a remembered image is set back to {0, 0, 0, 0} here.
        const LMShownScene shown(context);
        if (hiddenMaskImage)
            hiddenMaskImage->setColor(hiddenSpriteColor, false);
        if (shown && shown.layer())
            shown.layer()->ensureStackingOrder();
    }
    if (abort)
        setMouthContentMasked(true);
    emit contentLayerSetupFinished();
    emit isLayerSetupActiveChanged();
}

// Dims or restores the photo, its strokes, the lip-mask image and the closed design outlines
// together. It takes the scene itself, and does nothing without a context, a scene or a frontal
// layer. Alpha must lie between 0 and 255: it is cut to a whole byte, and the cast is undefined
// beyond that range.
void LMViewControllerBase::setFrontalLayerAlpha(float alpha)
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;
    const auto a = std::uint8_t(alpha);
    const LMShownScene shown(context);
    if (!shown)
        return;
    const std::shared_ptr<ContentLayer> frontal = shown->contentLayerByTag(placementFrontalTag);
    if (!frontal)
        return;
    if (const std::shared_ptr<Sprite> photo = frontal->primaryPhoto()) {
        Sprite::Color colour = photo->color();
        // Only the alpha is replaced, so the tint stays: {255, 255, 255, 255} becomes {255, 255,
        // 255, 77}.
        colour[3] = a;
        photo->setColor(colour, false);
        for (const std::shared_ptr<SceneElement> &child : photo->children()) {
            if (const auto stroke = std::dynamic_pointer_cast<Stroke>(child)) {
                QColor brush = stroke->brushColor();
                brush.setAlpha(a);
                stroke->setBrushColor(brush);
            }
        }
    } else {
        qCWarning(lmxLoggingCategory) << "Main photo shouldn't be null";
    }
    if (const std::shared_ptr<MaskLayer> lipMask = frontal->lipMaskLayer()) {
        if (const std::shared_ptr<Sprite> image = lipMask->maskSprite())
            image->setColor({ 255, 255, 255, a }, false);
    }
    if (const std::shared_ptr<DesignLayer> design = frontal->activeDesignLayer()) {
        for (const std::shared_ptr<SceneElement> &child : design->children()) {
            const auto stroke = std::dynamic_pointer_cast<Stroke>(child);
            if (!stroke || child->type() != ElementType::Stroke || !stroke->m_path.isClosed())
                continue;
            stroke->setTransparent(false);
            QColor brush = stroke->brushColor();
            brush.setAlpha(a);
            stroke->setBrushColor(brush);
            // A simulated tooth carries its texture as first child, with a colour of its own, so
            // changing the brush alone would leave the texture at its old alpha.
            if (!stroke->children().empty() && stroke->children().front()->type() == ElementType::SimulationComponent) {
                if (const auto texture = std::dynamic_pointer_cast<Sprite>(stroke->children().front())) {
                    Sprite::Color colour = texture->color();
                    colour[3] = a;
                    texture->setColor(colour, false);
                }
            }
        }
    }
}
