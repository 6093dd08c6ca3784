/*
 * Checks how a draggable handle turns mouse, touch, pinch and long-press events into a position,
 * and whom it tells on the way. The fixture hangs one handle under a recording owner in a scene;
 * its tests feed events straight into the handle's handlers, then read the position, the tracked
 * pointer, the signals, the owner's records and the loupe. A drag runs from a press through moves
 * to a release or a cancel, and trackedTouchId carries it between events, with -1 meaning no drag.
 * The last two tests do without the fixture and cover the legacy handle and its conversion.
 */
#include "InputTestFixture.h"

#include "gpu/Texture2D.h"
#include "primitives/ControlPoint.h"
#include "primitives/ControlPointVersioned.h"

#include <QSignalSpy>

#include <functional>
#include <limits>
#include <vector>

using namespace LibVellox;

namespace {

// The element that owns a handle, recording what the handle tells it.
class Owner : public Sprite
{
public:
    void onControlPointMoveStarted(const std::shared_ptr<ControlPointVersioned> &handle) override
    {
        startedBy.push_back(handle.get());
    }
    void onControlPointMoved(const std::shared_ptr<ControlPointVersioned> &handle, const Vector2 &position) override
    {
        movedBy.push_back(handle.get());
        moves.push_back(position);
    }
    void onControlPointMoveFinished(const std::shared_ptr<ControlPointVersioned> &) override { ++finishes; }

    // Raw pointers are enough here: they are only compared with the fixture's handle, which the
    // fixture keeps alive.
    std::vector<ControlPointBase *> startedBy;
    std::vector<ControlPointBase *> movedBy;
    // One entry per call, in call order, so tests can check both how often the owner heard and
    // which position it was given.
    std::vector<Vector2> moves;
    int finishes = 0;
};

} // namespace

// Gives each test a fresh handle whose parent is the recording Owner; the scene and the tool
// manager are inherited.
class ControlPointVersionedTest : public InputTest
{
protected:
    void SetUp() override
    {
        // The base set-up must run first, because the scene that receives the owner below is not
        // made here.
        InputTest::SetUp();
        owner = std::make_shared<Owner>();
        handle = std::make_shared<ControlPointVersioned>(7);
        owner->addChild(handle);
        scene->addElement(owner);
    }

    // Events skip picking and go to the handle itself, so the return value is the handle's own
    // answer on whether it took the event.
    bool press(const Vector2 &at) { return handle->handleMouseInputEvent(mouse(InputKind::Press, at), tools.get()); }
    bool moveTo(const Vector2 &at) { return handle->handleMouseInputEvent(mouse(InputKind::Move, at), tools.get()); }
    bool release() { return handle->handleMouseInputEvent(mouse(InputKind::Release, {}), tools.get()); }
    // The defaults describe the start of a tap-and-hold; the tests of cancelling and of other
    // gestures pass their own phase and type.
    bool longPress(int state = GestureEvent::Started, int type = GestureEvent::TapAndHold)
    {
        return handle->handleGestureEvent(gesture(state, type), tools.get());
    }

    std::shared_ptr<Owner> owner;
    std::shared_ptr<ControlPointVersioned> handle;
};

TEST_F(ControlPointVersionedTest, NewHandleIsAnIdleUnselectableGrip)
{
    EXPECT_EQ(handle->type(), 6);
    EXPECT_EQ(handle->userData, 7);
    EXPECT_TRUE(handle->allowMagnifier);
    EXPECT_EQ(handle->trackedTouchId, -1);
    EXPECT_EQ(handle->lastScenePoint, Vector2(0, 0));
    EXPECT_FALSE(handle->isSelectable());
    EXPECT_TRUE(handle->acceptsInput());
}

