// The lip mask over the frontal photo (off, editing, shown, shown with the mouth masked out) and the
// rectangle of the mouth area.
#include "screens/base/LMViewControllerBase.h"

#include "layers/ContentLayer.h"
#include "layers/Layer.h"
#include "layers/MaskLayer.h"
#include "quick/VelloxItem.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMScreenTools.h"
#include "screens/base/LMShownScene.h"
#include "tools/AbstractTool.h"
#include "tools/LipMaskTool.h"
#include "tools/ToolManager.h"

using namespace LibVellox;

namespace {

// Inside its path fills the photo is multiplied with this colour: white shows it, no alpha masks it.
constexpr Sprite::Color maskedMouthColor { 255, 255, 255, 0 };

// The mouth area that holds when nothing better is known.
const QRectF fallbackMouthBounds(-400, -200, 800, 300);

// Tools are compared by their id, not by their pointer. A null on either side never matches, so
// having no active tool is not mistaken for a missing lip mask tool.
bool isSameTool(const std::shared_ptr<AbstractTool> &a, const std::shared_ptr<AbstractTool> &b)
{
    return a && b && a->toolId() == b->toolId();
}

} // namespace

// The mode is not stored but worked out from three things: whether the mask sprite is active,
// which tool is active, and whether the photo's mouth is masked. Editing is tested first and so
// wins over a masked mouth.
int LMViewControllerBase::lipMaskMode() const
{
    {
        const LMShownScene shown(drawContext());
        if (!shown.layer())
            return LipMaskOff;
        const std::shared_ptr<Sprite> mask = shown.layer()->lipMaskLayer()->maskSprite();
        if (!mask || !mask->isActive())
            return LipMaskOff;
    }
    ToolManager *tools = toolManager();
    const std::shared_ptr<AbstractTool> active = tools ? tools->activeTool() : nullptr;
    // A visible mask with no active tool counts as editing, which is why setLipMaskMode picks the
    // select tool in that case when it leaves editing.
    if (!active)
        return LipMaskEditing;
    if (isSameTool(active, LMScreenTools::lipMaskTool(tools)))
        return LipMaskEditing;
    return mouthContentMasked() ? LipMaskOnMouthMasked : LipMaskOn;
}

// The tool is switched first and the sprites are set afterwards, because starting the lip mask
// tool may create the very mask and shadow that the second half needs.
void LMViewControllerBase::setLipMaskMode(int mode)
{
    const std::shared_ptr<DrawContext> context = drawContext();
    ToolManager *tools = toolManager();
    if (!context || !tools)
        return;
    const std::shared_ptr<AbstractTool> lipTool = LMScreenTools::lipMaskTool(tools);
    if (mode == LipMaskEditing) {
        // The tool builds the mask image and the mouth shadow when it starts on a photo without them.
        if (lipTool)
            tools->setActiveToolById(lipTool->toolId());
    } else {
        const std::shared_ptr<AbstractTool> active = tools->activeTool();
        // Only the lip mask tool, or having no tool, gives way to the select tool; another tool
        // that is in use stays active.
        if (!active || isSameTool(active, lipTool))
            tools->setActiveTool(ToolManager::SelectToolIndex);
    }

    const LMShownScene shown(context);
    const std::shared_ptr<ContentLayer> &layer = shown.layer();
    if (!layer)
        return;
    const std::shared_ptr<MaskLayer> lipMask = layer->lipMaskLayer();
    const std::shared_ptr<Sprite> mask = lipMask->maskSprite();
    const std::shared_ptr<SceneElement> shadow = lipMask->mouthShadow();
    // Without both sprites the mode cannot be shown: the select tool ends any editing just begun,
    // and no mode change is announced.
    if (!mask || !shadow) {
        tools->setActiveTool(ToolManager::SelectToolIndex);
        return;
    }
    // This relies on LipMaskOff being lower than the modes that show the mask, so a new mode has
    // to be numbered with that in mind.
    mask->setActive(mode > LipMaskOff, false);
    shadow->setActive(mode > LipMaskOff, false);
    if (mode == LipMaskEditing || mode == LipMaskOn)
        layer->manipLayer()->setActive(true, false);
    // The other modes, off included, pass false and so bring the mouth content back. The call
    // opens a second LMShownScene while the one above is still alive, so nesting them must remain
    // possible.
    setMouthContentMasked(mode == LipMaskOnMouthMasked);
    emit lipMaskModeChanged();
    emit hasLipMaskDefinedChanged();
    layer->ensureStackingOrder();
    // Switching sprites and tools edits nothing the view watches: it is told to draw the new step.
    if (m_renderItem)
        m_renderItem->requestVelloxFrame();
}

