/*
 * Checks which case lists a gallery on device A delivers and what they say about confirmation and
 * origin. Documents are written from device B or a stranger's device, saved through the gallery
 * itself, or injected through TestApi, and a ListRecorder collects what comes out. The recorder is
 * attached right after the gallery is built, before the event loop runs, or the first list could
 * be missed. Where a test takes that list with next() before changing anything, its later waits
 * see only lists that came afterwards. The last test needs no back-end and checks how field values
 * turn into JSON.
 */
#include "CloudGalleryTestSupport.h"
#include "LogRecorder.h"

#include "case/LMCaseFile.h"
#include "cloud/CaseChangeLog.h"
#include "cloud/CaseFileClaims.h"
#include "cloud/FirebaseCaseGallery.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/DocumentReference.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "platform/LMShutdownState.h"

#include <QJsonArray>
#include <QJsonObject>

using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;
using gallerytest::ListRecorder;

namespace {

// Adds nothing to the two-device fixture; it only gives these tests a suite name of their own.
class CloudGalleryListing : public gallerytest::TwoDevices
{
};

// Gives the form used for document ids, in lower case with braces, such as
// "{00000000-0000-0000-0000-000000000001}". The exclusion test relies on that exact spelling,
// since its variants differ only in braces or case.
QString braced(const QUuid &caseId)
{
    return caseId.toString(QUuid::WithBraces);
}

} // namespace

TEST_F(CloudGalleryListing, EmptyResultGivesEmptyLists)
{
    // Recorded from before the gallery exists, so that a line logged as early as its construction
    // is counted too.
    LogRecorder log;
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    const ListRecorder::List first = recorder.next();
    EXPECT_TRUE(first.ids.isEmpty());
    EXPECT_TRUE(first.confirmedIds.isEmpty());
    // Even an empty list has to say where it came from: here the server answered that there are no
    // cases, which is more than an empty cache could tell.
    EXPECT_TRUE(first.fromServer);
    EXPECT_EQ(gallery.caseCount(), 0);
    EXPECT_EQ(log.count("default", "Fetched 0 cases"), 1);
}

TEST_F(CloudGalleryListing, CaseWrittenOnAnotherDeviceReachesTheList)
{
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    recorder.next();

    const QUuid caseId = QUuid::createUuid();
    ASSERT_TRUE(writeCase(deviceB.get(), caseId, caseFields(caseId, uid, "Ada")));
    // Lists that do not hold the case yet are passed over, so the test does not depend on how many
    // arrive first.
    const ListRecorder::List list = recorder.next([&](const auto &l) { return l.contains(caseId); });
    LMCaseMetadata *record = list.record(caseId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->firstName(), "Ada");
    EXPECT_EQ(record->storageType(), LMCaseMetadata::Cloud);
    // The gallery is the QObject parent of the record, so a record that nobody deletes earlier is
    // destroyed together with the gallery.
    EXPECT_EQ(record->parent(), &gallery);
    // writeCase returned only after the write was done, and device A has no write of its own
    // pending on this document, so the id counts as confirmed.
    EXPECT_TRUE(list.confirmedIds.contains(caseId));
    EXPECT_TRUE(list.fromServer);
    EXPECT_EQ(gallery.caseCount(), 1);

    // A stranger's case is not the user's to list.
    std::unique_ptr<firebase::App> stranger = strangerDevice();
    ASSERT_TRUE(stranger);
    const QUuid strangersCase = QUuid::createUuid();
    ASSERT_TRUE(writeCase(stranger.get(), strangersCase, caseFields(strangersCase, strangerUid, "Eve")));
    // An absence cannot be waited for. This case of the user's own is written after the
    // stranger's, so the list that shows it would show the stranger's case as well if that were
    // listed.
    const QUuid laterCase = QUuid::createUuid();
    ASSERT_TRUE(writeCase(deviceB.get(), laterCase, caseFields(laterCase, uid, "Bea")));
    const QList<QUuid> ids = recorder.next([&](const auto &l) { return l.contains(laterCase); }).ids;
    EXPECT_EQ(QSet<QUuid>(ids.begin(), ids.end()), QSet<QUuid>({ caseId, laterCase }));
    // The set comparison above hides duplicates; the size catches an id that is listed twice.
    EXPECT_EQ(ids.size(), 2);
}

