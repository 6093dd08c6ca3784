// Creating and closing cases, the gallery record and the cloud document that follow each save, and the
// case before a new one or an open.

#include "CloudFutureTestSupport.h"
#include "EventLoopWait.h"
#include "LifecycleTestSupport.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "cloud/LMLocalCaseUploader.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "models/CaseGalleryModel.h"
#include "scene/EngineValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace lifecycletest {
namespace {

using CaseCreateCloseTest = LifecycleTest;

// The case document in the cloud, as this device reads it; empty when there is none.
firebase::firestore::MapFieldValue cloudCaseDocument(firebase::App *app, const QString &caseId)
{
    const auto read = firebase::firestore::Firestore::GetInstance(app)
                          ->Document("lmx_cases/" + caseId.toStdString())
                          .Get(firebase::firestore::Source::kServer);
    // The outcome is not checked here. A read that fails or does not finish gives an empty map,
    // just as a missing document does, so callers poll until they see content.
    cloudtest::await(read);
    return read.result() && read.result()->exists() ? read.result()->GetData() : firebase::firestore::MapFieldValue();
}

// A missing field and one that is not text both give an empty string, so callers can compare
// directly but cannot tell these cases from an empty name.
std::string textField(const firebase::firestore::MapFieldValue &document, const std::string &name)
{
    const auto field = document.find(name);
    return field != document.end() && field->second.is_string() ? field->second.string_value() : std::string();
}

TEST_F(CaseCreateCloseTest, ANewCaseIsOpenAtOnceSavedAndKeptInStepWithGalleryAndCloud)
{
    // Created before newCase, because the signals sent during that call would otherwise be missed.
    ControllerEvents events(controller());
    controller()->newCase();
    const std::shared_ptr<LMCaseFile> created = controller()->activeCaseFile();
    ASSERT_TRUE(created);
    const QString id = created->id();
    // The list is compared as a whole, so an extra, missing or reordered signal fails the test.
    EXPECT_EVENTS(events.all(),
        QStringList({ "activeCaseChanged", "activeCaseHasMainPhotoChanged", "activeCaseHasRetractedPhotoChanged",
            "activeCaseHasScaleCalibrationChanged", "caseOpenedSuccessfully:false" }));
    EXPECT_FALSE(created->readOnly());
    EXPECT_EQ(created->ownerUid(), QString::fromStdString(uid));
    EXPECT_EQ(LibVellox::activeCaseId(), id);
    EXPECT_EQ(LibVellox::newCaseId(), id);
    ASSERT_EQ(session.activities.size(), 1);
    EXPECT_EQ(session.activities.at(0).value("event"), "case_created");
    EXPECT_EQ(session.activities.at(0).value("details").toMap().value("case_id"), id);
    // Checked right after creation: a new case must not start a job in the local case uploader.
    EXPECT_EQ(controller()->findChild<LMLocalCaseUploader *>()->currentJob(), nullptr);

    // The first save writes the folder and makes the row a cloud case.
    ASSERT_TRUE(lmtest::waitFor([&] { return QFileInfo::exists(caseFolder(id) + "/caseInfo.dat"); }, 30000));
    // The guarded pointer turns null if the gallery deletes the row's object, where a plain
    // pointer would dangle through the waits below.
    const QPointer<LMCaseMetadata> record = galleryRecord(id);
    ASSERT_TRUE(record);
    ASSERT_TRUE(lmtest::waitFor([&] { return record->storageType() == LMCaseMetadata::Cloud; }, 30000));

    // A later save: the names reach the row and the cloud's case document; a stale scene list goes.
    QFile staleList(caseFolder(id) + "/scenesInfo.json");
    // A scene list is planted by hand and closed, so that it is on disk before the save that has
    // to remove it.
    ASSERT_TRUE(staleList.open(QIODevice::WriteOnly));
    staleList.write("[]");
    staleList.close();
    created->setFirstName(QStringLiteral("Ann"));
    created->setLastName(QStringLiteral("Lee"));
    // The save is awaited, but the row and the cloud follow it, so the test settles before it
    // looks at the row and polls for the cloud document.
    ASSERT_TRUE(cloudtest::waitFor(created->save(false)));
    settle();
    EXPECT_EQ(record->firstName(), "Ann");
    EXPECT_EQ(record->lastName(), "Lee");
    // Together with the next check this shows that the save removes the scene list alone and
    // leaves the case information in place.
    EXPECT_FALSE(QFileInfo::exists(caseFolder(id) + "/scenesInfo.json"));
    EXPECT_TRUE(QFileInfo::exists(caseFolder(id) + "/caseInfo.dat"));
    EXPECT_TRUE(
        lmtest::waitFor([&] { return textField(cloudCaseDocument(app.get(), id), "firstName") == "Ann"; }, 30000));
}

// A case made with the patient's names is written with them from its first save: a listing of the case as
// first written, arriving after the names, would otherwise name the gallery's row "Unnamed Case" again.
TEST_F(CaseCreateCloseTest, ANewCaseWithNamesIsWrittenWithThemFromItsFirstSave)
{
    // The blanks around the first name are deliberate: " Ann " has to arrive as "Ann", in the open
    // case and in the cloud.
    controller()->newCase(QStringLiteral(" Ann "), QStringLiteral("Lee"));
    const std::shared_ptr<LMCaseFile> created = controller()->activeCaseFile();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->firstName(), "Ann");
    EXPECT_EQ(created->lastName(), "Lee");
    firebase::firestore::MapFieldValue written;
    // Polling stops at the first copy that has any content and keeps it in written. Had the names
    // come only with a later save, that early copy could lack them and the checks below would
    // fail.
    ASSERT_TRUE(lmtest::waitFor(
        [&] {
            written = cloudCaseDocument(app.get(), created->id());
            return !written.empty();
        },
        30000));
    EXPECT_EQ(textField(written, "firstName"), "Ann");
    EXPECT_EQ(textField(written, "lastName"), "Lee");
}

