/*
 * Checks the case document itself: its starting state, copying, edits, photo slots, and loading
 * through a provider. Edits run from a table that compares the signals sent, in order, with the
 * clean state and the modification time. The loading tests use a provider that can answer, fail,
 * or hold its answer back, and look at what arrives in the future that loadCase returns. The
 * provider also counts the requests to stop its listeners, which shows which provider a case is
 * bound to at each step.
 */
#include "CaseDocumentTestSupport.h"
#include "LogRecorder.h"

#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

#include <functional>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace case_file_test {

using CaseDocumentTest::SignalLog;
using CaseDocumentTest::TestCaseProvider;
using CaseDocumentTest::waitFor;

namespace {

// Set during static initialisation, before any test handles a date. With the local zone away from
// UTC, mixing up the two changes the result instead of passing unnoticed.
const bool localZoneSet = CaseStoreTest::setLocalZoneAwayFromUtc();
const QString lmx = QStringLiteral("lmx");
const QUuid caseId = QUuid::fromString(QStringLiteral("{6c1e0d8a-3b7f-4a52-9e0f-5d2c81a4b7e3}"));

class LMCaseFileTest : public CaseDocumentTest::CaseDocumentTest
{
protected:
    void SetUp() override
    {
        CaseDocumentTest::SetUp();
        // An initialiser at namespace scope cannot fail a test, so its outcome is checked here,
        // before each one.
        ASSERT_TRUE(localZoneSet);
    }
};

// Gives the image tags in row order, so one comparison covers which slots exist and how they are
// ordered.
QStringList slotTags(const LMCaseFile &caseFile)
{
    QStringList tags;
    for (const auto &entry : caseFile.photosModel()->photos())
        tags << QString::number(entry->imageTag());
    return tags;
}

} // namespace

TEST_F(LMCaseFileTest, NewCaseIsEmptyAndClean)
{
    LMCaseFile caseFile(caseId);
    EXPECT_EQ(caseFile.id(), "{6c1e0d8a-3b7f-4a52-9e0f-5d2c81a4b7e3}");
    // Between the braces stand 32 hex digits and 4 hyphens, 36 characters in all, in lower case.
    EXPECT_TRUE(QRegularExpression("^\\{[0-9a-f-]{36}\\}$").match(LMCaseFile().id()).hasMatch());
    // Without a given id, each new case must make its own.
    EXPECT_NE(LMCaseFile().id(), LMCaseFile().id());
    EXPECT_EQ(caseFile.parent(), nullptr);
    EXPECT_TRUE(caseFile.photosModel()->photos().empty());
    // The property must hand out the very object that the getter returns, not a second model.
    EXPECT_EQ(caseFile.property("photosModel").value<CasePhotosModel *>(), caseFile.photosModel().get());
    EXPECT_NE(caseFile.calibrationInfo(), nullptr);
    EXPECT_FALSE(caseFile.readOnly());
    EXPECT_FALSE(caseFile.property("isSyncing").toBool());
    EXPECT_FALSE(caseFile.property("scaleCalibrationSet").toBool());
    EXPECT_TRUE(caseFile.isClean());
    EXPECT_FALSE(caseFile.isSavingInProgress());
    EXPECT_FALSE(caseFile.lastModified().isValid());
    EXPECT_TRUE(caseFile.frontalFaceData().isEmpty());
    // A new case has storage type 1, whereas a copy has 0, as the copy test below shows.
    EXPECT_EQ(caseFile.storageType(), 1);
}

TEST_F(LMCaseFileTest, PhotosModelLivesOnTheApplicationThreadWhoeverBuildsTheCase)
{
    std::unique_ptr<LMCaseFile> built;
    // The case is built completely on a second thread. Meanwhile wait() blocks the calling thread
    // without running its event loop, so the constructor must not depend on that loop to finish.
    std::unique_ptr<QThread> builder(QThread::create([&] { built = std::make_unique<LMCaseFile>(caseId); }));
    builder->start();
    builder->wait();
    // A QObject gets its queued events from the thread it belongs to. The builder thread has
    // ended, so a model left there would receive none.
    EXPECT_EQ(built->photosModel()->thread(), QCoreApplication::instance()->thread());
}

