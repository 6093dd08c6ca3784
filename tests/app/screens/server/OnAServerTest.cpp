// The program in its window on a clinic server that goes away and comes back: the gallery says so with no
// case open, a case made meanwhile counts its writes waiting, and once the server is back they are sent
// while the case stays open, and its card says it is in the cloud.

#include "EventLoopWait.h"
#include "PageTestSupport.h"
#include "ServerTestSupport.h"

#include "case/LMCaseFile.h"
#include "cloudclient/transport/ServerTrust.h"
#include "document/LMCaseDocumentController.h"
#include "shell/LMApplicationController.h"
#include "shell/LMBackendPlace.h"
#include "shell/LMProgram.h"
#include "shell/LMServerConnection.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

namespace {

using namespace pagetest;

class OnAServerTest : public ProgramTest
{
protected:
    // Starts the program on the server, its certificate confirmed before, and signs in.
    bool startOnServer(servertest::ServerProcess &server)
    {
        const QString key = QStringLiteral("127.0.0.1:%1").arg(server.port());
        lmcloud::ServerTrust trust(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/server_trust"));
        QString problem;
        if (!trust.confirm(key, server.fingerprint()) || !LMBackendPlace::keepServerAddress(server.address(), &problem)
            || !startProgram())
            return false;
        LMServerConnection *connection = program->controller()->serverConnection();
        return lmtest::waitFor([&] { return connection->state() == LMServerConnection::State::Connected; }, 60000)
            && signIn(servertest::kEmail, servertest::kPassword);
    }

    bool showsBadge(const QString &name) const
    {
        QQuickItem *shown = card(name);
        QQuickItem *badge
            = shown ? findVisual(shown, [](QQuickItem *item) { return item->objectName() == QLatin1String("cloudBadge"); })
                    : nullptr;
        return badge && isShown(window, badge);
    }

    // Creates a case through the dialog; it is open after.
    bool createCase(const QString &firstName, const QString &lastName)
    {
        if (!clickShown(QStringLiteral("newCaseButton")) && !clickShown(QStringLiteral("emptyNewCaseButton")))
            return false;
        QQuickItem *first = waitShown(QStringLiteral("newCaseFirstNameField"), 10000);
        QQuickItem *last = waitShown(QStringLiteral("newCaseLastNameField"), 10000);
        if (!first || !last)
            return false;
        typeInto(window, first, firstName);
        typeInto(window, last, lastName);
        if (!activate())
            return false;
        QTest::keyClick(window, Qt::Key_Return);
        const QString name = firstName + QLatin1Char(' ') + lastName;
        return lmtest::waitFor([&] { return textOf(window, QStringLiteral("openCaseName")) == name; }, 30000);
    }

    bool waitText(const QString &objectName, const QString &text, int timeoutMs = 60000) const
    {
        return lmtest::waitFor([&] { return textOf(window, objectName) == text; }, timeoutMs);
    }
};

TEST_F(OnAServerTest, TheGallerySaysTheServerIsGoneAndACaseMadeMeanwhileIsSentOnceItIsBack)
{
    std::unique_ptr<servertest::BackendForm> form = servertest::BackendForm::make(servertest::BackendForm::Kind::Server);
    ASSERT_TRUE(form && form->server());
    servertest::ServerProcess &server = *form->server();
    ASSERT_TRUE(startOnServer(server));
    const QString key = QStringLiteral("127.0.0.1:%1").arg(server.port());
    LMServerConnection *connection = program->controller()->serverConnection();

    // With no case open, the gallery's header says where the program stands: with nothing being sent.
    EXPECT_TRUE(waitText(QStringLiteral("galleryConnectionLabel"), QStringLiteral("Connected to ") + key));
    server.kill();
    EXPECT_TRUE(waitText(QStringLiteral("galleryConnectionLabel"),
        key + QStringLiteral(" is out of reach: working on this computer's copies")))
        << textOf(window, QStringLiteral("galleryConnectionLabel")).toStdString();
    ASSERT_TRUE(screenshot(QStringLiteral("OnAServer_OutOfReach")));

    // A case made meanwhile: its writes wait, and the bar counts what its outbox still owes.
    ASSERT_TRUE(createCase(QStringLiteral("Olive"), QStringLiteral("Offline")));
    EXPECT_TRUE(waitText(QStringLiteral("openCaseSyncStateText"), QStringLiteral("Waiting to send to the cloud")));
    LMCaseFile *open = program->controller()->documentController()->activeCaseFile().get();
    ASSERT_TRUE(open);
    ASSERT_TRUE(lmtest::waitFor([&] { return open->waitingWrites() > 0; }, 30000));
    EXPECT_EQ(connection->waitingWrites(), open->waitingWrites());
    EXPECT_TRUE(waitText(QStringLiteral("openCaseSyncStateConnection"),
        QStringLiteral("· %1 is out of reach: %2 change(s) waiting to be sent").arg(key).arg(open->waitingWrites())))
        << textOf(window, QStringLiteral("openCaseSyncStateConnection")).toStdString();
    EXPECT_FALSE(showsBadge(QStringLiteral("Olive Offline")));
    ASSERT_TRUE(screenshot(QStringLiteral("OnAServer_WaitingToSend")));

    // Back, the case is sent while it stays open, and the bar says so.
    ASSERT_TRUE(server.restart());
    EXPECT_TRUE(waitText(QStringLiteral("openCaseSyncStateText"), QStringLiteral("Saved in the cloud"), 120000))
        << textOf(window, QStringLiteral("openCaseSyncStateText")).toStdString();
    EXPECT_TRUE(waitText(QStringLiteral("openCaseSyncStateConnection"), QStringLiteral("· Connected to ") + key));
    EXPECT_EQ(open->waitingWrites(), 0);
    EXPECT_EQ(connection->waitingWrites(), 0);

    // Its card says it is in the cloud, as another computer's card of the case does.
    EXPECT_TRUE(lmtest::waitFor([&] { return showsBadge(QStringLiteral("Olive Offline")); }, 60000));
    ASSERT_TRUE(screenshot(QStringLiteral("OnAServer_BackAndSent")));
}

} // namespace
