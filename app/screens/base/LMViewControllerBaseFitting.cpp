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
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMShownScene.h"

#include <QMutexLocker>

#include <optional>

using namespace LibVellox;

const char *const LMViewControllerBase::displayStateProperties[10]
    = { "simulationLayerActive", "activePhotoTag", "activePhotoOpacity", "guidesLayerActive", "guidesLayerLocked",
          "guideUnlinked", "measuresLayerActive", "designLayersActive", "lipMaskMode", "mouthContentMasked" };

namespace {

constexpr int frontalPhotoTag = 0;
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
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;

    // A face-centred fit of the frontal photo when the mouth is known.
    const LMFeatureDetectorController &landmarks = *m_featureDetectorController;
    if (const std::optional<FaceData::Feature> mouth
        = landmarks.landmarkFeature(LMFeatureDetectorController::OuterLips)) {
        std::optional<float> photoHalfWidth;
        {
            const LMShownScene shown(context);
            const std::shared_ptr<Sprite> photo = shown.layer() ? shown.layer()->primaryPhoto() : nullptr;
            if (photo && shown->activePhotoTag() == frontalPhotoTag)
                photoHalfWidth = photo->bounds().offset.x;
        }
        if (photoHalfWidth) {
            QPointF centre = mouth->center();
            if (const auto jaw = landmarks.landmarkFeature(LMFeatureDetectorController::JawLine)) {
                centre = jaw->center();
            } else {
                const auto second = landmarks.landmarkFeature(LMFeatureDetectorController::SecondEye);
                const auto first = landmarks.landmarkFeature(LMFeatureDetectorController::FirstEye);
                if (second && first) {
                    // Halfway between the middle of the eyes and the mouth.
                    const QPointF eyes = (second->center() + first->center()) / 2.0;
                    centre = QPointF(eyes.x(), (eyes.y() + mouth->center().y()) / 2.0);
                }
            }
            // Only the width decides: the photo spans the item's width.
            const float zoom
                = (2.0f * *photoHalfWidth / float(m_renderItem->width())) / m_renderItem->contentScaleFactor();
            changeCamera(*context, *context->renderPanel(), [&](SceneView &view) {
                view.setPosition(Vector2(float(centre.x()), float(centre.y())), true);
                view.setZoom(zoom, true);
            });
            settleFirstFit(*context);
            return;
        }
    }

    m_renderItem->zoomFitToView();
    if (m_isLayerSetupActive) {
        changeCamera(
            *context, *context->renderPanel(), [](SceneView &view) { view.zoomRelative(placementZoomOut, true); });
    }
    settleFirstFit(*context);
}

void LMViewControllerBase::settleFirstFit(DrawContext &context)
{
    if (!m_firstFitPending)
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

void LMViewControllerBase::restoreDisplayState(DisplayState which)
{
    for (const QPair<QMetaProperty, QVariant> &entry : std::as_const(savedDisplayState)) {
        const QLatin1String name(entry.first.name());
        if (which == DisplayState::AllButTheDesignsOwn
            && (name == QLatin1String("simulationLayerActive") || name == QLatin1String("designLayersActive")))
            continue;
        entry.first.write(this, entry.second);
    }
}