TEST_F(LMCaseFileTest, CopyTakesIdentityAndItsOwnCalibration)
{
    LMCaseFile original(caseId);
    original.setFirstName("Ada");
    original.setLastName("Lovelace");
    original.setIsSampleCase(true);
    original.setSampleId("sample-1");
    original.setOwnerUid("owner");
    original.calibrationInfo()->setMidlineX(12);
    // Gives the original some photos, so that the empty model of the copy shows that photos are
    // not taken over.
    original.createDefaultPhotoSlots();

    const LMCaseFile copy(original);
    EXPECT_EQ(copy.id(), original.id());
    EXPECT_EQ(copy.firstName(), "Ada");
    EXPECT_EQ(copy.lastName(), "Lovelace");
    EXPECT_TRUE(copy.isSampleCase());
    EXPECT_EQ(copy.sampleId(), "sample-1");
    // The owner was set above, so the empty text shows that the copy leaves it out.
    EXPECT_EQ(copy.ownerUid(), "");
    EXPECT_TRUE(copy.photosModel()->photos().empty());
    // The setters above have marked the original as changed; the copy does not inherit that state.
    EXPECT_TRUE(copy.isClean());
    EXPECT_EQ(copy.calibrationInfo()->midlineX(), 12.f);
    // Changing the original afterwards tells an own calibration object from a shared one: the
    // original goes to 3 and the copy must stay at 12.
    original.calibrationInfo()->setMidlineX(3);
    EXPECT_EQ(copy.calibrationInfo()->midlineX(), 12.f);
    EXPECT_EQ(copy.storageType(), 0);
}

