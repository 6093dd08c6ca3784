/*
 * Tests the controller that stands between an updater and the update dialog. A fake updater
 * records the calls it receives and lets the tests emit its signals, so both directions can be
 * checked: user actions become recorded calls, and updater signals become state, texts and
 * notifications. Whether the user started the operation decides how a result surfaces: a failure
 * then leads to Error instead of Idle, and a finished download is not announced as a background
 * one.
 */
#include "platform/LMUpdatesController.h"
#include "platform/LMAutoUpdater.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Records what the controller asks; the tests emit its signals.
class FakeUpdater : public LMAutoUpdater
{
public:
    explicit FakeUpdater(bool nativeUi = false)
        : m_nativeUi(nativeUi)
    {
    }

    bool hasNativeUi() const override { return m_nativeUi; }
    // Calls are stored as text in one list, so a single comparison covers their order, number and
    // argument.
    void checkForUpdates(bool interactive) override { calls.append(interactive ? "check(true)" : "check(false)"); }
    void downloadUpdate() override { calls.append("download"); }
    void installAndRestart() override { calls.append("install"); }

    QStringList calls;

private:
    bool m_nativeUi;
};

class LMUpdatesControllerTest : public ::testing::Test
{
protected:
    // Must stay declared before controller, whose initialiser already uses this pointer.
    FakeUpdater *updater = new FakeUpdater;
    LMUpdatesController controller { updater, nullptr };
};

TEST(LMUpdatesControllerWithoutUpdaterTest, CheckingReportsThatThereAreNoUpdates)
{
    LMUpdatesController controller;
    EXPECT_FALSE(controller.hasNativeUi());
    QSignalSpy errorChanges(&controller, &LMUpdatesController::errorStringChanged);
    QSignalSpy dialogs(&controller, &LMUpdatesController::showUpdateDialog);

    controller.checkForUpdates();

    EXPECT_EQ(controller.errorString(), QStringLiteral("Updates are not available on this platform."));
    EXPECT_EQ(controller.state(), LMUpdatesController::Error);
    // Pins the number as well as the name, so reordering the enum's values makes this test fail.
    EXPECT_EQ(int(controller.state()), 6);
    EXPECT_EQ(errorChanges.size(), 1);
    EXPECT_EQ(dialogs.size(), 1);
    // With no updater the check is not marked as user-started, although the error and the dialog
    // still appear.
    EXPECT_FALSE(controller.interactive());

    // Nothing to drive: these change nothing.
    controller.downloadUpdate();
    controller.installAndRestart();
    EXPECT_FALSE(controller.interactive());
    EXPECT_EQ(controller.state(), LMUpdatesController::Error);
}

TEST_F(LMUpdatesControllerTest, CheckingIsUserStartedAndOpensTheDialogUnlessTheUpdaterHasItsOwn)
{
    for (const bool nativeUi : { false, true }) {
        SCOPED_TRACE(nativeUi ? "own windows" : "application dialog");
        // A fresh fake and controller for each round, because the kind of user interface is fixed
        // when the fake is constructed.
        auto *fake = new FakeUpdater(nativeUi);
        LMUpdatesController checker(fake, nullptr);
        QSignalSpy interactiveChanges(&checker, &LMUpdatesController::interactiveChanged);
        QSignalSpy dialogs(&checker, &LMUpdatesController::showUpdateDialog);

        checker.checkForUpdates();
        checker.checkForUpdates();

        EXPECT_TRUE(checker.interactive());
        EXPECT_EQ(interactiveChanges.size(), 2); // also when it was true already
        // An updater with its own windows gets the same two calls, but the application's dialog is
        // not requested.
        EXPECT_EQ(dialogs.size(), nativeUi ? 0 : 2);
        EXPECT_EQ(fake->calls, (QStringList { "check(true)", "check(true)" }));
        EXPECT_EQ(checker.hasNativeUi(), nativeUi);
    }
}

