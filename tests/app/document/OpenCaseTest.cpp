// Opening cases: sample cases from their folder, user cases after their cloud sync (complete here, only
// in the cloud, offline, failing), overlapping opens, unreadable case information, reload and the
// version test.

#include "CloudFutureTestSupport.h"
#include "EventLoopWait.h"
#include "LifecycleTestSupport.h"
#include "LogRecorder.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/LMLocalCaseUploader.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/TestApi.h"
#include "models/CaseGalleryModel.h"
#include "scene/EngineValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace lifecycletest {
namespace {

// These signals, in this order, end a successful open. The tests put the signals of the way there
// in front: nothing for a sample case, the download for a case from the cloud. A signal added,
// dropped or moved in the open therefore fails several tests at once.
const QStringList announcedOpen { "caseLoadingFinished", "activeCaseChanged", "activeCaseHasMainPhotoChanged",
    "activeCaseHasRetractedPhotoChanged", "activeCaseHasScaleCalibrationChanged", "caseOpenedSuccessfully" };

// A case made here has no frontal photo for the landmarks: the open says so before it ends.
const QStringList announcedUserOpenWithoutPhoto
    = QStringList { "caseLoadingStarted", "photoReadFailed" } + announcedOpen;

// A file that cannot be opened gives an empty array, just as an empty file does, so a comparison
// of before and after proves something only where the file was there before.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using OpenCaseTest = LifecycleTest;

TEST_F(OpenCaseTest, ASampleCaseOpensFromItsFolderAndItsReloadStaysThere)
{
    const QString id = makeSampleCase(QStringLiteral("Ann"), QStringLiteral("Lee"));
    // The recorder has to exist before the open, since some signals come while openCase is still
    // running.
    ControllerEvents events(controller());
    ASSERT_TRUE(openAndWait(id));

    // Straight to loading: no sync, no download.
    EXPECT_EVENTS(events.names(), announcedOpen);
    EXPECT_EQ(events.argument("caseOpenedSuccessfully"), "false");
    // Holding this pointer keeps the first case object alive through the reload. The new object
    // cannot get the same address, so the inequality below really shows a fresh read.
    const std::shared_ptr<LMCaseFile> opened = controller()->activeCaseFile();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id(), id);
    EXPECT_EQ(opened->firstName(), "Ann");
    EXPECT_TRUE(opened->isSampleCase());
    EXPECT_EQ(opened->sampleId(), "sample-smile");
    EXPECT_TRUE(controller()->activeCaseHasMainPhoto());
    EXPECT_EQ(LibVellox::activeCaseId(), id);
    EXPECT_TRUE(controller()->pendingOpenCaseId().isEmpty());

    // Read again the way it was opened: from its folder, with nothing owed to the cloud.
    events.clear();
    controller()->reloadActiveCase();
    // A reload does not end with caseOpenedSuccessfully, so its four signals are counted instead.
    // The comparison that follows checks their names and order.
    ASSERT_TRUE(lmtest::waitFor([&] { return events.all().size() >= 4; }, 30000));
    EXPECT_EVENTS(events.names(),
        QStringList({ "activeCaseChanged", "activeCaseHasMainPhotoChanged", "activeCaseHasRetractedPhotoChanged",
            "activeCaseHasScaleCalibrationChanged" }));
    EXPECT_NE(controller()->activeCaseFile(), opened);
    EXPECT_EQ(controller()->activeCaseFile()->firstName(), "Ann");
    // The edit and save come after the reload because only a save could put something in the
    // outbox. The file is checked as well as the entries: an empty list alone would not tell an
    // empty outbox file from none.
    controller()->activeCaseFile()->setLastName(QStringLiteral("Lee-Smith"));
    ASSERT_TRUE(cloudtest::waitFor(controller()->activeCaseFile()->save(false)));
    settle();
    SyncOutbox outbox(caseFolder(id));
    outbox.load();
    EXPECT_TRUE(outbox.entries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(caseFolder(id) + QStringLiteral("/outbox.jsonl")));
}

TEST_F(OpenCaseTest, ASampleCaseWhoseFolderIsGoneFailsWithoutMakingOne)
{
    const QString id = makeSampleCase(QStringLiteral("Ann"), QStringLiteral("Lee"), false);
    // The gallery row stays while the folder goes, so the open gets past the check for a known
    // case and fails at the folder.
    ASSERT_TRUE(QDir(caseFolder(id)).removeRecursively());
    ControllerEvents events(controller());
    controller()->openCase(QVariant(QUuid::fromString(id)));
    // Compared without waiting: the failure has to be reported before openCase returns. Nothing
    // follows the colon because the signal's argument is empty.
    EXPECT_EVENTS(events.all(), QStringList({ "caseLoadingFailed:" }));
    EXPECT_FALSE(QFileInfo::exists(caseFolder(id)));
    EXPECT_FALSE(controller()->hasActiveCase());
}

