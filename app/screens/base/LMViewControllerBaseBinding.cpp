// The lifecycle the pages drive, the binding of a scene to a render panel and the change of the focused
// panel.
#include "screens/base/LMViewControllerBase.h"

#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "layers/MaskLayer.h"
#include "models/GuideListModel.h"
#include "models/LMLayersModel.h"
#include "platform/LMLogging.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "screens/base/LMScreenHost.h"
#include "screens/base/LMShownScene.h"
#include "strokes/Meshing.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QOpenGLContext>
#include <QThread>

using namespace LibVellox;

void LMViewControllerBase::viewWillAppear()
{
    m_firstFitPending = true;
    // The meshing state is static, shared beyond this controller. It is reset before the bind
    // below, so that what gets bound is the state after the reset.
    Meshing::ResetGlobal();
    // Binding is a GL call: it needs the view's context, which is current only while the engine draws
    // or sets up; without one the next draw binds the buffers itself.
    if (QOpenGLContext::currentContext())
        Meshing::bindSharedBuffers();
    qCDebug(lmxLoggingCategory) << "Meshing::ResetGlobal() called";
}

void LMViewControllerBase::initSceneContent() { }

void LMViewControllerBase::viewDidAppear()
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;
    // m_renderItem needs no test of its own here: drawContext() gives a context only through a
    // live item. The unique connection covers a page that appears again with the same context.
    connect(context.get(), &DrawContext::viewBoundsChanged, m_renderItem.data(), &VelloxItem::notifyViewBoundsChanged,
        Qt::UniqueConnection);
    emit guideListModelChanged();
    emit hasSimulationLayerChanged();
    emit simulationLayerActiveChanged();
    emit lipMaskModeChanged();
    emit hasLipMaskDefinedChanged();
    // Taken after the signals on purpose: slots connected directly run inside emit and read
    // properties such as hasSimulationLayer, whose getters look up the shown scene themselves.
    const LMShownScene shown(context);
    if (shown.layer())
        shown.layer()->ensureStackingOrder();
}

void LMViewControllerBase::initViewWithScene(SynchronizingScene &sceneToUse)
{
    initViewWithScene(sceneToUse, 0);
}

// Puts the scene into the panel, ties its undo stack and layers to this object's signals, then
// announces the change and lays out the view. The index must be below the panel count: with two
// panels 0 and 1 are accepted, while 2 returns with nothing changed.
void LMViewControllerBase::initViewWithScene(SynchronizingScene &sceneToUse, uint panelIndex)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context || panelIndex >= context->renderPanelCount())
        return;
    const std::shared_ptr<RenderPanel> panel = context->renderPanelAt(panelIndex);
    panel->scene = sceneToUse;
    m_layersModel->setCurrentScene(sceneToUse);
    // By now an empty scene has already replaced the old one in the panel and in the layers model,
    // so passing one clears both, without any signal.
    if (!panel->scene)
        return;

    {
        // Names the panel explicitly because it need not be the focused one. The block ends the
        // lock before the tool change, the migration and the signals further down.
        const LMShownScene bound(context, panelIndex);
        if (!bound)
            return;
        bound->setDrawContext(context.get());
        UndoStack *undoStack = bound->undoStack();
        // One move of the undo index feeds three signals, since both canUndo and canRedo can
        // change with it.
        connect(undoStack, &UndoStack::indexChanged, this, &LMViewControllerBase::undoStackIndexChanged,
            Qt::UniqueConnection);
        connect(undoStack, &UndoStack::indexChanged, this, &LMViewControllerBase::canUndoChanged, Qt::UniqueConnection);
        connect(undoStack, &UndoStack::indexChanged, this, &LMViewControllerBase::canRedoChanged, Qt::UniqueConnection);
    }
    // Binding resets the active tool to selection, so a screen that wants another tool has to
    // choose it after this call.
    if (ToolManager *tools = toolManager())
        tools->setActiveTool(ToolManager::SelectToolIndex);
    m_renderItem->requestVelloxFrame();
    maybeMigrateSimulationTexture(sceneToUse);
    {
        // The layer is looked up again after the migration instead of being kept from the first
        // block, and the lock is not held across the migration.
        const LMShownScene bound(context, panelIndex);
        if (bound.layer())
            bindLayerRelays(*bound.layer());
    }

    emit activeSceneDidChange();
    emit canZoomChanged();
    emit canUndoChanged();
    emit canRedoChanged();
    // Both calls are needed although their signals overlap: only this one announces the photo tag,
    // photo opacity and design layers, and only the next one the measures layer, scale
    // calibration, mouth masking and mouth path.
    rebindLayerSignals();
    emitShownLayerStateChanged();

    updateUIRectanglesToVellox();
    itemSizeUpdated();
}