TEST_F(LMCaseFileTest, EditsMarkTheCaseChangedWithTheirSignalsInOrder)
{
    // Each row gets a fresh case. signalNames must match completely, so an extra, missing or
    // reordered signal fails the row.
    struct Case
    {
        const char *name;
        std::function<void(LMCaseFile &)> edit;
        QStringList signalNames;
        bool dirty;
    };
    // Each edit that makes the case dirty sends this signal first and its own signals after it;
    // the edits that leave it clean do not send it.
    const QStringList changed { "lastModifiedChanged" };
    // Names, sample flag and sample id compare with the old value and do nothing when it is equal.
    // The calibration flag and the face data do not compare: setting them marks the case changed
    // whatever the value.
    const Case cases[] = {
        { "sample flag unchanged", [](LMCaseFile &c) { c.setIsSampleCase(false); }, {}, false },
        // A sample case stays on this computer: its cloud state follows the flag.
        { "sample flag set", [](LMCaseFile &c) { c.setIsSampleCase(true); },
            changed + QStringList { "isSampleCaseChanged", "cloudSyncStateChanged", "waitingWritesChanged" }, true },
        { "sample id unchanged", [](LMCaseFile &c) { c.setSampleId(""); }, {}, false },
        { "sample id set", [](LMCaseFile &c) { c.setSampleId("s"); }, changed + QStringList { "sampleIdChanged" },
            true },
        { "calibration flag to its own value", [](LMCaseFile &c) { c.setScaleCalibrationSet(false); },
            changed + QStringList { "scaleCalibrationChanged" }, true },
        { "calibration changed", [](LMCaseFile &c) { c.markCalibrationChanged(); },
            changed + QStringList { "scaleCalibrationChanged" }, true },
        { "owner id", [](LMCaseFile &c) { c.setOwnerUid("uid"); }, {}, false },
        { "read-only twice",
            [](LMCaseFile &c) {
                // The second call changes nothing, so the row expects the signal once and not
                // twice.
                c.setReadOnly(true);
                c.setReadOnly(true);
            },
            { "isReadOnlyChanged" }, false },
        { "first name unchanged", [](LMCaseFile &c) { c.setFirstName(""); }, {}, false },
        { "first name", [](LMCaseFile &c) { c.setFirstName("Ada"); }, changed + QStringList { "firstNameChanged" },
            true },
        { "last name", [](LMCaseFile &c) { c.setLastName("L"); }, changed + QStringList { "lastNameChanged" }, true },
        { "concerns", [](LMCaseFile &c) { c.setProperty("concerns", "gap"); },
            changed + QStringList { "concernsChanged" }, true },
        { "notes", [](LMCaseFile &c) { c.setNotes("n"); }, changed + QStringList { "notesChanged" }, true },
        { "face data, even empty", [](LMCaseFile &c) { c.setFrontalFaceData(FaceData()); }, changed, true },
        { "marked dirty", [](LMCaseFile &c) { c.setCaseMetaDirty(); }, changed, true },
        { "photo row data",
            [](LMCaseFile &c) {
                // The default slots have no photos here, so skipping of unset ones is turned off
                // first, to have row 1 in the model for setData.
                c.photosModel()->setSkipUnsetPhotos(false);
                c.photosModel()->setData(c.photosModel()->index(1), true, CasePhotosModel::IsPhotoSetRole);
            },
            changed, true },
        { "photo row added", [](LMCaseFile &c) { c.photosModel()->addPhoto(); }, {}, false },
        { "variation index", [](LMCaseFile &c) { c.setCurrentVariationIndex(0); }, { "currentVariationIndexChanged" },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LMCaseFile caseFile(caseId);
        // Done before the log is connected, so signals from creating the slots cannot mix with
        // those of the edit.
        caseFile.createDefaultPhotoSlots();
        SignalLog log(&caseFile);
        // The edit is enclosed by two readings of the clock, and the recorded time must lie
        // between them, limits included.
        const QDateTime before = QDateTime::currentDateTime();
        c.edit(caseFile);
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_EQ(log.names, c.signalNames);
        EXPECT_EQ(caseFile.isClean(), !c.dirty);
        if (c.dirty) {
            EXPECT_GE(caseFile.lastModified(), before);
            EXPECT_LE(caseFile.lastModified(), after);
            EXPECT_EQ(caseFile.lastModified().timeSpec(), Qt::LocalTime);
        } else {
            // An edit that leaves the case clean must not leave a modification time behind either.
            EXPECT_FALSE(caseFile.lastModified().isValid());
        }
    }
}

TEST_F(LMCaseFileTest, CalibrationFlagGoesThroughTheCalibrationObject)
{
    LMCaseFile caseFile(caseId);
    // Goes through Qt's property system by name, then reads the flag from the calibration object
    // and from the case, which must agree.
    caseFile.setProperty("scaleCalibrationSet", true);
    EXPECT_TRUE(caseFile.calibrationInfo()->isCalibrationSet());
    EXPECT_TRUE(caseFile.scaleCalibrationSet());
}

TEST_F(LMCaseFileTest, DefaultSlotsFollowThePhotoFiles)
{
    // Without a provider there is nowhere to look for photo files, so the slots are still created
    // but none is set.
    LMCaseFile withoutProvider(caseId);
    withoutProvider.createDefaultPhotoSlots();
    const auto &entries = withoutProvider.photosModel()->photos();
    // Ends the test before the loop below would read past a shorter list.
    ASSERT_EQ(entries.size(), 4u);
    struct Expected
    {
        const char *identifier;
        const char *filename;
        int tag;
        const char *description;
    };
    const Expected expected[] = {
        { "frontal", "RequiredFrontal.jpg", 0, "Natural Smile" },
        { "retracted", "RequiredRetracted.jpg", 1, "Retracted" },
        { "occlusal_maxillary", "RequiredOcclusal.jpg", 2, "Occlusal Maxillary" },
        { "twelve_oclock", "Required12OClock.jpg", 3, "12 O'Clock" },
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].identifier);
        EXPECT_EQ(entries[i]->identifier(), expected[i].identifier);
        EXPECT_EQ(entries[i]->filename(), expected[i].filename);
        EXPECT_EQ(entries[i]->imageTag(), expected[i].tag);
        EXPECT_EQ(entries[i]->description(), expected[i].description);
        EXPECT_EQ(entries[i]->photoOrientation(), 0);
        EXPECT_FALSE(entries[i]->isSet());
    }
    // The slot tags 0 to 3 do not count as user tags, so the last user tag stays at 99 while only
    // default slots exist.
    EXPECT_EQ(withoutProvider.photosModel()->lastUserTag(), 99);
    // Unlike an edit, creating the slots does not mark the case as changed.
    EXPECT_TRUE(withoutProvider.isClean());

    // Only the retracted photo gets a file, and it is written before the slots are created. Slot 1
    // must therefore be set, while slot 0 must not.
    writePhoto(RequiredRetracted, QImage(8, 8, QImage::Format_RGB32));
    LMCaseFile withProvider(caseId);
    withProvider.setDataProvider(provider);
    withProvider.createDefaultPhotoSlots();
    EXPECT_FALSE(withProvider.photosModel()->photos().at(0)->isSet());
    EXPECT_TRUE(withProvider.photosModel()->photos().at(1)->isSet());

    // Removes rows 0 to 2 and leaves the slot with tag 3. The second call must not fill the gaps,
    // or slots that had been removed would come back.
    withProvider.photosModel()->removeRows(0, 3);
    withProvider.createDefaultPhotoSlots();
    EXPECT_EQ(slotTags(withProvider), QStringList { "3" }) << "a model with rows gets nothing";
}

