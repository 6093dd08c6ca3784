// Putting a scene of the open case on the design screen: choosing and loading the case's current
// design, creating a first design for a case without one, and binding a loaded scene to the render
// panel, the case, the tools and the layers.
#include "screens/design/LMDesignController.h"

#include "case/InitialSceneContent.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "document/LMCaseDocumentController.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "measure/RulerDimension.h"
#include "models/GuideListModel.h"
#include "models/LMSnapshotListModel.h"
#include "platform/LMLogging.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/CaseScaleMeasure.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMScreenTools.h"
#include "screens/design/measures/LMObjectPropertyController.h"
#include "simulation/MouthShadow.h"
#include "simulation/SmileSimulationLayer.h"
#include "strokes/Meshing.h"
#include "tools/AbstractTool.h"
#include "tools/ScaleCalibrationTool.h"
#include "tools/SimulationTool.h"
#include "tools/ToolManager.h"

#include <QFutureWatcher>
#include <QThread>

#include <cmath>
#include <exception>
#include <optional>

using namespace LibVellox;

namespace {

// A new scene's photo slots: the frontal smile photo and the retracted photo.
constexpr RequiredImageType newSceneFrontal = RequiredFrontal;
constexpr RequiredImageType newSceneRetracted = RequiredRetracted;
// Samples of the smoothed outline of a lip mask carried from the previous variation.
constexpr std::uint32_t carriedLipSmoothing = 200;

// Millimetres per scene unit of the case's first scale measure; nothing for a measure without length or
// a quotient that is not a positive, finite number.
std::optional<float> caseContentScale(const LMCaseFile &caseFile)
{
    const ScaleCalibrationMeasure measure = caseFile.calibrationInfo()->scaleMeasure(caseScaleMeasure);
    // The scale is real distance over drawn length: a line from (0, 0) to (30, 40) has length 50,
    // so a measure of 10 mm gives 0.2 mm per unit.
    const double length = std::hypot(measure.line.dx(), measure.line.dy());
    // Written as a negated comparison, so that a NaN length is refused together with one that is
    // too short to divide by.
    if (!(length > caseScaleDegenerateLength))
        return std::nullopt;
    const float factor = float(double(measure.distMM) / length);
    // Checked after the narrowing to float, because a finite double can still become infinity or
    // zero there.
    if (!std::isfinite(factor) || factor <= 0.0f)
        return std::nullopt;
    return factor;
}

// What a finished scene load delivered.
struct LoadOutcome
{
    SynchronizingScene scene;
    bool cancelled = false;
    // The read's failure; empty when it delivered.
    QString failure;
};

// Sorts a finished future into four endings: a scene, an empty scene handle with neither flag nor
// text, a cancellation, or a failure text. The empty handle means that the read ended normally but
// gave no scene, which the caller must keep apart from a failure.
LoadOutcome takeOutcome(QFutureWatcher<SynchronizingScene> &watcher)
{
    LoadOutcome outcome;
    // A failed future counts as cancelled too: waiting on it brings its exception back.
    QFuture<SynchronizingScene> loaded = watcher.future();
    try {
        if (loaded.resultCount() > 0) {
            outcome.scene = loaded.result();
        } else {
            // Returns normally only for a plain cancellation. A stored exception is thrown here
            // and goes to the handlers below, so cancelled stays false for it.
            loaded.waitForFinished();
            outcome.cancelled = true;
        }
    } catch (const std::exception &error) {
        outcome.failure = QString::fromUtf8(error.what());
        // The caller recognises a failure by its text alone. Without a substitute, an exception
        // with an empty message would look like a read that found no scene, and the stored design
        // would be deleted.
        if (outcome.failure.isEmpty())
            outcome.failure = QStringLiteral("The scene could not be read");
    } catch (...) {
        outcome.failure = QStringLiteral("The scene could not be read");
    }
    return outcome;
}

} // namespace

// The landmarks have to be in place before the load starts: for a case without scenes,
// loadSceneContent() creates the first design within the same call and places the guide at once.
void LMDesignController::initSceneContent()
{
    Meshing::ResetGlobal();
    // Contours placed by hand may hold the lips without the eyes: the design places its guide on them all the same.
    if (!featureDetectorController()->processActiveCase(true))
        featureDetectorController()->takeCaseMouthLandmarks();
    loadSceneContent(true);
}

