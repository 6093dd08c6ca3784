// The screen controller base: what a page sets, the lifecycle, binding a scene with its relays, the
// focused panel, the brush colour and the selection.
#include "EventLoopWait.h"
#include "ScreenTestSupport.h"

#include "LogRecorder.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/Layer.h"
#include "layers/MaskLayer.h"
#include "models/GuideListModel.h"
#include "models/LMLayersModel.h"
#include "models/LMSnapshotListModel.h"
#include "quick/RenderTask.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "strokes/Meshing.h"
#include "strokes/Stroke.h"
#include "tools/ToolManager.h"
#include "undo/UndoCommand.h"
#include "undo/UndoStack.h"

#include <QFile>
#include <QJSEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace ScreenTest;
using namespace LibVellox;

namespace {

// Checks what the screen controller tells a page and what it does to the view while scenes are
// bound, shown, focused, edited and left. Most tests bind the case scene, start a signal log, act
// through the controller or directly on the scene, and compare the names received, often as a
// complete ordered list. The scene shown by the focused panel is the shared state: the undo stack,
// layers, selection and list models are all reached through it. A log must start after the setup,
// or the binding's own announcements end up in it.
const QString lmx = QStringLiteral("lmx");

// The announcements of a bound scene, after the scene itself, in the order a page receives them.
const QStringList layerAnnouncements { "activePhotoTagChanged", "activePhotoOpacityChanged",
    "hasSimulationLayerChanged", "designLayersActiveChanged", "hasMeasurementsChanged", "simulationLayerActiveChanged",
    "guidesLayerActiveChanged", "guidesLayerLockedChanged", "guideUnlinkedChanged", "lipMaskModeChanged",
    "hasLipMaskDefinedChanged" };

// Gives the full ordered list for one binding: 4 names, then the 11 of layerAnnouncements, then 12
// more. Eight names occur in both later blocks and are really sent twice, so removing the repeats
// would break the comparison. The last 12 equal focusAnnouncements without its first name; a
// change to that sequence has to be made in both places.
QStringList bindingAnnouncements()
{
    return QStringList { "activeSceneDidChange", "canZoomChanged", "canUndoChanged", "canRedoChanged" }
    + layerAnnouncements
        + QStringList { "hasSimulationLayerChanged", "guidesLayerActiveChanged", "guidesLayerLockedChanged",
              "guideUnlinkedChanged", "measuresLayerActiveChanged", "simulationLayerActiveChanged", "hasMeasurementsChanged", "scaleCalibrationChanged",
              "mouthContentMaskedChanged", "mouthPathChanged", "lipMaskModeChanged", "hasLipMaskDefinedChanged" };
}

// The announcements of a change of the focused panel.
const QStringList focusAnnouncements { "focusPanelChanged", "hasSimulationLayerChanged", "guidesLayerActiveChanged",
    "guidesLayerLockedChanged", "guideUnlinkedChanged", "measuresLayerActiveChanged", "simulationLayerActiveChanged", "hasMeasurementsChanged", "scaleCalibrationChanged",
    "mouthContentMaskedChanged", "mouthPathChanged", "lipMaskModeChanged", "hasLipMaskDefinedChanged" };

// Builds a new closed 40 by 40 square on each call. It has neither a tooth tag nor a fill set,
// which is why a design layer asks for identification when one is added as it stands. The same
// shape also serves as a measure, a lip-mask outline and a stray element.
std::shared_ptr<Stroke> closedStroke()
{
    auto stroke = std::make_shared<Stroke>(Meshing::CMRSpline);
    for (const Vector2 &point : { Vector2(0, 0), Vector2(40, 0), Vector2(40, 40), Vector2(0, 40) })
        stroke->addPoint(point);
    stroke->m_path.setClosed(true);
    return stroke;
}

using ScreenControllerTest = ScreenViewTest;

// Covers the two setters on a controller that has never been bound to a scene. Readiness depends
// on the application controller alone: it is already true before a render item is set.
TEST_F(ScreenControllerTest, APageSetsItsApplicationControllerAndRenderItem)
{
    TestScreenController fresh;
    EXPECT_FALSE(fresh.isReady());
    SignalLog log(&fresh);

    // Set again with the same controller: announced again.
    for (int round = 0; round < 2; ++round)
        fresh.setAppController(QVariant::fromValue<QObject *>(&host));
    EXPECT_EQ(log.names,
        (QStringList { "appControllerChanged", "isReadyChanged", "appControllerChanged", "isReadyChanged" }));
    EXPECT_TRUE(fresh.isReady());
    EXPECT_EQ(fresh.appController().value<QObject *>(), &host);
    // The face feature controller follows the open case.
    EXPECT_EQ(fresh.featureDetectorController()->activeCase().value<LMCaseFile *>(), openCase->caseFile.get());

    log.names.clear();
    fresh.setRenderItem(QVariant::fromValue<QObject *>(item));
    EXPECT_EQ(fresh.renderItem().value<QObject *>(), item);
    EXPECT_EQ(log.names, QStringList { "renderItemChanged" });

    // Values that hold neither are stored as null.
    QObject stranger;
    // The variant holds a valid object of an unsuitable type. It replaces the good value instead
    // of being ignored, so readiness is lost and the feature controller drops its case.
    fresh.setAppController(QVariant::fromValue(&stranger));
    fresh.setRenderItem(QVariant::fromValue(&stranger));
    EXPECT_FALSE(fresh.isReady());
    EXPECT_EQ(fresh.appController().value<QObject *>(), nullptr);
    EXPECT_EQ(fresh.renderItem().value<QObject *>(), nullptr);
    EXPECT_EQ(fresh.featureDetectorController()->activeCase().value<LMCaseFile *>(), nullptr);
}

// Takes the models before any scene is bound and compares the pointers after a bind, an
// appearance, a departure and a second bind. The models are emptied and refilled but not replaced,
// so a page can hold on to them.
TEST_F(ScreenControllerTest, ItsModelsAndFeatureControllerStayTheSameObjects)
{
    const QVariant guides = controller->guideListModel();
    const QVariant snapshots = controller->snapshotListModel();
    const QVariant layers = controller->layersModel();
    ASSERT_TRUE(guides.value<GuideListModel *>());
    ASSERT_TRUE(snapshots.value<LMSnapshotListModel *>());
    ASSERT_TRUE(layers.value<LMLayersModel *>());
    ASSERT_EQ(controller->property("featureDetectorController").value<LMFeatureDetectorController *>(),
        controller->featureDetectorController());
    // As a child of the controller, the feature controller is deleted along with it.
    EXPECT_EQ(controller->featureDetectorController()->parent(), controller.get());

    bindCaseScene();
    controller->viewDidAppear();
    controller->viewWillDisappear();
    bindCaseScene();
    EXPECT_EQ(controller->guideListModel().value<GuideListModel *>(), guides.value<GuideListModel *>());
    EXPECT_EQ(controller->snapshotListModel().value<LMSnapshotListModel *>(), snapshots.value<LMSnapshotListModel *>());
    EXPECT_EQ(controller->layersModel().value<LMLayersModel *>(), layers.value<LMLayersModel *>());
}

TEST_F(ScreenControllerTest, BindingASceneAnnouncesItInOrderWithTheSelectionToolActive)
{
    SignalLog log(controller.get());
    // The spy is connected before binding, and wait() below succeeds only if a frame is swapped
    // while it runs, for at most five seconds.
    QSignalSpy frames(view, &QQuickWindow::frameSwapped);

    bindCaseScene();

    EXPECT_EQ(log.names, bindingAnnouncements());
    EXPECT_EQ(shownScene()->drawContext(), item->viewDrawContext().get());
    EXPECT_EQ(item->toolManager()->activeToolIndex(), int(ToolManager::SelectToolIndex));
    EXPECT_GT(controller->layersModel().value<LMLayersModel *>()->rowCount(), 0);
    // The panel took the item's size, and a frame follows.
    EXPECT_EQ(controller->itemSizeUpdates, 1);
    EXPECT_EQ(item->viewDrawContext()->renderPanel()->viewBounds.width, viewWidth);
    EXPECT_TRUE(frames.wait(5000));
}

TEST_F(ScreenControllerTest, ThePanelIndexMustNameAPanelAndAnEmptySceneOnlyClearsIt)
{
    SignalLog log(controller.get());
    // The view has a single panel here, so index 5 names none: nothing is announced and the scene
    // is not attached anywhere.
    controller->initViewWithScene(scene, 5);
    EXPECT_TRUE(log.names.isEmpty());
    // The panel keeps the empty scene the view starts with.
    EXPECT_NE(shownScene(), scene.sharedScene());

    bindCaseScene();
    log.names.clear();
    SynchronizingScene nothing;
    // An empty handle for a valid panel takes the scene away and empties the layers model, again
    // without a signal, so a page gets no announcement that its scene has gone.
    controller->initViewWithScene(nothing);
    EXPECT_FALSE(shownScene());
    EXPECT_EQ(controller->layersModel().value<LMLayersModel *>()->rowCount(), 0);
    EXPECT_TRUE(log.names.isEmpty());
}

TEST_F(ScreenControllerTest, TheBoundUndoStackIsRelayedAndUndoAnnouncesRedoFirst)
{
    bindCaseScene();
    UndoStack *stack = shownScene()->undoStack();
    const QStringList relayed { "undoStackIndexChanged", "canUndoChanged", "canRedoChanged" };
    struct Case
    {
        const char *name;
        std::function<void()> action;
        QStringList signalNames;
        bool canUndo;
        bool canRedo;
    };
    // The rows share one stack and depend on their order: the push supplies the step that undo
    // takes back, the second undo finds nothing, and redo restores the step. The three relayed
    // names come from the stack itself; undo() and redo() then add their own two, redo state
    // first. With nothing to undo, only those two remain.
    const std::vector<Case> cases {
        { "a push", [&] { stack->push(std::make_shared<UndoCommand>()); }, relayed, true, false },
        { "undo", [&] { controller->undo(); }, relayed + QStringList { "canRedoChanged", "canUndoChanged" }, false,
            true },
        { "undo with nothing to undo", [&] { controller->undo(); }, { "canRedoChanged", "canUndoChanged" }, false,
            true },
        { "redo", [&] { controller->redo(); }, relayed + QStringList { "canRedoChanged", "canUndoChanged" }, true,
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each row keeps the names of earlier actions out of the comparison.
        SignalLog log(controller.get());
        c.action();
        EXPECT_EQ(log.names, c.signalNames);
        EXPECT_EQ(controller->canUndo(), c.canUndo);
        EXPECT_EQ(controller->canRedo(), c.canRedo);
        EXPECT_EQ(controller->property("canUndo").toBool(), c.canUndo);
    }
}

TEST_F(ScreenControllerTest, UndoClearsTheSelectionFirst)
{
    bindCaseScene();
    const std::shared_ptr<Stroke> stroke = closedStroke();
    shownLayer()->designLayers().front()->addChild(stroke);
    // A bare command gives the stack one step, so undo() has something to take back while the
    // stroke is selected.
    shownScene()->undoStack()->push(std::make_shared<UndoCommand>());
    shownScene()->setSelection({ stroke });
    controller->undo();
    EXPECT_TRUE(shownScene()->selection().empty());
}

// A page that comes and goes, and binds its scene again, gets every relay once.
TEST_F(ScreenControllerTest, ARebindDoesNotDoubleAnyRelay)
{
    // Three full rounds without leaving in between. A relay connected anew in each round would
    // deliver one change more than once and fail the counts below.
    for (int round = 0; round < 3; ++round) {
        controller->setRenderItem(QVariant::fromValue<QObject *>(item));
        controller->viewWillAppear();
        bindCaseScene();
        controller->viewDidAppear();
    }
    const std::shared_ptr<ContentLayer> layer = shownLayer();
    const std::shared_ptr<DesignLayer> design = layer->designLayers().front();
    struct Case
    {
        const char *name;
        std::function<void()> action;
        const char *relayed;
    };
    // Each action changes the scene's own objects, not the controller, so the count shows the
    // relay alone. The second row needs the push of the first and calls the stack directly,
    // because controller->undo() would announce canUndoChanged a second time by itself.
    const std::vector<Case> cases {
        { "undo stack", [&] { shownScene()->undoStack()->push(std::make_shared<UndoCommand>()); },
            "undoStackIndexChanged" },
        { "undo stack's undo state", [&] { shownScene()->undoStack()->undo(); }, "canUndoChanged" },
        { "measures", [&] { layer->measuresLayer()->addChild(closedStroke()); }, "hasMeasurementsChanged" },
        { "lip mask outline", [&] { layer->lipMaskLayer()->setMaskPath(closedStroke()->m_path); }, "mouthPathChanged" },
        { "tooth without number", [&] { design->addChild(closedStroke()); }, "toothRequiresIdentification" },
        { "tooth texture", [&] { emit design->simulationComponentTextureUpdated(7); },
            "simulationComponentTextureWasUpdated" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignalLog log(controller.get());
        c.action();
        // Only the named signal is counted; other announcements set off by the same action do not
        // matter here.
        EXPECT_EQ(log.count(c.relayed), 1);
    }

    // The item's size reaches the panel once per change, and an item no longer shown reports nothing.
    controller->itemSizeUpdates = 0;
    item->setWidth(viewWidth - 10);
    EXPECT_EQ(controller->itemSizeUpdates, 1);
    VelloxItem other;
    // Swapping the item has to disconnect the old one. The next width change, from 10 to 20 below
    // the full width, must therefore leave the counter at 1.
    controller->setRenderItem(QVariant::fromValue<QObject *>(&other));
    item->setWidth(viewWidth - 20);
    EXPECT_EQ(controller->itemSizeUpdates, 1);
    // Puts the fixture's item back before the local one goes out of scope.
    controller->setRenderItem(QVariant::fromValue<QObject *>(item));
}

TEST_F(ScreenControllerTest, ATaggedToothWithoutFillIsRelayedWithItsId)
{
    bindCaseScene();
    QSignalSpy incomplete(controller.get(), &LMViewControllerBase::uncompleteToothWasAdded);
    QSignalSpy unnamed(controller.get(), &LMViewControllerBase::toothRequiresIdentification);
    const std::shared_ptr<Stroke> tooth = closedStroke();
    // The tag must be set before the stroke is added, because the layer judges the tooth at that
    // moment. With a number but no fill it counts as incomplete, not as unidentified.
    tooth->setToothTag(QStringLiteral("11"));
    shownLayer()->designLayers().front()->addChild(tooth);
    // Fatal on failure, since reading the first entry of an empty spy is not allowed.
    ASSERT_EQ(incomplete.count(), 1);
    EXPECT_EQ(incomplete.first().first().toUInt(), tooth->id());
    EXPECT_EQ(unnamed.count(), 0);
}

TEST_F(ScreenControllerTest, AppearingAnnouncesTheLayersAndRestacksTheShownLayer)
{
    bindCaseScene();
    const std::shared_ptr<ContentLayer> layer = shownLayer();
    // A stray element above the photos goes back below the special layers.
    const std::shared_ptr<Stroke> stray = closedStroke();
    layer->addChild(stray);
    // The last child lies on top. This confirms that the stray really starts above the special
    // layers, so the check after viewDidAppear() proves a restack.
    ASSERT_EQ(layer->children().back(), stray);

    SignalLog log(controller.get());
    controller->viewDidAppear();
    EXPECT_EQ(log.names,
        (QStringList { "guideListModelChanged", "hasSimulationLayerChanged", "simulationLayerActiveChanged",
            "lipMaskModeChanged", "hasLipMaskDefinedChanged" }));
    EXPECT_NE(layer->children().back(), stray);

    // A changed camera asks the item for a frame.
    QSignalSpy frames(view, &QQuickWindow::frameSwapped);
    const std::shared_ptr<RenderPanel> panel = item->viewDrawContext()->renderPanel();
    // The camera is a copy; moving it has no effect on the panel until setViewBounds() hands it
    // back.
    SceneView camera = panel->view;
    camera.setPosition(Vector2(30, 30), false);
    panel->setViewBounds(camera);
    EXPECT_TRUE(frames.wait(5000));
}

// The buffer offset is read through the log, where dbg_printVAOInfo() writes it. The recorder
// therefore has to exist before the first call.
TEST_F(ScreenControllerTest, AppearingRewindsTheSharedMeshBuffers)
{
    LogRecorder log;
    controller->viewWillAppear();
    controller->dbg_printVAOInfo();
    EXPECT_EQ(log.count(lmx, QStringLiteral("Meshing::ResetGlobal() called")), 1);
    EXPECT_EQ(log.count(lmx, QStringLiteral("Meshing::VBO offset: 0")), 1);

    // Meshing a stroke takes a block behind the quads at the start of the buffer.
    bindCaseScene();
    shownLayer()->designLayers().front()->addChild(closedStroke());
    // Meshing happens when the scene is drawn, so without this grab the offset would not show the
    // stroke.
    grab();
    controller->dbg_printVAOInfo();
    // There are now two offset lines in total, but still only one that says 0, so the second print
    // must have given a different offset.
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Meshing::VBO offset: ")), 2);
    EXPECT_EQ(log.count(lmx, QStringLiteral("Meshing::VBO offset: 0")), 1);
}

// Fills two panels and focuses the first, to show that leaving unloads panels beyond the focused
// one. The save still happens once, not once per panel.
TEST_F(ScreenControllerTest, LeavingClearsTheToolSavesAndUnloadsEveryPanel)
{
    const auto context = item->viewDrawContext();
    context->addRenderPanel(std::make_shared<RenderPanel>());
    bindCaseScene();
    SynchronizingScene second = caseScene();
    controller->initViewWithScene(second, 1);
    controller->setFocusPanel(0);
    // Guards against an empty success: the guide model must have rows now for the later count of 0
    // to mean that it was cleared.
    ASSERT_GT(controller->guideListModel().value<GuideListModel *>()->rowCount(), 0);

    SignalLog log(controller.get());
    controller->viewWillDisappear();
    EXPECT_EQ(item->toolManager()->activeToolIndex(), -1);
    EXPECT_EQ(controller->saves, 1);
    for (unsigned index = 0; index < context->renderPanelCount(); ++index)
        EXPECT_FALSE(context->renderPanelAt(index)->scene);
    EXPECT_EQ(controller->guideListModel().value<GuideListModel *>()->rowCount(), 0);
    EXPECT_EQ(controller->layersModel().value<LMLayersModel *>()->rowCount(), 0);
    // The properties fall back to their defaults without being announced.
    EXPECT_TRUE(log.names.isEmpty());
    // The scene-dependent properties read their defaults; the controller binds again afterwards.
    EXPECT_FALSE(controller->canUndo());
    EXPECT_EQ(controller->activePhotoTag(), -1);
    controller->viewDidDisappear();
    bindCaseScene();
    // The photo tag goes from -1 without a scene to 0 after binding, which shows that leaving does
    // not make the controller unusable.
    EXPECT_EQ(controller->activePhotoTag(), 0);
}

TEST_F(ScreenControllerTest, TheBaseSavesNothingOfItsOwn)
{
    // Uses the base class itself, not the test subclass that counts saves, so the save hooks run
    // in their default form.
    LMViewControllerBase base;
    base.setAppController(QVariant::fromValue<QObject *>(&host));
    base.setRenderItem(QVariant::fromValue<QObject *>(item));
    base.initViewWithScene(scene);
    const QFuture<bool> saved = openCase->caseFile->save(true);
    // Saving is asynchronous. The case must be finished and clean before the hooks run, or the
    // final isClean() would say nothing about them.
    ASSERT_TRUE(lmtest::waitFor([&] { return saved.isFinished(); }, 30000));
    ASSERT_TRUE(openCase->caseFile->isClean());
    base.initSceneContent();
    base.saveData();
    base.saveActiveScene();
    base.flushSceneToCase();
    base.lightWeigthSave();
    base.viewWillDisappear();
    EXPECT_TRUE(openCase->caseFile->isClean());
    EXPECT_TRUE(openCase->caseFile->sceneIds().isEmpty());
    EXPECT_FALSE(base.canZoom());
    EXPECT_FALSE(base.allowsContentLayerSetup());
}

// Two panels hold different scenes, and the shown scene and both models must follow the focus. One
// guide model and one layers model serve both panels, so a switch resets them.
TEST_F(ScreenControllerTest, FocusingAPanelPointsTheModelsAtItsScene)
{
    const auto context = item->viewDrawContext();
    context->addRenderPanel(std::make_shared<RenderPanel>());
    bindCaseScene();
    SynchronizingScene second = caseScene();
    controller->initViewWithScene(second, 1);
    auto *guides = controller->guideListModel().value<GuideListModel *>();
    QSignalSpy guidesReset(guides, &QAbstractItemModel::modelReset);
    auto *layers = controller->layersModel().value<LMLayersModel *>();
    QSignalSpy layersReset(layers, &QAbstractItemModel::modelReset);

    struct Case
    {
        const char *name;
        uint panel;
        int focused;
        std::shared_ptr<Scene> shown;
    };
    // Order matters: index 7 is past the end and keeps the focus on panel 1, which the first row
    // chose. Even so, the complete list of announcements is sent and the models are reset.
    const std::vector<Case> cases {
        { "the second panel", 1, 1, second.sharedScene() },
        { "a panel past the end", 7, 1, second.sharedScene() },
        { "the first panel", 0, 0, scene.sharedScene() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignalLog log(controller.get());
        guidesReset.clear();
        layersReset.clear();
        controller->setFocusPanel(c.panel);
        EXPECT_EQ(log.names, focusAnnouncements);
        EXPECT_EQ(controller->focusPanel(), c.focused);
        EXPECT_EQ(shownScene(), c.shown);
        // At least one reset is required, not exactly one, as a model may reset more than once
        // during a switch.
        EXPECT_GE(guidesReset.count(), 1);
        EXPECT_GE(layersReset.count(), 1);
        EXPECT_GT(guides->rowCount(), 0);
    }
}

// The alpha of 128 is dropped in favour of 255, both in the value read back and in the draw
// context that paints with it.
TEST_F(ScreenControllerTest, TheBrushColourIsOpaque)
{
    SignalLog log(controller.get());
    controller->setActiveColor(QColor(200, 100, 50, 128));
    EXPECT_EQ(log.names, QStringList { "activeColorChanged" });
    const QColor colour = controller->activeColor();
    EXPECT_EQ(colour, QColor(200, 100, 50, 255));
    EXPECT_EQ(colour.spec(), QColor::Rgb);
    // Widening 8 bits to 16 multiplies by 257, so 200 becomes 51400. This compares the full 16-bit
    // channel, where a small rounding error would show.
    EXPECT_EQ(colour.rgba64().red(), 200 * 257);
    EXPECT_EQ(colorAlpha(item->viewDrawContext()->activeColor), 255);
}

TEST_F(ScreenControllerTest, TheFirstSelectedElementIsLentToQml)
{
    bindCaseScene();
    EXPECT_EQ(controller->selectedElement(), nullptr);
    const std::shared_ptr<Stroke> first = closedStroke();
    const std::shared_ptr<Stroke> second = closedStroke();
    const std::shared_ptr<DesignLayer> design = shownLayer()->designLayers().front();
    design->addChild(first);
    design->addChild(second);
    shownScene()->setSelection({ first, second });

    QObject *selected = controller->selectedElement();
    EXPECT_EQ(selected, first.get());
    // The scene's shared pointers own the stroke. Without explicit C++ ownership, the QML engine
    // may claim a parentless object returned to it and delete it during garbage collection.
    EXPECT_EQ(QJSEngine::objectOwnership(selected), QJSEngine::CppOwnership);

    controller->clearSelection();
    EXPECT_TRUE(shownScene()->selection().empty());
    EXPECT_EQ(controller->selectedElement(), nullptr);
}

// The setter does not compare old and new values: three writes give three signals although the
// second changes nothing. The write through the property takes the same path.
TEST_F(ScreenControllerTest, InteractionLockIsAnnouncedAtEveryWrite)
{
    SignalLog log(controller.get());
    controller->setInteractionLocked(true);
    controller->setInteractionLocked(true);
    controller->setProperty("interactionLocked", false);
    EXPECT_EQ(log.count("interactionLockedChanged"), 3);
    EXPECT_FALSE(controller->interactionLocked());
}

TEST_F(ScreenControllerTest, APhotoIsSetWhileItsFileIsThere)
{
    EXPECT_TRUE(controller->isPhotoSet(RequiredFrontal));
    EXPECT_TRUE(controller->isPhotoSet(Required12OClock));
    EXPECT_FALSE(controller->isPhotoSet(OptionalLeftProfile));
    // Deleting the file on disk is enough to make the photo count as not set; the test does not
    // touch the case itself.
    ASSERT_TRUE(QFile::remove(openCase->photoPath(RequiredOcclusal)));
    EXPECT_FALSE(controller->isPhotoSet(RequiredOcclusal));

    // Without an active case the answer is false even for the frontal photo, whose file is still
    // there.
    host.documents->setActiveCaseFile(nullptr);
    EXPECT_FALSE(controller->isPhotoSet(RequiredFrontal));
    EXPECT_FALSE(controller->activeCaseFile());
}

TEST_F(ScreenControllerTest, AToothRefitRunsInTheNextRenderPass)
{
    bindCaseScene();
    QSignalSpy done(item, &VelloxItem::renderTaskDone);
    controller->queueToothTextureRefit(42);
    // The refit waits for a render pass, so frames are requested and grabbed until the task
    // reports back. The limit of 20 makes a lost task fail the test instead of hanging it.
    for (int frame = 0; frame < 20 && done.isEmpty(); ++frame) {
        item->requestVelloxFrame();
        grab();
    }
    ASSERT_EQ(done.count(), 1);
    const RenderTask task = done.first().first().value<RenderTask>();
    EXPECT_EQ(task.type(), 3);
    // The id passed to queueToothTextureRefit() has to come back unchanged with the finished task.
    EXPECT_EQ(task.elementId(), 42);
}

TEST_F(ScreenControllerTest, TheProportionGuideOfTheShownLayer)
{
    // With no scene bound there is no shown layer to take the guide from, so the reader gives a
    // null result.
    EXPECT_FALSE(controller->proportionGuide());
    bindCaseScene();
    EXPECT_TRUE(controller->proportionGuide());
}

// Without a draw context every operation is silent and every reader gives its default.
TEST_F(ScreenControllerTest, WithoutADrawContextEverythingIsSilent)
{
    TestScreenController alone;
    alone.setAppController(QVariant::fromValue<QObject *>(&host));
    // This item is never placed in a window, so it stays uninitialized and has no draw context to
    // offer.
    VelloxItem notShown;
    alone.setRenderItem(QVariant::fromValue<QObject *>(&notShown));
    ASSERT_FALSE(notShown.isInitialized());
    // Started after the two setters, which announce themselves, so that any name in the log comes
    // from the operations below.
    SignalLog log(&alone);

    alone.initViewWithScene(scene);
    alone.viewDidAppear();
    alone.setFocusPanel(1);
    alone.setActiveColor(Qt::red);
    alone.setActivePhotoTag(1);
    alone.setActivePhotoOpacity(0.5f);
    alone.setGuidesLayerActive(false);
    alone.setMeasuresLayerActive(false);
    alone.setDesignLayersActive(false);
    alone.setLipMaskMode(2);
    alone.setMouthContentMasked(true);
    alone.undo();
    alone.redo();
    alone.zoomFitToView();
    alone.itemSizeUpdated();
    alone.unloadScene();
    EXPECT_TRUE(log.names.isEmpty()) << log.names.join(' ').toStdString();

    EXPECT_EQ(alone.focusPanel(), 0);
    // Red was written above but white is read: without a draw context the colour is not kept for
    // later.
    EXPECT_EQ(alone.activeColor(), QColor(Qt::white));
    EXPECT_FALSE(alone.canUndo());
    EXPECT_FALSE(alone.canRedo());
    EXPECT_EQ(alone.selectedElement(), nullptr);
    EXPECT_EQ(alone.activePhotoTag(), -1);
    EXPECT_FLOAT_EQ(alone.activePhotoOpacity(), 1.0f);
    EXPECT_FALSE(alone.hasSimulationLayer());
    EXPECT_FALSE(alone.guidesLayerActive());
    EXPECT_TRUE(alone.guideUnlinked());
    EXPECT_FALSE(alone.hasMeasurements());
    EXPECT_EQ(alone.lipMaskMode(), 0);
    EXPECT_FALSE(alone.hasLipMaskDefined());
    EXPECT_FALSE(alone.mouthContentMasked());
    // The same fixed rectangle that serves as the mouth area when there are no landmarks, face or
    // photo.
    EXPECT_EQ(alone.mouthBounds(), QRectF(-400, -200, 800, 300));
    // A count of one means that initViewWithScene() kept no reference to the scene it could not
    // show.
    EXPECT_EQ(scene.sharedScene().use_count(), 1);
}

} // namespace