TEST_F(OpenCaseTest, AUserCaseCompleteHereOpensAfterItsSyncWithoutDownloading)
{
    const QString id = makeCaseHere(QStringLiteral("Ann"));
    ASSERT_FALSE(id.isEmpty());
    ControllerEvents events(controller());
    ASSERT_TRUE(openAndWait(id));
    // The missing photo is reported in the middle of the loading and does not stop it, as the
    // signals of a successful open still follow. A download would show up here as
    // caseDownloadStarted.
    EXPECT_EVENTS(events.names(), announcedUserOpenWithoutPhoto);
    EXPECT_EQ(events.argument("photoReadFailed"),
        "Error reading image file.  The file may be corrupt or has an unsupported format.");
    ASSERT_TRUE(controller()->activeCaseFile());
    EXPECT_EQ(controller()->activeCaseFile()->firstName(), "Ann");
    EXPECT_FALSE(controller()->activeCaseFile()->isSampleCase());
    // The sync's marker is kept for the next open.
    EXPECT_GE(CaseAssetSynchronizer::readLastSyncedSequence(galleryRoot(), id), 0);
}

TEST_F(OpenCaseTest, ACaseOnlyInTheCloudIsDownloadedThenOpened)
{
    const QString id = makeCloudCaseElsewhere(QStringLiteral("Bea"));
    // A folder already here would mean that the case is not only in the cloud, and the open could
    // succeed without the download this test is about.
    ASSERT_FALSE(QFileInfo::exists(caseFolder(id)));
    ControllerEvents events(controller());
    ASSERT_TRUE(openAndWait(id));

    // How many progress signals come is not fixed, so they are taken out before the exact
    // comparison and looked for on their own below. There is no photoReadFailed this time, because
    // the download brings the frontal photo along.
    QStringList names = events.names();
    names.removeAll("caseDownloadProgress");
    EXPECT_EVENTS(
        names, QStringList({ "caseDownloadStarted", "caseDownloadSucceeded", "caseLoadingStarted" }) + announcedOpen);
    EXPECT_TRUE(events.contains("caseDownloadProgress"));
    ASSERT_TRUE(controller()->activeCaseFile());
    EXPECT_EQ(controller()->activeCaseFile()->firstName(), "Bea");
    EXPECT_TRUE(controller()->activeCaseHasMainPhoto());
    EXPECT_TRUE(QFileInfo::exists(caseFolder(id) + QStringLiteral("/requiredImages/RequiredFrontal.jpg")));
    // The gallery row has to follow the download too, not just the files on disk.
    EXPECT_TRUE(controller()
                    ->galleryModel()
                    ->data(controller()->galleryModel()->indexOfCase(QUuid::fromString(id)),
                        CaseGalleryModel::IsAvailableLocallyRole)
                    .toBool());
}

TEST_F(OpenCaseTest, OfflineWithoutALocalCopyTellsWhyAndLeavesNoFolder)
{
    const QString id = makeCloudCaseElsewhere(QStringLiteral("Bea"), false);
    // The network goes away only after the cloud case has been made, so the case is known and just
    // its content is out of reach.
    setNetworkReachable(false);
    ControllerEvents events(controller());
    controller()->openCase(QVariant(QUuid::fromString(id)));
    // The start is announced even though nothing can be fetched, and the error follows before
    // openCase returns, so there is no wait here.
    EXPECT_EVENTS(events.names(), QStringList({ "caseDownloadStarted", "caseDownloadError" }));
    EXPECT_EQ(events.argument("caseDownloadError"),
        "This case is stored in the cloud and hasn't been downloaded to this device yet.\n\nConnect to the "
        "internet and try again.");
    EXPECT_FALSE(QFileInfo::exists(caseFolder(id)));
    EXPECT_TRUE(controller()->pendingOpenCaseId().isEmpty());
    EXPECT_FALSE(controller()->hasActiveCase());
}