TEST_F(LMUpdatesControllerTest, UpdaterSignalsMoveTheState)
{
    QSignalSpy states(&controller, &LMUpdatesController::stateChanged);
    QSignalSpy progressChanges(&controller, &LMUpdatesController::downloadProgressChanged);

    emit updater->checking();
    EXPECT_EQ(controller.state(), LMUpdatesController::Checking);
    emit updater->upToDate();
    EXPECT_EQ(controller.state(), LMUpdatesController::UpToDate);

    emit updater->updateAvailable(QStringLiteral("3.6.0"), QStringLiteral("* faster"), 1572864);
    EXPECT_EQ(controller.state(), LMUpdatesController::Available);
    EXPECT_EQ(controller.availableVersion(), QStringLiteral("3.6.0"));
    EXPECT_EQ(controller.releaseNotes(), QStringLiteral("* faster"));
    // Only the presence of a text is checked here, since its exact form depends on the locale; the
    // size test below sets one first.
    EXPECT_FALSE(controller.formattedSize().isEmpty());

    // The progress signal itself moves the state to Downloading, as no other signal comes between
    // Available and this. The repeated 40 must not count as a second change.
    emit updater->downloadProgress(40);
    emit updater->downloadProgress(40);
    EXPECT_EQ(controller.state(), LMUpdatesController::Downloading);
    EXPECT_EQ(controller.downloadProgress(), 40);
    EXPECT_EQ(progressChanges.size(), 1);

    emit updater->updateReady(QString());
    EXPECT_EQ(controller.state(), LMUpdatesController::Ready);
    EXPECT_EQ(controller.availableVersion(), QStringLiteral("3.6.0")); // an empty version keeps the one known
    emit updater->updateReady(QStringLiteral("3.6.1"));
    EXPECT_EQ(controller.availableVersion(), QStringLiteral("3.6.1"));

    // The five changes are Checking, UpToDate, Available, Downloading and Ready.
    EXPECT_EQ(states.size(), 5); // the second ready is no change
}

TEST_F(LMUpdatesControllerTest, UserActionsReachTheUpdater)
{
    QSignalSpy interactiveChanges(&controller, &LMUpdatesController::interactiveChanged);
    // Starting a download counts as a user action in its own right, without a check before it.
    controller.downloadUpdate();
    EXPECT_TRUE(controller.interactive());
    EXPECT_EQ(interactiveChanges.size(), 1);
    controller.installAndRestart();
    EXPECT_EQ(updater->calls, (QStringList { "download", "install" }));
}

TEST_F(LMUpdatesControllerTest, ReadyInTheBackgroundIsAnnouncedButNotDuringAUserCheck)
{
    QSignalSpy background(&controller, &LMUpdatesController::updateReadyInBackground);
    emit updater->updateReady(QStringLiteral("3.6.0"));
    ASSERT_EQ(background.size(), 1);
    EXPECT_EQ(background.first().first().toString(), QStringLiteral("3.6.0"));

    // Marks the operation as started by the user, so the second ready signal must not add to the
    // one announcement counted above.
    controller.checkForUpdates();
    emit updater->updateReady(QStringLiteral("3.6.1"));
    EXPECT_EQ(background.size(), 1);
}

TEST_F(LMUpdatesControllerTest, FailuresShowOnlyWhenTheUserStartedTheOperation)
{
    // No user check has happened yet: the failure text is kept for reading, but the state falls
    // back to Idle.
    emit updater->checking();
    emit updater->failed(QStringLiteral("feed unreachable"));
    EXPECT_EQ(controller.state(), LMUpdatesController::Idle);
    EXPECT_EQ(controller.errorString(), QStringLiteral("feed unreachable"));

    controller.checkForUpdates();
    emit updater->checking();
    emit updater->failed(QStringLiteral("signature mismatch"));
    EXPECT_EQ(controller.state(), LMUpdatesController::Error);
    EXPECT_EQ(controller.errorString(), QStringLiteral("signature mismatch"));
}

