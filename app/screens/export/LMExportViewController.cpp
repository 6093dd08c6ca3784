// Construction, the plain properties, the screen's lifecycle and the binding of a variation to a panel.
#include "screens/export/LMExportViewController.h"

#include "case/InitialSceneContent.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "measure/RulerDimension.h"
#include "models/GuideListModel.h"
#include "models/LMLayersModel.h"
#include "models/LMSnapshotListModel.h"
#include "platform/LMLogging.h"
#include "quick/RenderTask.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/export/PanelLayoutItem.h"
#include "strokes/Meshing.h"
#include "tools/ToolManager.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThread>
#include <QtMath>

#include <cmath>
#include <vector>

using namespace LibVellox;

namespace {

// The names stay untranslated in the constructor's table, where QT_TRANSLATE_NOOP merely marks
// them for the translation tools; the lookup happens here. The context string must match the one
// in those marks, or translate() finds no entry and returns the English name.
QString layoutName(const char *name)
{
    return QCoreApplication::translate("LMExportViewController", name);
}

struct ItemSpec
{
    // Fractions of the whole layout, from 0 to 1: in "Horizontal Split" the first item runs from x
    // = 0 to 0.5 and the second starts at 0.5, so they meet without a gap.
    float x, y, width, height;
    QPointF buttonPos;
};

// Sizes are equal when both components are, within a relative tolerance of 1e-12.
bool fuzzyEqual(double a, double b)
{
    // With a zero on either side the relative limit below would be zero as well and accept nothing
    // but an exact match, so an absolute limit takes over: 0 and 1e-13 count as equal.
    if (a == 0.0 || b == 0.0)
        return std::abs(a - b) <= 1e-12;
    // The limit grows with the smaller magnitude. For 2000 and 2000.000000001 the difference of
    // 1e-9 becomes 1000, which is within 2000, so they are equal; a difference of 1e-8 becomes
    // 10000 and they differ.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

} // namespace

LMExportViewController::LMExportViewController(QObject *parent)
    : LMViewControllerBase(parent)
    , m_storageProbe(&LMExportViewController::systemStorageState)
{
    takeMeshingCursorSnapshot();
    // The screen shows the designs as the case stores them: nothing here moves an outline.
    setOutlinesFollowProportionGuide(false);
    guideListModel().value<GuideListModel *>()->setLockingAvailable(false);
    snapshotListModel().value<LMSnapshotListModel *>()->setShowInitialItem(false);

    // The rows must keep the order of the Layout enum, because the loop below stores row i in
    // m_layouts[i] and the rest of the class picks a layout by its enum value. A new layout needs
    // a row here, an enum value and a larger m_layouts.
    const struct
    {
        const char *name;
        std::vector<ItemSpec> items;
    } specs[] = {
        { QT_TRANSLATE_NOOP("LMExportViewController", "Single"), { { 0, 0, 1, 1, { 0.02, 0.1 } } } },
        { QT_TRANSLATE_NOOP("LMExportViewController", "Horizontal Split"),
            { { 0, 0, 0.5, 1, { 0.03, 0.05 } }, { 0.5, 0, 0.5, 1, { 0, 0.05 } } } },
        { QT_TRANSLATE_NOOP("LMExportViewController", "Vertical Split"),
            { { 0, 0.5, 1, 0.5, { 0.03, 0 } }, { 0, 0, 1, 0.5, { 0.03, 0.03 } } } },
    };
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        PanelLayout layout(layoutName(specs[i].name));
        for (const ItemSpec &spec : specs[i].items) {
            auto *item = new PanelLayoutItem(this, spec.x, spec.y, spec.width, spec.height);
            item->setButtonPos(spec.buttonPos);
            layout.appendItem(item);
        }
        m_layouts[i] = layout;
    }
    // This is a copy, and panelLayout() hands out the address of that one member. The pointer
    // therefore stays the same when the layout changes, and layoutChanged is what tells bindings
    // to read it again.
    m_currentLayout = m_layouts[SingleLayout];
    emit layoutChanged();
    // A layout switch ends when its layout completes.
    connect(this, &LMExportViewController::layoutChanged, this, [this] { setLayoutSwitching(false); });

    // On this screen no tool stays active, the lip-mask tool included.
    connect(this, &LMViewControllerBase::lipMaskModeChanged, this, [this] {
        if (ToolManager *tools = toolManager())
            tools->clearActiveTool();
    });
}

// The wait belongs in the destructor's body, which runs before the members go: the mutexes and the
// task list still exist while the last tasks finish.
LMExportViewController::~LMExportViewController()
{
    waitForViewSyncTasks();
}

