// The three panel layouts, the panels' geometry, the synchronisation of the two panels' views and the
// read-outs the page's preview image is built from.
#include "screens/export/LMExportViewController.h"

#include "case/LMCaseFile.h"
#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "platform/LMLogging.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "scene/SceneView.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/export/ExportFraming.h"
#include "screens/export/PanelLayoutItem.h"
#include "layers/ContentLayer.h"
#include "render/Sprite.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <optional>

using namespace LibVellox;

namespace {

// How long the synchronisation waits for the draw context's state before it gives the change up; a
// frame holds it only briefly, and the next view change starts another synchronisation.
constexpr int stateLockWaitMs = 50;

// The x of the "Midline" guide of a scene's active content layer; none without one. Under the scene's lock.
std::optional<float> midlineOf(const SynchronizingScene &handle)
{
    SceneLock lock(handle);
    const std::shared_ptr<Scene> scene = lock.scene();
    const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
    const auto guides
        = layer ? std::dynamic_pointer_cast<GuidesLayer>(layer->childByKey(ContentLayer::guidesLayerKey)) : nullptr;
    const auto midline
        = guides ? std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey)) : nullptr;
    if (!midline)
        return std::nullopt;
    return midline->position();
}

// The mirror image of a view position about the facial midline: the "Midline" guide of the target's scene,
// else of the source's, else x = 0. Takes the scenes' locks.
Vector2 mirroredAboutMidline(const SynchronizingScene &target, const SynchronizingScene &source, Vector2 position)
{
    std::optional<float> midline = midlineOf(target);
    if (!midline && source)
        midline = midlineOf(source);
    position.x = -position.x + (midline ? 2.0f * *midline : 0.0f);
    return position;
}

} // namespace

Vector2 LMExportViewController::syncedPosition(
    const SynchronizingScene &source, const SynchronizingScene &target, const Vector2 &position) const
{
    return m_horizontalSplitActive.load() ? mirroredAboutMidline(target, source, position) : position;
}

void LMExportViewController::resetPanelZoom(uint panel)
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context || panel >= context->renderPanelCount())
        return;
    const std::shared_ptr<RenderPanel> shown = context->renderPanelAt(panel);
    SceneView view = shown->view;
    view.zoom = 1.0f;
    view.targetZoom = 1.0f;
    shown->setViewBounds(view);
}

void LMExportViewController::ensureSecondPanel()
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context || context->renderPanelCount() >= 2)
        return;
    auto panel = std::make_shared<RenderPanel>();
    panel->id = 1;
    context->addRenderPanel(panel);
}

bool LMExportViewController::comparisonShown() const
{
    return m_currentLayout.name() == m_layouts[HorizontalSplitLayout].name();
}

void LMExportViewController::showComparisonSide(uint panel)
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context || panel >= context->renderPanelCount())
        return;
    const int focused = focusPanel();
    setFocusPanel(panel);
    setGuidesLayerActive(false);
    setMeasuresLayerActive(false);
    setDesignLayersActive(false);
    if (panel == 1) {
        // After: the simulated teeth behind the lips.
        setSimulationLayerActive(true);
        setLipMaskMode(LipMaskOn);
    } else {
        // Before: the photo as it was taken.
        setSimulationLayerActive(false);
        if (hasLipMaskDefined())
            setLipMaskMode(LipMaskOff);
    }
    setFocusPanel(uint(focused));
}

bool LMExportViewController::switchLayout(Layout layout)
{
    if (m_layoutSwitching || layout == m_chosenLayout)
        return false;
    setVariationRows(layout == HorizontalSplitLayout ? 0 : m_variationRows[0], 0);
    switch (layout) {
    case SingleLayout:
        // Completes at once, or, after the comparison, once panel 0 shows its variation as stored again.
        setLayoutSwitching(true);
        setLayoutSingle();
        break;
    case HorizontalSplitLayout:
    case VerticalSplitLayout:
        // Without a variation the second panel loads nothing and the layout never reports completion.
        setLayoutSwitching(secondPanelCanLoad());
        if (layout == HorizontalSplitLayout)
            setLayoutHSplit();
        else
            setLayoutVSplit();
        break;
    }
    return true;
}