// Loads again without the landmark step and without asking for a fit. If the load ends in a new
// first design, the photo is fitted all the same, because createFirstScene() does that itself.
void LMDesignController::updateSceneContent()
{
    loadSceneContent(false);
}

// Starts an asynchronous read and returns before the scene is shown; the rest happens in the
// handler on the watcher. Only a case without scenes is dealt with directly. Does nothing without
// a draw context or an open case.
void LMDesignController::loadSceneContent(bool zoomToFit)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!drawContext() || !caseFile)
        return;
    const QStringList sceneIds = caseFile->sceneIds();
    if (sceneIds.isEmpty()) {
        createFirstScene();
        return;
    }
    // The stored active id may name a scene that is no longer in the list; the first scene is
    // taken then. The list is not empty here, so front() has an element.
    const QString sceneId = sceneIds.contains(caseFile->activeSceneId()) ? caseFile->activeSceneId() : sceneIds.front();

    // Counted before the read starts. Each path through the handler below calls finishSceneLoad()
    // exactly once, and a path added later has to do the same.
    ++m_context->sceneLoadsInFlight;
    const QFuture<SynchronizingScene> loading = caseFile->getScene(sceneId);
    auto *watcher = new QFutureWatcher<SynchronizingScene>(this);
    // Held weakly, so that a pending read does not keep a closed case alive through the handler.
    // If the case is gone when the read ends, nothing is shown, deleted or created, but the load
    // is still finished.
    const std::weak_ptr<LMCaseFile> weakCase = caseFile;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, sceneId, weakCase, zoomToFit] {
        const LoadOutcome outcome = takeOutcome(*watcher);
        // The handler runs inside a signal of this watcher, so the watcher may only be destroyed
        // later, from the event loop.
        watcher->deleteLater();
        const std::shared_ptr<LMCaseFile> loadedCase = weakCase.lock();
        if (outcome.cancelled) {
            qCDebug(lmxLoggingCategory) << "Scene load ended without a result for" << sceneId;
            finishSceneLoad();
            return;
        }
        if (!outcome.failure.isEmpty()) {
            // A read that failed is not a missing scene: the stored design stays as it is.
            qCCritical(lmxLoggingCategory) << "Scene load failed, not creating a replacement scene:" << outcome.failure;
            if (loadedCase)
                abortOpenAfterSceneFailure(outcome.failure);
            finishSceneLoad();
            return;
        }
        if (outcome.scene) {
            {
                // The braces release this lock before showScene() takes its own on the same scene.
                // The loading indicators are switched on first, so the photos already carry them
                // when the scene appears.
                const SceneLock lock(outcome.scene);
                const std::shared_ptr<Scene> scene = lock.scene();
                const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
                if (layer) {
                    if (const std::shared_ptr<Sprite> primary = layer->primaryPhoto())
                        primary->setShowLoadingIndicator(true);
                    if (const std::shared_ptr<Sprite> secondary = layer->secondaryPhoto())
                        secondary->setShowLoadingIndicator(true);
                }
            }
            if (loadedCase)
                showScene(outcome.scene, sceneId);
        } else if (loadedCase) {
            // An empty handle without an exception has two causes, and only this text tells them
            // apart. The test must stay ahead of deleteScene() below: otherwise a design that
            // exists but could not be deserialized would be deleted and replaced.
            const QString error = loadedCase->lastSceneDeserializeError();
            if (!error.isEmpty()) {
                qCCritical(lmxLoggingCategory) << "TEMP: scene deserialize failed, not creating a replacement scene";
                abortOpenAfterSceneFailure(error);
                finishSceneLoad();
                return;
            }
            // Stored without data: the variation is replaced by a new first design.
            loadedCase->deleteScene(sceneId);
            createFirstScene();
            snapshotModel()->setCaseFile(loadedCase);
        }
        // Reached after a scene was shown and after one was replaced; the cancelled and failed
        // endings have returned before and leave the view as it was.
        if (zoomToFit)
            fitPhotoAtOnce();
        emit hasSimulationLayerChanged();
        finishSceneLoad();
    });
    // Set after the connection, so that a read which finishes at once cannot signal before anyone
    // listens.
    watcher->setFuture(loading);
}

void LMDesignController::abortOpenAfterSceneFailure(const QString &error)
{
    LMScreenHost *host = screenHost();
    const QPointer<LMCaseDocumentController> documents = host ? host->documentController() : nullptr;
    if (!documents)
        return;
    // The document controller abandons the opening of the case and tells the pages.
    documents->abortOpenDueToSceneDeserializeFailure(error);
}

