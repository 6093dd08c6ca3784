// The design page's appearance and selection controls: the preview of the selected strokes, the
// selection signals, deleting an element, point editing, the read-only switch and zooming.
#include "../DesignTestSupport.h"

#include "base/PackedColor.h"
#include "commands/NewElementCommand.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/Layer.h"
#include "measure/RulerDimension.h"
#include "primitives/ControlPointVersioned.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"
#include "tools/AbstractTool.h"
#include "tools/SelectTransformTool.h"
#include "tools/ToolManager.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <vector>

using namespace LibVellox;
using namespace DesignTest;

namespace {

// Opaque red and blue packed so that they compare equal to Qt::red and Qt::blue, because the cases
// below state the expected preview as a QColor.
constexpr PackedColor red = packColor(255, 0, 0, 255);
constexpr PackedColor blue = packColor(0, 0, 255, 255);

// An aggregate, so a case can spell a stroke as { red, 2.0f, solid, false }. The order of the
// fields is therefore part of how the case tables read.
struct Look
{
    PackedColor colour;
    float width;
    Stroke::LineStyle style;
    bool transparent;
};

} // namespace

class AppearanceControlsTest : public DesignViewTest
{
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        openDesignScreen();
        // The tests compare stroke and undo counts from before and after an action, so they start
        // once the controller reports no load in flight.
        WAIT_FOR(design->loadsInFlight() == 0);
    }

    // Strokes of the given looks added to the shown design (one undo step each) and selected in order.
    QList<std::shared_ptr<Stroke>> selectStrokes(const std::vector<Look> &looks)
    {
        QList<std::shared_ptr<Stroke>> made;
        const std::shared_ptr<Scene> scene = shownScene();
        // Held until the helper returns, so adding the strokes and changing the selection happen
        // under one lock.
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
        // Callers may run this repeatedly on the same design. Strokes of an earlier call stay in
        // the design, but they must leave the selection, because the preview is taken from the
        // first selected stroke.
        scene->clearSelection();
        Scene::ElementList selection;
        for (const Look &look : looks) {
            auto stroke = std::make_shared<Stroke>();
            stroke->initialize();
            // Three corners of a 10 by 10 square give the stroke a box with a real width, which
            // the selection signal test relies on when it expects a width above 0.
            for (const Vector2 &point : { Vector2(-5, -5), Vector2(5, -5), Vector2(5, 5) })
                stroke->m_path.addPoint(point);
            stroke->setBrushColor(look.colour);
            stroke->setBrushRadius(look.width);
            stroke->setBrushLineStyle(look.style);
            // Comes after setBrushColor so that there is a colour to stash: the transparent case
            // expects the blue set above to come back in the preview.
            if (look.transparent)
                stroke->setTransparent(true);
            // The push is what puts the stroke into the layer; there is no separate add. Two looks
            // therefore raise the undo count by two.
            scene->undoStack()->push(std::make_shared<NewElementCommand>(
                scene.get(), layer->tag(), int(layer->activeDesignLayer()->id()), stroke));
            made << stroke;
            selection.push_back(stroke);
        }
        // Selected in one call after the strokes exist, in the order of the looks, so looks[0]
        // becomes the stroke the preview shows.
        scene->addToSelection(selection);
        return made;
    }
};

