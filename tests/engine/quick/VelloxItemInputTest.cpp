/*
 * Sends presses, moves, releases, long presses and pinches to a view through its item calls and
 * checks what arrives: the records of its active tool, the zoom and position of its panel, or the
 * count kept by a handle. A view subclass overrides the tool manager factory to plant a recording
 * tool, so input takes the view's own path to it. The item calls queue input and a drawn frame
 * delivers it, so a test must draw a frame between sending input and reading records. The closing
 * tests drive a plain view instead, for input before it has a draw context, the magnifier,
 * registered rectangles and buffer scaling.
 */
#include "QuickHostFixture.h"

#include "gpu/RenderBuffer.h"
#include "gpu/GpuStates.h"
#include "gpu/Texture2D.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "tools/AbstractTool.h"
#include "input/GestureEvent.h"
#include "input/MouseInputEvent.h"
#include "input/PinchGestureEvent.h"
#include "tools/ToolManager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace LibVellox;

namespace {

// One input record as the active tool saw it.
struct Seen
{
    // Decides how the next two fields are read: as a mouse record or as a gesture.
    int eventType = 0;
    int phase = 0; // mouse kind or gesture state
    // Holds the gesture type, such as TapAndHold, when the record is a gesture.
    int button = 0;
    Vector2 position;
    // Stays 1 for everything but a pinch; a pinch that has just started reports 1 as well.
    float scale = 1.0f;
};

// Records every mouse and gesture record it gets; consumes pinches when told to.
class RecordingTool : public AbstractTool
{
public:
    explicit RecordingTool(std::weak_ptr<DrawContext> context)
        : AbstractTool(QStringLiteral("Recorder"), std::move(context))
    {
    }

    int type() const override { return annotationType; }
    bool contextActionTriggered(unsigned) override { return false; }
    // Touch records are dropped, so the list holds mouse and gesture input alone.
    void touchPressEvent(const PointList &) override { }
    void touchMoveEvent(const PointList &) override { }
    void touchReleaseEvent(const PointList &) override { }
    void touchCancelEvent(const PointList &) override { }
    void mousePressEvent(const std::shared_ptr<MouseInputEvent> &event) override { recordMouse(*event); }
    void mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &event) override { recordMouse(*event); }
    void mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &event) override { recordMouse(*event); }
    bool handleGestureEvent(const std::shared_ptr<GestureEvent> &event) override
    {
        Seen seen { EngineEvent::Gesture, event->gestureState(), event->gestureType(), event->position() };
        // The type check must come first, because the static cast below is valid for a pinch
        // alone.
        if (event->gestureType() == GestureEvent::Pinch)
            seen.scale = static_cast<const PinchGestureEvent &>(*event).scale();
        // Stored before the answer is worked out, so a consumed pinch is recorded just like an
        // unconsumed one.
        records.push_back(seen);
        return event->gestureType() == GestureEvent::Pinch && consumePinches;
    }

    std::vector<Seen> records;
    bool consumePinches = false;

private:
    // Press, move and release all end here; the kind stored as the phase tells them apart
    // afterwards.
    void recordMouse(const MouseInputEvent &event)
    {
        records.push_back({ EngineEvent::MouseInput, event.data().kind, event.data().button, event.data().position });
    }
};

class RecordingToolManager : public ToolManager
{
public:
    explicit RecordingToolManager(const std::shared_ptr<DrawContext> &context)
        : ToolManager(context)
        , tool(std::make_shared<RecordingTool>(context))
    {
        // The recorder takes over the select slot before that slot is made active, so the active
        // tool is the recorder from the start.
        installTool(SelectToolIndex, tool);
        setActiveTool(SelectToolIndex);
    }

    // Keeps the concrete type, so the tests can reach the records and the consume switch.
    std::shared_ptr<RecordingTool> tool;
};

// A view whose tool manager records the input its active tool gets.
class RecordingItem : public VelloxItem
{
public:
    // The cast holds because createToolManager() below makes this view's manager. The manager is
    // dereferenced unchecked, so call this once the view has been started.
    RecordingTool &tool() const { return *static_cast<RecordingToolManager *>(toolManager())->tool; }

protected:
    ToolManager *createToolManager(const std::shared_ptr<DrawContext> &context) override
    {
        return new RecordingToolManager(context);
    }
};

} // namespace

class QuickHostInputTest : public QuickHostTest
{
protected:
    void SetUp() override
    {
        QuickHostTest::SetUp();
        // recorder and the fixture's item point at the same view: one gives access to the
        // recording tool, the other serves the fixture's helpers.
        recorder = static_cast<RecordingItem *>(startItem(new RecordingItem()));
        item = recorder;
    }