TEST_F(CaseCreateCloseTest, ClosingSavesInTheBackgroundAndReopeningReadsTheSavedCase)
{
    controller()->newCase();
    const std::shared_ptr<LMCaseFile> created = controller()->activeCaseFile();
    ASSERT_TRUE(created);
    const QString id = created->id();
    // The first save is allowed to finish before the name is changed, so the edit is left for the
    // save that closing starts.
    settle();
    created->setFirstName(QStringLiteral("Closed"));

    ControllerEvents events(controller());
    controller()->closeActiveCase();
    // Gone from the controller at once; its save goes on.
    EXPECT_FALSE(controller()->hasActiveCase());
    EXPECT_EVENTS(events.all(), QStringList({ "activeCaseChanged" }));
    // Nothing more without an open case.
    controller()->closeActiveCase();
    // The count stays at 1, so closing with no open case sends no second signal.
    EXPECT_EQ(events.all().size(), 1);

    // The case is opened again without waiting for the closing save, so the open itself has to
    // cope with a save that may still be running and must deliver the edited name.
    ASSERT_TRUE(openAndWait(id));
    ASSERT_TRUE(controller()->activeCaseFile());
    // created still holds the old object, so its address cannot be reused and different pointers
    // do mean a newly loaded case.
    EXPECT_NE(controller()->activeCaseFile(), created);
    EXPECT_EQ(controller()->activeCaseFile()->firstName(), "Closed");
}

TEST_F(CaseCreateCloseTest, ANewCaseOrAnOpenSavesTheCaseBeforeIt)
{
    struct Case
    {
        const char *name;
        bool byOpen;
    };
    // Made once ahead of the loop, so that the pass that opens a case has something other than the
    // new case to open.
    const QString other = makeSampleCase(QStringLiteral("Other"), QString());
    for (const Case &c : { Case { "new case", false }, Case { "open", true } }) {
        SCOPED_TRACE(c.name);
        controller()->newCase();
        const std::shared_ptr<LMCaseFile> before = controller()->activeCaseFile();
        ASSERT_TRUE(before);
        settle();
        // The name of the pass doubles as the edit, so each pass looks for a value that the other
        // one does not write.
        before->setFirstName(QString::fromLatin1(c.name));
        ControllerEvents events(controller());
        if (c.byOpen)
            ASSERT_TRUE(openAndWait(other));
        else
            controller()->newCase();
        // The case before was closed (announced, then replaced) and its edit saved.
        EXPECT_EQ(events.names().value(0), "activeCaseChanged");
        ASSERT_TRUE(controller()->activeCaseFile());
        EXPECT_NE(controller()->activeCaseFile(), before);
        // The test's own reference keeps the old case alive after the controller has let go of it.
        // Both conditions are needed: a save that has not begun is not in progress either, and
        // only a clean case shows that the edit was written.
        ASSERT_TRUE(lmtest::waitFor([&] { return !before->isSavingInProgress() && before->isClean(); }, 30000));
        settle();
        const QPointer<LMCaseMetadata> record = galleryRecord(before->id());
        ASSERT_TRUE(record);
        EXPECT_EQ(record->firstName(), QString::fromLatin1(c.name));
        // Closes the case that took over, so the next pass starts with none open and its first
        // signal belongs to its own steps.
        controller()->closeActiveCase();
        settle();
    }
}