void LMExportViewController::waitForViewSyncTasks()
{
    std::list<QFuture<void>> tasks;
    {
        // The list is taken out under the mutex and waited for without it, so nobody who needs the
        // mutex is held up by a slow task. A task added after the swap is not waited for by this
        // call.
        QMutexLocker locker(&m_syncTasksMutex);
        tasks.swap(m_syncTasks);
    }
    for (QFuture<void> &task : tasks)
        task.waitForFinished();
}

bool LMExportViewController::set_format(const QString &format)
{
    if (format == m_format)
        return false;
    // The new value is stored before the signal goes out, so a handler that reads the property
    // back sees it. Returning early for an equal value keeps two bound properties from notifying
    // each other in a circle.
    m_format = format;
    emit formatChanged(m_format);
    return true;
}

bool LMExportViewController::set_exportSize(const QSizeF &exportSize)
{
    // Both dimensions must match for the call to be ignored; a change of height alone is enough to
    // notify. The initial size of -1 by -1 makes the first real size count as a change.
    if (fuzzyEqual(exportSize.width(), m_exportSize.width()) && fuzzyEqual(exportSize.height(), m_exportSize.height()))
        return false;
    m_exportSize = exportSize;
    emit exportSizeChanged(m_exportSize);
    return true;
}

bool LMExportViewController::set_destPath(const QString &destPath)
{
    if (destPath == m_destPath)
        return false;
    m_destPath = destPath;
    emit destPathChanged(m_destPath);
    return true;
}

void LMExportViewController::setExportDestination(ExportDestination dest)
{
    // Unlike the setters above, this one notifies even when the destination stays the same.
    m_exportDestination = dest;
    emit exportDestinationChanged();
}

void LMExportViewController::setStorageProbe(StorageProbe probe)
{
    // An empty probe brings the default back, so m_storageProbe can be called without a check.
    m_storageProbe = probe ? std::move(probe) : StorageProbe(&LMExportViewController::systemStorageState);
}

void LMExportViewController::takeMeshingCursorSnapshot()
{
    // The two cursors belong together and are shared by all meshing, not owned by this controller.
    // Each call overwrites the earlier snapshot, so restoreMeshingCursorSnapshot goes back to the
    // latest one.
    m_savedVertexBlockStart = Meshing::lastVertexBlockStart;
    m_savedIndexBlockStart = Meshing::lastIndexBlockStart;
}

void LMExportViewController::restoreMeshingCursorSnapshot()
{
    Meshing::lastVertexBlockStart = m_savedVertexBlockStart;
    Meshing::lastIndexBlockStart = m_savedIndexBlockStart;
}

void LMExportViewController::viewDidAppear()
{
    LMViewControllerBase::viewDidAppear();
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;
    // The screen can appear more than once with the same context; a second connection would handle
    // each change of view twice. Qt::UniqueConnection works here because the slot is a member
    // function, which it could not compare if it were a lambda.
    connect(context.get(), &DrawContext::viewBoundsChanged, this, &LMExportViewController::panelViewBoundsChanged,
        Qt::UniqueConnection);
    if (ToolManager *tools = toolManager())
        tools->clearActiveTool();
    // The handle of the last connection is dropped first, so a screen that appears again does not
    // run exportDone twice for one task. On the first appearance the handle is empty and
    // disconnecting it does nothing.
    disconnect(m_renderTaskConnection);
    m_renderTaskConnection
        = connect(velloxItem(), &VelloxItem::renderTaskDone, this, &LMExportViewController::exportDone);
}

namespace {

// The scene a case read delivered; empty when it failed or was cancelled.
SynchronizingScene sceneOf(const QFuture<SynchronizingScene> &future)
{
    try {
        // The order matters: a future must be valid and hold a result before result() may be
        // called. The handlers below keep an exception from leaving the slot this runs in, which
        // Qt's event loop does not support.
        if (future.isValid() && !future.isCanceled() && future.resultCount() > 0)
            return future.result();
    } catch (const std::exception &error) {
        qCDebug(lmxLoggingCategory) << "Reading a variation failed:" << error.what();
    } catch (...) {
        qCDebug(lmxLoggingCategory) << "Reading a variation failed";
    }
    return {};
}

} // namespace