TEST_F(ControlPointVersionedTest, DragFollowsThePointerAndTellsTheOwnerTwicePerStep)
{
    QSignalSpy started(handle.get(), &ControlPointVersioned::controlPointMoveStarted);
    QSignalSpy finished(handle.get(), &ControlPointVersioned::controlPointMoveFinished);
    QSignalSpy moved(handle.get(), &ControlPointVersioned::controlPointMoved);
    // A zoom other than 1 shows that, with no loupe open, the zoom does not scale the step: {4, 4}
    // to {14, 9} moves the handle by exactly {10, 5}.
    setZoom(2.0f);

    EXPECT_TRUE(press({ 4, 4 }));
    EXPECT_EQ(handle->trackedTouchId, 0);
    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(owner->startedBy.size(), 1u);
    EXPECT_EQ(owner->startedBy.front(), handle.get());

    // The step is taken in scene units and added to the handle's own position.
    EXPECT_TRUE(moveTo({ 14, 9 }));
    EXPECT_TRUE(near(handle->position(), { 10, 5 }));
    ASSERT_EQ(owner->moves.size(), 2u);
    EXPECT_TRUE(near(owner->moves[0], { 10, 5 }));
    EXPECT_TRUE(near(owner->moves[1], { 10, 5 }));
    EXPECT_EQ(owner->movedBy[1], handle.get());

    EXPECT_TRUE(release());
    EXPECT_EQ(handle->trackedTouchId, -1);
    EXPECT_EQ(finished.count(), 1);
    // The owner's finish hook is never called; owners connect to the signal instead.
    EXPECT_EQ(owner->finishes, 0);
    // The owner heard of the move through its hook; the signal of the same purpose stays silent
    // during a drag.
    EXPECT_EQ(moved.count(), 0);
}

// The handle remembers the pointer that pressed it last. Moves and releases with any other id
// return false and leave both the position and the remembered id as they were.
TEST_F(ControlPointVersionedTest, OnlyTheTrackedPointerDrivesTheHandle)
{
    EXPECT_TRUE(handle->handleTouchPoint(touch(3, InputKind::Press, { 0, 0 }), tools.get()));
    EXPECT_FALSE(handle->handleTouchPoint(touch(4, InputKind::Move, { 5, 5 }), tools.get()));
    EXPECT_FALSE(handle->handleTouchPoint(touch(4, InputKind::Release, { 5, 5 }), tools.get()));
    // The mouse counts as pointer 0, so it is refused while touch 3 holds the handle.
    EXPECT_FALSE(moveTo({ 5, 5 }));
    EXPECT_EQ(handle->position(), Vector2(0, 0));
    EXPECT_EQ(handle->trackedTouchId, 3);

    // A press of another pointer takes the handle over.
    EXPECT_TRUE(handle->handleTouchPoint(touch(5, InputKind::Press, { 1, 0 }), tools.get()));
    EXPECT_FALSE(handle->handleTouchPoint(touch(3, InputKind::Move, { 5, 5 }), tools.get()));
    // The takeover also restarts the measuring: from the new press at x = 1 to x = 3 is a step of
    // 2. Measured from the first press at 0 it would be 3.
    EXPECT_TRUE(handle->handleTouchPoint(touch(5, InputKind::Move, { 3, 0 }), tools.get()));
    EXPECT_TRUE(near(handle->position(), { 2, 0 }));
    EXPECT_TRUE(handle->handleTouchPoint(touch(5, InputKind::Release, { 3, 0 }), tools.get()));
    EXPECT_EQ(handle->trackedTouchId, -1);
}

TEST_F(ControlPointVersionedTest, AStepTooSmallToMoveIsLost)
{
    press({ 0, 0 });
    // The event is taken even though nothing moves, so the return value does not tell whether the
    // position changed.
    EXPECT_TRUE(moveTo({ 0.002f, 0 }));
    EXPECT_EQ(handle->position(), Vector2(0, 0));
    EXPECT_TRUE(owner->moves.empty());
    // The next step is measured from where the pointer went, not from where the handle stayed.
    moveTo({ 1.002f, 0 });
    // The tight tolerance matters: the step is 1.002 - 0.002 = 1, and a handle that had saved up
    // the small step would end at 1.002.
    EXPECT_TRUE(near(handle->position(), { 1, 0 }, 1e-6f));
}

