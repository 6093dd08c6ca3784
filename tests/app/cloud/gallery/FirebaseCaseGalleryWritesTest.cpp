/*
 * Checks the changes a gallery on device A sends to the back-end: deleting a case, merging its
 * document and stamping when it was last opened. Cases are usually set up from device B, the
 * gallery acts, and the result is read on another device, in the gallery's lists or in the log.
 * Saving and stamping hand back no result, so tests wait with deviceAWritesSettled(), a list or a
 * log line before they judge the outcome. Shutting down and signing out are tried as well; the
 * shutting-down flag is process-wide and is raised only around the calls it is meant for.
 */
#include "CloudGalleryTestSupport.h"
#include "LogRecorder.h"

#include "case/LMCaseDataKeys.h"
#include "case/LMCaseFile.h"
#include "cloud/FirebaseCaseGallery.h"
#include "cloud/LMCloudSession.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/firestore/Query.h"
#include "platform/LMPlatform.h"
#include "platform/LMShutdownState.h"

#include <QCoreApplication>
#include <QSignalSpy>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace firebase_case_gallery_writes_test {

using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;
using gallerytest::ListRecorder;

namespace {

// Adds a live query on device B, by which a test can see that a deletion made on device A reaches
// another device.
class CloudGalleryWrites : public gallerytest::TwoDevices
{
protected:
    // The ids of the user's case documents in every snapshot device B's live query delivers.
    void watchCasesOnDeviceB()
    {
        // The registration is kept because the callback captures this fixture and has to be
        // removed before the fixture goes away.
        m_deviceBCases = firebase::firestore::Firestore::GetInstance(deviceB.get())
                             ->Collection("lmx_cases")
                             .WhereEqualTo("owner_uid", FieldValue::String(uid))
                             .AddSnapshotListener([this](const firebase::firestore::QuerySnapshot &snapshot,
                                                      firebase::firestore::Error error, const std::string &) {
                                 QSet<QString> ids;
                                 for (const auto &document : snapshot.documents())
                                     ids.insert(QString::fromStdString(document.id()));
                                 // A snapshot with an error is not recorded; its set of ids would
                                 // be empty and could pass for a list from which every case was
                                 // deleted.
                                 if (error == firebase::firestore::kErrorOk)
                                     deviceBCases.add(ids);
                             });
    }
    // Compares the newest snapshot only, so earlier ones that held more or fewer cases do no harm.
    // The check for an empty vector comes first because back() must not be called on one.
    bool deviceBListsOnly(const QSet<QString> &ids)
    {
        return deviceBCases.waitUntil(
            [&](const std::vector<QSet<QString>> &lists) { return !lists.empty() && lists.back() == ids; });
    }
    void TearDown() override
    {
        // Removed before the base class tears down, as the callback still uses this fixture and
        // device B. Tests that never started the query call this on a default-constructed
        // registration.
        m_deviceBCases.Remove();
        gallerytest::TwoDevices::TearDown();
    }

    cloudtest::Recorder<QSet<QString>> deviceBCases;

private:
    firebase::firestore::ListenerRegistration m_deviceBCases;
};

QString braced(const QUuid &caseId)
{
    return caseId.toString(QUuid::WithBraces);
}

// A missing field and one that is not a string both give "(none)", as does the empty map of a
// document that does not exist. A failed comparison then shows a readable value, and
// string_value() is not called on another type.
std::string text(const MapFieldValue &fields, const QString &key)
{
    const auto found = fields.find(key.toStdString());
    return found != fields.end() && found->second.is_string() ? found->second.string_value() : "(none)";
}

} // namespace

TEST_F(CloudGalleryWrites, OwnersDeletionIsAnnouncedAtOnceAndReachesTheOtherDevice)
{
    const QUuid kept = QUuid::createUuid();
    const QUuid deleted = QUuid::createUuid();
    const QUuid goneMeanwhile = QUuid::createUuid();
    for (const QUuid &caseId : { kept, deleted, goneMeanwhile })
        ASSERT_TRUE(writeCase(deviceB.get(), caseId, caseFields(caseId, uid, "Ada")));
    watchCasesOnDeviceB();
    // Device B must have seen all three cases first, so that the shorter list awaited later can
    // only be the effect of the deletion.
    ASSERT_TRUE(deviceBListsOnly({ braced(kept), braced(deleted), braced(goneMeanwhile) }));

    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    const ListRecorder::List list = recorder.next([&](const auto &l) { return l.ids.size() == 3; });
    // The receiver of a list may destroy a record while the gallery still keeps it in its list.
    // The count stays at 3 until the deletion below goes through that list.
    delete list.record(goneMeanwhile);
    ASSERT_EQ(gallery.caseCount(), 3);

    LogRecorder log;
    QSignalSpy announced(&gallery, &FirebaseCaseGallery::caseDeleted);
    gallery.deleteCase(braced(deleted));
    // Checked without running the event loop: the signal is sent from within deleteCase(), before
    // the back-end can have answered.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.front().front().toString(), braced(deleted));
    // The deleted case and the record deleted meanwhile left the delivered list.
    EXPECT_EQ(gallery.caseCount(), 1);

    // Destroying a record changes only the gallery's list. The document of goneMeanwhile was never
    // deleted, so device B still lists it.
    EXPECT_TRUE(deviceBListsOnly({ braced(kept), braced(goneMeanwhile) }));
    EXPECT_TRUE(
        gallerytest::waitUntil([&] { return log.count("default", "Case deleted from firebase successfully") == 1; }));
}