    // This is the tool's live list, not a copy: it grows with each frame that delivers input until
    // a test clears it.
    std::vector<Seen> &seen() { return recorder->tool().records; }
    // The request has to precede the grab: a window frame the view did not ask for may just show
    // its last picture again.
    void frame()
    {
        recorder->requestVelloxFrame();
        grab();
    }

    RecordingItem *recorder = nullptr;
};

TEST_F(QuickHostInputTest, QueuedInputReachesTheToolInOrderInTheNextFrame)
{
    recorder->onPressed(10.5f, 20.25f, Qt::LeftButton);
    recorder->onPositionChanged(11.0f, 21.0f, Qt::LeftButton | Qt::RightButton);
    recorder->onPositionChanged(12.0f, 22.0f, Qt::RightButton);
    recorder->onPositionChanged(13.0f, 23.0f, Qt::NoButton);
    recorder->onReleased(14.0f, 24.0f, Qt::RightButton);
    EXPECT_TRUE(seen().empty()) << "input must wait for the frame";

    frame();
    struct Expected
    {
        int kind;
        int button;
        Vector2 position;
    };
    // Positions arrive in view pixels, two to an item pixel, so (10.5, 20.25) becomes (21, 40.5)
    // with its fraction kept. A move carries a single button: left wins when left and right are
    // both held, and a move with no button held is reported as middle.
    const Expected expected[] = {
        { InputKind::Press, Qt::LeftButton, { 21.0f, 40.5f } },
        { InputKind::Move, Qt::LeftButton, { 22.0f, 42.0f } },
        { InputKind::Move, Qt::RightButton, { 24.0f, 44.0f } },
        { InputKind::Move, Qt::MiddleButton, { 26.0f, 46.0f } },
        { InputKind::Release, Qt::RightButton, { 28.0f, 48.0f } },
    };
    // Stops the test on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(seen().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen()[i].eventType, EngineEvent::MouseInput);
        EXPECT_EQ(seen()[i].phase, expected[i].kind);
        EXPECT_EQ(seen()[i].button, expected[i].button);
        EXPECT_FLOAT_EQ(seen()[i].position.x, expected[i].position.x);
        EXPECT_FLOAT_EQ(seen()[i].position.y, expected[i].position.y);
    }

    frame();
    EXPECT_EQ(seen().size(), std::size(expected)) << "the queue is empty after the drain";
}

