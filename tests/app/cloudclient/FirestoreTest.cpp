/*
 * Runs the Firestore client through writes, reads, listeners, queries, loss of connection and
 * shutdown, and checks the order in which states become visible. Listener callbacks copy what they
 * get into a Recorder, and the test thread waits on it with waitFor or waitUntil before it
 * compares. Futures are awaited first and asked for their error afterwards, since await also
 * succeeds for a call that failed. TestApi takes the client offline, holds acknowledgements back
 * or injects snapshots, so that passing states last long enough to be checked. A second App shows
 * what the back-end holds, apart from the first one's local state.
 */
#include "CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/Firestore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace firebase;
using namespace firebase::firestore;
using namespace cloudtest;

namespace {

// What one document listener saw, copied out of the executor's callback.
struct Seen
{
    bool exists = false;
    MapFieldValue data;
    bool pending = false;
    bool fromCache = false;
    int error = 0;
};

class FirestoreTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    FirestoreTest()
    {
        // The ids are document names the tests below use under lmx_cases. A gtest ASSERT cannot be
        // used in a constructor, so the result is stored and SetUp fails on it before the test
        // body runs.
        owned = ownCases({ "a", "c1", "case1", "held", "injected", "kinds", "lost", "nothing", "offline", "order",
            "self", "t", "target" });
    }
    void SetUp() override { ASSERT_TRUE(owned); }
    Firestore *db() { return Firestore::GetInstance(app.get()); }
    bool owned = false;

    // Registers a listener that stores each callback, errors included. The lambda holds seen by
    // reference, so the Recorder must outlive the listener. By default changes of metadata alone
    // are delivered too, which is how a test sees the step from pending to confirmed.
    ListenerRegistration record(
        const DocumentReference &doc, Recorder<Seen> &seen, MetadataChanges changes = MetadataChanges::kInclude)
    {
        return doc.AddSnapshotListener(
            changes, [&seen](const DocumentSnapshot &snapshot, Error error, const std::string &) {
                seen.add(Seen { snapshot.exists(), snapshot.GetData(), snapshot.metadata().has_pending_writes(),
                    snapshot.metadata().is_from_cache(), error });
            });
    }
};

// Gives -1 for a missing field. The tests write only positive numbers to n, so -1 cannot be
// mistaken for a stored value.
std::int64_t valueOf(const Seen &seen, const char *field)
{
    auto it = seen.data.find(field);
    return it == seen.data.end() ? -1 : it->second.integer_value();
}

} // namespace

TEST_F(FirestoreTest, OwnWriteIsPendingWithNullServerTimeThenConfirmedNeverOldDataBetween)
{
    const DocumentReference doc = db()->Document("lmx_cases/case1");
    ASSERT_TRUE(await(doc.Set({ { "n", FieldValue::Integer(1) } })));
    Recorder<Seen> seen;
    ListenerRegistration listener = record(doc, seen);
    // Without this wait the second write could come before the first snapshot, and all[0] would
    // not show the old value.
    ASSERT_TRUE(seen.waitFor(1));

    const auto write = doc.Set(
        { { "n", FieldValue::Integer(2) }, { "lastOpened", FieldValue::ServerTimestamp() } }, SetOptions::Merge());
    ASSERT_TRUE(await(write));
    ASSERT_EQ(write.error(), 0);
    // The future's completion does not say that the listener has been called. Both conditions are
    // needed: the first snapshot, n = 1, is not pending either, and the local one with n = 2 still
    // is.
    ASSERT_TRUE(
        seen.waitUntil([](const std::vector<Seen> &v) { return !v.back().pending && valueOf(v.back(), "n") == 2; }));
    listener.Remove();

    const std::vector<Seen> all = seen.values();
    // Three is the minimum: confirmed 1, pending 2 and confirmed 2. Further snapshots are allowed,
    // and the loop below holds them to n = 2 as well.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(valueOf(all[0], "n"), 1);
    EXPECT_FALSE(all[0].pending);
    EXPECT_TRUE(all[1].pending);
    EXPECT_EQ(valueOf(all[1], "n"), 2);
    EXPECT_TRUE(all[1].data.at("lastOpened").is_null());
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_EQ(valueOf(all[i], "n"), 2) << "snapshot " << i << " went back to the old data";
    EXPECT_TRUE(all.back().data.at("lastOpened").is_timestamp());
    EXPECT_GT(all.back().data.at("lastOpened").timestamp_value().seconds(), 0);
}