TEST_F(CloudGalleryWrites, StrangersCaseIsNotDeletedAndTheRefusalIsLoggedAndTold)
{
    std::unique_ptr<firebase::App> stranger = strangerDevice();
    ASSERT_TRUE(stranger);
    const QUuid caseId = QUuid::createUuid();
    ASSERT_TRUE(writeCase(stranger.get(), caseId, caseFields(caseId, strangerUid, "Eve")));

    FirebaseCaseGallery gallery;
    LogRecorder log;
    QSignalSpy announced(&gallery, &FirebaseCaseGallery::caseDeleted);
    QSignalSpy told(&gallery, &FirebaseCaseGallery::caseDeleteFailed);
    gallery.deleteCase(braced(caseId));
    // The announcement comes although the back-end is going to refuse, and although no list has
    // shown this case to the test. The refusal follows later as caseDeleteFailed, so a receiver
    // has to be ready for both signals about one case.
    EXPECT_EQ(announced.size(), 1);
    ASSERT_TRUE(gallerytest::waitUntil(
        [&] { return log.countContaining("default", "Error deleting case: 7 message: ") == 1; }));
    // Told, with the case.
    ASSERT_TRUE(gallerytest::waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told.front().front().toString(), braced(caseId));
    bool exists = false;
    // Read as the stranger, who owns the document, so that a missing result could not be put down
    // to the reader's lack of rights.
    readCase(stranger.get(), braced(caseId), &exists);
    EXPECT_TRUE(exists);
}

TEST_F(CloudGalleryWrites, DeletionRequestNamesTheCaseAndThisClientAndIsNotSentWhileShuttingDown)
{
    cloudtest::Recorder<std::pair<firebase::Variant, std::string>> calls;
    // Stands in for the back-end's function: it records the data and the caller and answers with
    // an empty map, so no document is deleted in this test.
    lmcloud::TestApi::setFunctionHandler(
        deviceA(), "lmx-deleteCase", [&calls](const firebase::Variant &data, const std::string &caller) {
            calls.add({ data, caller });
            lmcloud::TestApi::FunctionReply reply;
            reply.data = firebase::Variant(std::map<firebase::Variant, firebase::Variant>());
            return reply;
        });
    const QUuid listed = QUuid::createUuid();
    ASSERT_TRUE(writeCase(deviceB.get(), listed, caseFields(listed, uid, "Ada")));
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    recorder.next([&](const auto &l) { return l.contains(listed); });
    QSignalSpy announced(&gallery, &FirebaseCaseGallery::caseDeleted);

    LMShutdownState::flag() = true;
    gallery.deleteCase(braced(listed));
    LMShutdownState::flag() = false;
    // While shutting down, the call must have no local effect either: no announcement, and the
    // case stays in the list.
    EXPECT_EQ(announced.size(), 0);
    EXPECT_EQ(gallery.caseCount(), 1);

    // A different id from the one used while shutting down. Had that earlier call been sent, the
    // recorder would hold two calls or the wrong id first.
    const QString caseId = braced(QUuid::createUuid());
    gallery.deleteCase(caseId);
    EXPECT_EQ(announced.size(), 1);
    ASSERT_TRUE(calls.waitFor(1));
    // Takes the handler away once it is no longer needed, since it refers to the local recorder.
    lmcloud::TestApi::setFunctionHandler(deviceA(), "lmx-deleteCase", {});

    const std::vector<std::pair<firebase::Variant, std::string>> received = calls.values();
    ASSERT_EQ(received.size(), 1u);
    const auto &[data, caller] = received.front();
    EXPECT_EQ(caller, uid);
    ASSERT_TRUE(data.is_map());
    const auto &request = data.map();
    // Exactly two entries, so a request that carried anything besides the case id and the client
    // would fail.
    ASSERT_EQ(request.size(), 2u);
    EXPECT_EQ(request.at(firebase::Variant("caseId")), firebase::Variant(caseId.toStdString()));
    const firebase::Variant &client = request.at(firebase::Variant("client"));
    ASSERT_TRUE(client.is_map());
    // The platform is a fixed "Linux", which ties this test to that system; the other three values
    // are asked for at run time from the application, the session and the platform. The maps are
    // compared whole, so an extra or missing key fails as well.
    const std::map<firebase::Variant, firebase::Variant> expectedClient {
        { firebase::Variant("platform"), firebase::Variant("Linux") },
        { firebase::Variant("os_version"), firebase::Variant(LMCloudSession::osVersionString().toStdString()) },
        { firebase::Variant("app_version"), firebase::Variant(QCoreApplication::applicationVersion().toStdString()) },
        { firebase::Variant("device_id"), firebase::Variant(LMPlatform::instance()->deviceIdentifier().toStdString()) },
    };
    EXPECT_EQ(client.map(), expectedClient);
}

