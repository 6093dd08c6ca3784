// Every kind of handle in the engine: a drag through the handle's own input is one undo step, undo puts
// back where the element stood and redo brings the drag back.
#include "ManipulatorTestFixture.h"

#include "gpu/Texture2D.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "guides/ProportionMeasurmentCaliper.h"
#include "layers/ContentLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "manip/StrokeEditManip.h"
#include "manip/TransformManip.h"
#include "measure/CalibrationLine.h"
#include "measure/RulerDimension.h"
#include "measure/RulerDimensionControlPoint.h"
#include "measure/ScaleCaliper.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "strokes/Meshing.h"
#include "undo/UndoStack.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

// Makes a new 28 x 28 texture object at each call, so the handles built from it do not share one.
std::shared_ptr<Texture2D> handleImage()
{
    return std::make_shared<Texture2D>(0u, 28, 28, nullptr, nullptr, false, QByteArray());
}

// Brings the states of different elements into one form for sameState: x and y in turn, so three
// points give six values.
std::vector<float> flatten(const std::vector<Vector2> &points)
{
    std::vector<float> values;
    for (const Vector2 &point : points) {
        values.push_back(point.x);
        values.push_back(point.y);
    }
    return values;
}

::testing::AssertionResult sameState(const std::vector<float> &actual, const std::vector<float> &expected)
{
    // Has to come first, as the loop indexes both lists by the length of actual.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " values instead of " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // Positions go through float arithmetic on the way there and back, so differences up to
        // 0.001 count as equal. The first value that differs ends the comparison and is named.
        if (std::fabs(actual[i] - expected[i]) > 1e-3f)
            return ::testing::AssertionFailure() << "value " << i << " is " << actual[i] << ", not " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// Adds builders for the elements the handles belong to. They put the element into the active
// content layer or a layer under it, since a drag outside a scene pushes no undo step.
class HandleDragUndoTest : public ManipulatorTest
{
protected:
    // One handle kind in the scene: the drag a person makes, and what the scene holds of the element.
    struct Subject
    {
        // Both functions hold shared pointers to the element, so it stays alive after make has
        // returned. state reads the element anew at each call, which lets one function serve
        // before the drag, after it, after undo and after redo.
        std::function<void()> drag;
        std::function<std::vector<float>()> state;
    };

    std::shared_ptr<Stroke> addStroke(const std::vector<Vector2> &points)
    {
        auto stroke = std::make_shared<Stroke>(Meshing::Polyline);
        for (const Vector2 &point : points)
            stroke->m_path.addPoint(point);
        scene->activeContentLayer()->addChild(stroke);
        return stroke;
    }

    // Drags the caliper's band (the caliper itself, not a handle) with the mouse.
    void dragBand(ScaleCaliper &caliper, const Vector2 &from, const Vector2 &by)
    {
        // The drag goes out as press, two moves and release, so the band must join both moves into
        // one undo step. With by at zero the same four events are sent without leaving the
        // starting point.
        caliper.handleMouseInputEvent(mouse(InputKind::Press, from), tools.get());
        caliper.handleMouseInputEvent(mouse(InputKind::Move, from + by * 0.5f), tools.get());
        caliper.handleMouseInputEvent(mouse(InputKind::Move, from + by), tools.get());
        caliper.handleMouseInputEvent(mouse(InputKind::Release, from + by), tools.get());
    }

    std::shared_ptr<ScaleCaliper> addCaliper()
    {
        auto caliper = std::make_shared<ScaleCaliper>(ScaleCaliper::calibrationKind, 1.0f);
        caliper->initialize(handleImage(), handleImage(), handleImage(), Vector2(0, 0), Vector2(0, 0));
        scene->activeContentLayer()->measuresLayer()->addChild(caliper);
        caliper->Update(panel, context.get());
        return caliper;
    }

    // Takes the position and both ends, six values, so that one reading shows a drag of an end, of
    // the move handle or of the band.
    static std::vector<float> caliperState(const ScaleCaliper &caliper)
    {
        const ScaleCaliper::Placement p = caliper.placement();
        return flatten({ p.position, p.start, p.end });
    }
};

TEST_F(HandleDragUndoTest, EachHandleDragIsOneUndoStepThatUndoPutsBack)
{
    // Both parts are far above the 0.001 that sameState allows, so an element that follows only
    // one axis still moves visibly.
    const Vector2 by(12.0f, 7.0f);
    struct Kind
    {
        const char *name;
        std::function<Subject()> make;
    };
    // The make functions run inside the loop below and not while the table is built, so an element
    // enters the scene after the stack has been cleared. The inner lambdas copy what they capture,
    // because the locals of make are gone by the time they run.
    const std::vector<Kind> kinds {
        { "a stroke's own point handle",
            [&] {
                const auto stroke = addStroke({ { 0, 0 }, { 30, 10 }, { 60, 0 } });
                auto handle = std::make_shared<ControlPointVersioned>(1);
                stroke->addChild(handle);
                handle->setPosition(stroke->m_path[1]);
                // The offsets given to drag add up: two halves of (12, 7) end at (12, 7), and they
                // still have to make one undo step.
                return Subject { [=, this] { drag(handle, { by * 0.5f, by * 0.5f }); },
                    [stroke] { return flatten(pointsOf(*stroke)); } };
            } },
        { "the calibration line's start",
            [&] {
                auto line = std::make_shared<CalibrationLine>(handleImage());
                line->initialize();
                scene->activeContentLayer()->addChild(line);
                // The state holds both ends although one is dragged, so undo must also leave the
                // other where it was.
                return Subject { [=, this] { drag(line->startHandle(), { by }); },
                    [line] { return flatten({ line->startPoint(), line->endPoint() }); } };
            } },
        { "the calibration line's end",
            [&] {
                auto line = std::make_shared<CalibrationLine>(handleImage());
                line->initialize();
                scene->activeContentLayer()->addChild(line);
                return Subject { [=, this] { drag(line->endHandle(), { by, by }); },
                    [line] { return flatten({ line->startPoint(), line->endPoint() }); } };
            } },
        { "the scale caliper's start",
            [&] {
                const auto caliper = addCaliper();
                return Subject { [=, this] { drag(caliper->startHandle(), { by }); },
                    [caliper] { return caliperState(*caliper); } };
            } },
        { "the scale caliper's end",
            [&] {
                const auto caliper = addCaliper();
                return Subject { [=, this] { drag(caliper->endHandle(), { by * 0.5f, by * 0.5f }); },
                    [caliper] { return caliperState(*caliper); } };
            } },
        { "the scale caliper's move handle",
            [&] {
                const auto caliper = addCaliper();
                return Subject { [=, this] { drag(caliper->moveHandle(), { by }); },
                    [caliper] { return caliperState(*caliper); } };
            } },
        { "the scale caliper's band",
            [&] {
                const auto caliper = addCaliper();
                return Subject { [=, this] { dragBand(*caliper, Vector2(0, 0), by); },
                    [caliper] { return caliperState(*caliper); } };
            } },
        { "a guide line's handle",
            [&] {
                auto line = std::make_shared<GuideLine>(GuideLine::vertical);
                line->createHandle(handleImage());
                scene->activeContentLayer()->guidesLayer()->addGuide(line, GuidesLayer::midlineKey);
                // A guide line is described by one number, so its state has a single value.
                return Subject { [=, this] { drag(line->handle(), { by }); },
                    [line] { return std::vector<float> { line->position() }; } };
            } },
        { "the proportion guide's move handle",
            [&] {
                auto guide = std::make_shared<ProportionGuide>(0u);
                guide->createChildren(handleImage(), handleImage());
                scene->activeContentLayer()->guidesLayer()->addGuide(guide, GuidesLayer::proportionGuideKey);
                // Guide and handle are both recorded, because undo has to bring the handle back
                // along with the guide.
                return Subject { [=, this] { drag(guide->movementHandle(), { by }); },
                    [guide] { return flatten({ guide->position(), guide->movementHandle()->position() }); } };
            } },
        { "the proportion caliper's move handle",
            [&] {
                auto caliper = std::make_shared<ProportionMeasurmentCaliper>(1.0f);
                caliper->initialize();
                scene->activeContentLayer()->guidesLayer()->addChild(caliper);
                caliper->Update(panel, context.get());
                return Subject { [=, this] { drag(caliper->moveHandle(), { by }); },
                    [caliper] { return flatten({ caliper->position() }); } };
            } },
        { "a ruler's end",
            [&] {
                auto ruler = std::make_shared<RulerDimension>(Vector2(0, 0), Vector2(0, 80));
                ruler->initialize();
                scene->activeContentLayer()->measuresLayer()->addChild(ruler);
                // Handling the pending events is part of the drag, so that the step is on the
                // stack before the loop counts it.
                return Subject { [=, this] {
                                    drag(ruler->endHandle(), { by });
                                    // The ruler records its drag once the release has been handled.
                                    QCoreApplication::processEvents();
                                },
                    [ruler] { return flatten({ ruler->startHandle()->position(), ruler->endHandle()->position() }); } };
            } },
        { "the stroke editor's point handle",
            [&] {
                const auto stroke = addStroke({ { 0, 0 }, { 30, 10 }, { 60, 0 } });
                std::shared_ptr<Texture2D> texture;
                auto manip = std::make_shared<StrokeEditManip>(stroke->elementId(), context, texture);
                scene->activeContentLayer()->manipLayer()->addChild(manip);
                manip->refreshHandles();
                manip->Update(panel, context.get());
                // The state is read from the stroke and not from the manipulator, so the edit has
                // to reach the stroke itself.
                return Subject { [=, this] { drag(manip->handles()[2], { by }); },
                    [stroke] { return flatten(pointsOf(*stroke)); } };
            } },
        { "the transform frame's move handle",
            [&] {
                const auto stroke = addStroke({ { 0, 0 }, { 30, 10 }, { 60, 0 } });
                auto manip = std::make_shared<TransformManip>(
                    std::vector<std::shared_ptr<SceneElement>> { stroke }, tools.get());
                scene->activeContentLayer()->manipLayer()->addChild(manip);
                manip->Update(panel, context.get());
                // The handle is picked by its index, so a new order of the frame's handles would
                // turn this into a different drag.
                return Subject { [=, this] { drag(manip->handles()[9], { by }); },
                    [stroke] { return flatten(scenePointsOf(*stroke)); } };
            } },
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // Steps left by the kind before are dropped; its element stays in the scene.
        stack().clear();
        const Subject subject = kind.make();
        const std::vector<float> before = subject.state();
        // Counted after make, so that a step pushed while the element was built is not taken for
        // the drag's.
        const int steps = stack().count();

        subject.drag();
        const std::vector<float> after = subject.state();
        // Without this check, an undo that does nothing would pass after a drag that did nothing.
        ASSERT_FALSE(sameState(after, before)) << "the drag moved nothing";
        // The undo below takes back one step, so it can restore the whole drag only if the drag
        // pushed exactly one.
        ASSERT_EQ(stack().count(), steps + 1);

        stack().undo();
        EXPECT_TRUE(sameState(subject.state(), before));
        stack().redo();
        EXPECT_TRUE(sameState(subject.state(), after));
    }
}

TEST_F(HandleDragUndoTest, UndoOfACaliperOrCalibrationLineDragTellsItsFollowers)
{
    // The calibration overlay follows handlesMoved, the photo match follows signalControlPointMoved.
    const auto caliper = addCaliper();
    QSignalSpy caliperMoves(caliper.get(), &ScaleCaliper::handlesMoved);
    drag(caliper->endHandle(), { Vector2(20.0f, 0.0f) });
    // Drops the signals of the drag itself, so what is checked next comes from the undo.
    caliperMoves.clear();
    stack().undo();
    ASSERT_FALSE(caliperMoves.isEmpty());
    // The second argument of the last signal has to match the end point as undo left it, so a
    // follower can use it directly.
    EXPECT_EQ(caliperMoves.last().at(1).toPointF(), QPointF(caliper->endPoint().x, caliper->endPoint().y));

    auto line = std::make_shared<CalibrationLine>(handleImage());
    line->initialize();
    scene->activeContentLayer()->addChild(line);
    QSignalSpy lineMoves(line.get(), &CalibrationLine::signalControlPointMoved);
    drag(line->startHandle(), { Vector2(0.0f, 15.0f) });
    lineMoves.clear();
    stack().undo();
    EXPECT_FALSE(lineMoves.isEmpty());
    // The line is new, so this is the start it had before the drag moved it by (0, 15).
    EXPECT_EQ(line->startPoint(), Vector2(-300.0f, 0.0f));
}

TEST_F(HandleDragUndoTest, ADragThatEndsWhereItBeganOrOutsideAScenePushesNothing)
{
    const auto caliper = addCaliper();
    // The offsets (10, 0) and (-10, 0) add up to zero: the handle does move, but the drag ends
    // where it began.
    drag(caliper->startHandle(), { Vector2(10.0f, 0.0f), Vector2(-10.0f, 0.0f) });
    EXPECT_EQ(stack().count(), 0) << "back where it began";
    dragBand(*caliper, Vector2(0, 0), Vector2(0, 0));
    EXPECT_EQ(stack().count(), 0) << "a press on the band without a move";

    // A stroke's point dragged while the stroke is in no scene.
    auto loose = std::make_shared<Stroke>(Meshing::Polyline);
    loose->m_path.addPoint(Vector2(0, 0));
    auto handle = std::make_shared<ControlPointVersioned>(0);
    loose->addChild(handle);
    drag(handle, { Vector2(5.0f, 5.0f) });
    // The drag still changes the path, (0, 0) plus (5, 5); only the undo step is missing, as the
    // loose stroke has no scene.
    EXPECT_EQ(loose->m_path[0], Vector2(5.0f, 5.0f));
    EXPECT_EQ(stack().count(), 0);
}