TEST_F(ControlPointVersionedTest, UnderTheLoupeAStepIsScaledByHalfTheZoomButNeverOutrunsThePointer)
{
    // The expected factor is zoom / 2 held between 0.25 and 1: zoom 1 gives 10 * 0.5 = 5, zoom 4
    // would give 20 but stops at 10, and zoom 0.25 would give 1.25 but stays at 2.5.
    struct Case
    {
        float zoom;
        float moved;
    };
    // A pointer step of 10 scene units.
    const Case cases[] = { { 1.0f, 5.0f }, { 0.25f, 2.5f }, { 0.5f, 2.5f }, { 2.0f, 10.0f }, { 4.0f, 10.0f } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zoom);
        setZoom(c.zoom);
        // The handle is shared by all cases, so it goes back to the origin before each one;
        // otherwise the distances would add up.
        handle->setPositionIfMoved({ 0, 0 });
        press({ 0, 0 });
        // The long press comes after the press and leaves the drag running: the move below still
        // drives the handle, now at the loupe's slower rate.
        EXPECT_TRUE(longPress());
        ASSERT_TRUE(magnifierOpen);
        moveTo({ 10, 0 });
        EXPECT_TRUE(near(handle->position(), { c.moved, 0 }));
        // The loupe follows the handle.
        ASSERT_TRUE(loupe());
        EXPECT_TRUE(near(loupe()->viewingScenePos(), handle->position()));
        release();
        EXPECT_FALSE(magnifierOpen);
        EXPECT_TRUE(loupes().empty());
    }
}