void LMExportViewController::chooseVariation(uint panel, int row)
{
    if (panel >= m_variationRows.size())
        return;
    std::array<int, 2> rows = m_variationRows;
    rows[panel] = row;
    setVariationRows(rows[0], rows[1]);
    setCurrentVariation(panel, row);
}

void LMExportViewController::setChosenLayout(Layout layout)
{
    if (layout == m_chosenLayout)
        return;
    m_chosenLayout = layout;
    emit chosenLayoutChanged();
}

void LMExportViewController::setLayoutSwitching(bool switching)
{
    if (switching == m_layoutSwitching)
        return;
    m_layoutSwitching = switching;
    emit layoutSwitchingChanged();
}

void LMExportViewController::setVariationRows(int first, int second)
{
    if (m_variationRows[0] == first && m_variationRows[1] == second)
        return;
    m_variationRows = { first, second };
    emit variationRowsChanged();
}

void LMExportViewController::setLayoutSingle()
{
    qCInfo(lmxLoggingCategory) << "Set layout single";
    setChosenLayout(SingleLayout);
    const bool leavingComparison = comparisonShown();
    const std::shared_ptr<DrawContext> context = drawContext();
    if (context && context->renderPanelCount() > 1)
        context->removeRenderPanelAt(1);
    resetPanelZoom(0);
    setFocusPanel(0);
    m_currentLayout = m_layouts[SingleLayout];
    updatePanelGeometry();
    const auto complete = [this] {
        fitPanelsToView();
        takeMeshingCursorSnapshot();
        emit layoutChanged();
    };
    // The photo alone of the comparison becomes the variation as stored again before the layout completes.
    if (leavingComparison)
        showFirstPanelAsStored(complete);
    else
        complete();
}

bool LMExportViewController::secondPanelCanLoad() const
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    return caseFile && !caseFile->sceneIds().isEmpty();
}

bool LMExportViewController::loadSecondPanel(std::function<void(SynchronizingScene, const QString &)> completion)
{
    if (!secondPanelCanLoad())
        return false;
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (VelloxItem *item = velloxItem())
        item->setRenderingEnabled(false);
    const QString sceneId = caseFile->sceneIds().constFirst();
    // A variation asked for the panel before is not bound when it arrives.
    ++m_panelLoads[1];
    auto *watcher = new QFutureWatcher<SynchronizingScene>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, sceneId, completion] {
        SynchronizingScene scene;
        try {
            const QFuture<SynchronizingScene> future = watcher->future();
            if (!future.isCanceled() && future.resultCount() > 0)
                scene = future.result();
        } catch (...) {
            scene = SynchronizingScene();
        }
        watcher->deleteLater();
        completion(scene, sceneId);
    });
    watcher->setFuture(caseFile->getScene(sceneId));
    return true;
}

void LMExportViewController::setLayoutHSplit()
{
    qCInfo(lmxLoggingCategory) << "Set layout h split";
    setChosenLayout(HorizontalSplitLayout);
    ensureSecondPanel();
    restoreMeshingCursorSnapshot();
    resetPanelZoom(0);
    resetPanelZoom(1);
    loadSecondPanel(
        [this](SynchronizingScene scene, const QString &sceneId) { finishHorizontalSplit(scene, sceneId); });
    setFocusPanel(1);
    setFocusPanel(0);
}

void LMExportViewController::finishHorizontalSplit(SynchronizingScene scene, const QString &sceneId)
{
    m_currentLayout = m_layouts[HorizontalSplitLayout];
    // Panel 0 keeps its scene until its reload below arrives: the shared mesh buffers are not rewound
    // under its meshes.
    takeMeshingCursorSnapshot();
    if (scene) {
        preparePanelScene(1, scene);
        m_shownVariations[1] = sceneId;
    } else {
        qCDebug(lmxLoggingCategory).noquote() << "ERROR: Failed to load sceneId " + sceneId;
        loadInitialScene(1);
    }
    m_horizontalSplitActive = true;
    updatePanelGeometry();
    if (VelloxItem *item = velloxItem())
        item->setRenderingEnabled(true);
    emit layoutChanged();

    // The comparison of the case's first variation before and after: panel 0 reads it anew (and shows its
    // side of the comparison once it is bound), panel 1 shows the simulation.
    snapshotSelected(0, 0);
    showComparisonSide(1);
    showComparisonSide(0);
    setFocusPanel(0);
    fitPanelsToView();
}

