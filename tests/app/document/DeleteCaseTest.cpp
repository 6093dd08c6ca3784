// Deleting cases here and on the other device: a closed case, the open case, a case whose open waits for
// its download, and the refusals.

#include "CloudFutureTestSupport.h"
#include "EventLoopWait.h"
#include "HeldThreadPool.h"
#include "LifecycleTestSupport.h"
#include "LogRecorder.h"

#include "case/LMCaseFile.h"
#include "case/CpuPool.h"
#include "case/LMCaseMetadata.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloudclient/TestApi.h"
#include "models/CaseGalleryModel.h"
#include "scene/EngineValues.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace lifecycletest {
namespace {

using DeleteCaseTest = LifecycleTest;

// The id is passed without its braces and in upper case, so the lookup must compare ids and not
// text. mid(1, 36) drops the first character and keeps the next 36, the length of a UUID without
// braces.
TEST_F(DeleteCaseTest, DeletingAClosedCaseLeavesTheOpenOneOpen)
{
    const QString closed = makeSampleCase(QStringLiteral("Closed"), QString(), false);
    const QString open = makeSampleCase(QStringLiteral("Open"), QString(), false);
    ASSERT_TRUE(openAndWait(open));
    const std::shared_ptr<LMCaseFile> openCase = controller()->activeCaseFile();
    // Recording starts after the open has finished, so the list below holds the deletion's own
    // signals and none from the open.
    ControllerEvents events(controller());
    // Braces, none, or upper case: the same case.
    controller()->deleteCase(closed.mid(1, 36).toUpper(), false);
    // activeCaseClosed comes although another case stays open, so the signal alone does not prove
    // that the open case is gone. The pointer comparison on the next line does that part.
    EXPECT_EVENTS(events.all(), QStringList({ "activeCaseClosed" }));
    EXPECT_EQ(controller()->activeCaseFile(), openCase);
    EXPECT_FALSE(openCase->readOnly());
    EXPECT_FALSE(QFileInfo::exists(caseFolder(closed)));
    EXPECT_FALSE(galleryRecord(closed));
    EXPECT_TRUE(QFileInfo::exists(caseFolder(open)));
}

TEST_F(DeleteCaseTest, TheDeletedOpenCaseIsNeverSavedBackIntoExistence)
{
    const QString id = makeCaseHere(QStringLiteral("Gone"));
    ASSERT_TRUE(openAndWait(id));
    // This shared pointer keeps the case object alive after the controller has let go of it, as a
    // screen would. Without it there would be nothing left to attempt the late save with.
    const std::shared_ptr<LMCaseFile> held = controller()->activeCaseFile();
    ASSERT_TRUE(held);
    // A screen still holds the case, with an edit not yet saved.
    held->setFirstName(QStringLiteral("Edited"));

    ControllerEvents events(controller());
    controller()->deleteCase(id, true);
    // The expected list has the property changes first and activeCaseClosed last.
    EXPECT_EVENTS(events.all(),
        QStringList({ "activeCaseChanged", "activeCaseHasMainPhotoChanged", "activeCaseHasRetractedPhotoChanged",
            "activeCaseHasScaleCalibrationChanged", "activeCaseClosed" }));
    EXPECT_FALSE(controller()->hasActiveCase());
    EXPECT_TRUE(held->readOnly());
    EXPECT_TRUE(LibVellox::activeCaseId().isEmpty());

    // Whatever the screen does now writes nothing.
    const QFuture<bool> saved = held->save(true);
    // result() blocks until the future has finished, so the wait comes first. A refused save must
    // still finish, with false, and not leave its caller waiting.
    ASSERT_TRUE(cloudtest::waitFor(saved));
    EXPECT_FALSE(saved.result());
    // These are two more ways to start a save after the deletion. With no case open, the sync must
    // do nothing and the shutdown save must still finish.
    controller()->syncActiveCase();
    EXPECT_TRUE(cloudtest::waitFor(controller()->finalShutdownSave()));
    // A late write would show up only after pending work has run, so the folder and the gallery
    // are checked after settling.
    settle();
    EXPECT_FALSE(QFileInfo::exists(caseFolder(id)));
    EXPECT_FALSE(galleryRecord(id));
}

TEST_F(DeleteCaseTest, RefusalsChangeNothing)
{
    const QString id = makeSampleCase(QStringLiteral("Kept"), QString(), false);
    // Valid rows run from 0 to rows - 1, so the count itself is the first row past the end.
    const int rows = controller()->galleryModel()->count();
    LogRecorder log;
    {
        ControllerEvents events(controller());
        controller()->deleteCase(uint(rows), true);
        // uint(-1) wraps to the largest unsigned value. A range check done in signed numbers would
        // see -1 and could let it through.
        controller()->deleteCase(uint(-1), false);
        EXPECT_EVENTS(events.all(),
            QStringList({ "caseDeletionFailed:This case is no longer in the gallery.",
                "caseDeletionFailed:This case is no longer in the gallery." }));
    }
    {
        // Text that names no gallery case: only the warning.
        ControllerEvents events(controller());
        controller()->deleteCase(QStringLiteral("no case at all"), true);
        controller()->deleteCase(QUuid::createUuid().toString(), false);
        EXPECT_TRUE(events.all().isEmpty());
        // The logged text ends with the second argument, true here. The other call passes a random
        // id and false, so its warning reads differently and the count stays at 1.
        EXPECT_EQ(log.count(QStringLiteral("lmx"),
                      QStringLiteral("Trying to remove case, but it is not present in gallery. Info: no case at all "
                                     "RFC: true")),
            1);
    }
    {
        // Everywhere needs the cloud client.
        LMCaseDocumentController early;
        // The session is active, so the refusal below comes from the missing cloud client and not
        // from the sign-in check.
        early.setSessionActive(true);
        ControllerEvents events(&early);
        early.deleteCase(id, true);
        EXPECT_EVENTS(events.all(),
            QStringList({ "caseDeletionFailed:The cloud service is not ready yet. Please try again in a moment." }));
        early.setSessionActive(false);
    }
    EXPECT_EQ(controller()->galleryModel()->count(), rows);
    controller()->setSessionActive(false);
    {
        ControllerEvents events(controller());
        // Both overloads are refused the same way without a session: the id as text, and 0u, whose
        // unsigned type picks the row overload.
        controller()->deleteCase(id, false);
        controller()->deleteCase(0u, false);
        EXPECT_EVENTS(events.all(),
            QStringList(
                { "caseDeletionFailed:Sign in to delete cases.", "caseDeletionFailed:Sign in to delete cases." }));
    }
    controller()->setSessionActive(true);
    EXPECT_TRUE(QFileInfo::exists(caseFolder(id) + "/caseInfo.dat"));
}

// The cloud refusing a deletion for good is told to the gallery page; the case, still in the cloud, comes
// back to the gallery.
TEST_F(DeleteCaseTest, ADeletionTheCloudRefusedIsToldAndTheCaseComesBack)
{
    const QString id = makeCloudCaseElsewhere(QStringLiteral("Refused"));
    ASSERT_TRUE(lmtest::waitFor([&] { return galleryRecord(id); }, 60000));
    // The failure has to be set up before the deletion, because it applies to the next call of
    // that cloud function.
    lmcloud::TestApi::failNext(app.get(), lmcloud::Op::Call, "lmx-deleteCase", lmcloud::kPermissionDenied);
    ControllerEvents events(controller());
    controller()->deleteCase(id, true);
    // The record goes at once, before the cloud has answered. That is why a refusal has to bring
    // it back, which the last wait of this test checks.
    EXPECT_FALSE(galleryRecord(id));
    ASSERT_TRUE(lmtest::waitFor([&] { return events.contains("caseDeletionFailed"); }, 60000));
    EXPECT_TRUE(events.argument("caseDeletionFailed").startsWith("The case could not be deleted from the cloud"))
        << events.argument("caseDeletionFailed").toStdString();
    EXPECT_TRUE(lmtest::waitFor([&] { return galleryRecord(id); }, 60000));
}

TEST_F(DeleteCaseTest, TheOpenCaseDeletedOnTheOtherDeviceIsClosedWithItsMessage)
{
    const QString id = makeCaseHere(QStringLiteral("Remote"));
    ASSERT_TRUE(openAndWait(id));
    const std::shared_ptr<LMCaseFile> held = controller()->activeCaseFile();
    ASSERT_TRUE(held);
    // An edit still unsaved when the deletion arrives must not keep the case alive or be written
    // afterwards.
    held->setFirstName(QStringLiteral("Unsaved"));

    ControllerEvents events(controller());
    ASSERT_TRUE(otherDevice().deleteCase(id));
    ASSERT_TRUE(lmtest::waitFor([&] { return events.contains("activeCaseDeletedElsewhere"); }, 60000));
    // Unlike a deletion made here, this one sends activeCaseDeletedElsewhere and no
    // activeCaseClosed. names() is compared because it leaves out the signal's argument.
    EXPECT_EVENTS(events.names(), QStringList({ "activeCaseChanged", "activeCaseDeletedElsewhere" }));
    EXPECT_FALSE(controller()->hasActiveCase());
    EXPECT_TRUE(held->readOnly());
    EXPECT_TRUE(LibVellox::activeCaseId().isEmpty());
    const QFuture<bool> saved = held->save(true);
    ASSERT_TRUE(cloudtest::waitFor(saved));
    EXPECT_FALSE(saved.result());
    settle();
    EXPECT_FALSE(galleryRecord(id));
    EXPECT_FALSE(QFileInfo::exists(caseFolder(id) + "/caseInfo.dat"));
}

TEST_F(DeleteCaseTest, AnOpenWaitingForItsDownloadEndsWhenTheOtherDeviceDeletesTheCase)
{
    const QString id = makeCloudCaseElsewhere(QStringLiteral("Pending"));
    // The download stops after its first chunk: the open waits.
    lmcloud::TestApi::holdTransfers(app.get(), true);
    ControllerEvents events(controller());
    controller()->openCase(QVariant(QUuid::fromString(id)));
    // The pending id is set by the time openCase returns, so the deletion that follows is sure to
    // meet a waiting open.
    ASSERT_EQ(controller()->pendingOpenCaseId(), id);

    ASSERT_TRUE(otherDevice().deleteCase(id));
    ASSERT_TRUE(lmtest::waitFor([&] { return events.contains("caseDownloadError"); }, 60000));
    // Transfers are let go only after the error has come, so the open was ended by the deletion
    // and not by a finished download. The settle further down then gives the released transfer its
    // chance to write, and the folder must still be absent.
    lmcloud::TestApi::holdTransfers(app.get(), false);
    QStringList names = events.names();
    // How many progress signals come depends on the transfer, so they are taken out before the
    // exact comparison.
    names.removeAll("caseDownloadProgress");
    EXPECT_EVENTS(names, QStringList({ "caseDownloadStarted", "caseDownloadError" }));
    EXPECT_EQ(events.argument("caseDownloadError"), "This case was deleted on another device.");
    EXPECT_TRUE(controller()->pendingOpenCaseId().isEmpty());
    settle();
    EXPECT_FALSE(controller()->hasActiveCase());
    EXPECT_FALSE(QFileInfo::exists(caseFolder(id)));
}

TEST_F(DeleteCaseTest, ADeletionElsewhereOfACaseNeitherOpenNorPendingChangesNothingHere)
{
    const QString open = makeSampleCase(QStringLiteral("Open"), QString(), false);
    const QString remote = makeCaseHere(QStringLiteral("Remote"));
    ASSERT_TRUE(openAndWait(open));
    const std::shared_ptr<LMCaseFile> openCase = controller()->activeCaseFile();
    ControllerEvents events(controller());
    ASSERT_TRUE(otherDevice().deleteCase(remote));
    // The record's disappearance shows that the deletion has arrived here. Without this wait the
    // empty signal list would prove nothing.
    ASSERT_TRUE(lmtest::waitFor([&] { return !galleryRecord(remote); }, 60000));
    settle();
    EXPECT_TRUE(events.all().isEmpty());
    EXPECT_EQ(controller()->activeCaseFile(), openCase);
}

TEST_F(DeleteCaseTest, ACaseDeletedWhileItsCloseSavesLeavesNothingOnDisk)
{
    struct Case
    {
        const char *name;
        bool here; // deleted on this device, else on the other one
    };
    const std::vector<Case> cases {
        { "deleted here", true },
        { "deleted on the other device", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = makeCaseHere(QStringLiteral("Closing"));
        ASSERT_TRUE(openAndWait(id));
        settle();
        const QString marker = CaseAssetSynchronizer::lastSeqPath(galleryRoot(), id);
        // The marker must exist beforehand, or its absence at the end would say nothing about the
        // deletion.
        ASSERT_TRUE(QFileInfo::exists(marker));
        // The edit gives the close something to save.
        controller()->activeCaseFile()->setFirstName(QStringLiteral("Edited while closing"));
        {
            // The close's save waits for the worker pool; the case is deleted meanwhile.
            HeldThreadPool held(cpuPool());
            // One free worker would be enough to run the save before the deletion, and the case
            // under test would not occur.
            ASSERT_TRUE(held.holdsEveryThread());
            controller()->closeActiveCase();
            if (c.here) {
                controller()->deleteCase(id, true);
            } else {
                ASSERT_TRUE(otherDevice().deleteCase(id));
                // The pool is still held during this wait, so the case must leave the gallery
                // before the close's save can run.
                ASSERT_TRUE(lmtest::waitFor([&] { return !galleryRecord(id); }, 60000));
            }
        }
        // The end of the inner block has released the workers, so the delayed save gets its turn
        // now. It must find the case deleted and write neither the folder nor the marker.
        settle();
        EXPECT_FALSE(QFileInfo::exists(caseFolder(id)));
        EXPECT_FALSE(QFileInfo::exists(marker));
        // absolutePath() of the marker is the directory it lies in, which must be gone as well and
        // not left behind empty.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(marker).absolutePath()));
    }
}

TEST_F(DeleteCaseTest, ACloudCaseDeletedHereIsDownloadedWholeWhenOpenedAgain)
{
    const QString id = makeCloudCaseElsewhere(QStringLiteral("Downloaded"));
    ASSERT_TRUE(openAndWait(id));
    settle();
    controller()->closeActiveCase();
    settle();
    // A sequence of 0 or more means a synced state is on record. The deletion must reset it to -1;
    // a value left over would describe files that are no longer on disk.
    ASSERT_GE(CaseAssetSynchronizer::readLastSyncedSequence(galleryRoot(), id), 0);
    // With false the case is removed from this device and stays in the cloud, which is why it can
    // be opened again below.
    controller()->deleteCase(id, false);
    EXPECT_EQ(CaseAssetSynchronizer::readLastSyncedSequence(galleryRoot(), id), -1);
    // The gallery still lists the cloud case; a folder of that id made meanwhile is no copy of it.
    ASSERT_TRUE(galleryRecord(id));
    QDir().mkpath(caseFolder(id));
    ControllerEvents events(controller());
    ASSERT_TRUE(openAndWait(id));
    // The download signal shows that the empty folder was not taken for a local copy, and the
    // photo checked last shows that the files really came.
    EXPECT_TRUE(events.contains("caseDownloadStarted"));
    EXPECT_TRUE(events.contains("caseOpenedSuccessfully"));
    EXPECT_TRUE(QFileInfo::exists(caseFolder(id) + QStringLiteral("/requiredImages/RequiredFrontal.jpg")));
}

} // namespace
} // namespace lifecycletest
