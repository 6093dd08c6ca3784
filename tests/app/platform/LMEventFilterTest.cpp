/*
 * Drives LMEventFilter with mouse and touch events sent to a watched object and checks the state
 * it keeps, the signals it emits and their order. The helpers deliver events synchronously, so the
 * filter's state can be read as soon as a call returns. SignalOrder collects signal names until
 * take() empties it, which limits each expectation to what happened since the last one. The
 * fixture supplies an enabled filter on a plain object. The touch list test uses a real window and
 * QTest's touch sequences instead, and later tests build further filters to check enabling,
 * changing the watched object and its destruction.
 */
#include "platform/LMEventFilter.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>
#include <QTouchEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the events it receives itself, after any filter let them through.
class WatchedObject : public QObject
{
public:
    bool event(QEvent *event) override
    {
        // Events of any type count, so an exact expected number must include everything sent to
        // the object.
        ++received;
        return QObject::event(event);
    }
    int received = 0;
};

// QTest::touchEvent needs a QWindow as its target, so a plain QObject will not do here.
class WatchedWindow : public QWindow
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate
            || event->type() == QEvent::TouchEnd) {
            ++touches;
            event->accept(); // no mouse events are made from the touches
            return true;
        }
        // The window's other events, such as those caused by showing and resizing it, still need
        // the normal handling.
        return QWindow::event(event);
    }
    int touches = 0;
};

// The order in which the filter's input signals arrive.
class SignalOrder
{
public:
    explicit SignalOrder(LMEventFilter &filter)
    {
        // Without a receiver object the lambdas run directly inside the emit, so names are
        // appended in emission order and no event loop is needed. The connections end with the
        // filter, not with this recorder, so the filter must not emit once the recorder is gone.
        QObject::connect(&filter, &LMEventFilter::activeMouseChanged, [this] { names << "activeMouse"; });
        QObject::connect(&filter, &LMEventFilter::mousePosChanged, [this] { names << "mousePos"; });
        QObject::connect(&filter, &LMEventFilter::activeTouchesChanged, [this] { names << "activeTouches"; });
        QObject::connect(&filter, &LMEventFilter::touchPointsChanged, [this] { names << "touchPoints"; });
    }
    // Empties the list in the same step, so the next call returns only signals that came later.
    QStringList take() { return std::exchange(names, {}); }

private:
    QStringList names;
};

void sendMouse(QObject *target, QEvent::Type type, const QPointF &position)
{
    // The one point serves as both local and global position. The buttons argument is the state
    // after the event: none once the left button is released, the left button during a press or
    // move.
    QMouseEvent event(type, position, position, Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // sendEvent does not take ownership, so the event can live on the stack, and event filters on
    // the target run before its event().
    QCoreApplication::sendEvent(target, &event);
}

// A touch event with one point whose position the filter does not read.
void sendTouch(QObject *target, QEvent::Type type)
{
    const QEventPoint point(1, QEventPoint::Pressed, QPointF(2, 2), QPointF(2, 2));
    QTouchEvent event(type, QPointingDevice::primaryPointingDevice(), Qt::NoModifier, { point });
    QCoreApplication::sendEvent(target, &event);
}

class LMEventFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        filter.setWatchedObject(&watched);
        filter.setEnabled(true);
    }

    // Declared before the filter, so it is destroyed after it and the filter never outlives its
    // watched object here.
    WatchedObject watched;
    LMEventFilter filter;
};

} // namespace

TEST_F(LMEventFilterTest, MousePressAndReleaseAreRecordedInOrderAndPassedOn)
{
    SignalOrder order(filter);
    // Each coordinate is rounded on its own: 10.5 gives 11 and 20.4 gives 20.
    sendMouse(&watched, QEvent::MouseButtonPress, QPointF(10.5, 20.4));
    EXPECT_TRUE(filter.activeMouse());
    EXPECT_EQ(filter.mousePos(), QPoint(11, 20));
    EXPECT_EQ(order.take(), (QStringList { "activeMouse", "mousePos" }));

    sendMouse(&watched, QEvent::MouseMove, QPointF(-3.5, 7.6));
    EXPECT_EQ(filter.mousePos(), QPoint(-4, 8)) << "halves round away from zero";
    sendMouse(&watched, QEvent::MouseMove, QPointF(-3.5, 7.6));
    EXPECT_EQ(order.take(), (QStringList { "mousePos", "mousePos" })) << "announced even when unchanged";

    // A release announces the position first and the flag second, the reverse of a press.
    sendMouse(&watched, QEvent::MouseButtonRelease, QPointF(10.5, 20.4));
    EXPECT_FALSE(filter.activeMouse());
    EXPECT_EQ(filter.mousePos(), QPoint(11, 20));
    EXPECT_EQ(order.take(), (QStringList { "mousePos", "activeMouse" }));
    // One press, two moves and one release make four.
    EXPECT_EQ(watched.received, 4) << "the watched object gets every event";
}