TEST_F(AppearanceControlsTest, ThePreviewShowsTheFirstSelectedStrokeAndWhetherTheOthersDiffer)
{
    // previewLineStyle gives the style as a plain number, so the table expects 1 for solid and 2
    // for dashed.
    const auto solid = Stroke::LineStyle(1);
    const auto dashed = Stroke::LineStyle(2);
    struct Case
    {
        const char *name;
        std::vector<Look> looks;
        QColor colour;
        bool colourMixed;
        double width;
        int style;
        // Covers widths as well as line styles. Widths 2.0 and 2.04 differ by 0.04 and do not
        // count as mixed; adding 2.1, which is 0.1 from the first, does, although the three
        // strokes share one style.
        bool styleMixed;
    };
    const std::vector<Case> cases {
        { "widths within the tolerance", { { red, 2.0f, solid, false }, { red, 2.04f, solid, false } }, Qt::red, false,
            2.0, 1, false },
        { "one width beyond it",
            { { red, 2.0f, solid, false }, { red, 2.04f, solid, false }, { red, 2.1f, solid, false } }, Qt::red, false,
            2.0, 1, true },
        { "two colours", { { red, 3.0f, solid, false }, { blue, 3.0f, solid, false } }, Qt::red, true, 3.0, 1, false },
        { "two line styles", { { blue, 3.0f, dashed, false }, { blue, 3.0f, solid, false } }, Qt::blue, false, 3.0, 2,
            true },
        { "a transparent stroke shows its stashed colour", { { blue, 1.5f, solid, true } }, Qt::blue, false, 1.5, 1,
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Strokes pile up in the design from case to case, which does not matter here because each
        // call replaces the selection.
        selectStrokes(c.looks);
        EXPECT_EQ(design->previewColor(), c.colour);
        EXPECT_EQ(design->previewColorMixed(), c.colourMixed);
        EXPECT_NEAR(design->previewLineWeight(), c.width, 1e-6);
        EXPECT_EQ(design->previewLineStyle(), c.style);
        EXPECT_EQ(design->previewLineStyleMixed(), c.styleMixed);
    }

    // Nothing selected: the drawing defaults.
    design->setActiveColor(QColor(10, 20, 30));
    design->setLineWeight(4.5);
    design->setLineStyle(2);
    // The transparent blue stroke of the last case is still selected up to this call. Afterwards
    // the preview has no stroke to read, so it must return the colour, 4.5 and style 2 set just
    // above instead of blue, 1.5 and 1.
    design->clearSelection();
    EXPECT_EQ(design->previewColor(), QColor(10, 20, 30));
    EXPECT_FALSE(design->previewColorMixed());
    EXPECT_DOUBLE_EQ(design->previewLineWeight(), 4.5);
    EXPECT_EQ(design->previewLineStyle(), 2);
    EXPECT_EQ(design->lineWeight(), 4.5);
    EXPECT_EQ(design->currentLineStyle().toInt(), 2);

    // Without a render item: white, 1.0 and the solid line.
    LMDesignController bare;
    EXPECT_EQ(bare.previewColor(), QColor(Qt::white));
    EXPECT_DOUBLE_EQ(bare.previewLineWeight(), 1.0);
    EXPECT_EQ(bare.previewLineStyle(), 1);
    EXPECT_EQ(bare.lineWeight(), 1.0);
    EXPECT_EQ(bare.lineStyle(), 1);
    EXPECT_EQ(bare.selectionScreenBounds(), QRectF(0, 0, 0, 0));
    EXPECT_FALSE(bare.canZoom()) << "no design is shown yet";
    EXPECT_TRUE(design->canZoom());
}

TEST_F(AppearanceControlsTest, SelectionSignalsFollowTheSceneSelection)
{
    // The signal carries the selection's rectangle as argument 0 and the number of selected
    // elements as argument 1.
    QSignalSpy changed(design.get(), &LMDesignController::selectionChanged);
    QSignalSpy preview(design.get(), &LMDesignController::appearancePreviewChanged);
    QSignalSpy onScreen(design.get(), &LMDesignController::sceneSelectedBoundsUpdated);

    selectStrokes({ { red, 2.0f, Stroke::LineStyle(1), false } });
    // The helper clears the selection before adding to it, so more than one signal is acceptable
    // and the last one describes the final state. The check is fatal because last() needs a
    // recorded signal.
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(1).toInt(), 1);
    EXPECT_GT(changed.last().at(0).toRectF().width(), 0.0);
    EXPECT_GE(preview.count(), 1);
    design->updateUIOnScreen();
    // The spy has listened since before the selection was made, so a total of exactly 1 also shows
    // that selecting alone did not emit this signal.
    EXPECT_EQ(onScreen.count(), 1);

    changed.clear();
    onScreen.clear();
    design->clearSelection();
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(1).toInt(), 0) << "the page hides its attribute editor on a count of 0";
    // The same call that emitted once with a stroke selected must stay silent when the selection
    // is empty.
    design->updateUIOnScreen();
    EXPECT_EQ(onScreen.count(), 0);
}

TEST_F(AppearanceControlsTest, DeletingAnElementIsOneUndoStep)
{
    const auto strokes = selectStrokes({ { red, 2.0f, Stroke::LineStyle(1), false } });
    // Both counts are taken after the helper has added its stroke, so the creation step is already
    // included and the difference comes from the deletion alone.
    const int before = int(shownStrokes().size());
    const int steps = shownScene()->undoStack()->count();
    design->deleteElement(strokes.front()->id());
    EXPECT_EQ(shownStrokes().size(), before - 1);
    EXPECT_EQ(shownScene()->undoStack()->count(), steps + 1);
    design->undo();
    EXPECT_EQ(shownStrokes().size(), before);

    design->deleteElement(987654u);
    EXPECT_EQ(shownScene()->undoStack()->count(), steps + 1) << "an id naming nothing pushes nothing";
}

