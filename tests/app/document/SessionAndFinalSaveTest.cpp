// The shutdown's hooks on a real cloud: the final save within its flush bound, also while the cloud holds
// its answers, a case closed just before, and the stop of the background work.

#include "CloudFutureTestSupport.h"
#include "EventLoopWait.h"
#include "LifecycleTestSupport.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloud/FirebaseCaseDataProvider.h"
#include "cloud/LMLocalCaseUploader.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/TestApi.h"

#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

namespace lifecycletest {
namespace {

using SessionAndFinalSaveTest = LifecycleTest;

QList<SyncOutbox::Entry> outboxOf(const QString &folder)
{
    SyncOutbox outbox(folder);
    outbox.load();
    return outbox.entries();
}

TEST_F(SessionAndFinalSaveTest, TheFinalSaveWritesTheCaseAndEndsWithinItsBoundWhileTheCloudHoldsItsAnswers)
{
    controller()->newCase();
    const std::shared_ptr<LMCaseFile> open = controller()->activeCaseFile();
    ASSERT_TRUE(open);
    const QString id = open->id();
    settle();

    // The cloud keeps its acknowledgements and the file store stops after one chunk.
    lmcloud::TestApi::holdTransfers(app.get(), true);
    // Noise: a photo of many chunks, so that its upload waits after the first.
    QImage photo(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator noise(64);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = 0xff000000u | (noise.generate() & 0xffffffu);
    }
    lmcloud::TestApi::holdAcks(app.get(), true);
    // Stored here at once; its upload is what waits.
    const QFuture<void> stored = open->setCasePhoto(photo, QByteArray(), RequiredFrontal);
    open->setFirstName(QStringLiteral("Quitting"));

    controller()->setFinalFlushTimeout(300);
    const QFuture<void> finalSave = controller()->finalShutdownSave();
    ASSERT_TRUE(cloudtest::waitFor(finalSave));
    EXPECT_FALSE(finalSave.isCanceled());
    // On disk whole, while the photo's upload still waits in the file store.
    EXPECT_EQ(FirebaseCaseDataProvider(id).readLocalCaseMetaData().value("firstName").toString(), "Quitting");

    lmcloud::TestApi::holdTransfers(app.get(), false);
    lmcloud::TestApi::holdAcks(app.get(), false);
    ASSERT_TRUE(cloudtest::waitFor(stored));
    EXPECT_TRUE(QFileInfo::exists(caseFolder(id) + "/requiredImages/RequiredFrontal.jpg"));
    controller()->setFinalFlushTimeout(LMCaseDocumentController::finalFlushTimeoutMs);
    EXPECT_TRUE(cloudtest::waitFor(controller()->finalShutdownSave()));
    EXPECT_TRUE(lmtest::waitFor([&] { return outboxOf(caseFolder(id)).isEmpty(); }, 60000));
}

TEST_F(SessionAndFinalSaveTest, ACaseClosedJustBeforeTheQuitIsSavedToo)
{
    controller()->newCase();
    const std::shared_ptr<LMCaseFile> open = controller()->activeCaseFile();
    ASSERT_TRUE(open);
    const QString id = open->id();
    settle();
    open->setFirstName(QStringLiteral("Closed at quit"));
    controller()->closeActiveCase();
    const QFuture<void> finalSave = controller()->finalShutdownSave();
    ASSERT_TRUE(cloudtest::waitFor(finalSave));
    EXPECT_TRUE(open->isClean());
    EXPECT_EQ(FirebaseCaseDataProvider(id).readLocalCaseMetaData().value("firstName").toString(), "Closed at quit");
}

TEST_F(SessionAndFinalSaveTest, SigningOutClosesTheOpenCaseOnceItIsSaved)
{
    struct Case
    {
        const char *name;
        bool reopened; // a case opened from the gallery, else one just made
    };
    const std::vector<Case> cases {
        { "a case opened from the gallery", true },
        { "a case just made", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString id;
        if (c.reopened) {
            id = makeCaseHere(QStringLiteral("Reopened"));
            ASSERT_TRUE(openAndWait(id));
        } else {
            controller()->newCase();
            settle();
        }
        std::weak_ptr<LMCaseFile> open = controller()->activeCaseFile();
        ASSERT_TRUE(open.lock());
        id = open.lock()->id();
        open.lock()->setFirstName(QStringLiteral("Edited before signing out"));

        ControllerEvents events(controller());
        controller()->setSessionActive(false);
        EXPECT_FALSE(controller()->hasActiveCase());
        EXPECT_TRUE(events.contains("activeCaseChanged"));
        // Saved, then let go: nothing of the case is left to try under the next user's sign-in.
        EXPECT_TRUE(lmtest::waitFor([&] { return open.expired(); }, 60000));
        EXPECT_EQ(FirebaseCaseDataProvider(id).readLocalCaseMetaData().value("firstName").toString(),
            "Edited before signing out");
        controller()->setSessionActive(true);
        settle();
    }
}

TEST_F(SessionAndFinalSaveTest, StoppingTheBackgroundWorkEndsADownloadButKeepsARefresh)
{
    const QString downloaded = makeCloudCaseElsewhere(QStringLiteral("Download"));
    lmcloud::TestApi::holdTransfers(app.get(), true);
    ControllerEvents events(controller());
    controller()->openCase(QVariant(QUuid::fromString(downloaded)));
    ASSERT_EQ(controller()->pendingOpenCaseId(), downloaded);

    controller()->stopBackgroundWork();
    EXPECT_TRUE(controller()->pendingOpenCaseId().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(caseFolder(downloaded)));
    auto *uploader = controller()->findChild<LMLocalCaseUploader *>();
    ASSERT_TRUE(uploader);
    EXPECT_FALSE(uploader->isBusy());
    lmcloud::TestApi::holdTransfers(app.get(), false);
    settle();
    // The cancelled sync's end reaches nobody: the open stays ended without a word.
    QStringList names = events.names();
    names.removeAll("caseDownloadProgress");
    EXPECT_EVENTS(names, QStringList { "caseDownloadStarted" });
    EXPECT_FALSE(controller()->hasActiveCase());

    // A refresh of a complete local copy: its open stays pending, only the synchroniser stops.
    const QString refreshed = makeCaseHere(QStringLiteral("Refresh"));
    lmcloud::TestApi::holdTransfers(app.get(), true);
    controller()->openCase(QVariant(QUuid::fromString(refreshed)));
    ASSERT_EQ(controller()->pendingOpenCaseId(), refreshed);
    controller()->stopBackgroundWork();
    EXPECT_EQ(controller()->pendingOpenCaseId(), refreshed);
    EXPECT_TRUE(QFileInfo::exists(caseFolder(refreshed) + "/caseInfo.dat"));
    lmcloud::TestApi::holdTransfers(app.get(), false);
}

} // namespace
} // namespace lifecycletest