TEST_F(CloudGalleryListing, ACaseDocumentHoldingOnlyWhatAFileTransferWroteIsNoCaseYet)
{
    // A device that sends a file of a new case before the case's own fields may create the case document
    // with its file claim or its change record alone: no id, no name. Listed, it would be a nameless card
    // under an id of its own, beside the case's card once its fields arrive.
    using Writer = std::function<bool(firebase::firestore::Firestore &, const QString &)>;
    // Each writer creates the case document in one of the two ways and returns true only when the
    // write both finished and succeeded; the error is not looked at unless the wait succeeded.
    const std::vector<std::pair<const char *, Writer>> writers = {
        { "a file claim",
            [](firebase::firestore::Firestore &firestore, const QString &caseId) {
                const auto claimed = CaseFileClaims::claim(
                    firestore, caseId, QStringLiteral("photos/frontal.jpg"), QStringLiteral("device-b"), 1000, nullptr);
                return cloudtest::await(claimed) && claimed.error() == 0;
            } },
        { "a change record",
            [](firebase::firestore::Firestore &firestore, const QString &caseId) {
                const auto recorded
                    = CaseChangeLog::record(firestore, caseId, QStringLiteral("upload"), QStringLiteral("photos/frontal.jpg"));
                return cloudtest::await(recorded) && recorded.error() == 0;
            } },
    };
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    recorder.next();
    firebase::firestore::Firestore &firestore = *firebase::firestore::Firestore::GetInstance(deviceB.get());
    // Grows over both rounds and holds what must be listed: the later case joins it at once, the
    // bare document's case only after its fields are merged. The second round therefore starts
    // with two ids and ends with four.
    QSet<QUuid> written;
    for (const auto &[name, write] : writers) {
        SCOPED_TRACE(name);
        const QUuid caseId = QUuid::createUuid();
        ASSERT_TRUE(write(firestore, braced(caseId)));
        // A case written after it: its list shows the bare document as the server holds it.
        const QUuid later = QUuid::createUuid();
        ASSERT_TRUE(writeCase(deviceB.get(), later, caseFields(later, uid, "Bea")));
        written.insert(later);
        const ListRecorder::List bare = recorder.next([&](const auto &l) { return l.contains(later); });
        EXPECT_EQ(QSet<QUuid>(bare.ids.begin(), bare.ids.end()), written);
        EXPECT_EQ(bare.ids.size(), written.size());
        // The bare document must stay out of the confirmed ids too, although the server already
        // holds it.
        EXPECT_FALSE(bare.confirmedIds.contains(caseId));

        // The case's fields, merged as the program writes them, make it a case of the list.
        const auto merged = firestore.Collection("lmx_cases")
                                .Document(braced(caseId).toStdString())
                                .Set(caseFields(caseId, uid, "Ada"), firebase::firestore::SetOptions::Merge());
        ASSERT_TRUE(cloudtest::await(merged) && merged.error() == 0);
        written.insert(caseId);
        const ListRecorder::List listed = recorder.next([&](const auto &l) { return l.contains(caseId); });
        EXPECT_EQ(QSet<QUuid>(listed.ids.begin(), listed.ids.end()), written);
        EXPECT_EQ(listed.ids.size(), written.size());
        ASSERT_TRUE(listed.record(caseId));
        EXPECT_EQ(listed.record(caseId)->firstName(), "Ada");
        EXPECT_TRUE(listed.confirmedIds.contains(caseId));
    }
    // Two rounds, each leaving one later case and one completed case.
    EXPECT_EQ(gallery.caseCount(), 4);
}