TEST_F(AppearanceControlsTest, PointEditingAndTheReadOnlySwitchFollowTheActiveTool)
{
    ToolManager *tools = item->toolManager();
    const auto select = std::dynamic_pointer_cast<SelectTransformTool>(tools->toolAt(ToolManager::SelectToolIndex));
    ASSERT_TRUE(select);
    // Toggling point editing takes effect while the select tool is active, so the tool is chosen
    // first. The second toggle leaves the mode off, which is the starting state the next block
    // needs.
    design->setActiveToolByIndex(ToolManager::SelectToolIndex);
    design->toggleEditStrokePoints();
    EXPECT_TRUE(select->isAddRemoveMode());
    EXPECT_TRUE(design->isCustomizeStrokeActive());
    design->toggleEditStrokePoints();
    EXPECT_FALSE(design->isCustomizeStrokeActive());

    // Another tool active: nothing changes, and point editing reads off.
    const auto simulation = tools->toolsOfType(AbstractTool::simulationType);
    ASSERT_FALSE(simulation.empty());
    ASSERT_TRUE(tools->setActiveToolByPointer(simulation.front().get()));
    design->toggleEditStrokePoints();
    // The toggle is dropped, not kept for later: the select tool's own mode is still off although
    // it was not the active tool.
    EXPECT_FALSE(select->isAddRemoveMode());
    EXPECT_FALSE(design->isCustomizeStrokeActive());

    // Read-only, the design is only looked at: its view pans and zooms but edits nothing.
    QSignalSpy readOnly(design.get(), &LMDesignController::isReadOnlyChanged);
    QSignalSpy policy(design.get(), &LMDesignController::inputPolicyChanged);
    EXPECT_EQ(design->inputPolicy(), LMViewControllerBase::EditAnywhere);
    // The controller already is not read-only, so setting the same value must emit neither signal.
    design->setReadOnly(false);
    EXPECT_EQ(readOnly.count(), 0);
    EXPECT_EQ(policy.count(), 0);
    design->setReadOnly(true);
    EXPECT_EQ(readOnly.count(), 1);
    EXPECT_EQ(policy.count(), 1);
    EXPECT_EQ(design->inputPolicy(), LMViewControllerBase::ViewOnly);
    // Read-only leaves no tool active at all, rather than keeping one that ignores input.
    EXPECT_FALSE(tools->activeTool());
    design->setReadOnly(false);
    // Leaving read-only activates the select tool, not the simulation tool that was active before
    // read-only was switched on.
    EXPECT_EQ(tools->activeTool(), tools->toolAt(ToolManager::SelectToolIndex));
    EXPECT_EQ(design->inputPolicy(), LMViewControllerBase::EditAnywhere);
}

TEST_F(AppearanceControlsTest, ALongTapOnARulerAsksToDeleteItAtItsMiddle)
{
    // A ruler moved off the origin of the measures layer, in a zoomed view.
    auto ruler = std::make_shared<RulerDimension>(Vector2(-20.0f, 0.0f), Vector2(10.0f, 0.0f));
    {
        // The braces release the lock before the view is zoomed and a frame is grabbed.
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        ruler->initialize();
        // The end points average to (-5, 0), not to the ruler's origin. Shifted by (50, -10) the
        // middle lies at (45, -10), so an answer that used the ruler's position or ignored it
        // would be wrong.
        ruler->setPosition(Vector2(50.0f, -10.0f));
        shownLayer()->measuresLayer()->addChild(ruler);
    }
    // With a factor other than 1, scene and item coordinates differ, so the request must really be
    // mapped to the item.
    item->zoomAbsolute(1.7f, false);
    grab();
    QSignalSpy requested(design.get(), &LMDesignController::deleteRulerMeasureRequested);
    // The scene's signal is emitted directly, so this tests the controller's handling of it and
    // not the recognition of the gesture.
    emit shownScene()->dimensionLongTapped(ruler.get());
    ASSERT_EQ(requested.count(), 1);
    QPointF middle;
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const SceneElement &handle = *ruler->midHandle();
        // The handle's own origin is mapped through its parents, which brings in the ruler's
        // position. The second mapping then adds the view's zoom.
        const Vector2 inScene = handle.mapToScene(Vector2(0.0f, 0.0f));
        middle = item->mapSceneToItem(QPointF(double(inScene.x), double(inScene.y)));
    }
    // The int casts cut towards zero, so 96.8 becomes 96, whereas QPointF::toPoint would round it
    // to 97.
    EXPECT_EQ(requested.first().at(0).toPoint(), QPoint(int(middle.x()), int(middle.y())))
        << "the item point of the middle handle, cut to whole points";
    EXPECT_EQ(requested.first().at(1).toUInt(), uint(ruler->id()));

    // The id sent with the request is the one deleteElement takes, and it must find an element in
    // the measures layer as well as a stroke.
    design->deleteElement(uint(ruler->id()));
    const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
    EXPECT_TRUE(shownLayer()->measuresLayer()->children().empty());
}