void LMViewControllerBase::bindLayerRelays(ContentLayer &layer)
{
    const std::shared_ptr<Layer> measures = layer.measuresLayer();
    // These relays are not recorded for a later disconnect; the unique flag alone stops duplicates
    // when the same layer is bound again. Qt honours that flag for member functions but not for
    // lambdas, so the receivers have to stay methods.
    connect(measures.get(), &SceneElement::childAdded, this, &LMViewControllerBase::hasMeasurementsChanged,
        Qt::UniqueConnection);
    connect(measures.get(), &SceneElement::childRemoved, this, &LMViewControllerBase::hasMeasurementsChanged,
        Qt::UniqueConnection);
    const std::shared_ptr<MaskLayer> lipMask = layer.lipMaskLayer();
    connect(lipMask.get(), &MaskLayer::maskPathUpdated, this, &LMViewControllerBase::mouthPathChanged,
        Qt::UniqueConnection);
    const std::shared_ptr<GuidesLayer> guides = layer.guidesLayer();
    // The guide is optional: a layer without a guides layer, or without a ProportionGuide under
    // this key, gets only the relays above.
    if (const auto guide = guides
            ? std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey))
            : nullptr) {
        connect(guide.get(), &ProportionGuide::sectionsChanged, this, &LMViewControllerBase::updateProportionGuide,
            Qt::UniqueConnection);
        connect(guide.get(), &ProportionGuide::smileCurveChanged, this, &LMViewControllerBase::updateProportionGuide,
            Qt::UniqueConnection);
        connect(guide.get(), &ProportionGuide::accepted, this, &LMViewControllerBase::acceptProportionGuide,
            Qt::UniqueConnection);
    }
}

// Emits without comparing old and new values, because the controller keeps no copy of the scene's
// state to compare with.
void LMViewControllerBase::emitShownLayerStateChanged()
{
    emit hasSimulationLayerChanged();
    emit guidesLayerActiveChanged();
    emit guidesLayerLockedChanged();
    emit guideUnlinkedChanged();
    emit measuresLayerActiveChanged();
    emit simulationLayerActiveChanged();
    emit hasMeasurementsChanged();
    emit scaleCalibrationChanged();
    emit mouthContentMaskedChanged();
    emit mouthPathChanged();
    emit lipMaskModeChanged();
    emit hasLipMaskDefinedChanged();
}

void LMViewControllerBase::rebindLayerSignals()
{
    emit activePhotoTagChanged();
    emit activePhotoOpacityChanged();
    emit hasSimulationLayerChanged();
    emit designLayersActiveChanged();
    emit hasMeasurementsChanged();
    emit simulationLayerActiveChanged();
    emit guidesLayerActiveChanged();
    emit guidesLayerLockedChanged();
    emit guideUnlinkedChanged();
    emit lipMaskModeChanged();
    emit hasLipMaskDefinedChanged();

    const LMShownScene shown(drawContext());
    // The signals above have gone out by now, so bindings fall back to their defaults when no
    // layer is shown.
    if (!shown.layer())
        return;
    // front() requires the content layer to hold at least one design layer.
    const std::shared_ptr<DesignLayer> design = shown.layer()->designLayers().front();
    // The connects below carry no unique flag, so the recorded ones have to go first. Otherwise a
    // second call for the same design layer would deliver each tooth signal twice, and a third
    // call three times.
    for (const QMetaObject::Connection &connection : std::as_const(designLayerConnections))
        disconnect(connection);
    designLayerConnections.clear();
    designLayerConnections.append(connect(
        design.get(), &DesignLayer::toothIdentRequested, this, &LMViewControllerBase::toothRequiresIdentification));
    designLayerConnections.append(connect(
        design.get(), &DesignLayer::uncompleteToothAdded, this, &LMViewControllerBase::uncompleteToothWasAdded));
    designLayerConnections.append(connect(design.get(), &DesignLayer::simulationComponentTextureUpdated, this,
        &LMViewControllerBase::simulationComponentTextureWasUpdated));
}

// The order matters: the tool is cleared while its scene is still bound, and the save comes before
// unloadScene(), which leaves empty scenes in the panels and so nothing to save.
void LMViewControllerBase::viewWillDisappear()
{
    if (ToolManager *tools = toolManager())
        tools->clearActiveTool();
    saveActiveScene();
    unloadScene();
}

void LMViewControllerBase::viewDidDisappear() { }

void LMViewControllerBase::unloadScene()
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;
    // Empties every panel, not just the focused one. The two models below are cleared as well, so
    // that they do not go on presenting a scene the panels have dropped.
    for (unsigned index = 0; index < context->renderPanelCount(); ++index)
        context->renderPanelAt(index)->scene = SynchronizingScene();
    m_guideListModel->setScene(nullptr);
    m_layersModel->setCurrentScene(SynchronizingScene());
}

void LMViewControllerBase::setFocusPanel(uint panelId)
{
    const std::shared_ptr<DrawContext> context = drawContext();
    if (!context)
        return;
    context->setActiveRenderPanelIndex(panelId);
    // renderPanel() gives the active panel, so the index has to be set first; read earlier, this
    // would hand the models the scene of the panel losing focus.
    const SynchronizingScene focused = context->renderPanel()->scene;
    m_guideListModel->setScene(focused.sharedScene());
    m_layersModel->setCurrentScene(focused);

    emit focusPanelChanged();
    emitShownLayerStateChanged();
}

void LMViewControllerBase::dbg_printVAOInfo()
{
    // Logs a single static counter and makes no GL call, so it needs no current context.
    qCDebug(lmxLoggingCategory).noquote() << "Meshing::VBO offset: " + QString::number(Meshing::lastVertexBlockStart);
}