TEST_F(ControlPointVersionedTest, AxisLocksKeepTheirCoordinate)
{
    struct Case
    {
        const char *name;
        bool xLocked;
        bool yLocked;
        Vector2 expected;
        // Calls expected from a single move: two when the position changes, none when both locks
        // leave the handle where it is.
        std::size_t ownerCalls;
    };
    const Case cases[] = {
        { "x locked", true, false, { 0, 10 }, 2 },
        { "y locked", false, true, { 10, 0 }, 2 },
        { "both locked", true, true, { 0, 0 }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        handle->setPositionIfMoved({ 0, 0 });
        // Drops the calls recorded by the previous case; the reset of the position just above adds
        // none.
        owner->moves.clear();
        // Both locks are set in every case, since the tool manager keeps them from one case to the
        // next.
        tools->setXLocked(c.xLocked);
        tools->setYLocked(c.yLocked);
        press({ 0, 0 });
        // The step is diagonal so that each lock has a coordinate to hold back and the free axis
        // has one to let through.
        moveTo({ 10, 10 });
        EXPECT_TRUE(near(handle->position(), c.expected));
        EXPECT_EQ(owner->moves.size(), c.ownerCalls);
        release();
    }
}

TEST_F(ControlPointVersionedTest, SettersTellTheOwnerOnlyOfRealChanges)
{
    handle->setPosition({ 1e-6f, 0 });
    EXPECT_TRUE(owner->moves.empty());
    handle->setPosition({ 5, 5 });
    // A direct setPosition reports once; the second report of a drag step comes from the move
    // around it.
    EXPECT_EQ(owner->moves.size(), 1u);

    // Owners place their handles without hearing back.
    handle->setPositionIfMoved({ 7, 7 });
    handle->setAngleIfChanged(0.5f);
    EXPECT_EQ(handle->position(), Vector2(7, 7));
    EXPECT_EQ(handle->angle(), 0.5f);
    EXPECT_EQ(owner->moves.size(), 1u);

    // The angle is already 0.5 from the silent setter, so the owner hears nothing.
    handle->setAngle(0.5f);
    EXPECT_EQ(owner->moves.size(), 1u);
    // NaN never equals itself, so an equality check sees a change both times: the count goes from
    // 1 to 3.
    handle->setAngle(std::numeric_limits<float>::quiet_NaN());
    handle->setAngle(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(owner->moves.size(), 3u);

    // A move reports through setPosition and once more, both times with the new position.
    owner->moves.clear();
    handle->moveBy({ 1, 0 });
    ASSERT_EQ(owner->moves.size(), 2u);
    EXPECT_EQ(owner->moves[0], Vector2(8, 7));
    EXPECT_EQ(owner->moves[1], Vector2(8, 7));
    // A step this small counts as no move, so both reports are left out, not just the one from
    // setPosition.
    handle->moveBy({ 0.001f, 0 });
    EXPECT_EQ(owner->moves.size(), 2u);
}

TEST_F(ControlPointVersionedTest, TheSceneCountsEveryDragThatEndsWhetherFinishedOrCancelled)
{
    // What a save that goes by the undo history alone would miss: a drag that pushed nothing.
    struct Case
    {
        const char *name;
        std::function<void()> gesture;
        // By how much the scene's counter must grow: one for each drag that was begun and then
        // ended, moved or not, and nothing for an end without a drag.
        std::uint64_t counted;
    };
    const Case cases[] = {
        { "press, move and release", [this] { press({ 0, 0 }); moveTo({ 6, 0 }); release(); }, 1 },
        { "press and release without a move", [this] { press({ 0, 0 }); release(); }, 1 },
        { "a cancelled drag keeps what it moved",
            [this] {
                press({ 0, 0 });
                moveTo({ 6, 0 });
                handle->handleMouseInputEvent(mouse(InputKind::Cancel, {}), tools.get());
            },
            1 },
        { "a cancel of no drag", [this] { handle->handleMouseInputEvent(mouse(InputKind::Cancel, {}), tools.get()); }, 0 },
        { "a release of no drag", [this] { release(); }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter keeps growing across the cases, so each one compares against its own
        // starting value.
        const std::uint64_t before = scene->finishedHandleDrags();
        c.gesture();
        EXPECT_EQ(scene->finishedHandleDrags() - before, c.counted);
    }
}

TEST_F(ControlPointVersionedTest, CancelEndsTheDragWithoutFinishingIt)
{
    struct Case
    {
        const char *name;
        std::function<bool()> cancel;
    };
    const Case cases[] = {
        { "mouse cancel", [this] { return handle->handleMouseInputEvent(mouse(InputKind::Cancel, {}), tools.get()); } },
        // A cancel ends the drag whatever pointer it comes from.
        { "touch cancel of another pointer",
            [this] { return handle->handleTouchPoint(touch(9, InputKind::Cancel, {}), tools.get()); } },
        { "long press cancelled", [this] { return longPress(GestureEvent::Canceled); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The spies are made anew in every case, so their counts start at zero although the handle
        // and the tools are shared.
        QSignalSpy finished(handle.get(), &ControlPointVersioned::controlPointMoveFinished);
        QSignalSpy cancelled(handle.get(), &ControlPointVersioned::controlPointMoveCancelled);
        QSignalSpy dismissed(tools.get(), &ToolManager::magnifierDismissed);
        // Both a drag and an open loupe are needed first, because one cancel has to end the two
        // together.
        press({ 0, 0 });
        longPress();
        ASSERT_FALSE(loupes().empty());

        EXPECT_TRUE(c.cancel());
        EXPECT_EQ(handle->trackedTouchId, -1);
        EXPECT_FALSE(magnifierOpen);
        EXPECT_TRUE(loupes().empty());
        // Checked before the second cancel, so exactly one request to hide the loupe belongs to
        // the cancel that ended the drag.
        EXPECT_EQ(dismissed.count(), 1);
        // Finished and cancelled exclude each other: a listener that acts on finished drags hears
        // nothing of this one.
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(cancelled.count(), 1);

        // Nothing is in progress any more: a second cancel cancels nothing.
        EXPECT_TRUE(c.cancel());
        // The event is still taken, but the signal depends on a drag being in progress.
        EXPECT_EQ(cancelled.count(), 1);
    }
}

TEST_F(ControlPointVersionedTest, LongPressOpensTheLoupeOverTheHandleWhereAllowed)
{
    struct Case
    {
        bool allowMagnifier;
        bool magnifierEnabled;
        bool opens;
    };
    // The loupe needs both the handle's own permission and the tool manager's switch; the last two
    // cases take away one at a time.
    const Case cases[] = { { true, true, true }, { false, true, false }, { true, false, false } };
    handle->setPositionIfMoved({ 30, 40 });
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.allowMagnifier << c.magnifierEnabled);
        QSignalSpy longPressed(handle.get(), &ControlPointVersioned::controlPointLongPressed);
        handle->allowMagnifier = c.allowMagnifier;
        tools->setMagnifierEnabled(c.magnifierEnabled);
        EXPECT_TRUE(longPress());
        // The signal reports the long press itself and comes even where the loupe is not allowed
        // to open.
        EXPECT_EQ(longPressed.count(), 1);
        EXPECT_EQ(magnifierOpen, c.opens);
        ASSERT_EQ(loupes().size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(loupe()->viewingScenePos(), Vector2(30, 40));
        }
        // A finished long press closes the loupe.
        EXPECT_TRUE(longPress(GestureEvent::Finished));
        EXPECT_FALSE(magnifierOpen);
    }
}

TEST_F(ControlPointVersionedTest, OtherGesturesAreNotTakenAsALongPress)
{
    QSignalSpy longPressed(handle.get(), &ControlPointVersioned::controlPointLongPressed);
    // Only the start phase looks at the gesture type: a tap that starts is refused and neither
    // signals nor opens anything.
    EXPECT_FALSE(longPress(GestureEvent::Started, GestureEvent::Tap));
    EXPECT_EQ(longPressed.count(), 0);
    EXPECT_FALSE(magnifierOpen);
    // The other phases are taken whatever the gesture.
    EXPECT_TRUE(longPress(GestureEvent::NoGesture, GestureEvent::Tap));
    EXPECT_TRUE(longPress(GestureEvent::Updated, GestureEvent::Tap));
    EXPECT_TRUE(longPress(GestureEvent::Finished, GestureEvent::Tap));
    EXPECT_TRUE(longPress(GestureEvent::Canceled, GestureEvent::Tap));
}

TEST_F(ControlPointVersionedTest, ReleaseAsksToHideTheLoupeEvenWhenNoneIsOpen)
{
    QSignalSpy dismissed(tools.get(), &ToolManager::magnifierDismissed);
    press({ 0, 0 });
    release();
    // The request follows the end of the drag, not the state of the loupe, so listeners must
    // accept it with none open.
    EXPECT_EQ(dismissed.count(), 1);
    // A release of no drag is not taken and asks for nothing.
    EXPECT_FALSE(release());
    EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(ControlPointVersionedTest, HandleWithoutOwnerDragsButTheLoupeStaysPut)
{
    // This handle is neither the child of an owner nor part of the scene; the fixture's own handle
    // plays no part here.
    auto orphan = std::make_shared<ControlPointVersioned>(0);
    QSignalSpy started(orphan.get(), &ControlPointVersioned::controlPointMoveStarted);
    QSignalSpy finished(orphan.get(), &ControlPointVersioned::controlPointMoveFinished);
    // The loupe is opened through the tool manager rather than by a long press, so the handle
    // meets one it did not open.
    tools->showMagnifier({ 0, 0 });

    EXPECT_TRUE(orphan->handleMouseInputEvent(mouse(InputKind::Press, { 0, 0 }), tools.get()));
    EXPECT_TRUE(orphan->handleMouseInputEvent(mouse(InputKind::Move, { 8, 0 }), tools.get()));
    // The open loupe slows this handle as well: the step of 8 is halved to 4.
    EXPECT_TRUE(near(orphan->position(), { 4, 0 }));
    ASSERT_TRUE(loupe());
    // With an owner the loupe would have moved along to the handle; here it stays where it was
    // opened.
    EXPECT_EQ(loupe()->viewingScenePos(), Vector2(0, 0));
    EXPECT_TRUE(orphan->handleMouseInputEvent(mouse(InputKind::Release, {}), tools.get()));
    // The signals do not depend on an owner, so start and finish are both reported.
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(ControlPointVersionedTest, PinchDrivesTheHandleAsPointerZero)
{
    QSignalSpy finished(handle.get(), &ControlPointVersioned::controlPointMoveFinished);
    // Without a started pinch there is no tracked pointer, so updates and finishes are refused.
    EXPECT_FALSE(handle->handlePinchEvent(pinch(GestureEvent::Updated, { 3, 0 }), tools.get()));
    EXPECT_FALSE(handle->handlePinchEvent(pinch(GestureEvent::Finished, { 3, 0 }), tools.get()));

    EXPECT_TRUE(handle->handlePinchEvent(pinch(GestureEvent::Started, { 0, 0 }), tools.get()));
    EXPECT_EQ(handle->trackedTouchId, 0);
    EXPECT_TRUE(handle->handlePinchEvent(pinch(GestureEvent::Updated, { 3, 0 }), tools.get()));
    EXPECT_TRUE(near(handle->position(), { 3, 0 }));
    // The mouse is pointer 0 too.
    EXPECT_TRUE(moveTo({ 4, 0 }));
    EXPECT_TRUE(near(handle->position(), { 4, 0 }));
    // A cancelled pinch is not taken and changes nothing.
    EXPECT_FALSE(handle->handlePinchEvent(pinch(GestureEvent::Canceled, { 4, 0 }), tools.get()));
    // Unlike a mouse or touch cancel, this leaves the drag running, and the finish below can still
    // end it.
    EXPECT_EQ(handle->trackedTouchId, 0);
    EXPECT_TRUE(handle->handlePinchEvent(pinch(GestureEvent::Finished, { 4, 0 }), tools.get()));
    EXPECT_EQ(handle->trackedTouchId, -1);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(ControlPointVersionedTest, EventsOfAClosedViewAreRefused)
{
    QSignalSpy started(handle.get(), &ControlPointVersioned::controlPointMoveStarted);
    auto closed = std::make_shared<DrawContext>(1);
    LibVellox::MouseInputData data;
    data.drawContext = closed;
    // The event must not keep the context alive: letting go of the pointer here is what makes the
    // view count as closed.
    closed.reset();

    data.kind = InputKind::Press;
    EXPECT_FALSE(handle->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), tools.get()));
    EXPECT_EQ(handle->trackedTouchId, -1);
    EXPECT_EQ(started.count(), 0);

    // A press from the open view starts a real drag, so the refusal of the next move is due to its
    // closed view and not to a missing drag.
    press({ 0, 0 });
    data.kind = InputKind::Move;
    data.position = { 50, 50 };
    EXPECT_FALSE(handle->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), tools.get()));
    EXPECT_EQ(handle->position(), Vector2(0, 0));
    // The release needs no view: it still ends the drag.
    data.kind = InputKind::Release;
    EXPECT_TRUE(handle->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), tools.get()));
    EXPECT_EQ(handle->trackedTouchId, -1);
}

