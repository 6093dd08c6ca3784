/*
 * Runs Firestore transactions against the local backend and checks what they commit, how often
 * their functions run and which error reaches the caller. Several tests turn on the lease that a
 * transaction takes when it reads a document: a competing writer waits for it, a lapse makes the
 * late transaction run again, and a failed commit must give it up. The lease duration is backend
 * state, so a test sets it before the transaction whose lease it should govern. recordChange is
 * the realistic writer, used both for the race between two devices and as the next writer after a
 * failure.
 */
#include "CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "backend/LocalBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>

using namespace firebase;
using namespace firebase::firestore;
using namespace cloudtest;

namespace {

class TransactionTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    TransactionTest() { owned = ownCases({ "absent", "case", "case-seq", "lease", "twice", "written" }); }
    void SetUp() override { ASSERT_TRUE(owned); }
    bool owned = false;
};

// The change-log writer: reads "change_seq", raises it and records the change under the new number.
Future<void> recordChange(Firestore *db, const std::string &caseId, const std::string &path)
{
    const DocumentReference caseDoc = db->Collection("lmx_cases").Document(caseId);
    const CollectionReference changes = caseDoc.Collection("changes");
    // The references and the path are captured by value because the function may still be running,
    // or run again, after recordChange has returned.
    return db->RunTransaction([caseDoc, changes, path](Transaction &transaction, std::string &message) -> Error {
        Error code = kErrorOk;
        const DocumentSnapshot snapshot = transaction.Get(caseDoc, &code, &message);
        // A missing case document is a normal start and goes on with number 1. Any other error
        // ends the transaction, with the message that Get was given to fill.
        if (code != kErrorOk && code != kErrorNotFound)
            return code;
        std::int64_t next = 1;
        if (snapshot.exists()) {
            const MapFieldValue data = snapshot.GetData();
            auto it = data.find("change_seq");
            // A field that is absent or not an integer leaves next at 1. A stored 4 gives 5.
            if (it != data.end() && it->second.is_integer())
                next = it->second.integer_value() + 1;
        }
        // Merging changes the counter alone, where a plain Set would drop the other fields of the
        // case document.
        transaction.Set(caseDoc, { { "change_seq", FieldValue::Integer(next) } }, SetOptions::Merge());
        char id[24];
        // Padding makes 7 into "00007", so ids sort like their numbers up to 99999. Larger numbers
        // only grow longer, and the 24 bytes hold even the longest 64-bit value with its sign and
        // terminator.
        std::snprintf(id, sizeof id, "%05lld", static_cast<long long>(next));
        // The record goes into the same transaction as the counter, so a number is never raised
        // without its record or used for a record without being raised.
        transaction.Set(changes.Document(id),
            { { "operation", FieldValue::String("upload") }, { "path", FieldValue::String(path) },
                { "timestamp", FieldValue::Timestamp(Timestamp::Now()) }, { "seq", FieldValue::Integer(next) } });
        return kErrorOk;
    });
}

} // namespace

TEST_F(TransactionTest, ConcurrentTransactionsOfTwoDevicesGiveConsecutiveSequenceNumbers)
{
    std::unique_ptr<App> other = secondDevice();
    Firestore *dbs[2] = { Firestore::GetInstance(app.get()), Firestore::GetInstance(other.get()) };
    std::vector<Future<void>> runs;
    // All 100 transactions are started before the first one is awaited, so the two devices compete
    // for the same counter.
    for (int i = 0; i < 50; ++i) {
        for (int device = 0; device < 2; ++device)
            runs.push_back(
                recordChange(dbs[device], "case-seq", "file" + std::to_string(device) + "-" + std::to_string(i)));
    }
    for (const Future<void> &run : runs) {
        ASSERT_TRUE(await(run));
        EXPECT_EQ(run.error(), 0) << run.error_message();
    }
    const auto result = dbs[0]->Collection("lmx_cases/case-seq/changes").OrderBy("seq").Get();
    ASSERT_TRUE(await(result));
    std::vector<std::int64_t> seqs;
    std::set<std::string> paths;
    for (const DocumentSnapshot &d : result.result()->documents()) {
        seqs.push_back(d.GetData().at("seq").integer_value());
        paths.insert(d.GetData().at("path").string_value());
    }
    // Two runs that got the same number would also share a document id and leave fewer than 100
    // records. The size is asserted first, and the loop then rules out gaps: index 0 holds 1 and
    // index 99 holds 100.
    ASSERT_EQ(seqs.size(), 100u);
    for (size_t i = 0; i < seqs.size(); ++i)
        EXPECT_EQ(seqs[i], std::int64_t(i + 1));
    EXPECT_EQ(paths.size(), 100u); // no record overwrote another
    // The counter is read through the second device, so its view has to agree with the records
    // that the first device listed.
    const auto caseDoc = dbs[1]->Document("lmx_cases/case-seq").Get();
    ASSERT_TRUE(await(caseDoc));
    EXPECT_EQ(caseDoc.result()->GetData().at("change_seq").integer_value(), 100);
}