// Builds, stores and shows the case's first design in an order that matters: the case gives the
// scene its id, showScene() needs that id to make it current, and the guide and the template are
// added once the scene is on screen. Returns without adding anything if no scene could be made.
void LMDesignController::createFirstScene()
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return;
    SynchronizingScene scene = makeNewScene();
    if (!scene)
        return;
    const QString sceneId = caseFile->addScene(scene, firstDesignName);
    showScene(scene, sceneId);
    m_faceSetup->placeProportionGuide();
    importTemplateToScene(scene, firstDesignTemplate, false);
    fitPhotoAtOnce();
    emit newSceneCreated();
}

// Only builds the scene: adding it to the case and showing it is left to the caller. The result is
// an empty handle without a case or when no scene came out, while a scene without an active
// content layer is returned as it is.
SynchronizingScene LMDesignController::makeNewScene()
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return SynchronizingScene();
    const QString frontal = caseFile->localCasePhotoPath(newSceneFrontal);
    const QString retracted = caseFile->localCasePhotoPath(newSceneRetracted);
    const SynchronizingScene made(makeInitialScene(caseFile->calibrationInfo(), frontal, retracted, true));
    const SceneLock lock(made);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (!scene)
        return SynchronizingScene();
    // Without a usable scale measure the scene keeps the factor it was made with.
    if (const std::optional<float> factor = caseContentScale(*caseFile))
        scene->setContentScaleFactor(*factor);
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    if (!layer)
        return made;
    // bindSimulationTool() takes the first design layer of the shown scene, so a new scene needs
    // at least one.
    if (layer->designLayerCount() == 0)
        layer->addDesignLayer();
    if (const std::shared_ptr<GuidesLayer> guides = layer->guidesLayer()) {
        if (const auto guide
            = std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey))) {
            guide->setAcceptButtonActive(false);
            guide->invalidateGeometry();
        }
    }
    return made;
}

// Makes a scene the current one, whether loaded or newly made. The case is told first, then the
// panel gets the scene, and only then are tools and guides bound, since the binding methods ask
// the panel for its scene. Without an item or a draw context nothing changes, not even the current
// id.
void LMDesignController::showScene(SynchronizingScene scene, const QString &sceneId)
{
    Q_ASSERT(thread() == QThread::currentThread());
    VelloxItem *item = velloxItem();
    if (!item || !drawContext())
        return;
    // Set ahead of the binding below, because bindSimulationTool() looks up the teeth texture by
    // this id.
    m_context->currentSceneId = sceneId;
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (caseFile) {
        m_variations->followCaseChanges(caseFile);
        // The two remote flags differ in reach: a reload skips both this watch and the write-back
        // below, a remote switch skips only the write-back.
        if (!m_context->remoteReloadInProgress)
            caseFile->startWatchingScene(sceneId);
        // A scene another device made active is not written back as this device's choice.
        if (!m_context->remoteReloadInProgress && !m_context->remoteSwitchInProgress)
            caseFile->setActiveSceneId(sceneId);
        // The index is -1 for an id that the case does not list; the variation index and the shown
        // name are then left alone.
        const int index = caseFile->sceneIds().indexOf(sceneId);
        if (index >= 0 && index != caseFile->currentVariationIndex())
            caseFile->setCurrentVariationIndex(index);
        if (index >= 0)
            m_variations->setShownSceneName(caseFile->sceneNames().at(index), index);
    }
    Meshing::ResetGlobal();
    initViewWithScene(scene);
    guideModel()->setScene(scene.sharedScene());
    {
        const SceneLock lock(scene);
        const std::shared_ptr<Scene> shown = lock.scene();
        if (shown && caseFile) {
            // The case's measure takes precedence over the factor stored with the scene, so a
            // design saved under an older calibration is shown with the present one.
            const std::optional<float> factor = caseContentScale(*caseFile);
            if (factor)
                shown->setContentScaleFactor(*factor);
            if (const std::shared_ptr<ScaleCalibrationTool> calibration
                = LMScreenTools::calibrationTool(item->toolManager())) {
                // The calibration line is handed over even if it yields no factor; the tool's
                // scale is changed only when there is one.
                const QLineF line = caseFile->calibrationInfo()->scaleMeasure(caseScaleMeasure).line;
                calibration->setCalibrationPoints(Vector2(float(line.p1().x()), float(line.p1().y())),
                    Vector2(float(line.p2().x()), float(line.p2().y())));
                if (factor)
                    calibration->setCalibrationScale(double(*factor));
            }
        }
        if (shown) {
            // The same scene can be shown again, and a second connection would run the slot twice
            // per signal. Unique connections work only with member functions, so these slots
            // cannot become lambdas.
            connect(shown.get(), &Scene::selectionChanged, m_objectPropertyController.data(),
                &LMObjectPropertyController::updateFromSelection, Qt::UniqueConnection);
            connect(shown.get(), &Scene::selectionChanged, this, &LMDesignController::selectionDidChange,
                Qt::UniqueConnection);
            connect(shown.get(), &Scene::dimensionLongTapped, this, &LMDesignController::dimensionLongTapped,
                Qt::UniqueConnection);
        }
    }
    bindSimulationTool();
    bindProportionGuide();
    // These three steps depend on their order: the move may leave a mapped lip outline in
    // carriedLipPath, the next call puts it into the scene and clears it, and the last one records
    // the outline that results.
    moveOntoNewFrontalFace(scene, sceneId);
    applyCarriedLipPath(scene);
    m_context->shownLipPath = LMDesignContext::lipOutlineOf(scene);

    if (ToolManager *tools = item->toolManager()) {
        if (const std::shared_ptr<AbstractTool> active = tools->activeTool()) {
            // The active tool may have been activated on the scene shown before; switching it off
            // and on lets it start again on this one.
            active->deactivate();
            active->activate();
        }
    }
    emit hasSimulationLayerChanged();
    // Called directly, because the connections made above report only later changes of the
    // selection.
    selectionDidChange();
}

