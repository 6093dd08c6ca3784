/*
 * Raises the quit signals in the test process itself and checks that the notifier turns them into
 * a Qt signal carrying the signal's number, and that its handlers are gone once it is destroyed.
 */
#include "shell/LMQuitSignalNotifier.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(LMQuitSignalNotifierTest, TheSystemsQuitRequestsArriveAsASignal)
{
    LMQuitSignalNotifier notifier;
    ASSERT_TRUE(notifier.isActive());
    // One process has one set of handlers: a second notifier stays inactive.
    LMQuitSignalNotifier second;
    EXPECT_FALSE(second.isActive());

    QSignalSpy requests(&notifier, &LMQuitSignalNotifier::quitRequested);
    for (int signalNumber : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signalNumber);
        requests.clear();
        // Under the default action this would end the test program, hence the ASSERT on isActive()
        // beforehand.
        ASSERT_EQ(::raise(signalNumber), 0);
        ASSERT_TRUE(requests.wait(10000));
        EXPECT_EQ(requests.takeFirst().at(0).toInt(), signalNumber);
    }
}

TEST(LMQuitSignalNotifierTest, ItsHandlersGoWithIt)
{
    {
        LMQuitSignalNotifier notifier;
        ASSERT_TRUE(notifier.isActive());
    }
    struct sigaction current = {};
    // With null for the new action, sigaction only reads the current one.
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    // A later one takes the signals again.
    LMQuitSignalNotifier again;
    EXPECT_TRUE(again.isActive());
}

} // namespace
