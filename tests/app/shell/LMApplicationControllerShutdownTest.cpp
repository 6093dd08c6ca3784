// The ordered shutdown: its two halves, their watchdogs (shortened), shutdownComplete exactly once, and
// closeMainWindow with other windows open.

#include "EventLoopWait.h"
#include "LogRecorder.h"
#include "ShellTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/App.h"
#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "platform/LMShutdownState.h"
#include "screens/base/LMViewControllerBase.h"
#include "shell/LMApplicationController.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

using shelltest::ShellTest;

// Log category under which both halves of the shutdown write; the tests count the next two
// messages in it to tell which half has run and how often.
const QString lmx = QStringLiteral("lmx");
const QString started = QStringLiteral("Application shutdown started");
const QString finishing = QStringLiteral("Application shutdown finishing");
// Twice the longest wait for shutdownComplete below (30000 ms). A test that gives a watchdog this
// interval fails on its own wait first, which means that watchdog cannot be what ended the
// shutdown.
constexpr int longWatchdogMs = 60000;

// The final save is held until the test ends it.
class HeldSaveController : public LMApplicationController
{
public:
    // Public because the test plays the part of the save: it calls finish(), or setException() and
    // then finish(), at the moment it wants the save to end.
    QPromise<void> save;

protected:
    QFuture<void> startFinalSave() override
    {
        // Started but not finished, so the future handed to the controller reports a running save
        // until the test acts on the promise.
        save.start();
        return save.future();
    }
};

class ShutdownTest : public ShellTest
{
protected:
    // Lets the event loop run for the time given; timers due meanwhile fire.
    static void runEventLoopFor(int ms)
    {
        // The wait spins an event loop until the marker fires. The 30 s on top is slack for a busy
        // machine and is not normally spent: a call with 50 returns after about 50 ms.
        QTimer marker;
        marker.setSingleShot(true);
        QSignalSpy elapsed(&marker, &QTimer::timeout);
        marker.start(ms);
        ASSERT_TRUE(elapsed.wait(ms + 30000));
    }