// Update, unlike Set, needs an existing document, so the back-end's refusal must also undo
// whatever the client assumed locally.
TEST_F(FirestoreTest, UpdateOfMissingDocumentFailsWithNotFoundAndRollsBack)
{
    const DocumentReference doc = db()->Document("lmx_cases/nothing");
    Recorder<Seen> seen;
    ListenerRegistration listener = record(doc, seen);
    ASSERT_TRUE(seen.waitFor(1));
    const auto update = doc.Update({ { "active_scene_id", FieldValue::String("x") } });
    ASSERT_TRUE(await(update));
    EXPECT_EQ(update.error(), kErrorNotFound);
    const auto read = doc.Get();
    ASSERT_TRUE(await(read));
    EXPECT_FALSE(read.result()->exists());
    EXPECT_FALSE(read.result()->metadata().has_pending_writes());
    for (const Seen &s : seen.values())
        EXPECT_FALSE(s.exists);
    // A refused write that stayed in the queue would keep this future open.
    const auto waited = db()->WaitForPendingWrites();
    ASSERT_TRUE(await(waited));
    EXPECT_EQ(waited.error(), 0);
}

TEST_F(FirestoreTest, OfflineReadsFailWritesWaitAndLeaveInOrder)
{
    const DocumentReference doc = db()->Document("lmx_cases/offline");
    Recorder<Seen> seen;
    ListenerRegistration listener = record(doc, seen);
    ASSERT_TRUE(seen.waitFor(1));
    lmcloud::TestApi::setOnline(app.get(), false);

    // Source::kServer rules out an answer from the cache, so the read has to fail when offline.
    const auto read = doc.Get(Source::kServer);
    ASSERT_TRUE(await(read));
    EXPECT_EQ(read.error(), kErrorUnavailable);
    const auto transaction = db()->RunTransaction([](Transaction &, std::string &) { return kErrorOk; });
    ASSERT_TRUE(await(transaction));
    EXPECT_EQ(transaction.error(), kErrorUnavailable);

    std::vector<Future<void>> writes;
    for (int i = 1; i <= 5; ++i)
        writes.push_back(doc.Set({ { "n", FieldValue::Integer(i) } }));
    ASSERT_TRUE(seen.waitUntil([](const std::vector<Seen> &v) { return valueOf(v.back(), "n") == 5; }));
    EXPECT_TRUE(seen.values().back().pending);
    const auto waited = db()->WaitForPendingWrites();
    for (const Future<void> &w : writes)
        EXPECT_EQ(w.status(), kFutureStatusPending);
    EXPECT_EQ(waited.status(), kFutureStatusPending);

    // The completions are attached while all writes are still pending; attached after going
    // online, they could record another order than the writes had. Index i belongs to the value n
    // = i + 1.
    Recorder<int> order;
    for (int i = 0; i < 5; ++i)
        writes[size_t(i)].OnCompletion([&order, i](const Future<void> &) { order.add(i); });
    lmcloud::TestApi::setOnline(app.get(), true);
    ASSERT_TRUE(await(waited));
    // The wait above covers the writes, not their callbacks, so the five callbacks are counted on
    // their own.
    ASSERT_TRUE(order.waitFor(5));
    EXPECT_EQ(order.values(), (std::vector<int> { 0, 1, 2, 3, 4 }));
    ASSERT_TRUE(seen.waitUntil([](const std::vector<Seen> &v) { return !v.back().pending; }));
    EXPECT_EQ(valueOf(seen.values().back(), "n"), 5);
}

TEST_F(FirestoreTest, WaitForPendingWritesStaysOpenWhileAcksAreHeld)
{
    lmcloud::TestApi::holdAcks(app.get(), true);
    const auto write = db()->Document("lmx_cases/held").Set({ { "n", FieldValue::Integer(1) } });
    const auto waited = db()->WaitForPendingWrites();
    // The back-end has the write: another device reads it while this one still waits for the ack.
    std::unique_ptr<App> other = secondDevice();
    const auto read = Firestore::GetInstance(other.get())->Document("lmx_cases/held").Get();
    ASSERT_TRUE(await(read));
    ASSERT_TRUE(read.result()->exists());
    // Checked after the other device has read the document, so an open future here means a missing
    // ack and not a write still on its way.
    EXPECT_EQ(write.status(), kFutureStatusPending);
    EXPECT_EQ(waited.status(), kFutureStatusPending);
    lmcloud::TestApi::holdAcks(app.get(), false);
    ASSERT_TRUE(await(waited));
    EXPECT_EQ(write.status(), kFutureStatusComplete);
}