TEST_F(AppearanceControlsTest, TheManipulatorLayerIsSwitchedWithoutItsChildren)
{
    std::shared_ptr<Layer> manip;
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        manip = shownLayer()->manipLayer();
    }
    ASSERT_TRUE(manip);
    // The test never switches the child itself, so a change in its state could come only from
    // switching its parent.
    auto child = std::make_shared<Layer>();
    manip->addChild(child);
    for (const bool active : { false, true }) {
        design->setManipLayerActive(active);
        EXPECT_EQ(manip->isActive(), active);
        EXPECT_TRUE(child->isActive()) << "the slider switches the layer, not what it holds";
    }
}

TEST_F(AppearanceControlsTest, TheWidthAndLineStyleStayAsTheyAreWithoutAnApplicationController)
{
    design->setLineWeight(3.0);
    design->setLineStyle(2);
    // An invalid QVariant takes the application controller away. The values 3.0 and 2 are set
    // before this, while the fixture's controller is still in place, so there is something to
    // keep.
    design->setAppController(QVariant());
    // Created after the first two setters so that their changes are not counted.
    QSignalSpy weight(design.get(), &LMDesignController::lineWeightChanged);
    QSignalSpy style(design.get(), &LMDesignController::lineStyleChanged);
    design->setLineWeight(6.0);
    design->setLineStyle(1);
    EXPECT_DOUBLE_EQ(design->lineWeight(), 3.0);
    EXPECT_EQ(design->lineStyle(), 2);
    EXPECT_EQ(weight.count(), 0);
    EXPECT_EQ(style.count(), 0);
}

// A page's controller before its render item is set: every control is safe to call and says nothing.
TEST(AppearanceControlsWithoutAView, EveryControlDoesNothingAndEmitsNothing)
{
    LMDesignController bare;
    // The slot takes a raw pointer, so this shared pointer keeps the ruler alive while the cases
    // run.
    auto ruler = std::make_shared<RulerDimension>(Vector2(0.0f, 0.0f), Vector2(10.0f, 0.0f));
    struct Case
    {
        const char *name;
        std::function<void()> run;
    };
    const std::vector<Case> cases {
        { "setLineWeight", [&] { bare.setLineWeight(4.0); } },
        { "setLineStyle", [&] { bare.setLineStyle(2); } },
        { "selectionDidChange", [&] { bare.selectionDidChange(); } },
        { "updateUIOnScreen", [&] { bare.updateUIOnScreen(); } },
        { "setManipLayerActive", [&] { bare.setManipLayerActive(false); } },
        { "toggleEditStrokePoints", [&] { bare.toggleEditStrokePoints(); } },
        { "cancelOutline", [&] { EXPECT_FALSE(bare.cancelOutline()); } },
        { "deleteElement", [&] { bare.deleteElement(1u); } },
        { "sceneSelectionBoundsDidChange",
            [&] { ASSERT_TRUE(QMetaObject::invokeMethod(&bare, "sceneSelectionBoundsDidChange")); } },
        { "dimensionLongTapped",
            [&] {
                // The slot is called by name, and the argument type has to be spelled with its
                // namespace to match the signature. invokeMethod returns false when nothing
                // matches, so the assertion keeps the case from passing without a call.
                ASSERT_TRUE(QMetaObject::invokeMethod(
                    &bare, "dimensionLongTapped", Q_ARG(LibVellox::RulerDimension *, ruler.get())));
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New spies for each case tie an unexpected signal to the control that was just run.
        QSignalSpy selection(&bare, &LMDesignController::selectionChanged);
        QSignalSpy onScreen(&bare, &LMDesignController::sceneSelectedBoundsUpdated);
        QSignalSpy preview(&bare, &LMDesignController::appearancePreviewChanged);
        QSignalSpy weight(&bare, &LMDesignController::lineWeightChanged);
        QSignalSpy style(&bare, &LMDesignController::lineStyleChanged);
        QSignalSpy deleteRequest(&bare, &LMDesignController::deleteRulerMeasureRequested);
        QSignalSpy points(&bare, &LMDesignController::isCustomizeStrokeActiveChanged);
        c.run();
        for (QSignalSpy *spy : { &selection, &onScreen, &preview, &weight, &style, &deleteRequest, &points })
            EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
    }
    // Checked after the whole table, so the toggle among the cases has already been tried.
    EXPECT_FALSE(bare.isCustomizeStrokeActive());
    EXPECT_FALSE(bare.previewColorMixed());
    EXPECT_FALSE(bare.previewLineStyleMixed());
}