TEST_F(TransactionTest, FunctionSeesCommittedStateMissingDocumentsAndItsErrors)
{
    Firestore *db = Firestore::GetInstance(app.get());
    struct Case
    {
        const char *name;
        Error returned;
        int expected;
    };
    // The refused run comes second on purpose: if it wrote anything, "by" would no longer be "ok"
    // at the end. In the other order the successful run would cover up such a write.
    const std::vector<Case> cases
        = { { "ok", kErrorOk, 0 }, { "refused by the function", kErrorAborted, kErrorAborted } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Atomic because the function may run on another thread than the test that reads the flag.
        std::atomic<bool> sawMissing { false };
        const auto run = db->RunTransaction([&](Transaction &transaction, std::string &message) {
            // Starting from an error code means sawMissing can only become true if Get itself
            // reports success. A missing document read here is success with a snapshot that does
            // not exist.
            Error code = kErrorUnknown;
            const DocumentSnapshot snapshot = transaction.Get(db->Document("lmx_cases/absent"), &code, &message);
            sawMissing = code == kErrorOk && !snapshot.exists();
            transaction.Set(db->Document("lmx_cases/written"), { { "by", FieldValue::String(c.name) } });
            // Set in both cases, but only the refused run is expected to hand it to the caller.
            message = "the function's own message";
            return c.returned;
        });
        ASSERT_TRUE(await(run));
        EXPECT_TRUE(sawMissing);
        EXPECT_EQ(run.error(), c.expected);
        if (c.expected) {
            EXPECT_STREQ(run.error_message(), "the function's own message");
        }
    }
    const auto written = db->Document("lmx_cases/written").Get();
    ASSERT_TRUE(await(written));
    EXPECT_EQ(written.result()->GetData().at("by").string_value(), "ok"); // the refused run wrote nothing
}

TEST_F(TransactionTest, TestSwitchRunsEveryFunctionTwiceAndCommitsOnce)
{
    Firestore *db = Firestore::GetInstance(app.get());
    lmcloud::TestApi::runTransactionsTwice(app.get(), true);
    std::atomic<int> runs { 0 };
    const auto run = db->RunTransaction([&](Transaction &transaction, std::string &) {
        ++runs;
        // The run number is written as the value, so reading back 2 shows that the second run's
        // writes were the ones committed.
        transaction.Set(db->Document("lmx_cases/twice"), { { "n", FieldValue::Integer(runs.load()) } });
        return kErrorOk;
    });
    ASSERT_TRUE(await(run));
    EXPECT_EQ(run.error(), 0);
    EXPECT_EQ(runs.load(), 2);
    const auto read = db->Document("lmx_cases/twice").Get();
    ASSERT_TRUE(await(read));
    EXPECT_EQ(read.result()->GetData().at("n").integer_value(), 2);
}

