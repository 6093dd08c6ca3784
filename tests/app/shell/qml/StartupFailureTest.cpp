// A start that cannot go on says so in the program's window, with the ways out: its cloud store held by
// another process, a store folder that cannot be opened, and a window that cannot draw with OpenGL. A
// person reads the message, and chooses Try Again (where that can help) or Quit.

#include "EventLoopWait.h"
#include "PageTestSupport.h"

#include "backend/LocalBackend.h"
#include "shell/LMApplicationController.h"
#include "shell/LMProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <ostream>

namespace {

using namespace pagetest;

class StartupFailureTest : public ProgramTest
{
protected:
    void TearDown() override
    {
        releaseStore();
        ProgramTest::TearDown();
    }

    // Another process takes the cloud store's lock, as a second program on the same folder does, and
    // names itself in the lock file as the program does; false when it could not.
    bool holdStoreInAnotherProcess()
    {
        const QString root = lmcloud::LocalBackend::defaultRoot();
        if (!QDir().mkpath(root))
            return false;
        const QString lockFile = QDir(root).filePath(QStringLiteral("store.lock"));
        m_holder.setProgram(QStringLiteral("flock"));
        m_holder.setArguments({ QStringLiteral("--exclusive"), lockFile, QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("echo held; exec cat") });
        m_holder.start();
        if (!m_holder.waitForStarted(10000))
            return false;
        if (!lmtest::waitFor([&] { return m_holder.canReadLine() || m_holder.waitForReadyRead(100); }, 10000))
            return false;
        QFile file(lockFile);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(QByteArray::number(m_holder.processId()) + '\n') > 0;
    }

    // The holding process quits: its lock goes with it.
    void releaseStore()
    {
        if (m_holder.state() == QProcess::NotRunning)
            return;
        m_holder.closeWriteChannel();
        if (!m_holder.waitForFinished(10000))
            m_holder.kill();
        m_holder.waitForFinished(10000);
    }

    qint64 holderProcessId() const { return m_holder.processId(); }

    // The failure page shows, with that part in its detail; the page, or null after the wait.
    QQuickItem *waitForFailurePage(const QString &detailPart)
    {
        QQuickItem *page = nullptr;
        const bool shown = lmtest::waitFor(
            [&] {
                page = waitShown(QStringLiteral("startupFailurePage"), 100);
                return page && textOf(window, QStringLiteral("startupFailureDetail")).contains(detailPart);
            },
            60000);
        return shown ? page : nullptr;
    }

    bool buttonShown(const QString &objectName) const
    {
        return isShown(window, findItem(window, objectName));
    }

    // Quit on the failure page ends the program in order.
    void expectQuitEndsTheProgram()
    {
        QSignalSpy finished(program.get(), &LMProgram::finished);
        ASSERT_TRUE(clickShown(QStringLiteral("startupQuitButton")));
        ASSERT_TRUE(finished.wait(30000));
        window = nullptr;
    }

private:
    QProcess m_holder;
};

TEST_F(StartupFailureTest, AStoreHeldByAnotherProcessIsNamedAndTryAgainGoesOnOnceItIsFree)
{
    ASSERT_TRUE(holdStoreInAnotherProcess());
    ASSERT_TRUE(launchProgram());
    const QString holder = QStringLiteral("(process %1)").arg(holderProcessId());
    ASSERT_TRUE(waitForFailurePage(holder)) << qPrintable(textOf(window, QStringLiteral("startupFailureDetail")));
    EXPECT_TRUE(textOf(window, QStringLiteral("startupFailureDetail")).contains("in use by another program"));
    EXPECT_TRUE(textOf(window, QStringLiteral("startupFailureMessage")).contains("could not open the store"));
    EXPECT_TRUE(buttonShown(QStringLiteral("retryStartupButton")));
    EXPECT_TRUE(buttonShown(QStringLiteral("startupQuitButton")));
    // No busy indicator waits behind it for ever: the page is the one thing on show.
    EXPECT_FALSE(isShown(window, findItem(window, QStringLiteral("signInPage"))));
    ASSERT_TRUE(screenshot(QStringLiteral("StartupFailure_StoreInUse")));

    // While the other process holds on, Try Again says the same again.
    LMApplicationController *controller = program->controller();
    QSignalSpy changes(controller, &LMApplicationController::startupFailureChanged);
    ASSERT_TRUE(clickShown(QStringLiteral("retryStartupButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return changes.count() >= 2 && !controller->startupFailure().isEmpty(); }, 60000));
    EXPECT_TRUE(waitForFailurePage(holder));

    // Once it has quit, Try Again leads to the sign-in page.
    releaseStore();
    ASSERT_TRUE(clickShown(QStringLiteral("retryStartupButton")));
    ASSERT_TRUE(lmtest::waitFor([&] { return shows(QStringLiteral("signInPage")); }, 60000));
    EXPECT_FALSE(buttonShown(QStringLiteral("startupFailurePage")));
    EXPECT_TRUE(controller->startupFailure().isEmpty());
    ASSERT_TRUE(screenshot(QStringLiteral("StartupFailure_StoreFreedSignIn")));
}

// The other failures that stop the start, each in a process of its own (the program runs once a process).
struct StoppingFailure
{
    const char *name;
    std::function<bool()> prepare;
    QString message; // a part of what the page says
    QString detail; // a part of what the failing part reported
    bool retryable;
};

// The test's name in gtest's messages.
void PrintTo(const StoppingFailure &failure, std::ostream *out)
{
    *out << failure.name;
}

const StoppingFailure stoppingFailures[] = {
    { "StoreFolderIsAFile",
        [] {
            const QString root = lmcloud::LocalBackend::defaultRoot();
            QDir().mkpath(QFileInfo(root).absolutePath());
            QFile file(root);
            return file.open(QIODevice::WriteOnly) && file.write("not a folder") > 0;
        },
        QStringLiteral("could not open the store"), QStringLiteral("cannot be created"), true },
    { "NoOpenGL",
        [] {
            // What main() chooses when no OpenGL context can be made: Qt Quick draws in software.
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            return true;
        },
        QStringLiteral("OpenGL 4.1"), QStringLiteral("without OpenGL"), false },
};

class StoppingFailureTest : public StartupFailureTest, public ::testing::WithParamInterface<StoppingFailure>
{
protected:
    void TearDown() override
    {
        StartupFailureTest::TearDown();
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
};

TEST_P(StoppingFailureTest, ShowsItsMessageAndQuitEndsTheProgram)
{
    const StoppingFailure &c = GetParam();
    ASSERT_TRUE(c.prepare());
    ASSERT_TRUE(launchProgram());
    ASSERT_TRUE(waitForFailurePage(c.detail)) << qPrintable(textOf(window, QStringLiteral("startupFailureDetail")));
    EXPECT_TRUE(textOf(window, QStringLiteral("startupFailureMessage")).contains(c.message));
    EXPECT_EQ(buttonShown(QStringLiteral("retryStartupButton")), c.retryable);
    ASSERT_TRUE(screenshot(QStringLiteral("StartupFailure_") + QLatin1String(c.name)));
    expectQuitEndsTheProgram();
}

INSTANTIATE_TEST_SUITE_P(Start, StoppingFailureTest, ::testing::ValuesIn(stoppingFailures),
    [](const ::testing::TestParamInfo<StoppingFailure> &info) { return std::string(info.param.name); });

} // namespace