TEST_F(QuickHostInputTest, MovesBeyondTheSlopCancelTheLongPress)
{
    struct Case
    {
        const char *name;
        QPointF press;
        QPointF move;
        bool pending;
    };
    // The distance is the sum of the horizontal and vertical steps between positions cut down to
    // whole pixels. From (50, 60) to (53, 63) is 3 + 3 = 6 and still holds; to (54, 63) is 4 + 3 =
    // 7 and cancels. In the third case rounding (50.9, 60.9) to (51, 61) and (54.0, 63.9) to (54,
    // 64) would give 6, so cancelling there shows that fractions are dropped.
    const Case cases[] = {
        { "distance 6 keeps it", { 50.5, 60.5 }, { 53.5, 63.5 }, true },
        { "distance 7 cancels it", { 50.5, 60.5 }, { 54.5, 63.5 }, false },
        { "whole pixels are compared", { 50.9, 60.9 }, { 54.0, 63.9 }, false },
        { "backwards counts too", { 50.5, 60.5 }, { 46.5, 57.5 }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder->onPressed(float(c.press.x()), float(c.press.y()), Qt::LeftButton);
        // The pending state changes inside the item calls themselves, so this loop draws no frame.
        EXPECT_TRUE(recorder->pressAndHoldPending());
        recorder->onPositionChanged(float(c.move.x()), float(c.move.y()), Qt::LeftButton);
        EXPECT_EQ(recorder->pressAndHoldPending(), c.pending);
        recorder->onReleased(50.0f, 60.0f, Qt::LeftButton);
        EXPECT_FALSE(recorder->pressAndHoldPending()) << "a release ends the long press";
    }
}

TEST_F(QuickHostInputTest, PressHeldStillBecomesOneLongPressAtTheWholePixelPosition)
{
    recorder->onPressed(30.75f, 40.5f, Qt::LeftButton);
    // A step from (30, 40) to (32, 41) is a distance of 3, which is within the slop, so the long
    // press stays pending.
    recorder->onPositionChanged(32.0f, 41.0f, Qt::LeftButton);
    // Waiting here runs the event loop until the press is no longer pending. A cancelled press
    // would end the wait too, so the gesture count below is what proves that it fired.
    QTRY_VERIFY_WITH_TIMEOUT(!recorder->pressAndHoldPending(), 10000);
    frame();
    std::vector<Seen> gestures;
    // The press and the move are in the list as mouse records, so the gestures are picked out
    // first.
    for (const Seen &record : seen())
        if (record.eventType == EngineEvent::Gesture)
            gestures.push_back(record);
    ASSERT_EQ(gestures.size(), 1u);
    EXPECT_EQ(gestures[0].button, GestureEvent::TapAndHold);
    EXPECT_EQ(gestures[0].phase, GestureEvent::Started);
    // The press at (30.75, 40.5) is cut to (30, 40) and doubled to view pixels. The later move to
    // (32, 41) would have given 64 and 82, so the gesture reports where the press began.
    EXPECT_FLOAT_EQ(gestures[0].position.x, 60.0f);
    EXPECT_FLOAT_EQ(gestures[0].position.y, 80.0f);
}

TEST_F(QuickHostInputTest, PinchZoomsTheViewUnlessAToolConsumesIt)
{
    // Looks the panel up on each call, so it returns the target as it stands after the latest
    // frame.
    const auto panelZoom = [this] { return item->viewDrawContext()->renderPanelAt(0)->view.targetZoom; };
    item->zoomAbsolute(1.5f, false);
    recorder->onPinchStarted(QPointF(100, 80));
    recorder->onPinchUpdated(0.5f, QPointF(100, 80));
    frame();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_FLOAT_EQ(seen()[0].scale, 1.0f);
    EXPECT_EQ(seen()[0].phase, GestureEvent::Started);
    EXPECT_FLOAT_EQ(seen()[1].scale, 0.5f);
    EXPECT_FLOAT_EQ(seen()[1].position.x, 200.0f);
    // The zoom is divided by the pinch scale: 1.5 / 0.5 = 3. A larger zoom value shows more of the
    // scene.
    EXPECT_FLOAT_EQ(panelZoom(), 3.0f) << "an unconsumed pinch to half doubles the zoom";

    recorder->tool().consumePinches = true;
    item->zoomAbsolute(1.5f, false);
    recorder->onPinchStarted(QPointF(100, 80));
    // The centre also moves by 40 item pixels, so an unconsumed pinch would pan as well as zoom.
    // Both targets staying put shows that consuming it holds back the two effects together.
    recorder->onPinchUpdated(0.5f, QPointF(140, 80));
    frame();
    EXPECT_FLOAT_EQ(panelZoom(), 1.5f);
    EXPECT_EQ(item->viewDrawContext()->renderPanelAt(0)->view.targetPosition.x, 0.0f);
}

TEST_F(QuickHostInputTest, UnconsumedPinchAlsoPansByTheCentresMovement)
{
    item->zoomAbsolute(2.0f, false);
    recorder->onPinchStarted(QPointF(100, 80));
    // A scale of 1 leaves the zoom at 2, so the pan is the one change to the view.
    recorder->onPinchUpdated(1.0f, QPointF(110, 75));
    frame();
    const SceneView &view = item->viewDrawContext()->renderPanelAt(0)->view;
    // The centre moved by (20, -10) view pixels: the camera goes the other way, times the zoom.
    EXPECT_FLOAT_EQ(view.targetPosition.x, -40.0f);
    EXPECT_FLOAT_EQ(view.targetPosition.y, 20.0f);
}

namespace {

// A handle: takes input, and counts the mouse records it gets.
class CountingHandle : public Sprite
{
public:
    bool acceptsInput() const override { return true; }
    // The count is raised before it is compared, so the answer is true from the first record on
    // and the handle claims everything it counts.
    bool mousePressEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override { return ++heard > 0; }
    bool mouseMoveEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override { return ++heard > 0; }
    bool mouseReleaseEvent(const std::shared_ptr<MouseInputEvent> &, InputHost *) override { return ++heard > 0; }

    int heard = 0;
};

} // namespace

// While the view pans off handles, a left drag that finds no handle moves the view, so that the content
// follows the pointer, and neither the tool nor a handle hears of it (nor of a long press held during it);
// a drag on a handle, or with another button, goes on as always.
TEST_F(QuickHostInputTest, ADragOffEveryHandlePansWhileTheViewPansOffHandles)
{
    auto handle = std::make_shared<CountingHandle>();
    // The conversion puts the bytes in the order the RGBA format below names, and four bytes a
    // pixel leave no padding at the row ends.
    const QImage look = twoBandImage().convertToFormat(QImage::Format_RGBA8888);
    handle->setTexture(Texture2D::fromRawData(
        0x1908 /* RGBA */, look.constBits(), look.width(), look.height(), &filterNearest, &wrapClamp));
    handle->Width = handle->Height = 20;
    handle->setPosition(Vector2(60.0f, 0.0f));
    {
        const std::unique_ptr<SceneLock> lock = item->lockScene();
        ASSERT_TRUE(lock->scene());
        lock->scene()->addElement(handle);
    }
    struct Case
    {
        const char *name;
        bool panOffHandles;
        bool onHandle;
        Qt::MouseButton button;
        bool pans;
        std::size_t toolHears; // mouse records
        int handleHears;
    };
    // A count of 3 stands for the press, the move and the release of one drag.
    const Case cases[] = {
        { "off every handle: pans", true, false, Qt::LeftButton, true, 0, 0 },
        { "on a handle: the handle", true, true, Qt::LeftButton, false, 0, 3 },
        { "off every handle with the right button: the tool", true, false, Qt::RightButton, false, 3, 0 },
        { "off every handle while not panning: the tool", false, false, Qt::LeftButton, false, 3, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        item->zoomAbsolute(0.5f, false);
        item->setPanOffHandles(c.panOffHandles);
        seen().clear();
        handle->heard = 0;
        // Drawn before the start position is read, so that the new zoom and mode are in place and
        // not mistaken for panning.
        frame();
        const Vector2 start = item->viewDrawContext()->renderPanelAt(0)->view.targetPosition;
        // Mapped afresh for each case, because the pan of the first case shifts the view and with
        // it the handle's place in the item.
        const QPointF from = item->mapSceneToItem(c.onHandle ? QPointF(60, 0) : QPointF(-60, 30));
        const QPointF by(30, 10);
        recorder->onPressed(float(from.x()), float(from.y()), c.button);
        recorder->onPositionChanged(float(from.x() + by.x() / 2), float(from.y() + by.y() / 2), c.button);
        // Called directly instead of waiting for the timer, so that the long press falls between
        // the move and the release.
        recorder->onPressAndHold(float(from.x()), float(from.y()));
        // The move covered half the way, (15, 5), so a pan must count the release position too to
        // reach the full (30, 10).
        recorder->onReleased(float(from.x() + by.x()), float(from.y() + by.y()), c.button);
        frame();

        // Where the view does not pan, the long press may reach the tool as a gesture, so mouse
        // records are counted apart from it.
        std::size_t mouseRecords = 0;
        for (const Seen &record : seen())
            mouseRecords += record.eventType == EngineEvent::MouseInput ? 1 : 0;
        EXPECT_EQ(mouseRecords, c.toolHears);
        EXPECT_EQ(handle->heard, c.handleHears);
        EXPECT_EQ(item->pointerPanning(), false) << "the release ends the pan";
        // Measured from this case's own start, since the position is not reset between cases.
        const Vector2 moved = item->viewDrawContext()->renderPanelAt(0)->view.targetPosition - start;
        if (c.pans) {
            // Item pixels are two view pixels, each half a scene unit at this zoom: the camera goes the other way.
            EXPECT_FLOAT_EQ(moved.x, -30.0f);
            EXPECT_FLOAT_EQ(moved.y, -10.0f);
            EXPECT_EQ(seen().size(), 0u) << "the long press held during the pan reaches no tool";
        } else {
            EXPECT_FLOAT_EQ(moved.x, 0.0f);
            EXPECT_FLOAT_EQ(moved.y, 0.0f);
        }
    }
}

TEST_F(QuickHostTest, InputBeforeTheDrawContextDoesNothing)
{
    // This view is given no engine and no frame, so it has no draw context when the calls below
    // arrive.
    auto *bare = new VelloxItem(window->contentItem());
    bare->onPressed(1, 2, Qt::LeftButton);
    bare->onPositionChanged(3, 4, Qt::LeftButton);
    bare->onReleased(3, 4, Qt::LeftButton);
    bare->onPressAndHold(1, 2);
    bare->onPinchStarted(QPointF(1, 2));
    bare->onPinchUpdated(2.0f, QPointF(1, 2));
    EXPECT_FALSE(bare->pressAndHoldPending());
    // Without a draw context the new factor is not taken, and the getter answers with the default
    // of 1.
    bare->setBufferScalingFactor(2.0f);
    EXPECT_FLOAT_EQ(bare->bufferScalingFactor(), 1.0f);
}

TEST_F(QuickHostTest, MagnifierItemFollowsTheSceneAndKeepsFramesComing)
{
    item = makeItem();
    QQmlEngine qml;
    QQmlComponent component(&qml);
    // The rectangle starts out invisible, so its becoming visible can be put down to the
    // activation.
    component.setData("import QtQuick\nRectangle { width: 20; height: 20; visible: false }", {});
    std::unique_ptr<QQuickItem> magnifier(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_TRUE(magnifier);
    QSignalSpy changed(item, &VelloxItem::magnifierChanged);
    item->setMagnifier(magnifier.get());
    // Setting the same item again signals again, hence the count of two.
    item->setMagnifier(magnifier.get());
    EXPECT_EQ(changed.count(), 2);

    // Invoked by name, which also fails if the method cannot be reached through Qt's meta-object
    // system.
    ASSERT_TRUE(QMetaObject::invokeMethod(item, "activateMagnifier", Q_ARG(QPointF, QPointF(10, 20))));
    EXPECT_TRUE(magnifier->isVisible());
    // The magnifier's top left corner goes to the item position of the scene point, with no offset
    // added.
    const QPointF corner = item->mapSceneToItem(QPointF(10, 20));
    EXPECT_DOUBLE_EQ(magnifier->x(), corner.x());
    EXPECT_DOUBLE_EQ(magnifier->y(), corner.y());
    ASSERT_TRUE(QMetaObject::invokeMethod(item, "updateMagnifierPosition", Q_ARG(QPointF, QPointF(-30, 5))));
    EXPECT_DOUBLE_EQ(magnifier->x(), item->mapSceneToItem(QPointF(-30, 5)).x());
    ASSERT_TRUE(QMetaObject::invokeMethod(item, "deactivateMagnifier"));
    EXPECT_FALSE(magnifier->isVisible());

    magnifier.reset();
    EXPECT_EQ(item->magnifier(), nullptr) << "a destroyed magnifier is forgotten";
    // With no magnifier left, activating must do no harm; the result tells just that the method
    // was found and called.
    EXPECT_TRUE(QMetaObject::invokeMethod(item, "activateMagnifier", Q_ARG(QPointF, QPointF())));
}

TEST_F(QuickHostTest, VisibleRegisteredItemsGiveTheDrawContextTheirRectangles)
{
    item = makeItem();
    // Moves the view off the window's origin, so window and view coordinates differ: the rectangle
    // at (40, 30) is reported at (30, 25).
    item->setPosition(QPointF(10, 5));
    QQmlEngine qml;
    QQmlComponent component(&qml);
    component.setData("import QtQuick\nRectangle { x: 40; y: 30; width: 50; height: 20 }", {});
    const auto make = [&] {
        auto *made = qobject_cast<QQuickItem *>(component.create());
        made->setParentItem(window->contentItem());
        return made;
    };
    QQuickItem *shown = make();
    QQuickItem *faded = make();
    faded->setOpacity(0.01);
    QQuickItem *hidden = make();
    hidden->setVisible(false);
    QQuickItem *destroyed = make();
    // Of these, one rectangle is to come out: the item registered twice counts once, the nearly
    // transparent and the hidden one are left out, and the last is deleted while still registered.
    for (QQuickItem *registered : { shown, shown, faded, hidden, destroyed })
        item->registerGUIRectangle(registered);
    item->registerGUIRectangle(nullptr);
    delete destroyed;

    item->requestVelloxFrame();
    grab();
    EXPECT_EQ(item->viewDrawContext()->guiRectangles(), QList<QRectF> { QRectF(30, 25, 50, 20) });

    shown->setX(60);
    // The view is not asked for a frame here: the window's next one must pick up the move by
    // itself, giving 60 - 10 = 50.
    grab();
    EXPECT_EQ(item->viewDrawContext()->guiRectangles(), QList<QRectF> { QRectF(50, 25, 50, 20) });
}

TEST_F(QuickHostTest, BufferScalingFactorResizesTheBuffers)
{
    item = makeItem();
    QSignalSpy zoom(item, &VelloxItem::zoomChanged);
    item->setBufferScalingFactor(0.5f);
    EXPECT_FLOAT_EQ(item->bufferScalingFactor(), 0.5f);
    EXPECT_FLOAT_EQ(item->viewDrawContext()->bufferScalingFactor, 0.5f);
    // Scaling the buffers is announced through the zoom signal; how many times is left open.
    EXPECT_GE(zoom.count(), 1);
    grab();
    EXPECT_EQ(item->viewDrawContext()->mainBuffer->width, viewBufferSize().width() / 2) << "half the screen's pixels";

    // Cleared so that the count below covers the second factor alone, which differs from 0.5 by
    // about two parts in a million.
    zoom.clear();
    item->setBufferScalingFactor(0.500001f);
    EXPECT_EQ(zoom.count(), 0) << "a factor within the float tolerance changes nothing";
}