TEST_F(TransactionTest, LapsedLeaseMakesTheLateTransactionRunAgain)
{
    const std::shared_ptr<lmcloud::LocalBackend> backend = lmcloud::TestApi::backend(app.get());
    // Short enough to lapse while the slow transaction is held up below. It is set before that
    // transaction starts, since its first lease must be the short one.
    backend->setLeaseDuration(std::chrono::milliseconds(50));
    std::unique_ptr<App> other = secondDevice();
    Firestore *slow = Firestore::GetInstance(app.get());
    Firestore *fast = Firestore::GetInstance(other.get());
    Recorder<int> fastDone;
    std::atomic<int> slowRuns { 0 };
    // In run 1 the function reads the document, starts the other device's transaction and waits
    // for it. That one gets the lease after the 50 ms have passed and commits, so the slow commit
    // comes too late and the function is called again. Run 2 skips the waiting part and commits
    // under the long lease.
    const auto slowRun = slow->RunTransaction([&](Transaction &transaction, std::string &message) {
        const int run = ++slowRuns;
        Error code = kErrorOk;
        transaction.Get(slow->Document("lmx_cases/lease"), &code, &message); // takes the lease
        if (run == 1) {
            // Hold the lease until the other device's transaction got it after the lapse and committed.
            const auto other = fast->RunTransaction([&](Transaction &t, std::string &m) {
                // Every lease from here on (the other device's, the rerun's) lasts long enough.
                backend->setLeaseDuration(std::chrono::seconds(30));
                Error c = kErrorOk;
                t.Get(fast->Document("lmx_cases/lease"), &c, &m);
                t.Set(fast->Document("lmx_cases/lease"), { { "by", FieldValue::String("fast") } });
                return kErrorOk;
            });
            // Completion is passed on through a Recorder so that the slow function can block until
            // the fast transaction has ended. Its error is checked later, on the test's own
            // thread.
            other.OnCompletion([&fastDone](const Future<void> &f) { fastDone.add(f.error()); });
            fastDone.waitFor(1);
        }
        transaction.Set(slow->Document("lmx_cases/lease"), { { "by", FieldValue::String("slow") } });
        return kErrorOk;
    });
    ASSERT_TRUE(await(slowRun));
    EXPECT_EQ(slowRun.error(), 0);
    // One entry of 0 means the fast transaction ended once and without an error.
    EXPECT_EQ(fastDone.values(), std::vector<int> { 0 });
    EXPECT_EQ(slowRuns.load(), 2);
    const auto read = fast->Document("lmx_cases/lease").Get();
    ASSERT_TRUE(await(read));
    // The rerun commits after the fast transaction, so its value is the one that stays.
    EXPECT_EQ(read.result()->GetData().at("by").string_value(), "slow");
}

TEST_F(TransactionTest, FailedCommitLetsTheNextWriterGoOnAtOnce)
{
    // A lease that would outlast the test: the next writer must not wait for it to lapse.
    lmcloud::TestApi::backend(app.get())->setLeaseDuration(std::chrono::hours(1));
    Firestore *db = Firestore::GetInstance(app.get());
    struct Case
    {
        const char *name;
        const char *written;
        bool injected;
        int expected;
    };
    // One commit is failed by injection, the other by its target. In the second case the written
    // document differs from the one that was read, so the lease to be given up is not on the
    // document whose write is refused.
    const std::vector<Case> cases = {
        { "commit lost on the way", "lmx_cases/lease", true, kErrorUnavailable },
        { "commit refused by the rules", "lmx_config/settings", false, kErrorPermissionDenied },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.injected)
            lmcloud::TestApi::failNext(app.get(), lmcloud::Op::TxCommit, c.written, kErrorUnavailable);
        const auto failed = db->RunTransaction([&](Transaction &transaction, std::string &message) {
            Error code = kErrorOk;
            // Both cases read this document, whatever they write, because it is the one the next
            // writer needs.
            transaction.Get(db->Document("lmx_cases/lease"), &code, &message); // takes the lease
            transaction.Set(db->Document(c.written), { { "by", FieldValue::String("first") } });
            return kErrorOk;
        });
        ASSERT_TRUE(await(failed));
        EXPECT_EQ(failed.error(), c.expected);
        // With the case id "lease", recordChange reads lmx_cases/lease, the very document whose
        // lease the failed transaction took.
        const auto next = recordChange(db, "lease", "after");
        // 20 seconds is far below the one-hour lease, so a lease left behind shows up as a
        // time-out here.
        ASSERT_TRUE(await(next, std::chrono::seconds(20)));
        EXPECT_EQ(next.error(), 0) << next.error_message();
    }
}