TEST_F(CloudGalleryListing, UnacknowledgedWriteIsListedButNotConfirmed)
{
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    recorder.next();

    const QUuid caseId = QUuid::createUuid();
    auto caseFile = std::make_shared<LMCaseFile>(caseId);
    caseFile->setFirstName("Ada");
    // The acknowledgement is held back before the save; otherwise it could arrive first, and the
    // list with the pending write might never be seen.
    lmcloud::TestApi::holdAcks(deviceA(), true);
    gallery.saveCaseDocument(caseFile);
    const ListRecorder::List pending = recorder.next([&](const auto &l) { return l.contains(caseId); });
    EXPECT_FALSE(pending.confirmedIds.contains(caseId));
    ASSERT_TRUE(pending.record(caseId));
    EXPECT_EQ(pending.record(caseId)->firstName(), "Ada");

    lmcloud::TestApi::holdAcks(deviceA(), false);
    // The wait is for the confirmed id, not the listed one: the case has been in the lists since
    // the pending write, so its presence alone would prove nothing new.
    const ListRecorder::List confirmed = recorder.next([&](const auto &l) { return l.confirmedIds.contains(caseId); });
    EXPECT_TRUE(confirmed.contains(caseId));
}

TEST_F(CloudGalleryListing, InjectedSnapshotIsDeliveredAsItCame)
{
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    recorder.next();

    // The record's id comes from the field "id"; the confirmed ids from the document ids, where an id
    // that is no UUID gives the null id and a document with pending writes gives none.
    const QUuid cached = QUuid::createUuid();
    const QUuid misnamed = QUuid::createUuid();
    const QUuid pending = QUuid::createUuid();
    lmcloud::TestApi::InjectedSnapshot snapshot;
    // Arrives as fromServer false, which is how the wait below recognises the injected list. The
    // last value of each document says whether it has pending writes.
    snapshot.fromCache = true;
    snapshot.documents = {
        { braced(cached).toStdString(), caseFields(cached, uid, "Ada"), false },
        { "not-a-uuid", caseFields(misnamed, uid, "Bea"), false },
        { braced(pending).toStdString(), caseFields(pending, uid, "Cy"), true },
    };
    lmcloud::TestApi::injectSnapshot(deviceA(), "lmx_cases", snapshot);

    const ListRecorder::List list = recorder.next([](const auto &l) { return !l.fromServer; });
    // Compared as a list, so the order of the snapshot must be kept, and the document without a
    // UUID name is listed under its field "id".
    EXPECT_EQ(list.ids, QList<QUuid>({ cached, misnamed, pending }));
    // The first document gives its own id, "not-a-uuid" gives the null id, and the third gives
    // none because its write is pending. So misnamed is listed without being confirmed.
    EXPECT_EQ(list.confirmedIds, QSet<QUuid>({ cached, QUuid() }));
}

TEST_F(CloudGalleryListing, ListenerErrorIsOnlyLogged)
{
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    recorder.next();
    LogRecorder log;
    // A snapshot without documents, from the server, with error code 7 and a message. If the
    // gallery ignored the error, this would look like an empty result.
    lmcloud::TestApi::injectSnapshot(deviceA(), "lmx_cases", { {}, false, 7, "refused here" });
    ASSERT_TRUE(
        gallerytest::waitUntil([&] { return log.count("default", "Error fetching cases: refused here") == 1; }));

    // The listener stays: later changes are still listed.
    const QUuid caseId = QUuid::createUuid();
    ASSERT_TRUE(writeCase(deviceB.get(), caseId, caseFields(caseId, uid, "Ada")));
    recorder.next([&](const auto &l) { return l.contains(caseId); });
    // List 0 was taken before the case existed. Had the error been delivered as an empty list, it
    // would sit at index 1 and fail here.
    for (std::size_t i = 1; i < recorder.lists.size(); ++i)
        EXPECT_TRUE(recorder.lists[i].contains(caseId)) << "list " << i;
}