TEST_F(CloudGalleryWrites, CaseDocumentIsMergedWithTheSignedInOwner)
{
    const QUuid caseId = QUuid::createUuid();
    MapFieldValue existing = caseFields(caseId, uid, "Ada");
    // The case file saved below knows nothing of this field, so it survives only if the document
    // is merged and not replaced.
    existing["remark"] = FieldValue::String("kept by the merge");
    ASSERT_TRUE(writeCase(deviceB.get(), caseId, existing));

    // The case file names another owner; the signed-in user's uid replaces it.
    auto caseFile = std::make_shared<LMCaseFile>(caseId);
    caseFile->setFirstName("Bea");
    caseFile->setOwnerUid("someone-else");
    LogRecorder log;
    FirebaseCaseGallery gallery;
    gallery.saveCaseDocument(caseFile);
    // Settled covers refused writes too; whether the write succeeded is shown by the document read
    // below and by the absence of an error in the log.
    ASSERT_TRUE(deviceAWritesSettled());

    bool exists = false;
    // Read from device B, because device A could answer from its own local view of the write.
    const MapFieldValue stored = readCase(deviceB.get(), braced(caseId), &exists);
    ASSERT_TRUE(exists);
    EXPECT_EQ(text(stored, LMCaseDataKeys::ownerUid), uid);
    EXPECT_EQ(text(stored, LMCaseDataKeys::firstName), "Bea");
    EXPECT_EQ(text(stored, "remark"), "kept by the merge");
    EXPECT_EQ(log.countContaining("default", "Error updating case documents:"), 0);

    // A case the cloud has no document for yet gets one.
    const QUuid newCase = QUuid::createUuid();
    gallery.saveCaseDocument(std::make_shared<LMCaseFile>(newCase));
    ASSERT_TRUE(deviceAWritesSettled());
    EXPECT_EQ(text(readCase(deviceB.get(), braced(newCase), &exists), LMCaseDataKeys::ownerUid), uid);
    EXPECT_TRUE(exists);
}

TEST_F(CloudGalleryWrites, CaseDocumentWritesRunWhileShuttingDownButNotForSampleCases)
{
    struct Case
    {
        const char *name;
        bool sample;
        bool shuttingDown;
        bool written;
    };
    const std::vector<Case> cases = {
        { "ordinary case", false, false, true },
        { "while shutting down", false, true, true },
        { "sample case", true, false, false },
    };
    FirebaseCaseGallery gallery;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each row, so that a document written by an earlier row cannot make a later
        // one look written.
        const QUuid caseId = QUuid::createUuid();
        auto caseFile = std::make_shared<LMCaseFile>(caseId);
        caseFile->setIsSampleCase(c.sample);
        LMShutdownState::flag() = c.shuttingDown;
        gallery.saveCaseDocument(caseFile);
        LMShutdownState::flag() = false;
        // For the sample case there should be no write to wait for. Had one been made by mistake,
        // it would be settled by now and the document would be found.
        ASSERT_TRUE(deviceAWritesSettled());
        bool exists = false;
        readCase(deviceB.get(), braced(caseId), &exists);
        EXPECT_EQ(exists, c.written);
    }
}