TEST(LMEventFilterTouchTest, TouchPointsThatAreDownAreListed)
{
    WatchedWindow window;
    window.resize(100, 100);
    window.show();
    LMEventFilter filter;
    filter.setWatchedObject(&window);
    filter.setEnabled(true);
    // The test owns the device it registers; deleting it unregisters it.
    const std::unique_ptr<QPointingDevice> owned(QTest::createTouchDevice());
    QPointingDevice *device = owned.get();

    // The temporary touch sequence sends its event when it is destroyed at the end of the
    // statement, so the next line already sees the result.
    QTest::touchEvent(&window, device).press(1, QPoint(5, 6));
    EXPECT_EQ(filter.touchPoints(), QVariantList { QPointF(5, 6) });
    // Connected after the first press, so only the signals of the second touch event are recorded.
    SignalOrder order(filter);
    // Point 1 is carried along unmoved while point 2 is new, so the event holds two points that
    // are down.
    QTest::touchEvent(&window, device).stationary(1).press(2, QPoint(7, 8));
    EXPECT_TRUE(filter.activeTouches());
    ASSERT_EQ(filter.touchPoints().size(), 2) << "pressed and stationary points are down";
    EXPECT_TRUE(filter.touchPoints().contains(QPointF(7, 8)));
    EXPECT_EQ(order.take(), (QStringList { "activeTouches", "touchPoints" }));

    QTest::touchEvent(&window, device).release(1, QPoint(5, 6)).release(2, QPoint(7, 8));
    EXPECT_TRUE(filter.activeTouches()) << "the event still carried points";
    EXPECT_TRUE(filter.touchPoints().isEmpty());
    // Each of the three touchEvent statements above sends one event, whatever number of points it
    // carries.
    EXPECT_EQ(window.touches, 3) << "the watched window gets every touch event";
}

TEST_F(LMEventFilterTest, DisablingClearsTheInputStateEvenWithoutAWatchedObject)
{
    sendMouse(&watched, QEvent::MouseButtonPress, QPointF(1, 1));
    sendTouch(&watched, QEvent::TouchBegin);
    ASSERT_TRUE(filter.activeTouches());
    // Created after the input was sent, so that it records only what disabling emits.
    SignalOrder order(filter);
    filter.setEnabled(false);
    EXPECT_FALSE(filter.activeMouse());
    EXPECT_FALSE(filter.activeTouches());
    EXPECT_TRUE(filter.touchPoints().isEmpty());
    EXPECT_EQ(filter.mousePos(), QPoint(1, 1)) << "the position is kept";
    EXPECT_EQ(order.take(), (QStringList { "activeMouse", "activeTouches", "touchPoints" }));

    sendMouse(&watched, QEvent::MouseButtonPress, QPointF(9, 9));
    EXPECT_FALSE(filter.activeMouse()) << "a disabled filter is not installed";

    // Nothing was ever active in this filter, yet all three signals are expected: clearing
    // announces them without regard to the old values.
    LMEventFilter unwatched;
    SignalOrder unwatchedOrder(unwatched);
    unwatched.setEnabled(false);
    EXPECT_EQ(unwatchedOrder.take(), (QStringList { "activeMouse", "activeTouches", "touchPoints" }));
}

TEST_F(LMEventFilterTest, WatchingWhileDisabledInstallsNothingUntilEnabled)
{
    LMEventFilter late;
    WatchedObject other;
    late.setWatchedObject(&other);
    sendMouse(&other, QEvent::MouseButtonPress, QPointF(3, 4));
    EXPECT_FALSE(late.activeMouse());
    late.setEnabled(true);
    // The press sent before enabling left no state behind, so a new one is needed.
    sendMouse(&other, QEvent::MouseButtonPress, QPointF(3, 4));
    EXPECT_TRUE(late.activeMouse());

    // Moving to another object clears the state and stops listening to the first.
    WatchedObject third;
    late.setWatchedObject(&third);
    EXPECT_FALSE(late.activeMouse());
    sendMouse(&other, QEvent::MouseButtonPress, QPointF(3, 4));
    EXPECT_FALSE(late.activeMouse());
    sendMouse(&third, QEvent::MouseButtonPress, QPointF(3, 4));
    EXPECT_TRUE(late.activeMouse());
}

TEST_F(LMEventFilterTest, ADestroyedWatchedObjectIsForgotten)
{
    auto object = std::make_unique<WatchedObject>();
    LMEventFilter own;
    own.setEnabled(true);
    // Here the filter is enabled before it has an object, the opposite order to SetUp, and must
    // still start watching.
    own.setWatchedObject(object.get());
    object.reset();
    EXPECT_EQ(own.watchedObject(), nullptr);
    // Switching off and on again has to cope with having no object; a stale pointer would be used
    // here after its object was deleted.
    own.setEnabled(false);
    own.setEnabled(true);
}