// Moves a design made on an earlier frontal photo onto the face of the present one. The lip
// outline is only mapped and parked in carriedLipPath here; applyCarriedLipPath() writes it into
// the mask afterwards.
void LMDesignController::moveOntoNewFrontalFace(SynchronizingScene &scene, const QString &sceneId)
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    // Moved once the new photo has its set-up: until then its face is not known.
    if (!caseFile || caseFile->faceSetupDue() || !caseFile->isDesignOnEarlierFrontal(sceneId))
        return;
    const std::optional<FaceCarry> carry = m_faceSetup->moveDesignOntoFace();
    if (!carry)
        return;
    // Cleared only after a successful move: without a carry the mark stays and the next showing
    // tries again, while a mark left after a move would shift the design twice.
    caseFile->clearDesignOnEarlierFrontal(sceneId);
    // The lip mask goes along unless an outline carried from the design shown before replaces it.
    if (!m_context->carriedLipPath.isEmpty())
        return;
    const SceneLock lock(scene);
    const std::shared_ptr<Scene> shown = lock.scene();
    const std::shared_ptr<ContentLayer> layer = shown ? shown->activeContentLayer() : nullptr;
    if (!layer || layer->tag() != 0)
        return;
    // Works on its own path and leaves the mask unchanged, so that applyCarriedLipPath() can still
    // see a difference between old and new outline and count it as an edit.
    Path<Vector2> outline = layer->lipMaskLayer()->maskPath();
    if (outline.isEmpty())
        return;
    outline.eachPoint([&](Vector2 &point) {
        const QPointF moved = carry->map(QPointF(point.x, point.y));
        point = Vector2(float(moved.x()), float(moved.y()));
    });
    m_context->carriedLipPath = outline;
}

