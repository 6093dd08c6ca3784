// The main window in a real window: the program's QML as main() loads it, driven by mouse and keys on its
// visible controls. Screenshots of each page go to screenshots/ in the build folder.

#include "EventLoopWait.h"
#include "ShellTestSupport.h"

#include "gpu/GpuDevice.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace {

using shelltest::saveScreenshot;
using shelltest::ShellTest;
using shelltest::showsSomething;

const QUrl mainQml(QStringLiteral("qrc:/qml/LumoraDesktop/WinOSMain.qml"));

// The window's item of that name (items made by QML are children of the window's objects, not all of its
// content item). The pages themselves are driven in tests/app/screens.
QQuickItem *findItem(QQuickWindow *window, const char *objectName)
{
    return window ? window->findChild<QQuickItem *>(QString::fromLatin1(objectName)) : nullptr;
}

// The page stack is at rest and shows the page of that name.
bool shows(QQuickWindow *window, const char *pageName)
{
    QQuickItem *stack = findItem(window, "pageStack");
    if (!stack || stack->property("busy").toBool())
        return false;
    const auto *page = stack->property("currentItem").value<QQuickItem *>();
    return page && page->objectName() == QLatin1String(pageName) && page->isVisible();
}

class MainWindowTest : public ShellTest
{
};

TEST_F(MainWindowTest, StartsOnTheSignInPageAndQuitsWithTheQuitKey)
{
    LMProgram program(QCoreApplication::applicationFilePath());
    LMApplicationController *controller = program.controller();
    QSignalSpy ready(controller, &LMApplicationController::applicationReady);
    QSignalSpy started(controller, &LMApplicationController::velloxInitialized);
    ASSERT_EQ(program.load(mainQml), LMProgram::Loaded);
    QQuickWindow *window = program.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), QStringLiteral("mainWindow"));
    program.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The engine starts on the first frame, then the content loads and, once the cloud client is ready,
    // the sign-in page shows.
    ASSERT_TRUE(lmtest::waitFor([&] { return ready.size() == 1; }, 30000));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(window, "signInPage"); }, 30000));
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(findItem(window, "signInButton")->isVisible());
    const QImage sessionShot = window->grabWindow();
    EXPECT_TRUE(saveScreenshot(sessionShot, QStringLiteral("MainWindowTest_SignInPage")));
    EXPECT_TRUE(showsSomething(sessionShot));

    // The Quit key leads into the ordered shutdown; the hand-off then deletes the QML objects.
    QSignalSpy shuttingDown(controller, &LMApplicationController::applicationShuttingDown);
    QSignalSpy complete(controller, &LMApplicationController::shutdownComplete);
    QSignalSpy finished(&program, &LMProgram::finished);
    // Shortcuts reach the active window only. No window manager activates it here, and a suite running
    // beside this one may take the focus of the shared X server: activate again until the key arrives.
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            if (!window->isActive()) {
                window->requestActivate();
                return false;
            }
            QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
            return lmtest::waitFor([&] { return !shuttingDown.isEmpty(); }, 2000);
        },
        30000));
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(30000));
    EXPECT_EQ(shuttingDown.size(), 1);
    EXPECT_EQ(complete.size(), 1);
    EXPECT_EQ(program.window(), nullptr);
    EXPECT_EQ(program.engine(), nullptr);
}

TEST_F(MainWindowTest, AMainQmlFileThatIsMissingOrNoWindowIsRefused)
{
    struct Case
    {
        const char *file;
        LMProgram::LoadResult result;
    };
    const std::vector<Case> cases {
        { "NoSuchFile.qml", LMProgram::ComponentNotReady },
        { "MainWindow.qml", LMProgram::RootNotWindow },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        LMProgram program(QCoreApplication::applicationFilePath());
        QSignalSpy controllerGone(program.controller(), &QObject::destroyed);
        EXPECT_EQ(
            program.load(QUrl(QStringLiteral("qrc:/qml/LumoraDesktop/") + QString::fromLatin1(c.file))), c.result);
        EXPECT_EQ(program.controller(), nullptr);
        EXPECT_EQ(program.engine(), nullptr);
        EXPECT_EQ(controllerGone.size(), 1);
    }
}

TEST_F(MainWindowTest, AProgramDeletedWithoutTheShutdownStopsTheEngine)
{
    {
        LMProgram program(QCoreApplication::applicationFilePath());
        QSignalSpy started(program.controller(), &LMApplicationController::velloxInitialized);
        ASSERT_EQ(program.load(mainQml), LMProgram::Loaded);
        program.showWindow();
        ASSERT_TRUE(lmtest::waitFor([&] { return started.size() == 1; }, 30000));
        ASSERT_NE(gpuDevice, nullptr);
    }
    // A later program's engine would otherwise replace a device that nothing frees any more.
    EXPECT_EQ(gpuDevice, nullptr);
}

} // namespace