void LMExportViewController::setLayoutVSplit()
{
    qCInfo(lmxLoggingCategory) << "Set layout v split";
    setChosenLayout(VerticalSplitLayout);
    ensureSecondPanel();
    restoreMeshingCursorSnapshot();
    resetPanelZoom(0);
    resetPanelZoom(1);
    const bool leavingComparison = comparisonShown();
    m_currentLayout = m_layouts[VerticalSplitLayout];
    const auto loadLowerPanel = [this] {
        loadSecondPanel(
            [this](SynchronizingScene scene, const QString &sceneId) { finishVerticalSplit(scene, sceneId); });
    };
    // The photo alone of the comparison becomes the variation as stored again first.
    if (leavingComparison)
        showFirstPanelAsStored(loadLowerPanel);
    else
        loadLowerPanel();
}

void LMExportViewController::finishVerticalSplit(SynchronizingScene scene, const QString &sceneId)
{
    if (scene) {
        preparePanelScene(1, scene);
        m_shownVariations[1] = sceneId;
    } else {
        qCDebug(lmxLoggingCategory).noquote() << "ERROR: Failed to load sceneId " + sceneId;
        loadInitialScene(1);
    }
    m_horizontalSplitActive = false;
    updatePanelGeometry();
    if (VelloxItem *item = velloxItem())
        item->setRenderingEnabled(true);
    emit layoutChanged();
    fitPanelsToView();
}

void LMExportViewController::updatePanelGeometry()
{
    VelloxItem *item = velloxItem();
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!item || !context)
        return;
    const QRectF geometry = item->nodeGeometry();
    const double width = geometry.width();
    const double height = geometry.height();
    const double scale = item->bufferScalingFactor();
    const QList<PanelLayoutItem *> &items = m_currentLayout.items();
    bool resized = false;
    for (unsigned i = 0; i < context->renderPanelCount() && i < unsigned(items.size()); ++i) {
        const PanelLayoutItem *part = items.at(int(i));
        const std::shared_ptr<RenderPanel> panel = context->renderPanelAt(i);
        const RenderPanel::ViewBounds bounds { int(double(part->x()) * width * scale),
            int(double(part->y()) * height * scale), int(double(part->width()) * width * scale),
            int(double(part->height()) * height * scale) };
        resized = resized || bounds.width != panel->viewBounds.width || bounds.height != panel->viewBounds.height;
        panel->viewBounds = bounds;
        panel->id = int(i);
        context->setRenderPanelAt(panel, i);
    }
    // Another output shape or view size frames the design anew, in every panel alike.
    if (resized)
        fitPanelsToView();
}

void LMExportViewController::fitPanelsToView()
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context || context->renderPanelCount() == 0)
        return;
    // The panels are framed together: no step of the fit is carried over to the other panel on its own,
    // or that synchronisation, which ends after the fit, would move the other panel off it.
    QMutexLocker locker(&viewSyncMutex);
    const unsigned focused = context->activeRenderPanelIndex();
    setFocusPanel(0);
    const std::shared_ptr<RenderPanel> first = context->renderPanelAt(0);
    // Side by side, the panels meet in their mirror image about the facial midline: framed on the
    // midline, both show the same view.
    const std::optional<float> midline = comparisonShown() ? midlineOf(first->scene) : std::nullopt;
    SceneView fitted = first->view;
    if (const std::optional<std::pair<Vector2, float>> framed = photoFraming(*context, *first, midline)) {
        fitted.targetPosition = framed->first;
        // A photo larger than the view against the usual zoom range is framed whole too.
        fitted.widenZoomRangeFor(framed->second);
        fitted.targetZoom = fitted.limitZoom(framed->second);
    } else {
        zoomFitToView();
        fitted = first->view;
        if (midline)
            fitted.targetPosition.x = *midline;
    }
    // The panels show the fitted view at once (the fit only sets where the camera goes) and the second
    // panel the view the synchronisation gives it, so that both panels are drawn alike from the first
    // frame on, whatever the easing of each would have made of them.
    fitted.position = fitted.targetPosition;
    fitted.zoom = fitted.targetZoom;
    first->setViewBounds(fitted);
    if (context->renderPanelCount() > 1) {
        const std::shared_ptr<RenderPanel> second = context->renderPanelAt(1);
        SceneView other = second->view;
        other.position = other.targetPosition = syncedPosition(first->scene, second->scene, fitted.targetPosition);
        other.zoom = other.targetZoom = fitted.targetZoom;
        second->setViewBounds(other);
    }
    setFocusPanel(focused);
}

