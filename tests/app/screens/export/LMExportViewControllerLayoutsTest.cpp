// Layout switching, panel geometry, the synchronisation of the two panels' views and the preview read-outs.
#include "ExportTestSupport.h"

#include "gpu/RenderBuffer.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Meshing.h"

#include <QSignalSpy>
#include <QThreadPool>

#include <cmath>
#include <optional>

using namespace LibVellox;

namespace ScreenTest {

namespace {

// Whole-pixel bounds. The field order matters, because the layout table below fills it by
// position: x, y, width, height.
struct Rect
{
    int x, y, width, height;
};

// A null panel ends only this helper, not the calling test: the fatal failure is recorded, the
// field reads are skipped and the caller carries on.
void expectBounds(const std::shared_ptr<RenderPanel> &panel, const Rect &expected)
{
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->viewBounds.x, expected.x);
    EXPECT_EQ(panel->viewBounds.y, expected.y);
    EXPECT_EQ(panel->viewBounds.width, expected.width);
    EXPECT_EQ(panel->viewBounds.height, expected.height);
}

// Puts the scene's Midline at x, or removes it when x is empty.
void setMidline(const std::shared_ptr<RenderPanel> &panel, std::optional<float> x)
{
    // The lock is held to the end of the function, so the guide is looked up and changed without
    // letting go of the scene in between.
    SceneLock lock(panel->scene);
    const std::shared_ptr<GuidesLayer> guides = lock.scene()->activeContentLayer()->guidesLayer();
    // The cast yields null for a missing guide as well as for one of another type, and nothing
    // here creates a Midline. Once a scene's Midline has been removed, this helper cannot put it
    // back, so a case without one has to come last for that scene.
    const auto midline = std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey));
    ASSERT_TRUE(midline);
    if (x)
        midline->setPosition(*x);
    else
        midline->parentElement()->removeChild(midline);
}

// A pan of the panel as the view item makes it: a new target position, announced.
void panTo(const std::shared_ptr<RenderPanel> &panel, float x, float y)
{
    // The change is made on a copy and handed over through setViewBounds, the call the
    // synchronisation tests rely on to make the other panel follow. Those tests then read
    // targetPosition rather than position.
    SceneView view = panel->view;
    view.setPosition(Vector2(x, y), true);
    panel->setViewBounds(view);
}

} // namespace

