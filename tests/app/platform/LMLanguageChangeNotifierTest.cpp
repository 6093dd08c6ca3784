// The process's language-change notifier: it follows the application's QEvent::LanguageChange, whichever
// thread asked for it, and reaches receivers on other threads queued.

#include "EventLoopWait.h"
#include "platform/LMLanguageChangeNotifier.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// sendEvent() delivers before it returns, so a spy on the same thread can be read straight
// afterwards.
void sendToApplication(QEvent::Type type)
{
    QEvent event(type);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
}

TEST(LMLanguageChangeNotifierTest, EmitsForEachLanguageChangeOfTheApplicationAndNothingElse)
{
    LMLanguageChangeNotifier *notifier = LMLanguageChangeNotifier::instance();
    ASSERT_TRUE(notifier);
    EXPECT_EQ(LMLanguageChangeNotifier::instance(), notifier);
    // Living on the application's thread is what makes the notifier's signal reach the spy
    // directly in the checks below.
    EXPECT_EQ(notifier->thread(), QCoreApplication::instance()->thread());
    QSignalSpy changed(notifier, &LMLanguageChangeNotifier::languageChanged);

    // Qt announces no empty translator, but taking one away again changes the language.
    QTranslator translator;
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(QCoreApplication::removeTranslator(&translator));
    EXPECT_EQ(changed.count(), 1);

    // Neither a custom event nor the closely related LocaleChange may count, so the total stays at
    // 1 until a real LanguageChange makes it 2.
    sendToApplication(QEvent::User);
    sendToApplication(QEvent::LocaleChange);
    EXPECT_EQ(changed.count(), 1);
    sendToApplication(QEvent::LanguageChange);
    EXPECT_EQ(changed.count(), 2);
}

TEST(LMLanguageChangeNotifierTest, AnotherThreadGetsTheSameNotifierAndHearsItQueued)
{
    QThread worker;
    worker.start();
    QObject receiver;
    receiver.moveToThread(&worker);
    LMLanguageChangeNotifier *fromWorker = nullptr;
    std::atomic<QThread *> heardOn { nullptr };
    // The blocking call holds the test thread until the lambda returns, so the plain pointer
    // fromWorker can be read afterwards and the connection exists before the event is sent.
    QMetaObject::invokeMethod(
        &receiver,
        [&] {
            fromWorker = LMLanguageChangeNotifier::instance();
            // Passing receiver as the context makes the lambda run on the receiver's thread;
            // without it, the lambda would run on the emitting thread.
            QObject::connect(fromWorker, &LMLanguageChangeNotifier::languageChanged, &receiver,
                [&] { heardOn = QThread::currentThread(); });
        },
        Qt::BlockingQueuedConnection);
    EXPECT_EQ(fromWorker, LMLanguageChangeNotifier::instance());

    sendToApplication(QEvent::LanguageChange);
    EXPECT_TRUE(lmtest::waitFor([&] { return heardOn.load() != nullptr; }, 10000));
    EXPECT_EQ(heardOn.load(), &worker);
    // The worker has to stop before receiver and worker go out of scope, as a running QThread must
    // not be destroyed.
    worker.quit();
    worker.wait();
}

} // namespace