void LMExportViewController::initSceneContent()
{
    featureDetectorController()->processActiveCase(true);
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    snapshotListModel().value<LMSnapshotListModel *>()->setCaseFile(caseFile);
    if (!caseFile)
        return;
    if (caseFile->sceneNames().isEmpty()) {
        qCDebug(lmxLoggingCategory) << "ERROR: Didn't find a scene to load!  Shouldn't ever happen";
        loadInitialScene(0);
        return;
    }
    const QString sceneId = caseFile->sceneIds().constFirst();
    // Counting up makes earlier loads for panel 0 out of date: a loadVariation that was given
    // number 3 finds 4 when its read ends and leaves the panel alone.
    ++m_panelLoads[0];
    auto *watcher = new QFutureWatcher<SynchronizingScene>(this);
    // The handler is connected before setFuture below, so a read that is already finished by then
    // still reports here. As a child of the controller the watcher goes with it, and the handler
    // then no longer runs.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, sceneId] {
        const SynchronizingScene scene = sceneOf(watcher->future());
        if (scene) {
            preparePanelScene(0, scene);
            m_shownVariations[0] = sceneId;
        } else {
            qCDebug(lmxLoggingCategory).noquote() << "ERROR: Failed to load sceneId " + sceneId;
            loadInitialScene(0);
        }
        fitPanelsToView();
        takeMeshingCursorSnapshot();
        // The watcher is the sender of the signal being handled, so it must outlive this call;
        // deleting it directly would destroy it in the middle of its own emission.
        watcher->deleteLater();
    });
    watcher->setFuture(caseFile->getScene(sceneId));
}

// Works in three stages: the display state is set under the scene's lock, the scene is bound to
// the panel and the models with that lock released, and the calibration is applied under a second
// lock. Without an open case it ends after the second stage.
void LMExportViewController::preparePanelScene(uint panel, SynchronizingScene scene)
{
    Q_ASSERT(thread() == QThread::currentThread());
    {
        // An export shows the design as the editor showed it when the variation was stored (its layers,
        // outlines, simulation and lip mask), with the guides an export has: no midline or horizontal
        // line, the guides locked, and none over the simulated teeth.
        SceneLock lock(scene);
        const std::shared_ptr<Scene> locked = lock.scene();
        const std::shared_ptr<ContentLayer> layer = locked ? locked->activeContentLayer() : nullptr;
        if (const std::shared_ptr<GuidesLayer> guides = layer ? layer->guidesLayer() : nullptr) {
            for (const int key : { GuidesLayer::horizontalLineKey, GuidesLayer::midlineKey }) {
                if (const std::shared_ptr<SceneElement> guide = guides->guideByKey(key))
                    guide->setActive(false, true);
            }
            if (const std::shared_ptr<SceneElement> proportion = guides->guideByKey(GuidesLayer::proportionGuideKey))
                proportion->setLocked(true);
            guides->setGuidesLocked(true);
            // The guides help to draw the teeth: a picture of the simulated teeth shows them without
            // the guides' lines across them.
            const std::shared_ptr<Layer> simulation = layer->simulationLayer();
            if (simulation && simulation->isActive())
                guides->setActive(false, false);
        }
    }

    initViewWithScene(scene, panel);
    GuideListModel *guides = guideListModel().value<GuideListModel *>();
    // The guide list is detached while focus and geometry change and receives the new scene
    // afterwards, so it does not refer to the panel's former scene in between.
    guides->setScene(nullptr);
    layersModel().value<LMLayersModel *>()->setCurrentScene(SynchronizingScene());

    // loadVariation raises the flag around its call, so choosing another variation for panel 1
    // does not take the focus away from it. Other callers start again with panel 0 focused.
    if (!m_variationSwitchActive)
        setFocusPanel(0);
    updatePanelGeometry();
    guides->setScene(scene.sharedScene());
    if (ToolManager *tools = toolManager())
        tools->clearActiveTool();

    // The case's scale calibration sets the millimetres per scene unit the rulers show.
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return;
    const ScaleCalibrationMeasure measure = caseFile->calibrationInfo()->scaleMeasure(0);
    const double length = std::hypot(measure.line.dx(), measure.line.dy());
    // A line of no length has no scale: the scene keeps the factor it has.
    if (!(length > 1e-5))
        return;
    SceneLock lock(scene);
    const std::shared_ptr<Scene> locked = lock.scene();
    if (!locked)
        return;
    // Millimetres divided by the length of the calibration line in scene units: a line with dx 3
    // and dy 4 has length 5, and if it stands for 30 mm the factor is 6. The rulers are then
    // marked for an update, since their figures depend on it.
    locked->setContentScaleFactor(float(double(measure.distMM) / length));
    if (const std::shared_ptr<ContentLayer> layer = locked->activeContentLayer()) {
        for (const std::shared_ptr<SceneElement> &child : layer->childrenOfType(ElementType::RulerDimension)) {
            if (const auto ruler = std::dynamic_pointer_cast<RulerDimension>(child))
                ruler->setNeedsUpdate();
        }
    }
}