TEST_F(ExportScreenTest, EachLayoutSizesItsPanels)
{
    showScreen();
    item->setSize(QSizeF(800, 600));
    struct Case
    {
        const char *name;
        // A pointer to member lets the table name the controller slot that switchLayout is to run.
        void (LMExportViewController::*slot)();
        QString layout;
        std::vector<Rect> panels;
    };
    // In the vertical split panel 0 is the upper one, yet its y is 300 and panel 1's is 0: y
    // counts upwards from the bottom edge. Each split halves one dimension of 800 by 600 and
    // leaves the other whole.
    const Case cases[] = {
        { "horizontal split", &LMExportViewController::setLayoutHSplit, QStringLiteral("Horizontal Split"),
            { { 0, 0, 400, 600 }, { 400, 0, 400, 600 } } },
        { "vertical split", &LMExportViewController::setLayoutVSplit, QStringLiteral("Vertical Split"),
            { { 0, 300, 800, 300 }, { 0, 0, 800, 300 } } },
        { "single", &LMExportViewController::setLayoutSingle, QStringLiteral("Single"), { { 0, 0, 800, 600 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switchLayout(c.slot);
        EXPECT_EQ(exporter->panelLayout()->name(), c.layout);
        // This has to be an assertion, since the loop below asks for a panel per expected
        // rectangle.
        ASSERT_EQ(item->viewDrawContext()->renderPanelCount(), c.panels.size());
        for (unsigned i = 0; i < c.panels.size(); ++i) {
            expectBounds(panel(i), c.panels[i]);
            EXPECT_EQ(panel(i)->id, int(i));
            EXPECT_TRUE(panelScene(i)) << "panel " << i;
        }
        EXPECT_EQ(exporter->focusPanel(), 0);
    }

    // A scaling factor of 1.5 on a width of 333: trunc(249.75).
    switchLayout(&LMExportViewController::setLayoutHSplit);
    // Size and factor are both set before the geometry is updated, as the two enter the result
    // together: 333 * 1.5 = 499.5, and half of that is 249.75. Rounding to the nearest pixel would
    // give 250. Panel 1 must start at the same 249, so that no gap or overlap appears between the
    // panels.
    item->setSize(QSizeF(333, 600));
    item->setBufferScalingFactor(1.5f);
    exporter->updatePanelGeometry();
    EXPECT_EQ(panel(0)->viewBounds.width, 249);
    EXPECT_EQ(panel(1)->viewBounds.x, 249);
    // Factor and size go back to their usual values before the screenshot is taken.
    item->setBufferScalingFactor(1.0f);
    item->setSize(QSizeF(viewWidth, viewHeight));
    saveScreenshot(grab(), QStringLiteral("ExportScreen_HorizontalSplit"));
}

TEST_F(ExportScreenTest, TheHorizontalSplitCompletesOnceItsSecondPanelIsBound)
{
    showScreen();
    // Holding the pointer keeps the old scene alive, so a reloaded scene cannot reuse its address
    // and the comparison below is reliable.
    const std::shared_ptr<Scene> firstScene = panelScene(0);
    QSignalSpy completed(exporter.get(), &LMExportViewController::layoutChanged);
    // The slot is called directly so that the state halfway through the switch can be checked
    // before any event is processed.
    exporter->setLayoutHSplit();
    EXPECT_EQ(exporter->panelLayout()->name(), QStringLiteral("Single")) << "until panel 1's scene is bound";
    ASSERT_TRUE(completed.wait(30000));
    // Panel 0 reloads its variation once the split is complete.
    ASSERT_TRUE(renderUntil([&] { return panelScene(0) != firstScene; }));
    EXPECT_EQ(completed.size(), 1);
    EXPECT_TRUE(exporter->horizontalSplitActive());
    EXPECT_EQ(exporter->focusPanel(), 0);

    // Back to one panel: one layoutChanged, once panel 0 has read its variation again to show it as stored.
    const std::shared_ptr<Scene> comparedScene = panelScene(0);
    // Cleared before the slot runs, so that a signal emitted during the call itself is counted.
    completed.clear();
    exporter->setLayoutSingle();
    EXPECT_EQ(item->viewDrawContext()->renderPanelCount(), 1u);
    // wait() only notices signals emitted while it is waiting. If the layout completed inside
    // setLayoutSingle, the size check catches it; otherwise the wait does.
    ASSERT_TRUE(completed.size() > 0 || completed.wait(30000));
    EXPECT_NE(panelScene(0), comparedScene);
    // Some further frames give a surplus second signal the chance to arrive. The loop ends early
    // if one does, and the count below then fails.
    int frames = 0;
    renderUntil([&] { return completed.size() > 1 || ++frames > 10; });
    EXPECT_EQ(completed.size(), 1);
}

TEST_F(ExportScreenTest, EveryLayoutFramesItsPanelsAlikeAtOnce)
{
    showScreen();
    struct Case
    {
        const char *name;
        void (LMExportViewController::*slot)();
        QSizeF viewSize;
        unsigned panels;
    };
    // The sizes give panels of different shapes: 320 by 360, 200 by 400, 480 by 180, 400 by 200
    // and the whole 640 by 360. A fit that suits only one aspect ratio would show up.
    const Case cases[] = {
        { "side by side, wide", &LMExportViewController::setLayoutHSplit, QSizeF(640, 360), 2 },
        { "side by side, square", &LMExportViewController::setLayoutHSplit, QSizeF(400, 400), 2 },
        { "one above the other, four by three", &LMExportViewController::setLayoutVSplit, QSizeF(480, 360), 2 },
        { "one above the other, square", &LMExportViewController::setLayoutVSplit, QSizeF(400, 400), 2 },
        { "one panel", &LMExportViewController::setLayoutSingle, QSizeF(640, 360), 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        switchLayout(c.slot);
        // The midline away from the photo's middle, where the fit first aims.
        if (c.slot == &LMExportViewController::setLayoutHSplit) {
            // Each panel has a scene of its own, so both midlines are moved, and before the
            // geometry update whose framing is checked against them.
            setMidline(panel(0), 37.0f);
            setMidline(panel(1), 37.0f);
        }
        item->setSize(c.viewSize);
        exporter->updatePanelGeometry();
        ASSERT_EQ(item->viewDrawContext()->renderPanelCount(), c.panels);
        // The panels cover the view between them.
        int area = 0;
        // For the first case this is 2 * 320 * 360 = 230400, the same as 640 * 360. The split
        // dimensions are even, so halving them loses no pixel.
        for (unsigned i = 0; i < c.panels; ++i)
            area += panel(i)->viewBounds.width * panel(i)->viewBounds.height;
        EXPECT_EQ(area, int(c.viewSize.width()) * int(c.viewSize.height()));
        // At once, and still once the synchronisations the fit's steps could have started have ended.
        for (const bool settled : { false, true }) {
            SCOPED_TRACE(settled ? "settled" : "at once");
            if (settled) {
                int frames = 0;
                renderUntil([&] { return ++frames > 5; });
                // Waiting for the tasks is not enough, because they queue their view changes for
                // this thread. The events must be processed afterwards, or the checks would still
                // read the old views.
                exporter->waitForViewSyncTasks();
                QCoreApplication::processEvents();
            }
            for (unsigned i = 0; i < c.panels; ++i) {
                SCOPED_TRACE(i);
                const SceneView &view = panel(i)->view;
                EXPECT_TRUE(Vector2::almostEqual(view.position, view.targetPosition)) << "no easing towards the fit";
                EXPECT_EQ(view.zoom, view.targetZoom);
                EXPECT_TRUE(Vector2::almostEqual(view.position, panel(0)->view.position)) << "framed alike";
                EXPECT_EQ(view.zoom, panel(0)->view.zoom);
            }
        }
        if (c.slot == &LMExportViewController::setLayoutHSplit) {
            // Framed on the facial midline, which the panels mirror each other about.
            SceneLock lock(panel(0)->scene);
            const auto midline = std::dynamic_pointer_cast<GuideLine>(
                lock.scene()->activeContentLayer()->guidesLayer()->guideByKey(GuidesLayer::midlineKey));
            ASSERT_TRUE(midline);
            EXPECT_FLOAT_EQ(panel(0)->view.position.x, midline->position());
        }
    }
    item->setSize(QSizeF(viewWidth, viewHeight));
}

TEST_F(ExportScreenTest, APanInTheFocusedPanelMovesTheOtherOne)
{
    showScreen();
    switchLayout(&LMExportViewController::setLayoutHSplit);
    ASSERT_EQ(exporter->focusPanel(), 0);
    struct Case
    {
        const char *name;
        std::optional<float> midline;
        float expectedX;
    };
    // A position x is mirrored to 2 * midline - x: 2 * 100 - 60 = 140, and with 0 in place of the
    // midline, -60. The case that removes the midline comes last, since setMidline cannot restore
    // it.
    const Case cases[] = {
        { "mirrored about the midline at 100", 100.0f, 140.0f },
        { "mirrored about 0 without a midline", std::nullopt, -60.0f },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setMidline(panel(1), c.midline);
        setMidline(panel(0), c.midline);
        // Both cases pan to the same point, so the different result in panel 1 comes from the
        // midline alone.
        panTo(panel(0), 60.0f, 25.0f);
        // The exact comparison is sound here, as these small whole numbers have exact float
        // values.
        EXPECT_TRUE(renderUntil([&] { return panel(1)->view.targetPosition.x == c.expectedX; }))
            << panel(1)->view.targetPosition.x;
        EXPECT_EQ(panel(1)->view.targetPosition.y, 25.0f);
        EXPECT_EQ(panel(1)->view.targetZoom, panel(0)->view.targetZoom);
    }

    // The vertical split carries the same position; a pan in the unfocused panel stays there.
    switchLayout(&LMExportViewController::setLayoutVSplit);
    ASSERT_FALSE(exporter->horizontalSplitActive());
    panTo(panel(0), 30.0f, -40.0f);
    EXPECT_TRUE(renderUntil(
        [&] { return panel(1)->view.targetPosition.x == 30.0f && panel(1)->view.targetPosition.y == -40.0f; }));
    // Panned only after panel 1 has taken over panel 0's position, so that the earlier
    // synchronisation cannot be mistaken for an answer to this pan.
    panTo(panel(1), 500.0f, 500.0f);
    // The condition never holds, so this renders for as long as renderUntil allows and its result
    // is of no interest.
    renderUntil([] { return false; });
    exporter->waitForViewSyncTasks();
    EXPECT_EQ(panel(0)->view.targetPosition.x, 30.0f);
}

// The shared mesh buffers are not rewound while a panel still draws the meshes in them.
TEST_F(ExportScreenTest, SwitchingLayoutsKeepsTheShownMeshes)
{
    showScreen();
    // quadBytes is the cursor's resting value, so a cursor beyond it shows that meshes have been
    // written.
    ASSERT_TRUE(renderUntil([] { return Meshing::vertexCursor > Meshing::quadBytes; })) << "the guides are meshed";
    const std::uint32_t meshed = Meshing::vertexCursor;
    // Called directly and checked straight away, before another frame could mesh the guides again
    // and hide a rewound cursor.
    exporter->setLayoutSingle();
    EXPECT_GE(Meshing::vertexCursor, meshed);
    switchLayout(&LMExportViewController::setLayoutHSplit);
    EXPECT_GE(Meshing::vertexCursor, meshed);
    exporter->viewWillDisappear();
    EXPECT_EQ(Meshing::vertexCursor, Meshing::quadBytes) << "once the scenes are unloaded, every block is free";
}

TEST_F(ExportScreenTest, OnePanelStartsNoSynchronisation)
{
    showScreen();
    ASSERT_EQ(item->viewDrawContext()->renderPanelCount(), 1u);
    QThreadPool *pool = QThreadPool::globalInstance();
    // Tasks left over from showing the screen are drained first, and the count is compared with
    // its value at this point rather than with zero.
    pool->waitForDone();
    const int before = exporter->viewSyncTasksStarted();
    panTo(panel(0), 10.0f, 10.0f);
    EXPECT_EQ(exporter->viewSyncTasksStarted(), before);
}

TEST_F(ExportScreenTest, TheControllerOutlivesItsSynchronisationTasks)
{
    showScreen();
    switchLayout(&LMExportViewController::setLayoutHSplit);
    // The panel is held here across the pans, so the loop does not depend on looking it up again.
    const std::shared_ptr<RenderPanel> first = panel(0);
    // Many pans in quick succession make it likely that tasks are still running when the
    // controller is destroyed.
    for (int i = 0; i < 50; ++i)
        panTo(first, float(i), float(-i));
    EXPECT_GT(exporter->viewSyncTasksStarted(), 0);
    // The exporter is null from here on, so the remaining steps must not use it.
    exporter.reset(); // waits for the tasks, which use its mutex and flag
    QThreadPool::globalInstance()->waitForDone();
    renderUntil([] { return false; }); // the tasks' queued view changes reach no controller
    // There is no value left to compare: the test passes by getting here without a crash or a
    // hang.
    SUCCEED();
}

TEST_F(ExportScreenTest, ThePreviewReadOuts)
{
    showScreen();
    item->setSize(QSizeF(800, 600));
    exporter->updatePanelGeometry();
    // The buffer has the screen's pixels of the item.
    const int bufferWidth = int(std::lround(800 * item->window()->effectiveDevicePixelRatio()));
    // The main buffer may not exist yet, or may still have the old width, until a frame has been
    // rendered at the new size. The null check therefore comes first.
    ASSERT_TRUE(renderUntil([&] {
        return item->viewDrawContext()->mainBuffer && item->viewDrawContext()->mainBuffer->width == bufferWidth;
    }));
    EXPECT_EQ(exporter->getPreviewImageSize(), QSize(320, 240)) << "a buffer of the item's 4:3 shape";
    EXPECT_FLOAT_EQ(exporter->getProjectionScale(), 600.0f / 240.0f);
    {
        SceneView view = panel(0)->view;
        view.setPosition(Vector2(12.7f, -3.9f), false);
        view.setZoom(2.5f, false);
        panel(0)->setViewBounds(view);
    }
    // Both coordinates are cut towards zero: 12.7 becomes 12 and -3.9 becomes -3, where rounding
    // down would give -4.
    EXPECT_EQ(exporter->getSceneViewPos(), QPoint(12, -3));
    EXPECT_FLOAT_EQ(exporter->getSceneViewZoom(), 2.5f);

    switchLayout(&LMExportViewController::setLayoutHSplit);
    // Side by side, a panel is 400 wide: 400 / 320 = 1.25, doubled to 2.5. That equals the single
    // panel's figure, which came from the height instead.
    EXPECT_FLOAT_EQ(exporter->getProjectionScale(), 400.0f / 320.0f * 2.0f);
    EXPECT_FALSE(exporter->isConstrainedDevice());
    item->setSize(QSizeF(viewWidth, viewHeight));
}

// The page's layout buttons ask the controller: it refuses the layout on show and any switch while one is
// on its way, chooses the rows the panels start on, and reports the switch until its layout completes.
TEST_F(ExportScreenTest, TheLayoutSwitchKeepsItsRules)
{
    // Stored before the screen is shown, so that row 1 exists for the steps to choose.
    storeVariation(caseScene(), QStringLiteral("Design 2"));
    showScreen();
    using Layout = LMExportViewController::Layout;
    struct Step
    {
        const char *name;
        std::function<void()> before;
        Layout layout;
        bool accepted;
        // The row expected for each panel after an accepted switch. A refused step is compared
        // with the rows it started from instead.
        QList<int> rows;
        QString shown;
    };
    // The steps build on one another, each starting from the layout and rows the previous one
    // left, so their order matters. For example, the second leaves rows 1, 0; choosing row 1 for
    // panel 1 makes them 1, 1, and the side-by-side switch must bring both back to 0.
    const Step steps[] = {
        { "the layout on show", [] {}, Layout::SingleLayout, false, { 0, 0 }, QStringLiteral("Single") },
        { "one above the other: the upper panel keeps its design", [&] { exporter->chooseVariation(0, 1); },
            Layout::VerticalSplitLayout, true, { 1, 0 }, QStringLiteral("Vertical Split") },
        { "side by side: both on the first design", [&] { exporter->chooseVariation(1, 1); },
            Layout::HorizontalSplitLayout, true, { 0, 0 }, QStringLiteral("Horizontal Split") },
        { "back to one panel", [&] { exporter->chooseVariation(1, 1); }, Layout::SingleLayout, true, { 0, 0 },
            QStringLiteral("Single") },
        { "one above the other again: the lower panel starts on the first design",
            [&] {
                // Both panels are put on row 1, so the expected 1, 0 shows that the upper one is
                // kept while the lower one is reset.
                exporter->chooseVariation(0, 1);
                exporter->chooseVariation(1, 1);
            },
            Layout::VerticalSplitLayout, true, { 1, 0 }, QStringLiteral("Vertical Split") },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        // Taken after the step's own choices, so a refused switch is measured against the state it
        // actually met.
        const Layout chosenBefore = exporter->chosenLayout();
        const QList<int> rowsBefore = exporter->variationRows();
        const std::shared_ptr<Scene> firstScene = panelScene(0);
        QSignalSpy switching(exporter.get(), &LMExportViewController::layoutSwitchingChanged);
        EXPECT_EQ(exporter->switchLayout(step.layout), step.accepted);
        if (!step.accepted) {
            EXPECT_EQ(exporter->chosenLayout(), chosenBefore);
            EXPECT_EQ(exporter->variationRows(), rowsBefore);
            EXPECT_TRUE(switching.isEmpty());
        } else {
            EXPECT_EQ(exporter->chosenLayout(), step.layout);
            EXPECT_EQ(exporter->variationRows(), step.rows);
            EXPECT_FALSE(switching.isEmpty()) << "the switch is reported";
            // Another layout waits until this one has completed.
            if (exporter->layoutSwitching()) {
                // It differs from the layout just chosen, so the refusal is not simply for asking
                // for the same one twice.
                const Layout other = step.layout == Layout::SingleLayout ? Layout::VerticalSplitLayout
                                                                         : Layout::SingleLayout;
                EXPECT_FALSE(exporter->switchLayout(other));
                EXPECT_EQ(exporter->chosenLayout(), step.layout);
            }
        }
        // The next step's switch would be refused while this one is still on its way.
        ASSERT_TRUE(renderUntil([&] { return !exporter->layoutSwitching(); }));
        EXPECT_EQ(exporter->panelLayout()->name(), step.shown);
        // The side-by-side comparison reloads its first panel once it has completed.
        if (step.layout == Layout::HorizontalSplitLayout) {
            // Waiting here keeps the reload from running on into the next step, whose own
            // firstScene would otherwise be the scene about to be replaced.
            ASSERT_TRUE(renderUntil([&] { return panelScene(0) != firstScene; }));
        }
    }

    // Without a variation the second panel loads nothing: the split is chosen and no switch waits for it.
    ASSERT_TRUE(exporter->switchLayout(Layout::SingleLayout));
    ASSERT_TRUE(renderUntil([&] { return !exporter->layoutSwitching(); }));
    for (const QString &id : openCase->caseFile->sceneIds())
        openCase->caseFile->deleteScene(id);
    EXPECT_TRUE(exporter->switchLayout(Layout::VerticalSplitLayout));
    EXPECT_EQ(exporter->chosenLayout(), Layout::VerticalSplitLayout);
    // Checked without rendering a frame: with nothing to load, the switch must already be over
    // when the call returns.
    EXPECT_FALSE(exporter->layoutSwitching());
    EXPECT_TRUE(exporter->switchLayout(Layout::SingleLayout)) << "the page is not left waiting";
}

} // namespace ScreenTest