TEST_F(FirestoreTest, ListenerSnapshotsArriveInOrderAndNoneAfterRemove)
{
    const DocumentReference doc = db()->Document("lmx_cases/order");
    Recorder<Seen> seen;
    ListenerRegistration listener = record(doc, seen, MetadataChanges::kExclude);
    ASSERT_TRUE(seen.waitFor(1));
    std::vector<Future<void>> writes;
    for (int i = 1; i <= 20; ++i)
        writes.push_back(doc.Set({ { "n", FieldValue::Integer(i) } }));
    ASSERT_TRUE(await(writes.back()));
    ASSERT_TRUE(seen.waitUntil([](const std::vector<Seen> &v) { return valueOf(v.back(), "n") == 20; }));
    // Starts at valueOf's answer for a missing field, so a first snapshot without n passes. Values
    // may repeat or skip numbers, for example 3, 3, 7, but may not fall.
    std::int64_t previous = -1;
    for (const Seen &s : seen.values()) {
        EXPECT_GE(valueOf(s, "n"), previous);
        previous = valueOf(s, "n");
    }
    listener.Remove();
    const size_t before = seen.values().size();
    ASSERT_TRUE(await(doc.Set({ { "n", FieldValue::Integer(99) } })));
    ASSERT_TRUE(await(db()->WaitForPendingWrites()));
    // One more round trip through the executor after the write: a stray snapshot would be in by now.
    ASSERT_TRUE(await(doc.Get()));
    EXPECT_EQ(seen.values().size(), before);
}

TEST_F(FirestoreTest, ListenerMayRemoveItselfFromItsCallback)
{
    const DocumentReference doc = db()->Document("lmx_cases/self");
    Recorder<int> calls;
    // The callback needs the registration that AddSnapshotListener has yet to return, so both
    // sides share one object that is filled in afterwards.
    auto registration = std::make_shared<ListenerRegistration>();
    std::promise<void> assigned;
    std::shared_future<void> ready = assigned.get_future().share();
    *registration
        = doc.AddSnapshotListener([&calls, registration, ready](const DocumentSnapshot &, Error, const std::string &) {
              calls.add(1);
              ready.wait(); // the registration is being stored on the test thread
              registration->Remove();
          });
    // The callback waits for this, so AddSnapshotListener must return without waiting for the
    // callback; otherwise neither side could go on.
    assigned.set_value();
    ASSERT_TRUE(calls.waitFor(1));
    ASSERT_TRUE(await(doc.Set({ { "n", FieldValue::Integer(1) } })));
    ASSERT_TRUE(await(doc.Get()));
    EXPECT_EQ(calls.values().size(), 1u);
    *registration = ListenerRegistration();
}

TEST_F(FirestoreTest, TwoDevicesSeeEachOthersWritesThroughQueryListeners)
{
    std::unique_ptr<App> other = secondDevice();
    Firestore *otherDb = Firestore::GetInstance(other.get());
    Recorder<std::vector<std::string>> seenHere, seenThere;
    auto listen = [](Firestore *firestore, const std::string &owner, Recorder<std::vector<std::string>> &into) {
        return firestore->Collection("lmx_cases")
            .WhereEqualTo("owner_uid", FieldValue::String(owner))
            .AddSnapshotListener([&into](const QuerySnapshot &snapshot, Error, const std::string &) {
                std::vector<std::string> ids;
                for (const DocumentSnapshot &d : snapshot.documents())
                    ids.push_back(d.id());
                into.add(ids);
            });
    };
    ListenerRegistration here = listen(db(), uid, seenHere);
    ListenerRegistration there = listen(otherDb, uid, seenThere);
    ASSERT_TRUE(seenHere.waitFor(1) && seenThere.waitFor(1));
    ASSERT_TRUE(await(db()->Collection("lmx_cases").Document("b").Set({ { "owner_uid", FieldValue::String(uid) } })));
    ASSERT_TRUE(
        await(otherDb->Collection("lmx_cases").Document("a").Set({ { "owner_uid", FieldValue::String(uid) } })));
    ASSERT_TRUE(
        await(otherDb->Collection("lmx_cases").Document("z").Set({ { "owner_uid", FieldValue::String("x") } })));
    const std::vector<std::string> both = { "a", "b" };
    // Compares the order too: b is written first, yet a comes first, because a query without
    // OrderBy sorts by document id.
    auto hasBoth = [&](const std::vector<std::vector<std::string>> &v) { return v.back() == both; };
    EXPECT_TRUE(seenHere.waitUntil(hasBoth));
    EXPECT_TRUE(seenThere.waitUntil(hasBoth));
    there.Remove();
    here.Remove();
}