std::optional<std::pair<Vector2, float>> LMExportViewController::photoFraming(
    const DrawContext &context, const RenderPanel &panel, std::optional<float> midline)
{
    const RenderPanel::ViewBounds &bounds = panel.viewBounds;
    const float viewWidth = float(bounds.width) * context.contentScaleFactor * context.pixelScale;
    if (bounds.width <= 0 || bounds.height <= 0 || !(viewWidth > 0.0f))
        return std::nullopt;
    std::array<Vector2, 4> corners;
    Vector2 face(NAN, NAN);
    {
        SceneLock lock(panel.scene);
        const std::shared_ptr<Scene> scene = lock.scene();
        const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
        const std::shared_ptr<Sprite> photo = layer ? layer->primaryPhoto() : nullptr;
        if (!photo || photo->Width == 0 || photo->Height == 0 || photo->color()[3] == 0)
            return std::nullopt;
        photo->updateTransform();
        const float hw = float(photo->Width) / 2.0f;
        const float hh = float(photo->Height) / 2.0f;
        corners = { photo->mapToScene(Vector2(-hw, -hh)), photo->mapToScene(Vector2(hw, -hh)),
            photo->mapToScene(Vector2(hw, hh)), photo->mapToScene(Vector2(-hw, hh)) };
        // The face's middle: its jaw outline's, else its mouth's (the landmarks lie in the photo's frame).
        if (scene->activePhotoTag() == 0) {
            LMFeatureDetectorController *landmarks = featureDetectorController();
            std::optional<FaceData::Feature> feature = landmarks->landmarkFeature(LMFeatureDetectorController::JawLine);
            if (!feature)
                feature = landmarks->landmarkFeature(LMFeatureDetectorController::OuterLips);
            if (feature) {
                const QPointF middle = feature->center();
                face = photo->mapToScene(Vector2(float(middle.x()), float(middle.y())));
            }
        }
    }
    const std::optional<ExportFrame> frame
        = exportFrame(corners, float(bounds.width) / float(bounds.height), face, midline);
    if (!frame)
        return std::nullopt;
    return std::make_pair(frame->centre, 2.0f * frame->halfSize.x / viewWidth);
}

void LMExportViewController::itemSizeUpdated()
{
    // The panels follow the layout, not the item as a whole.
    updatePanelGeometry();
}

void LMExportViewController::panelViewBoundsChanged(RenderPanel *senderPanel)
{
    VelloxItem *item = velloxItem();
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!item || !item->isInitialized() || !context || context->renderPanelCount() == 1 || !senderPanel)
        return;
    if (!viewSyncMutex.tryLock())
        return;
    viewSyncMutex.unlock();

    // The signal may have been queued: the panel counts only while it is still registered.
    std::shared_ptr<RenderPanel> sender;
    for (unsigned i = 0; i < context->renderPanelCount(); ++i) {
        if (context->renderPanelAt(i).get() == senderPanel)
            sender = context->renderPanelAt(i);
    }
    if (!sender)
        return;
    const Vector2 targetPosition = sender->view.targetPosition;
    const float targetZoom = sender->view.targetZoom;

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    {
        QMutexLocker locker(&m_syncTasksMutex);
        m_syncTasks.remove_if([](const QFuture<void> &task) { return task.isFinished(); });
        m_syncTasks.push_back(promise->future());
    }
    ++m_syncTasksStarted;
    QThreadPool::globalInstance()->start([this, sender, context, targetPosition, targetZoom, promise] {
        syncPanelViews(sender, context, targetPosition, targetZoom);
        promise->finish();
    });
}