TEST_F(LMCaseFileTest, ProviderBindingStopsTheOldProvidersListenersButLoadingDoesNot)
{
    // Both providers stand for the same folder but keep separate counters, so each stop can be
    // traced to the provider that received it.
    auto first = std::make_shared<TestCaseProvider>(casePath);
    auto second = std::make_shared<TestCaseProvider>(casePath);
    {
        // The inner scope ends the life of the case before the last two checks, which are about
        // its destructor.
        LMCaseFile caseFile(caseId);
        caseFile.setDataProvider(first);
        // Binding the first provider replaces nothing, so nothing is stopped yet.
        EXPECT_EQ(first->variationStops, 0);
        caseFile.setDataProvider(second);
        EXPECT_EQ(first->variationStops, 1);
        EXPECT_EQ(first->sceneStops, 1);
        // Loading binds the first provider again. The second one is replaced by this but not told
        // to stop, in contrast to setDataProvider. Whether the load succeeds does not matter here.
        waitFor(caseFile.loadCase(first));
        EXPECT_EQ(second->variationStops, 0);
        caseFile.stopWatchingScene();
        // The scene counter goes from 1 to 2, which shows that the request reaches the provider
        // bound by loadCase. The destructor then brings it to 3, and the variation counter from 1
        // to 2.
        EXPECT_EQ(first->sceneStops, 2);
    }
    EXPECT_EQ(first->variationStops, 2) << "the destructor stops the bound provider";
    EXPECT_EQ(first->sceneStops, 3);
}

TEST_F(LMCaseFileTest, LoadingReadsTheCaseInformationThroughTheProvider)
{
    LMCaseFile saved(caseId);
    saved.setDataProvider(provider);
    saved.setFirstName("Ada");
    saved.createDefaultPhotoSlots();
    QJsonObject caseInfo;
    // The information is handed to the provider directly and not through a save, so the test
    // depends only on writing the JSON and reading it back.
    saved.writeCaseJson(caseInfo);
    ASSERT_TRUE(waitFor(provider->writeCaseMetaData(caseInfo)));

    LMCaseFile opened(caseId);
    QFuture<bool> loaded = opened.loadCase(provider);
    ASSERT_TRUE(waitFor(loaded));
    EXPECT_TRUE(loaded.result());
    EXPECT_EQ(opened.firstName(), "Ada");
    EXPECT_EQ(slotTags(opened), (QStringList { "0", "1", "2", "3" }));
    EXPECT_TRUE(opened.isClean()) << "reading sets no dirty bit";
    // setDataProvider was not called on this case, so the equal path shows that loadCase bound the
    // provider.
    EXPECT_EQ(opened.localCasePhotoPath(RequiredFrontal), provider->localCasePhotoPath(RequiredFrontal));
}

TEST_F(LMCaseFileTest, LoadingEmptyInformationAnswersFalseAndKeepsTheCase)
{
    LogRecorder log;
    LMCaseFile caseFile(caseId);
    caseFile.setFirstName("Kept");
    // Nothing has been written to this provider, so it answers with empty information. The load
    // ends normally with false, and the case keeps its id and name.
    QFuture<bool> loaded = caseFile.loadCase(provider);
    ASSERT_TRUE(waitFor(loaded));
    EXPECT_FALSE(loaded.result());
    EXPECT_EQ(caseFile.id(), caseId.toString());
    EXPECT_EQ(caseFile.firstName(), "Kept");
    EXPECT_EQ(log.count(lmx, "ERROR: Failed to read case metadata, aborting..."), 1);
}

TEST_F(LMCaseFileTest, ProviderErrorReachesTheLoadingFuture)
{
    // Makes the provider's read of the case information fail.
    provider->failCaseInfo = true;
    LMCaseFile caseFile(caseId);
    QFuture<bool> loaded = caseFile.loadCase(provider);
    ASSERT_TRUE(waitFor(loaded));
    // The error must arrive in the caller's future with its text intact, and not be turned into a
    // plain false.
    EXPECT_EQ(CaseStoreTest::failureOf(loaded), "Cannot open case metadata: test");
}

TEST_F(LMCaseFileTest, CaseDeletedWhileItsInformationIsReadEndsTheLoadCancelled)
{
    // Lets the test decide when the provider answers, so that the case can be deleted while the
    // read is still open.
    provider->heldCaseInfo.emplace();
    auto caseFile = std::make_unique<LMCaseFile>(caseId);
    QFuture<bool> loaded = caseFile->loadCase(provider);
    // From here on, the continuation of the load has no case to fill and must not touch the
    // deleted one.
    caseFile.reset();

    // The late answer is filled in and carries the right id, so the cancelled result comes from
    // the missing case and not from the data.
    QJsonObject caseInfo { { "id", caseId.toString() }, { "firstName", "Late" } };
    provider->heldCaseInfo->addResult(caseInfo);
    provider->heldCaseInfo->finish();
    // The future must still finish; otherwise anyone waiting for this load would wait without end.
    ASSERT_TRUE(waitFor(loaded));
    EXPECT_TRUE(loaded.isCanceled());
}

} // namespace case_file_test