TEST_F(FirestoreTest, QueriesFilterAndOrderLikeTheBackEnd)
{
    const CollectionReference changes = db()->Collection("lmx_cases/c1/changes");
    // The seeds are out of order and cover what the query must tell apart: 2 is too small, 5.0 is
    // a double among integers, "7" is text, which a numeric bound does not match, and the last has
    // no seq, so OrderBy leaves it out.
    lmcloud::TestApi::seedDocument(app.get(), "lmx_cases/c1/changes/00002", { { "seq", FieldValue::Integer(2) } });
    lmcloud::TestApi::seedDocument(app.get(), "lmx_cases/c1/changes/00005", { { "seq", FieldValue::Double(5.0) } });
    lmcloud::TestApi::seedDocument(app.get(), "lmx_cases/c1/changes/00004", { { "seq", FieldValue::Integer(4) } });
    lmcloud::TestApi::seedDocument(app.get(), "lmx_cases/c1/changes/str", { { "seq", FieldValue::String("7") } });
    lmcloud::TestApi::seedDocument(app.get(), "lmx_cases/c1/changes/none", { { "path", FieldValue::String("x") } });
    // A pending write of this client takes part in the query as well.
    lmcloud::TestApi::holdAcks(app.get(), true);
    changes.Document("00006").Set({ { "seq", FieldValue::Integer(6) } });
    const auto result = changes.OrderBy("seq").WhereGreaterThan("seq", FieldValue::Integer(3)).Get();
    ASSERT_TRUE(await(result));
    ASSERT_EQ(result.error(), 0);
    std::vector<std::string> ids;
    for (const DocumentSnapshot &d : result.result()->documents())
        ids.push_back(d.id());
    EXPECT_EQ(ids, (std::vector<std::string> { "00004", "00005", "00006" }));
    // The result as a whole counts as pending because of 00006, while 00004, its first document,
    // is confirmed.
    EXPECT_TRUE(result.result()->metadata().has_pending_writes());
    EXPECT_FALSE(result.result()->documents()[0].metadata().has_pending_writes());
    lmcloud::TestApi::holdAcks(app.get(), false);
}

TEST_F(FirestoreTest, EveryValueKindSurvivesTheRoundTrip)
{
    const uint8_t bytes[] = { 0, 1, 2, 255 };
    const DocumentReference target = db()->Document("lmx_cases/target");
    // The integer, -(2^60), goes beyond 32 bits; the time is one second before 1970 plus 500
    // nanoseconds; 0.25 and 1.5 are exact in binary, so plain equality is enough.
    const MapFieldValue data = {
        { "null", FieldValue::Null() },
        { "bool", FieldValue::Boolean(true) },
        { "int", FieldValue::Integer(-(std::int64_t(1) << 60)) },
        { "double", FieldValue::Double(0.25) },
        { "time", FieldValue::Timestamp(Timestamp(-1, 500)) },
        { "string", FieldValue::String("smile ☺") },
        { "blob", FieldValue::Blob(bytes, sizeof bytes) },
        { "ref", FieldValue::Reference(target) },
        { "array", FieldValue::Array({ FieldValue::Integer(1), FieldValue::String("two") }) },
        { "map", FieldValue::Map({ { "inner", FieldValue::Map({ { "x", FieldValue::Double(1.5) } }) } }) },
    };
    const DocumentReference doc = db()->Document("lmx_cases/kinds");
    ASSERT_TRUE(await(doc.Set(data)));
    std::unique_ptr<App> other = secondDevice();
    const auto read = Firestore::GetInstance(other.get())->Document("lmx_cases/kinds").Get();
    ASSERT_TRUE(await(read));
    const MapFieldValue back = read.result()->GetData();
    for (const auto &[key, value] : data) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(back.count(key));
        // The reference read back belongs to the other App's Firestore and target to this one, so
        // only their paths are compared.
        if (key == "ref")
            EXPECT_EQ(back.at(key).reference_value().path(), "lmx_cases/target");
        else
            EXPECT_EQ(back.at(key), value);
    }
    EXPECT_EQ(back.at("int").type(), FieldValue::Type::kInteger);
    EXPECT_EQ(back.at("double").type(), FieldValue::Type::kDouble);
    EXPECT_EQ(back.at("time").timestamp_value(), Timestamp(-1, 500));
    EXPECT_EQ(back.at("string").integer_value(), 0); // another kind's accessor gives its empty value
}