TEST_F(CaseCreateCloseTest, WithoutASessionOrTheCloudNoCaseIsCreated)
{
    // Taken before any attempt and compared at the end, so a row added by either refusal would
    // show.
    const int rows = controller()->galleryModel()->count();
    {
        // Before the cloud client is ready.
        LMCaseDocumentController early;
        // The session is active on this controller, so the refusal has to come from the cloud
        // client and not from a missing sign-in.
        early.setSessionActive(true);
        ControllerEvents events(&early);
        early.newCase();
        EXPECT_EVENTS(events.all(),
            QStringList({ "caseCreationFailed:The cloud service is not ready yet. Please try again in a moment." }));
        EXPECT_FALSE(early.hasActiveCase());
        early.setSessionActive(false);
    }
    // The opposite condition: the cloud client is there and only the session is missing, which
    // must give the other message.
    controller()->setSessionActive(false);
    ControllerEvents events(controller());
    controller()->newCase();
    EXPECT_EVENTS(events.all(), QStringList({ "caseCreationFailed:Sign in to create a case." }));
    EXPECT_FALSE(controller()->hasActiveCase());
    // The session is restored before the rows are counted, because the count is about the
    // signed-in user's gallery.
    controller()->setSessionActive(true);
    EXPECT_EQ(controller()->galleryModel()->count(), rows);
}

TEST_F(CaseCreateCloseTest, ACaseMadeOfflineIsInTheCloudOnItsRowOnceItsOwnWritesAreConfirmed)
{
    // Switched off before the case is made, so that even its first write has to wait.
    lmcloud::TestApi::setOnline(app.get(), false);
    controller()->newCase();
    const std::shared_ptr<LMCaseFile> created = controller()->activeCaseFile();
    ASSERT_TRUE(created);
    const QString id = created->id();
    // The row must appear without the cloud. Being listed in the gallery and being confirmed in
    // the cloud are separate states.
    ASSERT_TRUE(lmtest::waitFor([&] { return galleryRecord(id); }, 30000));
    const QPointer<LMCaseMetadata> record = galleryRecord(id);
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return created->cloudSyncState() == LMAbstractCaseDataProvider::WaitingToSend; }, 30000));
    EXPECT_FALSE(record->confirmedInCloud());

    // No listing reaches the gallery after the case's writes, as when the last one came before them.
    controller()->galleryModel()->stopCloudUpdates();
    // Going online comes after the gallery's updates are stopped. In the other order a listing
    // could confirm the row, and the test would no longer show that the case's own writes do it.
    lmcloud::TestApi::setOnline(app.get(), true);
    ASSERT_TRUE(
        lmtest::waitFor([&] { return created->cloudSyncState() == LMAbstractCaseDataProvider::InCloud; }, 30000));
    settle();
    // The guarded pointer is checked again, since the row's object could have been replaced while
    // the writes were sent.
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->confirmedInCloud());
    EXPECT_EQ(record->storageType(), LMCaseMetadata::Cloud);
}

TEST_F(CaseCreateCloseTest, TheGalleryRowFollowsTheOpenCaseAndSyncActiveCaseSaves)
{
    const QString id = makeSampleCase(QStringLiteral("Gus"), QString(), false);
    ASSERT_TRUE(openAndWait(id));
    const std::shared_ptr<LMCaseFile> opened = controller()->activeCaseFile();
    ASSERT_TRUE(opened);
    opened->setFirstName(QStringLiteral("Gustav"));
    // No save is asked for here: the new name has to reach the row straight from the open case.
    controller()->syncGalleryMetadata();
    const QPointer<LMCaseMetadata> record = galleryRecord(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->firstName(), "Gustav");
    // A sample case stays a local one.
    EXPECT_EQ(record->storageType(), LMCaseMetadata::Local);
    EXPECT_EQ(record->sampleId(), "sample-smile");
    EXPECT_FALSE(record->confirmedInCloud());

    // syncActiveCase saves the case.
    controller()->syncActiveCase();
    // Waiting for a clean case covers the edit made above, which was still unsaved when only the
    // row had been updated.
    ASSERT_TRUE(lmtest::waitFor([&] { return !opened->isSavingInProgress() && opened->isClean(); }, 30000));
}

} // namespace
} // namespace lifecycletest