TEST_F(ControlPointVersionedTest, EachFrameKeepsTheSizeOnScreenWithoutCountingAsAnEdit)
{
    setZoom(2.0f);
    // Forgets the changes made while setting up, so that the check below shows only what Update
    // did.
    handle->clearDirty();
    owner->clearDirty();
    handle->Update(panel, context.get());
    // The scale takes the value of the zoom on both axes, 2 here and 0.5 further down.
    EXPECT_EQ(handle->scale(), Vector2(2, 2));
    EXPECT_TRUE(handle->isClean());

    // An edit is not forgotten by the rescale.
    handle->setPosition({ 3, 3 });
    setZoom(0.5f);
    handle->Update(panel, context.get());
    EXPECT_EQ(handle->scale(), Vector2(0.5f, 0.5f));
    // Update must leave an earlier mark in place as well as set none of its own; clearing it would
    // lose the edit to {3, 3}.
    EXPECT_FALSE(handle->isClean());
}

// A plain TEST with its own suite name, as GoogleTest does not let TEST and TEST_F share one
// suite; context, tools and owner are therefore built by hand.
TEST(ControlPointTest, LegacyHandleTakesNoPickedInputAndTellsNobody)
{
    auto context = std::make_shared<DrawContext>(1);
    ToolManager tools(context);
    auto owner = std::make_shared<Owner>();
    auto legacy = std::make_shared<ControlPoint>();
    owner->addChild(legacy);
    QSignalSpy started(legacy.get(), &ControlPoint::controlPointMoveStarted);
    QSignalSpy finished(legacy.get(), &ControlPoint::controlPointMoveFinished);
    EXPECT_EQ(legacy->type(), 6);
    EXPECT_FALSE(legacy->acceptsInput());

    // Its own dispatchers still pass input on by phase.
    MouseInputData data;
    data.drawContext = context;
    data.kind = InputKind::Press;
    // Called directly, the handler works although acceptsInput is false; that flag does not block
    // the handler itself.
    EXPECT_TRUE(legacy->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), &tools));
    data.kind = InputKind::Move;
    data.position = { 6, 0 };
    EXPECT_TRUE(legacy->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), &tools));
    data.kind = InputKind::Release;
    EXPECT_TRUE(legacy->handleMouseInputEvent(std::make_shared<MouseInputEvent>(data), &tools));

    EXPECT_TRUE(near(legacy->position(), { 6, 0 }));
    // The legacy handle is lopsided: it moves and reports the finish, but gives no start signal
    // and calls no hook of its owner.
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(owner->startedBy.empty());
    EXPECT_TRUE(owner->moves.empty());
}