TEST_F(OpenCaseTest, ASyncThatFailsOpensACompleteCopyAndOtherwiseTellsWhy)
{
    struct Case
    {
        const char *name;
        bool completeHere;
    };
    // No background upload may read the case document meanwhile.
    controller()->findChild<LMLocalCaseUploader *>()->setGalleryModel(nullptr);
    for (const Case &c : { Case { "complete here", true }, Case { "only in the cloud", false } }) {
        SCOPED_TRACE(c.name);
        // The failure set up below is used up by a single read of this document. That is why the
        // uploader was detached above: a read of its own could take the failure, and the sync
        // would then go through.
        const QString id = c.completeHere ? makeCaseHere(QStringLiteral("Cy")) : makeCloudCaseElsewhere("Cy", false);
        // For the case only in the cloud there is no such file and this stays empty. Only the
        // round with a local copy compares it.
        const QByteArray before = fileBytes(caseFolder(id) + QStringLiteral("/caseInfo.dat"));
        // The sync's first read of the case document fails.
        lmcloud::TestApi::failNext(app.get(), lmcloud::Op::Get, "lmx_cases/" + id.toStdString(), 13);
        ControllerEvents events(controller());
        // True means that the open has ended, not that it succeeded: the second round gets it
        // after caseDownloadError. The recorded signals tell which end it was.
        ASSERT_TRUE(openAndWait(id));
        if (c.completeHere) {
            EXPECT_EVENTS(events.names(), announcedUserOpenWithoutPhoto);
            ASSERT_TRUE(controller()->activeCaseFile());
            EXPECT_EQ(controller()->activeCaseFile()->firstName(), "Cy");
            // The local copy opened as it was.
            EXPECT_EQ(fileBytes(caseFolder(id) + QStringLiteral("/caseInfo.dat")), before);
            // Closed here so that the next round starts without an active case. Otherwise its
            // check that no case is active would see this one.
            controller()->closeActiveCase();
            settle();
        } else {
            EXPECT_EVENTS(events.names(), QStringList({ "caseDownloadStarted", "caseDownloadError" }));
            // Only the beginning is compared, because the text goes on with the details of the
            // failed read.
            EXPECT_TRUE(events.argument("caseDownloadError")
                            .startsWith("The case could not be downloaded from the cloud, so it can't be opened "
                                        "yet.\n\nFailed to fetch case document"));
            EXPECT_FALSE(QFileInfo::exists(caseFolder(id)));
            EXPECT_FALSE(controller()->hasActiveCase());
        }
    }
}

TEST_F(OpenCaseTest, TheLaterOfTwoOpensWinsAndTheEarlierEndsQuietly)
{
    // The earlier one waits for its download when the later one comes.
    const QString first = makeCloudCaseElsewhere(QStringLiteral("First"));
    // A sample case needs no sync, so this open can overtake the one that waits for its download.
    const QString second = makeSampleCase(QStringLiteral("Second"), QString());
    ControllerEvents events(controller());
    controller()->openCase(QVariant(QUuid::fromString(first)));
    EXPECT_EQ(controller()->pendingOpenCaseId(), first);
    controller()->openCase(QVariant(QUuid::fromString(second)));
    EXPECT_TRUE(controller()->pendingOpenCaseId().isEmpty());
    ASSERT_TRUE(lmtest::waitFor([&] { return events.contains("caseOpenedSuccessfully"); }, 30000));
    // Gives the earlier open time to report something late, which the comparison of the signals
    // below would then catch.
    settle();
    ASSERT_TRUE(controller()->activeCaseFile()) << events.all().join(" | ").toStdString();
    EXPECT_EQ(controller()->activeCaseFile()->id(), second);
    // The earlier open leaves its start signal and nothing else, neither an error nor a success.
    EXPECT_EVENTS(events.names(), QStringList { "caseDownloadStarted" } + announcedOpen);
    // The earlier open made the folder, and its end removed it again.
    EXPECT_FALSE(QFileInfo::exists(caseFolder(first)));

    // Right after another open: the later one is the case that stays open, once its case before has
    // been saved.
    const QString third = makeSampleCase(QStringLiteral("Third"), QString());
    controller()->openCase(QVariant(QUuid::fromString(third)));
    controller()->openCase(QVariant(QUuid::fromString(second)));
    // The second case is already the active one when these two opens begin, so this wait can be
    // met before either has done its work. The checks repeated after settle() are the ones that
    // decide.
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return controller()->activeCaseFile() && controller()->activeCaseFile()->id() == second; }, 30000));
    settle();
    ASSERT_TRUE(controller()->activeCaseFile());
    EXPECT_EQ(controller()->activeCaseFile()->id(), second);
    EXPECT_EQ(LibVellox::activeCaseId(), second);
}

TEST_F(OpenCaseTest, UnreadableCaseInformationIsReportedAndLeftAsItIs)
{
    const QString id = makeSampleCase(QStringLiteral("Dee"), QString(), false);
    // Written by a user case's device, then damaged: the row is a user case's.
    const QPointer<LMCaseMetadata> record = galleryRecord(id);
    ASSERT_TRUE(record);
    // The row is changed to a cloud case while the folder stays, so the open takes the way of a
    // user case and finds the damaged file here.
    record->setIsSampleCase(false);
    record->setStorageType(LMCaseMetadata::Cloud);
    const QString info = caseFolder(id) + QStringLiteral("/caseInfo.dat");
    QFile file(info);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("this is no case information");
    file.close();

    ControllerEvents events(controller());
    ASSERT_TRUE(openAndWait(id));
    settle();
    // activeCaseChanged comes before the failure, and no caseLoadingFinished or
    // caseOpenedSuccessfully may appear.
    EXPECT_EVENTS(events.names(), QStringList({ "caseLoadingStarted", "activeCaseChanged", "caseLoadingFailed" }));
    EXPECT_FALSE(controller()->hasActiveCase());
    EXPECT_TRUE(LibVellox::activeCaseId().isEmpty());
    // Closing is the moment at which a case is saved. With the open failed there must be nothing
    // to save, or the damaged file would be overwritten and its content lost for good.
    controller()->closeActiveCase();
    settle();
    EXPECT_EQ(fileBytes(info), QByteArray("this is no case information"));
}