bool LMViewControllerBase::hasLipMaskDefined() const
{
    if (!m_appController)
        return false;
    const LMShownScene shown(drawContext());
    if (!shown.layer())
        return false;
    const std::shared_ptr<Sprite> mask = shown.layer()->lipMaskLayer()->maskSprite();
    // A mask counts as defined once its sprite has a path fill, whether or not it is currently
    // shown.
    return mask && !mask->pathFills().empty();
}

bool LMViewControllerBase::mouthContentMasked() const
{
    const LMShownScene shown(drawContext());
    const std::shared_ptr<Sprite> photo = shown.layer() ? shown.layer()->primaryPhoto() : nullptr;
    // A path fill alone does not mean masked: after unmasking, the fill stays on the photo with a
    // white inner colour.
    return photo && !photo->pathFills().empty() && photo->innerMaskColor() != Sprite::opaqueWhiteColor;
}

void LMViewControllerBase::setMouthContentMasked(bool masked)
{
    {
        const LMShownScene shown(drawContext());
        const std::shared_ptr<ContentLayer> &layer = shown.layer();
        const std::shared_ptr<Sprite> photo = layer ? layer->primaryPhoto() : nullptr;
        if (!photo)
            return;
        const Path<Vector2> outline = layer->lipMaskLayer()->maskPath();
        // The photo is never masked by an empty outline.
        if (outline.isEmpty())
            return;
        // The outline is added once; later switches only change the inner colour, so fills do not
        // pile up on the photo.
        if (photo->pathFills().empty())
            photo->addPathFill(outline, nullptr);
        photo->setInnerMaskColor(masked ? maskedMouthColor : Sprite::opaqueWhiteColor);
    }
    emit mouthContentMaskedChanged();
    if (m_renderItem)
        m_renderItem->requestVelloxFrame();
}

// Tries the sources from the most exact to the roughest: outer lips, inner lips, the face, the
// whole photo, and last a fixed rectangle.
QRectF LMViewControllerBase::mouthBounds() const
{
    std::optional<FaceData::Feature> mouth
        = m_featureDetectorController->landmarkFeature(LMFeatureDetectorController::OuterLips);
    if (!mouth)
        mouth = m_featureDetectorController->landmarkFeature(LMFeatureDetectorController::InnerLips);
    if (mouth) {
        const QRectF outline = mouth->boundingRect();
        // A quarter of the width and half of the height are kept around the same centre: a lip
        // outline of 400 by 160 gives an area of 100 by 80.
        QRectF area(0, 0, outline.width() * 0.25, outline.height() * 0.5);
        area.moveCenter(outline.center());
        return area;
    }
    const QRectF face = m_featureDetectorController->faceData().faceRect();
    if (face.width() > 0 && face.height() > 0)
        return face;
    const LMShownScene shown(drawContext());
    if (const std::shared_ptr<Sprite> photo = shown.layer() ? shown.layer()->primaryPhoto() : nullptr) {
        const BoundingBox box = photo->bounds();
        // The box holds its centre and half its size: centre (0, 0) with offset (600, 400) gives a
        // rectangle from (-600, -400), 1200 wide and 800 high.
        return QRectF(box.center.x - box.offset.x, box.center.y - box.offset.y, 2.0 * box.offset.x, 2.0 * box.offset.y);
    }
    return fallbackMouthBounds;
}