// Sets the legacy handle's properties one by one, then checks that the converted handle carries
// the same values.
TEST(ControlPointTest, ConversionTakesTheLegacyHandlesLookAndPlacement)
{
    ControlPoint legacy;
    legacy.userData = -4;
    legacy.allowMagnifier = false;
    auto texture = std::make_shared<Texture2D>(0u, 12, 10, nullptr, nullptr, false, QByteArray());
    legacy.setTexture(texture);
    legacy.setActive(false, false);
    legacy.setInheritParentTransform(false);
    legacy.setDrawSpace(2);
    legacy.setScale({ 3, 3 });
    legacy.setPosition({ 5, 6 });
    legacy.setAngle(0.5f);

    // The conversion builds a new object from the legacy one, which is left to its own scope.
    auto handle = std::make_shared<ControlPointVersioned>(legacy);
    EXPECT_EQ(handle->userData, -4);
    EXPECT_FALSE(handle->allowMagnifier);
    // The very same texture object is shared, not a copy of it, and the extent of 12 by 10 matches
    // it.
    EXPECT_EQ(handle->texture(), texture);
    EXPECT_EQ(handle->Width, 12u);
    EXPECT_EQ(handle->Height, 10u);
    EXPECT_FALSE(handle->isActive());
    EXPECT_FALSE(handle->inheritParentTransform());
    EXPECT_EQ(handle->drawSpace(), 2);
    EXPECT_EQ(handle->scale(), Vector2(3, 3));
    EXPECT_EQ(handle->position(), Vector2(5, 6));
    EXPECT_EQ(handle->angle(), 0.5f);
    EXPECT_FALSE(handle->isSelectable());
    // Input is where the two differ: the legacy handle reports that it accepts none, the converted
    // one does.
    EXPECT_TRUE(handle->acceptsInput());
    // The new handle starts with no drag in progress and no parent; whoever converts it has to add
    // it to its owner.
    EXPECT_EQ(handle->trackedTouchId, -1);
    EXPECT_EQ(handle->parentElement(), nullptr);
}