TEST_F(OpenCaseTest, ACaseIsNewerWhenItsMajorOrMinorVersionIs)
{
    const QString id = makeSampleCase(QStringLiteral("Eve"), QString(), false);
    const QPointer<LMCaseMetadata> record = galleryRecord(id);
    ASSERT_TRUE(record);
    // The application version belongs to the whole process, so it is kept here and put back at the
    // end. The checks in between are EXPECT ones, which do not leave the test early.
    const QString runningVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("3.5.1"));
    struct Case
    {
        const char *saved;
        bool newer;
    };
    // Against 3.5.1, 3.6.0 is newer by its minor number and 4.0 by its major one. 3.5.9 is not,
    // since the third number does not count, and neither is 2.9: the smaller major number decides
    // although 9 is more than 5. A missing minor number ("4") is accepted, and an empty version is
    // never newer.
    for (const Case &c : { Case { "3.6.0", true }, Case { "4.0", true }, Case { "4", true }, Case { "3.5.9", false },
             Case { "3.5.1", false }, Case { "2.9", false }, Case { "", false } }) {
        SCOPED_TRACE(c.saved);
        record->setLastSavedVersion(QString::fromLatin1(c.saved));
        EXPECT_EQ(controller()->isCaseNewerThanApp(id), c.newer);
    }
    // An id without a gallery row is answered with false rather than an error.
    EXPECT_FALSE(controller()->isCaseNewerThanApp(QUuid::createUuid().toString()));
    QCoreApplication::setApplicationVersion(runningVersion);
}

TEST_F(OpenCaseTest, OpenCaseRefusesWhatIsNoGalleryCase)
{
    LogRecorder log;
    ControllerEvents events(controller());
    controller()->openCase(QVariant());
    // Counted straight after the first call, so the message belongs to the invalid QVariant and
    // not to the two calls that follow.
    EXPECT_EQ(log.count(QStringLiteral("lmx"), QStringLiteral("Error: caseID is invalid!")), 1);
    controller()->openCase(QVariant(QUuid::createUuid()));
    controller()->openCase(QVariant(QStringLiteral("no case")));
    // None of the three calls may even announce a start, because nothing would announce the end of
    // such an open.
    EXPECT_TRUE(events.all().isEmpty());
    EXPECT_FALSE(controller()->hasActiveCase());
}

TEST_F(OpenCaseTest, ASceneThatCannotBeReadEndsTheOpenWithoutASave)
{
    const QString id = makeSampleCase(QStringLiteral("Fay"), QString(), false);
    ASSERT_TRUE(openAndWait(id));
    const std::shared_ptr<LMCaseFile> opened = controller()->activeCaseFile();
    ASSERT_TRUE(opened);
    // The change is left unsaved on purpose. A save made while the open is given up would write
    // it, and the bytes read next would no longer match.
    opened->setFirstName(QStringLiteral("Changed"));
    const QByteArray before = fileBytes(caseFolder(id) + QStringLiteral("/caseInfo.dat"));
    ControllerEvents events(controller());
    controller()->abortOpenDueToSceneDeserializeFailure(QStringLiteral("bad scene"));
    // The case is given up first and the failure announced after it. The text handed in arrives
    // unchanged as the signal's argument.
    EXPECT_EVENTS(events.all(), QStringList({ "activeCaseChanged", "sceneDeserializeFailed:bad scene" }));
    EXPECT_FALSE(controller()->hasActiveCase());
    EXPECT_TRUE(LibVellox::activeCaseId().isEmpty());
    // A save started by the abort could still be running, so the file is compared only after
    // things have come to rest.
    settle();
    EXPECT_EQ(fileBytes(caseFolder(id) + QStringLiteral("/caseInfo.dat")), before);

    // Without an active case the signal still comes.
    events.clear();
    controller()->abortOpenDueToSceneDeserializeFailure(QStringLiteral("again"));
    EXPECT_EVENTS(events.all(), QStringList({ "sceneDeserializeFailed:again" }));
}

} // namespace
} // namespace lifecycletest