TEST_F(FirestoreTest, BadPathsFailWithInvalidArgument)
{
    // In turn: no document id after the slash, a parent segment, a backslash, and a collection's
    // path where a document's is needed.
    const std::vector<std::string> paths = { "lmx_cases/", "lmx_cases/../x", "lmx_cases/a\\b", "lmx_cases" };
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        // Creating the reference reports nothing; the error arrives through the futures and the
        // listener's callback.
        const DocumentReference doc = db()->Document(path);
        const auto read = doc.Get();
        const auto write = doc.Set({ { "n", FieldValue::Integer(1) } });
        ASSERT_TRUE(await(read) && await(write));
        EXPECT_EQ(read.error(), kErrorInvalidArgument);
        EXPECT_EQ(write.error(), kErrorInvalidArgument);
        Recorder<int> errors;
        ListenerRegistration listener = doc.AddSnapshotListener(
            [&errors](const DocumentSnapshot &, Error e, const std::string &) { errors.add(e); });
        ASSERT_TRUE(errors.waitFor(1));
        EXPECT_EQ(errors.values().front(), kErrorInvalidArgument);
        listener.Remove();
    }
    // The reverse case: two segments name a document, so they are no collection path.
    const auto query = db()->Collection("lmx_cases/a").Get();
    ASSERT_TRUE(await(query));
    EXPECT_EQ(query.error(), kErrorInvalidArgument);
}

TEST_F(FirestoreTest, InjectedSnapshotReachesListenersInOrderMarkedFromCache)
{
    const DocumentReference doc = db()->Document("lmx_cases/injected");
    Recorder<Seen> seen;
    ListenerRegistration listener = record(doc, seen);
    ASSERT_TRUE(seen.waitFor(1));
    // The argument holds the documents, the from-cache flag, the error and its message; the flag
    // is what Seen::fromCache shows afterwards.
    lmcloud::TestApi::injectSnapshot(
        app.get(), "lmx_cases/injected", { { { "injected", { { "n", FieldValue::Integer(7) } } } }, true, 0, "" });
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_TRUE(seen.values()[1].fromCache);
    EXPECT_EQ(valueOf(seen.values()[1], "n"), 7);
    // An injected error does not end the listener: the write below still reaches it.
    lmcloud::TestApi::injectSnapshot(app.get(), "lmx_cases/injected", { {}, false, kErrorPermissionDenied, "refused" });
    ASSERT_TRUE(seen.waitFor(3));
    EXPECT_EQ(seen.values()[2].error, kErrorPermissionDenied);
    // The real state comes back on the next change, no longer from the cache.
    ASSERT_TRUE(await(doc.Set({ { "n", FieldValue::Integer(8) } })));
    ASSERT_TRUE(
        seen.waitUntil([](const std::vector<Seen> &v) { return valueOf(v.back(), "n") == 8 && !v.back().pending; }));
    EXPECT_FALSE(seen.values().back().fromCache);
}

TEST_F(FirestoreTest, TerminateRemovesListenersAndLaterCallsFail)
{
    const DocumentReference doc = db()->Document("lmx_cases/t");
    Recorder<Seen> seen;
    ListenerRegistration listener = record(doc, seen);
    ASSERT_TRUE(seen.waitFor(1));
    const auto terminated = db()->Terminate();
    ASSERT_TRUE(await(terminated));
    EXPECT_EQ(terminated.error(), 0);
    const auto write = doc.Set({ { "n", FieldValue::Integer(1) } });
    ASSERT_TRUE(await(write));
    EXPECT_EQ(write.error(), kErrorFailedPrecondition);
    // Only the first snapshot is there: neither Terminate nor the failed write called the listener
    // again.
    EXPECT_EQ(seen.values().size(), 1u);
}

TEST_F(FirestoreTest, DestroyingTheAppFailsPendingWritesAndJoinsItsThreads)
{
    // Offline, the write cannot complete, so it is sure to be pending when the app goes away.
    lmcloud::TestApi::setOnline(app.get(), false);
    const auto write = db()->Document("lmx_cases/lost").Set({ { "n", FieldValue::Integer(1) } });
    // Taken before the reset because db() needs the app; the reference itself stays usable
    // afterwards and its calls fail with an error.
    const DocumentReference doc = db()->Document("lmx_cases/lost");
    app.reset();
    ASSERT_TRUE(await(write));
    EXPECT_EQ(write.error(), kErrorFailedPrecondition);
    const auto late = doc.Get();
    ASSERT_TRUE(await(late));
    EXPECT_EQ(late.error(), kErrorFailedPrecondition);
}
