// Fitting the camera to the content, following size changes of the window and the render item, undo and
// redo on the scene shown, and the snapshot of the display switches around a reload.
#include "screens/base/LMViewControllerBase.h"

#include "layers/ContentLayer.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneView.h"
#include "math/BoundingBox.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMShownScene.h"

#include <QMutexLocker>

#include <algorithm>
#include <optional>

using namespace LibVellox;

const char *const LMViewControllerBase::displayStateProperties[10]
    = { "simulationLayerActive", "activePhotoTag", "activePhotoOpacity", "guidesLayerActive", "guidesLayerLocked",
          "guideUnlinked", "measuresLayerActive", "designLayersActive", "lipMaskMode", "mouthContentMasked" };

namespace {

// In the photo placement mode the fitted view steps back by this factor, so the photo's surroundings show.
constexpr float placementZoomOut = 1.4f;

// A camera change goes through a copy that the panel stores and announces.
template<typename Change> void changeCamera(DrawContext &context, RenderPanel &panel, Change change)
{
    QMutexLocker locker(&context.stateMutex);
    SceneView view = panel.view;
    change(view);
    panel.setViewBounds(view);
}

} // namespace

void LMViewControllerBase::zoomFitToView()
{
    fitPhoto(true);
}

void LMViewControllerBase::fitPhotoAtOnce()
{
    fitPhoto(false);
}

void LMViewControllerBase::fitPhoto(bool eased)
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;

    // Fit frames the whole photo shown, its width and its height, wherever the face lies on it: a fit
    // around the face at the photo's width left most of an off-centre or tall photo outside the view.
    const float itemWidth = float(m_renderItem->width());
    const float itemHeight = float(m_renderItem->height());
    if (!(itemWidth > 0.0f) || !(itemHeight > 0.0f)) {
        // Not laid out yet: the fit waits for a size, and the first one with a size still lands at once.
        return;
    }
    std::optional<BoundingBox> photoBox;
    {
        const LMShownScene shown(context);
        const std::shared_ptr<Sprite> photo = shown.layer() ? shown.layer()->primaryPhoto() : nullptr;
        if (photo && photo->color()[3] != 0) {
            photo->updateTransform();
            const BoundingBox box = photo->bounds();
            if (box.valid && box.center.isFinite() && box.offset.isFinite() && box.offset.x > 0.0f
                && box.offset.y > 0.0f)
                photoBox = box;
        }
    }
    if (photoBox) {
        const float scale = m_renderItem->contentScaleFactor();
        float zoom = std::max(2.0f * photoBox->offset.x / itemWidth, 2.0f * photoBox->offset.y / itemHeight) / scale;
        if (m_isLayerSetupActive)
            zoom *= placementZoomOut;
        changeCamera(*context, *context->renderPanel(), [&](SceneView &view) {
            // A photo larger than the view against the usual range still shows whole.
            view.widenZoomRangeFor(zoom);
            view.setPosition(photoBox->center, true);
            view.setZoom(zoom, true);
        });
        m_renderItem->viewFitted();
        settleFit(*context, eased);
        const SceneView &fitted = context->renderPanel()->view;
        m_lastFit = std::make_pair(fitted.targetPosition, fitted.targetZoom);
        return;
    }

    m_renderItem->zoomFitToView();
    if (m_isLayerSetupActive) {
        changeCamera(*context, *context->renderPanel(), [](SceneView &view) {
            view.widenZoomRangeFor(view.targetZoom * placementZoomOut);
            view.zoomRelative(placementZoomOut, true);
        });
    }
    settleFit(*context, eased);
}

void LMViewControllerBase::settleFit(DrawContext &context, bool eased)
{
    if (eased && !m_firstFitPending)
        return;
    m_firstFitPending = false;
    // The camera jumps to where the fit eases it: the screen's first look shows the photo in place.
    changeCamera(context, *context.renderPanel(), [](SceneView &view) {
        view.setZoom(view.targetZoom, false);
        view.setPosition(view.targetPosition, false);
    });
    m_renderItem->requestVelloxFrame();
}

void LMViewControllerBase::windowSizeUpdated(QSize newSize)
{
    Q_UNUSED(newSize);
    itemSizeUpdated();
}

void LMViewControllerBase::itemSizeUpdated()
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;
    const std::shared_ptr<RenderPanel> panel = context->renderPanel();
    const float width = float(m_renderItem->width());
    const float height = float(m_renderItem->height());
    panel->viewBounds.width = int(width);
    panel->viewBounds.height = int(height);
    const float scale = context->contentScaleFactor;
    panel->setView(width * scale, height * scale, 1.0f);
    // Still where the last fit put it, and the person has neither zoomed nor panned since nor holds a press
    // on the view (a drag): the photo is fitted to the new size. Once the person moved the view, or while
    // a drag is under way, the camera stays where it is whatever the size.
    if (m_lastFit && !m_renderItem->viewMovedByPerson() && !m_renderItem->pointerHeld()
        && panel->view.targetPosition == m_lastFit->first && panel->view.targetZoom == m_lastFit->second)
        fitPhotoAtOnce();
}

void LMViewControllerBase::updateUIRectanglesToVellox()
{
    if (hasView())
        m_renderItem->requestVelloxFrame();
}

void LMViewControllerBase::undo()
{
    {
        const LMShownScene shown(drawContext());
        if (!shown)
            return;
        shown->clearSelection();
        shown->undoStack()->undo();
    }
    emit canRedoChanged();
    emit canUndoChanged();
}

void LMViewControllerBase::redo()
{
    {
        const LMShownScene shown(drawContext());
        if (!shown)
            return;
        shown->clearSelection();
        shown->undoStack()->redo();
    }
    emit canRedoChanged();
    emit canUndoChanged();
}

void LMViewControllerBase::saveDisplayState()
{
    savedDisplayState.clear();
    const QMetaObject *meta = metaObject();
    for (const char *name : displayStateProperties) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        savedDisplayState.append({ property, property.read(this) });
    }
}

void LMViewControllerBase::restoreDisplayState(DisplayState which, GuideLock lock)
{
    for (const QPair<QMetaProperty, QVariant> &entry : std::as_const(savedDisplayState)) {
        const QLatin1String name(entry.first.name());
        if (which == DisplayState::AllButTheDesignsOwn
            && (name == QLatin1String("simulationLayerActive") || name == QLatin1String("designLayersActive")))
            continue;
        if (lock == GuideLock::AsRead
            && (name == QLatin1String("guidesLayerLocked") || name == QLatin1String("guideUnlinked")))
            continue;
        entry.first.write(this, entry.second);
    }
}