void LMExportViewController::loadInitialScene(uint panel)
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile)
        return;
    SynchronizingScene scene(makeInitialScene(caseFile->calibrationInfo(),
        caseFile->localCasePhotoPath(RequiredFrontal), caseFile->localCasePhotoPath(RequiredRetracted), true));
    preparePanelScene(panel, scene);
    if (panel < m_shownVariations.size())
        m_shownVariations[panel].clear();
    takeMeshingCursorSnapshot();
}

void LMExportViewController::setCurrentVariation(uint panel, int index)
{
    // A negative index stands for no row; converted to uint, -1 would become 4294967295.
    if (index < 0)
        return;
    snapshotSelected(panel, uint(index));
}

void LMExportViewController::snapshotSelected(uint panel, uint sceneIndex)
{
    LMSnapshotListModel *variations = snapshotListModel().value<LMSnapshotListModel *>();
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    // Rows count from 0, so with three variations 0 to 2 pass, and an empty list refuses every
    // index.
    if (!caseFile || sceneIndex >= uint(variations->rowCount()))
        return;
    const QString sceneId = variations->sceneIdAtIndex(int(sceneIndex));
    if (sceneId.isEmpty())
        return;
    loadVariation(panel, sceneId, {});
}

void LMExportViewController::loadVariation(uint panel, const QString &sceneId, std::function<void()> done)
{
    const std::shared_ptr<LMCaseFile> caseFile = activeCaseFile();
    if (!caseFile || panel >= m_panelLoads.size()) {
        // The callback runs even when nothing is loaded, because a caller may have switched
        // rendering off and relies on it to switch it on again.
        if (done)
            done();
        return;
    }
    // Each request takes the panel's next number and the callback compares it. If loads 5 and 6
    // are under way and 6 ends first, 6 is bound; 5 then finds 6 in the counter and leaves the
    // panel as it is.
    const quint64 load = ++m_panelLoads[panel];
    // Recorded at the request, not after the read, so that a reload asked for in the meantime
    // reads the variation chosen last.
    m_shownVariations[panel] = sceneId;
    QPointer<LMExportViewController> self(this);
    caseFile->loadSceneAsync(sceneId, [self, panel, sceneId, load, done](SynchronizingScene scene) {
        // When the controller is gone, done is skipped too: callbacks such as the one in
        // showFirstPanelAsStored capture the bare this pointer and depend on that.
        if (!self)
            return;
        // Reads may end in any order: the panel shows the variation asked for last.
        if (self->m_panelLoads[panel] == load) {
            // The variation shows as it is stored, whatever the panel showed before; in the comparison, as
            // the panel's side of it.
            if (scene) {
                // Raised just for this direct call, in which preparePanelScene reads it; left on,
                // it would keep later scenes from moving the focus to panel 0.
                self->m_variationSwitchActive = true;
                self->preparePanelScene(panel, scene);
                self->m_variationSwitchActive = false;
            } else {
                qCDebug(lmxLoggingCategory).noquote() << "ERROR: Failed to load sceneId " + sceneId;
                self->loadInitialScene(panel);
            }
            if (self->comparisonShown())
                self->showComparisonSide(panel);
        }
        if (done)
            done();
    });
}

// The callback must not be empty: unlike loadVariation, this method calls it without a check.
void LMExportViewController::showFirstPanelAsStored(std::function<void()> done)
{
    const QString sceneId = m_shownVariations[0];
    if (sceneId.isEmpty()) {
        loadInitialScene(0);
        done();
        return;
    }
    if (VelloxItem *item = velloxItem())
        item->setRenderingEnabled(false);
    loadVariation(0, sceneId, [this, done] {
        // The item is asked for again, since it may have changed or gone during the read.
        // Rendering is back on before done runs.
        if (VelloxItem *item = velloxItem())
            item->setRenderingEnabled(true);
        done();
    });
}

void LMExportViewController::viewWillDisappear()
{
    // An empty weak pointer detaches the variation list from the case before the base class takes
    // the screen down.
    snapshotListModel().value<LMSnapshotListModel *>()->setCaseFile(std::weak_ptr<LMCaseFile>());
    setFocusPanel(0);
    LMViewControllerBase::viewWillDisappear();
    // The scenes are unloaded: every block of the shared mesh buffers is free again.
    Meshing::ResetGlobal();
}

void LMExportViewController::windowSizeUpdated(QSize newSize)
{
    Q_UNUSED(newSize);
    updatePanelGeometry();
}