TEST_F(CloudGalleryListing, ExclusionsReadAfterTheFirstListHideExactBracedIdsFromLaterLists)
{
    const QUuid hidden = QUuid::createUuid();
    const QUuid unbraced = QUuid::createUuid();
    const QUuid upperCase = QUuid::createUuid();
    for (const QUuid &caseId : { hidden, unbraced, upperCase })
        ASSERT_TRUE(writeCase(deviceB.get(), caseId, caseFields(caseId, uid, "Ada")));
    // Of the four entries only the first equals a document id character for character. The one
    // without braces and the upper-case one must hide nothing, and the number 42 must not spoil
    // the reading of the rest.
    ASSERT_EQ(
        lmcloud::TestApi::seedDocument(deviceA(), "lmx_config/cloud_config",
            { { "cases_excluded",
                FieldValue::Array({ FieldValue::String(braced(hidden).toStdString()),
                    FieldValue::String(unbraced.toString(QUuid::WithoutBraces).toStdString()),
                    FieldValue::String(braced(upperCase).toUpper().toStdString()), FieldValue::Integer(42) }) } }),
        0);

    // The live query is registered before the configuration is asked for, so the first list comes
    // before the exclusions are known.
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    const ListRecorder::List first = recorder.next();
    EXPECT_EQ(QSet<QUuid>(first.ids.begin(), first.ids.end()), QSet<QUuid>({ hidden, unbraced, upperCase }));
    // A QPointer turns null when its object is destroyed, so the check at the end can tell whether
    // the record outlived the later list.
    const QPointer<LMCaseMetadata> deliveredHidden = first.record(hidden);

    // A further write brings a list built after the first; waiting for its id skips whatever may
    // come in between.
    const QUuid later = QUuid::createUuid();
    ASSERT_TRUE(writeCase(deviceB.get(), later, caseFields(later, uid, "Bea")));
    const ListRecorder::List second = recorder.next([&](const auto &l) { return l.contains(later); });
    EXPECT_EQ(QSet<QUuid>(second.ids.begin(), second.ids.end()), QSet<QUuid>({ unbraced, upperCase, later }));
    // Exclusions apply to the records only: the hidden case is still reported as confirmed,
    // although it is no longer listed.
    EXPECT_TRUE(second.confirmedIds.contains(hidden));
    // The count follows the filtered list, so four documents give three cases.
    EXPECT_EQ(gallery.caseCount(), 3);
    // What was delivered before stays with the receiver.
    EXPECT_TRUE(deliveredHidden);
}

TEST_F(CloudGalleryListing, FetchCasesDeliversOneReadLikeALiveList)
{
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    recorder.next();
    // With the live query stopped before the write, the next list can only be the answer to
    // fetchCases().
    gallery.stopListening();

    const QUuid caseId = QUuid::createUuid();
    ASSERT_TRUE(writeCase(deviceB.get(), caseId, caseFields(caseId, uid, "Ada")));
    gallery.fetchCases();
    const ListRecorder::List list = recorder.next();
    EXPECT_EQ(list.ids, QList<QUuid>({ caseId }));
    EXPECT_EQ(list.confirmedIds, QSet<QUuid>({ caseId }));
    EXPECT_TRUE(list.fromServer);
}

TEST_F(CloudGalleryListing, ListHandledWhileShuttingDownIsDropped)
{
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    const QUuid caseId = QUuid::createUuid();
    ASSERT_TRUE(writeCase(deviceB.get(), caseId, caseFields(caseId, uid, "Ada")));
    recorder.next([&](const auto &l) { return l.contains(caseId); });
    const std::size_t delivered = recorder.lists.size();

    LogRecorder log;
    LMShutdownState::flag() = true;
    // The handler is called directly with one record as JSON, no confirmed ids and fromServer
    // true. The checks follow without running the event loop, so no other list can slip in
    // between.
    gallery.processFetchedCases({ R"({"id": "{00000000-0000-0000-0000-000000000001}"})" }, {}, true);
    EXPECT_EQ(recorder.lists.size(), delivered);
    EXPECT_EQ(gallery.caseCount(), 1);
    // Nothing here deletes records, so the gallery's children must be exactly those of the
    // delivered lists. A surplus child would be a record made for the dropped list and left
    // behind.
    qsizetype records = 0;
    for (const ListRecorder::List &list : recorder.lists)
        records += list.records.size();
    EXPECT_EQ(gallery.findChildren<LMCaseMetadata *>().size(), records);
    EXPECT_EQ(log.countContaining("default", "Fetched"), 0);
}