TEST_F(LMUpdatesControllerTest, DismissReturnsToIdleExceptWhileDownloadingOrReady)
{
    struct Case
    {
        const char *name;
        // Takes the fake as an argument because each case creates its own updater later, in the
        // loop.
        std::function<void(FakeUpdater *)> reach;
        LMUpdatesController::State after;
    };
    const Case cases[] = {
        { "idle", [](FakeUpdater *) {}, LMUpdatesController::Idle },
        { "checking", [](FakeUpdater *u) { emit u->checking(); }, LMUpdatesController::Idle },
        { "available", [](FakeUpdater *u) { emit u->updateAvailable("3.6.0", "", 0); }, LMUpdatesController::Idle },
        { "up to date", [](FakeUpdater *u) { emit u->upToDate(); }, LMUpdatesController::Idle },
        { "error", [](FakeUpdater *u) { emit u->failed("broken"); }, LMUpdatesController::Idle },
        { "downloading", [](FakeUpdater *u) { emit u->downloadProgress(10); }, LMUpdatesController::Downloading },
        { "ready", [](FakeUpdater *u) { emit u->updateReady("3.6.0"); }, LMUpdatesController::Ready },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *fake = new FakeUpdater;
        LMUpdatesController dismissed(fake, nullptr);
        // Makes the operation a user-started one first. That gives dismiss an interactive flag to
        // clear, and it lets the "error" case really reach Error, since a background failure would
        // end in Idle already.
        dismissed.checkForUpdates();
        c.reach(fake);
        // Created only after the check, so the change made by checkForUpdates is not counted and
        // the single one expected must come from dismiss.
        QSignalSpy interactiveChanges(&dismissed, &LMUpdatesController::interactiveChanged);

        dismissed.dismiss();

        EXPECT_EQ(dismissed.state(), c.after);
        // The flag is cleared in the downloading and ready cases too, where the state itself stays
        // as it was.
        EXPECT_FALSE(dismissed.interactive());
        EXPECT_EQ(interactiveChanges.size(), 1);
    }
}

TEST_F(LMUpdatesControllerTest, SizeTextUsesBinaryUnitsWithTwoDecimals)
{
    // The system locale is read once per process, at its first use: C.UTF-8 before that use.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    struct Case
    {
        qlonglong bytes;
        QString text;
    };
    // 1572864 / (1024 * 1024) = 1.5, shown as "1.50 MiB". Zero and negative sizes count as unknown
    // and give an empty text.
    const Case cases[] = {
        { 1572864, QStringLiteral("1.50 MiB") },
        { 0, QString() },
        { -1, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        emit updater->updateAvailable(QStringLiteral("3.6.0"), QString(), c.bytes);
        EXPECT_EQ(controller.formattedSize(), c.text);
    }
}

TEST_F(LMUpdatesControllerTest, CurrentVersionIsTheApplicationVersion)
{
    const QString previous = QCoreApplication::applicationVersion();
    // With no application version set, the controller is expected to fall back to a fixed version
    // text.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(controller.currentVersion(), QStringLiteral("3.5.1"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.7.2"));
    EXPECT_EQ(controller.currentVersion(), QStringLiteral("3.7.2"));
    // The version belongs to the whole process, so it is put back for the tests that follow.
    QCoreApplication::setApplicationVersion(previous);
}

TEST_F(LMUpdatesControllerTest, AnExitRequestEndsTheEventLoop)
{
    // Fires once exec is running. A request made before that would be lost, because quitting has
    // no effect on an event loop that has not started.
    QTimer::singleShot(0, updater, &LMAutoUpdater::requestAppExit);
    // Fails the test instead of hanging it when the request is lost.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(60000);

    // Exit code 0 means the request ended the loop; the watchdog would end it with 1.
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

} // namespace