void LMExportViewController::syncPanelViews(const std::shared_ptr<RenderPanel> &sender,
    const std::shared_ptr<DrawContext> &context, const Vector2 &targetPosition, float targetZoom)
{
    std::shared_ptr<RenderPanel> target;
    std::shared_ptr<RenderPanel> source;
    unsigned targetIndex = 0;
    {
        QMutexLocker locker(&context->panelMutex);
        if (context->renderPanels.size() < 2)
            return;
        const bool fromSecond = context->renderPanels[1] == sender;
        targetIndex = fromSecond ? 0 : 1;
        target = context->renderPanels[targetIndex];
        source = context->renderPanels[fromSecond ? 1 : 0];
        // Only changes made in the focused panel are carried to the other one.
        if (targetIndex == context->activeRenderPanelIndex())
            return;
    }
    if (!target)
        return;

    Vector2 position = targetPosition;
    if (m_horizontalSplitActive.load()) {
        if (!context->stateMutex.tryLock(stateLockWaitMs)) {
            qCDebug(lmxLoggingCategory) << "View synchronisation skipped: the view is busy";
            return;
        }
        {
            SceneLock lock(target->scene);
            if (!lock.scene()) {
                context->stateMutex.unlock();
                return;
            }
            position = mirroredAboutMidline(target->scene, source ? source->scene : SynchronizingScene(), position);
        }
        context->stateMutex.unlock();
    }

    {
        QMutexLocker locker(&context->panelMutex);
        if (target->view.targetZoom == targetZoom && Vector2::almostEqual(target->view.targetPosition, position))
            return;
    }
    // The camera belongs to the GUI thread, where the panels draw and every other view change is made:
    // the new view is applied there. Holding the sync lock meanwhile keeps the target's own bounds
    // change from being carried back.
    QMetaObject::invokeMethod(
        this,
        [this, context, sender, targetIndex, targetPosition, position, targetZoom] {
            // The sender's view has changed since: that change decides (its own synchronisation follows, or
            // both panels were framed together), not this older one.
            if (sender->view.targetZoom != targetZoom
                || !Vector2::almostEqual(sender->view.targetPosition, targetPosition))
                return;
            QMutexLocker locker(&viewSyncMutex);
            context->zoomRenderPanel(targetIndex, position, targetZoom);
        },
        Qt::QueuedConnection);
}

float LMExportViewController::getSceneViewZoom() const
{
    const std::shared_ptr<DrawContext> context = drawContext();
    return context ? context->renderPanel()->view.zoom : 1.0f;
}

QPoint LMExportViewController::getSceneViewPos() const
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return {};
    const Vector2 position = context->renderPanel()->view.position;
    return QPoint(int(position.x), int(position.y));
}

namespace {

// trunc(previewWidth / (buffer width / buffer height)); 0 without a main buffer.
int previewHeight(const DrawContext &context, int previewWidth)
{
    const RenderBuffer *buffer = context.mainBuffer;
    if (!buffer || buffer->width <= 0 || buffer->height <= 0)
        return 0;
    return int(float(previewWidth) / (float(buffer->width) / float(buffer->height)));
}

} // namespace

QSize LMExportViewController::getPreviewImageSize() const
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return {};
    return QSize(previewWidth, previewHeight(*context, previewWidth));
}

float LMExportViewController::getProjectionScale() const
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return 1.0f;
    const std::shared_ptr<RenderPanel> active = context->renderPanel();
    const float panels = float(context->renderPanelCount());
    if (m_horizontalSplitActive.load())
        return float(active->viewBounds.width) / float(previewWidth) * panels;
    const int height = previewHeight(*context, previewWidth);
    return height > 0 ? float(active->viewBounds.height) / float(height) * panels : 1.0f;
}

bool LMExportViewController::isConstrainedDevice() const
{
    return gpuDevice && gpuDevice->constrainedDevice;
}