TEST_F(CloudGalleryListing, WithoutASignedInUserNothingIsListed)
{
    // The user is gone before the gallery is built, so both its own start and the explicit fetch
    // below run without one.
    signOutDeviceA();
    LogRecorder log;
    FirebaseCaseGallery gallery;
    ListRecorder recorder(gallery);
    gallery.fetchCases();
    // The configuration read, which needs no user of the gallery's own, is refused by the back-end.
    ASSERT_TRUE(gallerytest::waitUntil(
        [&] { return log.countContaining("default", "Error fetching excluded case id list: 7") == 1; }));
    // Judged only after the refusal has been logged, when the event loop has run and the back-end
    // has answered; checked earlier, an empty recorder would prove little.
    EXPECT_TRUE(recorder.lists.empty());
}

TEST(FieldValueToJson, ConvertsEveryKindOfValue)
{
    const std::uint8_t bytes[] = { 1, 2, 3 };
    struct Case
    {
        const char *name;
        FieldValue value;
        QJsonValue json;
    };
    // Timestamps become whole milliseconds since 1970: 1 s and 500000000 ns give 1500, and 999999
    // ns after 2 s are cut off to leave 2000. Nanoseconds count forwards even before 1970, so -2 s
    // and 500000000 ns give -2000 + 500 = -1500. Kinds without a JSON counterpart become null,
    // also inside arrays and maps, so that positions and keys are kept.
    const std::vector<Case> cases = {
        { "boolean", FieldValue::Boolean(true), true },
        { "integer beyond 32 bits", FieldValue::Integer(1LL << 40), qint64(1LL << 40) },
        { "double", FieldValue::Double(2.5), 2.5 },
        { "string from UTF-8", FieldValue::String("Zoë"), QStringLiteral("Zoë") },
        { "1.5 s after the epoch", FieldValue::Timestamp(firebase::Timestamp(1, 500000000)), 1500 },
        { "999999 ns add nothing", FieldValue::Timestamp(firebase::Timestamp(2, 999999)), 2000 },
        { "before 1970", FieldValue::Timestamp(firebase::Timestamp(-2, 500000000)), -1500 },
        { "null", FieldValue::Null(), QJsonValue(QJsonValue::Null) },
        { "bytes", FieldValue::Blob(bytes, sizeof bytes), QJsonValue(QJsonValue::Null) },
        { "reference", FieldValue::Reference(firebase::firestore::DocumentReference()), QJsonValue(QJsonValue::Null) },
        { "unconfirmed server time", FieldValue::ServerTimestamp(), QJsonValue(QJsonValue::Null) },
        { "array in order", FieldValue::Array({ FieldValue::Integer(3), FieldValue::String("a"), FieldValue::Null() }),
            QJsonArray({ 3, "a", QJsonValue::Null }) },
        { "nested map",
            FieldValue::Map({ { "ä", FieldValue::Map({ { "t", FieldValue::Timestamp(firebase::Timestamp(0, 0)) } }) },
                { "b", FieldValue::Blob(bytes, 1) } }),
            QJsonObject({ { "ä", QJsonObject({ { "t", 0 } }) }, { "b", QJsonValue::Null } }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An expectation rather than an assertion, so that one wrong conversion does not keep the
        // remaining rows from being checked.
        EXPECT_EQ(fieldValueToJson(c.value), c.json);
    }
}