    // The local cloud back-end's folder is taken by a file: the cloud client cannot start, so there is no
    // cloud database.
    void withoutCloudDatabase()
    {
        // QFile creates a missing file but not missing folders, hence the mkpath first. The
        // blocker closes when it leaves scope and stays on disk as an empty file. Call this before
        // constructing the controller, as the tests here do, so that the file is in place when the
        // cloud client tries to start.
        ASSERT_TRUE(QDir().mkpath(appDataPath()));
        QFile blocker(appDataPath() + QStringLiteral("/cloud_local"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }

    // Whether the database stops within a while: it then refuses every write with "failed precondition".
    static bool terminated(firebase::firestore::Firestore *firestore)
    {
        // A default-constructed future is neither complete nor pending, so the first poll falls
        // through to the second condition and sends the first write.
        firebase::Future<void> probe;
        return lmtest::waitFor(
            [&] {
                if (probe.status() == firebase::kFutureStatusComplete
                    && probe.error() == firebase::firestore::kErrorFailedPrecondition)
                    return true;
                // One write at a time: a pending probe is left alone, while one that ended in any
                // other way, success included, is replaced by a new one. A database that still
                // accepts writes is therefore probed again until it refuses or the 10 s are over.
                if (probe.status() != firebase::kFutureStatusPending)
                    probe = firestore->Document("lmx_cases/probe/changes/1").Set({});
                return false;
            },
            10000);
    }

    // A fixture member, so it is listening before the test body builds its controller and outlives
    // it.
    LogRecorder log;
};

TEST_F(ShutdownTest, WithoutAnOpenCaseOrCloudDatabaseItFinishesOnTheNextPassOfTheEventLoop)
{
    withoutCloudDatabase();
    LMApplicationController controller;
    // With both watchdogs out of reach, the completion awaited below has to come from the regular
    // path.
    controller.setShutdownWatchdogIntervals(longWatchdogMs, longWatchdogMs);
    QSignalSpy shuttingDown(&controller, &LMApplicationController::applicationShuttingDown);
    QSignalSpy complete(&controller, &LMApplicationController::shutdownComplete);

    controller.shutdown();

    // Read straight after the call without running the event loop: the flag, the signal and the
    // first message must all come from inside shutdown().
    EXPECT_TRUE(LMShutdownState::flag().load());
    EXPECT_EQ(shuttingDown.size(), 1);
    EXPECT_EQ(log.count(lmx, started), 1);
    EXPECT_EQ(log.count(lmx, finishing), 0) << "finishShutdown runs from the event loop, not inside shutdown";
    EXPECT_EQ(complete.size(), 0);
    // Without a cloud database shutdownComplete comes inside finishShutdown.
    ASSERT_TRUE(complete.wait(10000));
    EXPECT_EQ(log.count(lmx, finishing), 1);

    // Later calls of every entry do nothing.
    controller.shutdown();
    controller.closeMainWindow();
    controller.finishShutdown();
    // Gives anything the repeated calls might have queued a chance to run before the counts are
    // compared.
    runEventLoopFor(50);
    EXPECT_EQ(shuttingDown.size(), 1);
    EXPECT_EQ(complete.size(), 1);
    EXPECT_EQ(log.count(lmx, started), 1);
    EXPECT_EQ(log.count(lmx, finishing), 1);
}

TEST_F(ShutdownTest, ASaveSlowerThanItsWatchdogDoesNotHoldTheQuit)
{
    withoutCloudDatabase();
    HeldSaveController controller;
    // The first interval guards the save, the second the cloud database. The save is held open
    // here, so the 20 ms watchdog is what moves the shutdown on.
    controller.setShutdownWatchdogIntervals(20, longWatchdogMs);
    QSignalSpy complete(&controller, &LMApplicationController::shutdownComplete);

    controller.shutdown();
    ASSERT_TRUE(complete.wait(10000));
    EXPECT_EQ(log.count(lmx, finishing), 1);

    // The save ends at last: its continuation finds the shutdown finishing already.
    controller.save.finish();
    runEventLoopFor(50);
    EXPECT_EQ(log.count(lmx, finishing), 1);
    EXPECT_EQ(complete.size(), 1);
}

TEST_F(ShutdownTest, TheEndOfTheSaveFinishesTheShutdownBeforeItsWatchdog)
{
    withoutCloudDatabase();
    HeldSaveController controller;
    controller.setShutdownWatchdogIntervals(longWatchdogMs, longWatchdogMs);
    QSignalSpy complete(&controller, &LMApplicationController::shutdownComplete);

    controller.shutdown();
    // 50 ms is far below the 60 s watchdog, so a finishing message at this point could only mean
    // that the shutdown did not wait for the save.
    runEventLoopFor(50);
    EXPECT_EQ(log.count(lmx, finishing), 0) << "the save is still running";

    // The save ends on this thread: the shutdown finishes (here without a cloud database, completely)
    // inside that call.
    controller.save.finish();
    // Polls the count instead of calling complete.wait(), which waits for a further emission and
    // would time out if the signal already came inside finish().
    ASSERT_TRUE(lmtest::waitFor([&] { return complete.size() == 1; }, 10000));
    EXPECT_EQ(log.count(lmx, finishing), 1);
}

TEST_F(ShutdownTest, ASaveThatFailsLeavesTheShutdownToItsWatchdog)
{
    withoutCloudDatabase();
    HeldSaveController controller;
    // Long enough that the 50 ms check below ends well before the watchdog, short enough for the
    // 30 s wait to see it fire.
    controller.setShutdownWatchdogIntervals(2000, longWatchdogMs);
    QSignalSpy complete(&controller, &LMApplicationController::shutdownComplete);

    controller.shutdown();
    // The exception has to be set before finish(), as QPromise ignores it afterwards.
    controller.save.setException(std::make_exception_ptr(std::runtime_error("disk full")));
    controller.save.finish();
    runEventLoopFor(50);
    EXPECT_EQ(log.count(lmx, finishing), 0);

    ASSERT_TRUE(complete.wait(30000));
    EXPECT_EQ(log.count(lmx, finishing), 1);
}

TEST_F(ShutdownTest, TheCloudDatabasePushesItsLastWritesAndStops)
{
    // withoutCloudDatabase() is left out on purpose: this test needs the database running, to see
    // it stopped at the end.
    LMApplicationController controller;
    controller.setShutdownWatchdogIntervals(longWatchdogMs, longWatchdogMs);
    QSignalSpy complete(&controller, &LMApplicationController::shutdownComplete);

    controller.shutdown();
    ASSERT_TRUE(complete.wait(30000));

    firebase::firestore::Firestore *firestore
        = firebase::firestore::Firestore::GetInstance(firebase::App::GetInstance());
    ASSERT_NE(firestore, nullptr);
    EXPECT_TRUE(terminated(firestore));
}

TEST_F(ShutdownTest, ACloudDatabaseThatCannotPushItsWritesDoesNotHoldTheQuit)
{
    LMApplicationController controller;
    // The save keeps its long watchdog and the database gets 20 ms, so completion within 30 s
    // shows that the second watchdog works.
    controller.setShutdownWatchdogIntervals(longWatchdogMs, 20);
    QSignalSpy complete(&controller, &LMApplicationController::shutdownComplete);
    firebase::App *app = firebase::App::GetInstance();
    ASSERT_NE(app, nullptr);
    firebase::firestore::Firestore *firestore = firebase::firestore::Firestore::GetInstance(app);
    ASSERT_NE(firestore, nullptr);
    // A write whose acknowledgement never comes: the wait for pending writes cannot end.
    lmcloud::TestApi::holdAcks(app, true);
    const firebase::Future<void> held = firestore->Document("lmx_cases/held/changes/1").Set({});

    controller.shutdown();
    ASSERT_TRUE(complete.wait(30000));
    EXPECT_EQ(complete.size(), 1);

    // The acknowledgement arrives after all; the wait ends and the database stops, without a second
    // shutdownComplete.
    lmcloud::TestApi::holdAcks(app, false);
    ASSERT_TRUE(lmtest::waitFor([&] { return held.status() == firebase::kFutureStatusComplete; }, 10000));
    // Waits until the database has really stopped, then runs the loop a little longer, so that a
    // second shutdownComplete would have had time to arrive.
    ASSERT_TRUE(terminated(firestore));
    runEventLoopFor(50);
    EXPECT_EQ(complete.size(), 1);
}

// A screen controller as the shutdown sees it: the page on show names it, and it hands its scene to the
// open case.
class FlushingScreenController : public LMViewControllerBase
{
    Q_OBJECT
public:
    // A count rather than a flag, so that a scene flushed twice is noticed too.
    int flushes = 0;

public slots:
    void flushSceneToCase() override { ++flushes; }
};

TEST_F(ShutdownTest, TheSceneOnShowReachesItsCaseAndTheAnalyticsQueueItsFilesBeforeTheSave)
{
    withoutCloudDatabase();
    HeldSaveController controller;
    controller.setShutdownWatchdogIntervals(longWatchdogMs, longWatchdogMs);
    QQmlEngine engine;
    // The engine and the main window are set up before the shutdown: the analytics client exists
    // only once the engine has started, and the screen is found through a property of the window.
    controller.setQmlEngine(&engine);
    controller.addContent();
    QQuickWindow mainWindow;
    controller.initializeVellox(&mainWindow);
    FlushingScreenController screen;
    mainWindow.setProperty("currentController", QVariant::fromValue<QObject *>(&screen));
    // The file name is appended without a separator: for a cache folder /c/app the test looks at
    // /c/appevents.qmp, beside the folder. The old file is removed first so that finding it later
    // proves this shutdown wrote it.
    const QString queue = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QFile::remove(queue + QStringLiteral("events.qmp"));

    controller.shutdown();

    // The save is still held and the event loop has not been run by the test, so the flush and the
    // queue files must be done by the time shutdown() returns.
    EXPECT_EQ(screen.flushes, 1);
    EXPECT_EQ(log.count(lmx, QStringLiteral("Flushing active scene to case before quit")), 1);
    EXPECT_TRUE(QFile::exists(queue + QStringLiteral("events.qmp")));
    EXPECT_TRUE(QFile::exists(queue + QStringLiteral("profiles.qmp")));
    controller.save.finish();
}

TEST_F(ShutdownTest, APageWithoutAScreenControllerHasNothingToFlush)
{
    withoutCloudDatabase();
    LMApplicationController controller;
    QQuickWindow mainWindow;
    controller.initializeVellox(&mainWindow);
    // A plain QObject in the property that normally names a screen controller: the shutdown has to
    // check the type before it flushes.
    QObject notAScreenController;
    mainWindow.setProperty("currentController", QVariant::fromValue<QObject *>(&notAScreenController));

    controller.shutdown();

    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Flushing")), 0);
}

// A top-level window of the test that may refuse to close.
class TestWindow : public QWindow
{
public:
    TestWindow(Qt::WindowType type, bool refusesToClose, QWindow *transientParent = nullptr)
        : m_refusesToClose(refusesToClose)
    {
        setFlags(type);
        setTransientParent(transientParent);
        resize(160, 120);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // A close event arrives accepted, so leaving it alone lets the window close; ignoring it
        // keeps the window visible.
        if (m_refusesToClose)
            event->ignore();
    }

private:
    bool m_refusesToClose;
};

TEST_F(ShutdownTest, CloseMainWindowShutsDownOnlyWhenNoOrdinaryWindowStaysOpen)
{
    struct Case
    {
        const char *name;
        Qt::WindowType type;
        bool refusesToClose;
        // Gives the window the row's owner as transient parent. The two dialog rows differ in this
        // alone: without a parent the dialog that stays open prevents the shutdown, with one it
        // does not.
        bool transient;
        bool shutsDown;
    };
    const std::vector<Case> cases {
        { "an ordinary window that closes", Qt::Window, false, false, true },
        { "an ordinary window that stays open", Qt::Window, true, false, false },
        { "a dialog that stays open", Qt::Dialog, true, false, false },
        { "a tool window that stays open", Qt::Tool, true, false, true },
        { "a splash screen that stays open", Qt::SplashScreen, true, false, true },
        { "a tooltip that stays open", Qt::ToolTip, true, false, true },
        { "a dialog of another window that stays open", Qt::Dialog, true, true, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        withoutCloudDatabase();
        LMApplicationController controller;
        controller.setShutdownWatchdogIntervals(longWatchdogMs, longWatchdogMs);
        // The main window is known but not shown: closing it is not at stake here.
        QQuickWindow mainWindow;
        controller.initializeVellox(&mainWindow);
        // Never shown, so it is only a parent for the transient row and not an open window itself.
        TestWindow owner(Qt::Window, false);
        TestWindow other(c.type, c.refusesToClose, c.transient ? &owner : nullptr);
        other.show();
        // The tooltip row is let through even if its window is not reported as exposed; for the
        // other types exposure is required before the close is tried.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other) || c.type == Qt::ToolTip);
        QSignalSpy shuttingDown(&controller, &LMApplicationController::applicationShuttingDown);

        controller.closeMainWindow();

        EXPECT_EQ(shuttingDown.size(), c.shutsDown ? 1 : 0);
        // Windows that do not hold up the shutdown are asked to close as well, so visibility
        // depends on the refusal alone: the tool window stays visible although the shutdown
        // begins.
        EXPECT_EQ(other.isVisible(), c.refusesToClose);
        other.hide();
        // The flag belongs to the process, not to the controller. A row that shut down would
        // otherwise leave it raised for the next row's controller.
        LMShutdownState::flag().store(false);
    }
}

} // namespace

#include "LMApplicationControllerShutdownTest.moc"