// The layers are fetched under the scene lock but connected after it has been released; the shared
// pointers keep them alive in between. Without a simulation layer only the tool's own connections
// are made. Repeated calls add no second connection.
void LMDesignController::bindSimulationTool()
{
    VelloxItem *item = velloxItem();
    if (!item || !drawContext())
        return;
    const std::shared_ptr<SimulationTool> tool = LMScreenTools::simulationTool(item->toolManager());
    if (!tool)
        return;
    std::shared_ptr<SmileSimulationLayer> simulation;
    std::shared_ptr<DesignLayer> design;
    {
        const SynchronizingScene shown = activePanelScene();
        const SceneLock lock(shown);
        const std::shared_ptr<Scene> scene = lock.scene();
        const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr;
        if (layer) {
            simulation = std::dynamic_pointer_cast<SmileSimulationLayer>(layer->simulationLayer());
            design = layer->designLayers().front();
        }
    }
    if (simulation) {
        simulation->connectDesignLayer(design);
        tool->connectSimulationComponents();
        connect(simulation.get(), &SmileSimulationLayer::effectValuesChanged, this,
            &LMDesignController::effectValuesChanged, Qt::UniqueConnection);
        connect(simulation.get(), &SmileSimulationLayer::autoScaleRequested, tool.get(),
            &SimulationTool::autoScaleRequested, Qt::UniqueConnection);
    }
    // Through the tool, which also relays the layer it makes when the simulation first starts.
    connect(tool.get(), &SimulationTool::autoScaleRequested, this, &LMDesignController::queueAutoScaleRenderTasks,
        Qt::UniqueConnection);
    tool->connectToothStrokes();
    connect(tool.get(), &SimulationTool::selectionChanged, this, &LMDesignController::selectionDidChange,
        Qt::UniqueConnection);
    if (const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile())
        tool->setTeethTexturePath(caseFile->teethTextureLocalPath(m_context->currentSceneId));
}

void LMDesignController::bindProportionGuide()
{
    if (!velloxItem())
        return;
    const SynchronizingScene shown = activePanelScene();
    const SceneLock lock(shown);
    const std::shared_ptr<Scene> scene = lock.scene();
    if (const std::shared_ptr<ContentLayer> layer = scene ? scene->activeContentLayer() : nullptr)
        layer->ensureStackingOrder();
    if (const std::shared_ptr<ProportionGuide> guide = proportionGuide()) {
        connect(guide.get(), &ProportionGuide::lockedChanged, m_faceSetup.get(),
            &LMDesignFaceSetup::handleProportionGuideLockedChange, Qt::UniqueConnection);
        connect(guide.get(), &ProportionGuide::lockedChanged, this, &LMDesignController::dropGuideNotice,
            Qt::UniqueConnection);
    }
}

// Uses the carried outline in two forms: the smoothed copy fills the sprites, while the outline as
// carried becomes the mask path. A later carry therefore starts from the unsmoothed points and
// does not smooth them again.
void LMDesignController::applyCarriedLipPath(SynchronizingScene &scene)
{
    if (m_context->carriedLipPath.isEmpty())
        return;
    {
        const SceneLock lock(scene);
        const std::shared_ptr<Scene> target = lock.scene();
        const std::shared_ptr<ContentLayer> layer = target ? target->activeContentLayer() : nullptr;
        if (layer) {
            Path<Vector2> smoothed = m_context->carriedLipPath;
            smoothed.SmoothCMR(carriedLipSmoothing);
            const std::shared_ptr<MaskLayer> mask = layer->lipMaskLayer();
            if (const std::shared_ptr<Sprite> maskSprite = mask->maskSprite()) {
                // The lip outline occupies path fill 0: it is added when there is no fill yet and
                // replaced otherwise, so repeated carries do not pile up fills.
                if (maskSprite->pathFills().empty())
                    maskSprite->addPathFill(smoothed, nullptr);
                else
                    maskSprite->setPathFillPath(0, smoothed);
                maskSprite->invalidateGeometry();
            }
            // The lips belong to the photo, not to one design: the outline carried over replaces this
            // design's, which leaves no undo step. Counted as an edit, so that the idle save writes it;
            // otherwise a reopen would find this design's older outline and carry that back.
            if (!(mask->maskPath() == m_context->carriedLipPath))
                target->noteHandleDragFinished();
            // Has to follow the comparison above, which needs the old path, and precede the shadow
            // update below, which reads the mask.
            mask->setMaskPath(m_context->carriedLipPath);
            if (const std::shared_ptr<Sprite> photo = layer->primaryPhoto()) {
                if (photo->pathFills().empty())
                    photo->addPathFill(smoothed, nullptr);
                else
                    photo->setPathFillPath(0, smoothed);
                photo->invalidateGeometry();
            }
            if (const auto shadow
                = std::dynamic_pointer_cast<MouthShadow>(layer->childByKey(MaskLayer::mouthShadowKey)))
                shadow->updateFromLipMask();
        }
    }
    // Cleared even if the scene had no content layer, so an outline serves one showing only. An
    // empty path also tells moveOntoNewFrontalFace() that no outline is waiting.
    m_context->carriedLipPath.clearPoints();
}
