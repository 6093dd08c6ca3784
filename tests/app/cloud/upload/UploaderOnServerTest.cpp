// The background uploader on a lumora-server (on PostgreSQL) that goes away and comes back: the case that
// paused while the server was down goes as soon as the server answers again, not when the pause runs out.

#include "EventLoopWait.h"
#include "UploadJobTestSupport.h"

#include "PostgresTestDatabase.h"
#include "ServerTestSupport.h"

#include "cloudclient/firebase/AppCore.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "cloudclient/transport/RemoteTransport.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>

using namespace uploadtest;

namespace {

class UploaderOnServerTest : public UploadJobFixture
{
protected:
    void SetUp() override
    {
        UploadJobFixture::SetUp();
        form = servertest::BackendForm::make(servertest::BackendForm::Kind::ServerOnPostgres);
        if (!form->unavailableReason().isEmpty()) {
            if (lmtest::postgresRequired())
                FAIL() << form->unavailableReason().toStdString();
            GTEST_SKIP() << form->unavailableReason().toStdString();
        }
        ASSERT_TRUE(form->server() && form->server()->running());
        // The default App, the one the uploader and its providers use, reaches the server.
        stopDefaultApp();
        defaultApp = servertest::makeServerApp(*form->server(), form->trustFolder(), std::string(), servertest::kEmail);
        ASSERT_TRUE(defaultApp);
        referee = servertest::makeServerApp(*form->server(), form->trustFolder(), "referee", servertest::kEmail);
        ASSERT_TRUE(referee);
    }

    void TearDown() override
    {
        LMPlatform::instance()->setBackEndReachable(std::nullopt);
        uploader.reset();
        gallery.reset();
        referee.reset();
        // The fixture ends on a default App of the embedded back-end, as it began.
        stopDefaultApp();
        startDefaultApp();
        UploadJobFixture::TearDown();
    }

    // The case's object on the server, as another computer reads it (empty when it has none).
    QByteArray serverObject(const QString &relative) const
    {
        // The other computer heard the server go too: it reads once it hears the server again, which
        // its own retry would only find later.
        const std::shared_ptr<lmcloud::RemoteTransport> remote = referee->core()->remoteTransport();
        if (!remote)
            return {};
        remote->retryNow();
        if (!QTest::qWaitFor([&] { return remote->isOnline(); }, 60000))
            return {};
        QByteArray buffer(4 * 1024 * 1024, 0);
        const auto read = firebase::storage::Storage::GetInstance(referee.get())
                              ->GetReference(QStringLiteral("lmx_cases/%1/%2/%3")
                                      .arg(form->seeded().uid, caseId, relative)
                                      .toStdString())
                              .GetBytes(buffer.data(), size_t(buffer.size()));
        if (!cloudtest::await(read) || read.error() != 0)
            return {};
        return buffer.left(qsizetype(*read.result()));
    }

    std::unique_ptr<servertest::BackendForm> form;
    std::unique_ptr<firebase::App> referee;
};

// The network of this computer either stays up throughout (only the server went), or follows the server as
// the program's connection standing tells it, which hears of the server's return after the cloud client.
TEST_F(UploaderOnServerTest, ACasePausedWhileTheServerWasDownGoesWhenTheServerAnswersAgain)
{
    struct Row
    {
        const char *name;
        bool networkFollowsServer;
    };
    const Row rows[] = { { "network stays", false }, { "network follows the server", true } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        sceneIds.clear();
        makeLocalCase(true, 1);
        openGallery();
        QSignalSpy finished(uploader.get(), &LMLocalCaseUploader::caseUploadFinished);

        // The server is down when the case's photo is to go: the uploader pauses, for 30 s on its own.
        form->server()->kill();
        const std::shared_ptr<lmcloud::RemoteTransport> remote = defaultApp->core()->remoteTransport();
        ASSERT_TRUE(remote);
        ASSERT_TRUE(lmtest::waitFor([&] { return !remote->isOnline(); }, 60000));
        uploader->scheduleScan();
        ASSERT_TRUE(lmtest::waitFor([&] { return !finished.isEmpty(); }, 60000));
        ASSERT_FALSE(finished.at(0).at(1).toBool());
        ASSERT_EQ(uploader->armedRetryInterval(), LMLocalCaseUploader::backoffDelay(0));
        if (row.networkFollowsServer)
            LMPlatform::instance()->setBackEndReachable(false);

        // When the server answers again (heard here after the uploader heard it).
        std::atomic<qint64> answeredAt { 0 };
        QElapsedTimer clock;
        clock.start();
        const std::shared_ptr<void> heard = defaultApp->core()->whenReachableAgain([&, row] {
            answeredAt = clock.elapsed();
            if (row.networkFollowsServer)
                QMetaObject::invokeMethod(
                    uploader.get(), [] { LMPlatform::instance()->setBackEndReachable(true); }, Qt::QueuedConnection);
        });
        // When the case's job starts again.
        qint64 startedAt = -1;
        QObject::connect(uploader.get(), &LMLocalCaseUploader::caseUploadStarted, uploader.get(), [&] {
            if (startedAt < 0)
                startedAt = clock.elapsed();
        });
        ASSERT_TRUE(form->server()->restart());
        remote->retryNow();
        ASSERT_TRUE(lmtest::waitFor([&] { return finished.count() == 2; }, 60000));
        ASSERT_GT(answeredAt.load(), 0);
        EXPECT_TRUE(finished.at(1).at(1).toBool());
        // At once: not after the uploader's own 30 s pause, nor after its 3 s scan delay.
        ASSERT_GE(startedAt, 0);
        EXPECT_LT(startedAt - answeredAt.load(), 1000)
            << "the case went again " << startedAt - answeredAt.load() << " ms after the server answered";
        EXPECT_TRUE(hasMarker());
        QFile photo(casePath(kPhotoPath));
        ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
        EXPECT_EQ(serverObject(kPhotoPath), photo.readAll());

        LMPlatform::instance()->setBackEndReachable(std::nullopt);
        uploader.reset();
        gallery.reset();
    }
}

} // namespace