TEST_F(CloudGalleryWrites, SignedOutWriteCarriesTheCasesOwnOwnerAndItsRefusalIsOnlyLogged)
{
    const QUuid caseId = QUuid::createUuid();
    ASSERT_TRUE(writeCase(deviceB.get(), caseId, caseFields(caseId, uid, "Ada")));
    // Device A's own view of the document, latency-compensated writes included.
    cloudtest::Recorder<std::pair<std::string, bool>> views;
    firebase::firestore::ListenerRegistration watch
        = firebase::firestore::Firestore::GetInstance(deviceA())
              ->Collection("lmx_cases")
              .Document(braced(caseId).toStdString())
              .AddSnapshotListener(firebase::firestore::MetadataChanges::kInclude,
                  [&views](const firebase::firestore::DocumentSnapshot &snapshot, firebase::firestore::Error error,
                      const std::string &) {
                      if (error == firebase::firestore::kErrorOk && snapshot.exists())
                          views.add({ text(snapshot.GetData(), LMCaseDataKeys::ownerUid),
                              snapshot.metadata().has_pending_writes() });
                  });
    // The first view is awaited while the user is still signed in, so the watch is known to work
    // before the sign-out.
    ASSERT_TRUE(views.waitFor(1));

    signOutDeviceA();
    auto caseFile = std::make_shared<LMCaseFile>(caseId);
    caseFile->setOwnerUid("case-file-owner");
    LogRecorder log;
    FirebaseCaseGallery gallery;
    gallery.saveCaseDocument(caseFile);
    ASSERT_TRUE(
        gallerytest::waitUntil([&] { return log.countContaining("default", "Error updating case documents:") == 1; }));
    // The listener refers to the local recorder, so it is removed before the recorder is read and
    // goes out of scope.
    watch.Remove();

    const std::vector<std::pair<std::string, bool>> seen = views.values();
    // Only a view with a pending write shows what the gallery tried to send; after the refusal
    // that value is found nowhere else.
    const auto pending = std::find_if(seen.begin(), seen.end(), [](const auto &view) { return view.second; });
    ASSERT_NE(pending, seen.end());
    EXPECT_EQ(pending->first, "case-file-owner");
    bool exists = false;
    // The refused write left the stored document as it was, with the signed-in user's uid as
    // owner.
    EXPECT_EQ(text(readCase(deviceB.get(), braced(caseId), &exists), LMCaseDataKeys::ownerUid), uid);
}

TEST_F(CloudGalleryWrites, LastOpenedIsNullInTheListUntilTheBackEndConfirmsIt)
{
    const QUuid caseId = QUuid::createUuid();
    ASSERT_TRUE(writeCase(deviceB.get(), caseId, caseFields(caseId, uid, "Ada")));
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    // Waits until the case is confirmed, so that a list in which it is not confirmed can
    // afterwards come only from the stamp.
    recorder.next([&](const auto &l) { return l.confirmedIds.contains(caseId); });

    lmcloud::TestApi::holdAcks(deviceA(), true);
    gallery.updateLastOpened(braced(caseId));
    const ListRecorder::List pending
        = recorder.next([&](const auto &l) { return l.contains(caseId) && !l.confirmedIds.contains(caseId); });
    ASSERT_TRUE(pending.record(caseId));
    // The time is set by the back-end and is not known while the acknowledgement is held, so the
    // list carries null for it and the record's date is invalid.
    EXPECT_FALSE(pending.record(caseId)->lastOpened().isValid());

    lmcloud::TestApi::holdAcks(deviceA(), false);
    const ListRecorder::List confirmed = recorder.next([&](const auto &l) { return l.confirmedIds.contains(caseId); });
    ASSERT_TRUE(confirmed.record(caseId));
    EXPECT_TRUE(confirmed.record(caseId)->lastOpened().isValid());
}

TEST_F(CloudGalleryWrites, LastOpenedStampRunsWhileShuttingDownAndItsFailureIsOnlyLogged)
{
    const QUuid caseId = QUuid::createUuid();
    ASSERT_TRUE(writeCase(deviceB.get(), caseId, caseFields(caseId, uid, "Ada")));
    FirebaseCaseGallery gallery;
    LogRecorder log;
    LMShutdownState::flag() = true;
    gallery.updateLastOpened(braced(caseId));
    // An empty id must neither fail the test nor log an error: the count below allows one line,
    // and that belongs to the unknown case.
    gallery.updateLastOpened(QString());
    gallery.updateLastOpened(braced(QUuid::createUuid())); // no such document
    LMShutdownState::flag() = false;
    ASSERT_TRUE(deviceAWritesSettled());

    bool exists = false;
    const MapFieldValue stored = readCase(deviceB.get(), braced(caseId), &exists);
    ASSERT_TRUE(exists);
    const auto lastOpened = stored.find("lastOpened");
    ASSERT_NE(lastOpened, stored.end());
    EXPECT_EQ(lastOpened->second.type(), FieldValue::Type::kTimestamp);
    // Waits for at least one line and leaves the exact count to the next check, so that a second
    // error shows up as a wrong number and not as a long wait.
    ASSERT_TRUE(
        gallerytest::waitUntil([&] { return log.countContaining("default", "Error updating lastOpened:") > 0; }));
    EXPECT_EQ(log.countContaining("default", "Error updating lastOpened:"), 1);
    EXPECT_EQ(log.count("default", "Error updating lastOpened: 5"), 1);
}

} // namespace firebase_case_gallery_writes_test
