/*
 * Checks the limits on document size, nesting depth and commit size from both sides: through the
 * client's public calls, and at the back-end by seeding or by submitting commits directly. Each
 * test runs on its own fixture root, whose constructor first writes the case document naming the
 * user as owner; the tests then work on documents below it. Helpers build input that lands exactly
 * on a limit or one step past it, so a limit moved by one shows up. Several tests also time the
 * calls, because a refusal must come before the costly work, and read the document back to prove
 * that refused writes changed nothing.
 */
#include "CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/FieldValueCodec.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "backend/LocalBackend.h"
#include "backend/TokenSigner.h"
#include "protocol/DocumentLimits.h"
#include "protocol/DocumentWrite.h"

#include <QCborArray>

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace document_limits_test {

using namespace firebase;
using namespace firebase::firestore;
using namespace cloudtest;
using firebase::firestore::kErrorInvalidArgument;
using firebase::firestore::kErrorOk;

namespace {

// The document that the constructor claims for the user; the other documents of these tests lie
// below it.
const std::string kCase = "lmx_cases/limits";

class DocumentLimitsTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    // The base class has already signed in and set `uid`. ASSERT macros cannot be used in a
    // constructor, so the outcome is kept for the tests to assert.
    DocumentLimitsTest() { claimed = await(db()->Document(kCase).Set({ { "owner_uid", FieldValue::String(uid) } })); }
    Firestore *db() { return Firestore::GetInstance(app.get()); }
    // A time-out gives -1, which matches no expected code, so a hanging write cannot pass for a
    // refusal.
    static int errorOf(const FutureBase &future) { return await(future) ? future.error() : -1; }

    // The fields of a document at that path whose storage size is exactly `bytes`: one text field "pad"
    // made as long as it takes.
    static MapFieldValue documentOfSize(const std::string &path, qint64 bytes)
    {
        // The path counts towards the size, so pass the one the document is written to. Each 'x'
        // adds one byte to the size with an empty text: if that were 60, asking for 100 bytes
        // would give 40 characters. `bytes` must not be smaller than the empty size.
        const qint64 empty = lmcloud::documentStorageSize(
            QString::fromStdString(path), internal::encodeMap({ { "pad", FieldValue::String("") } }));
        return { { "pad", FieldValue::String(std::string(std::size_t(bytes - empty), 'x')) } };
    }
    // A map `depth` levels deep, the document's own fields counting as the first.
    static MapFieldValue nestedDepth(int depth)
    {
        FieldValue value = FieldValue::Integer(1);
        // Starts at 1 because the returned map adds the last level: depth 3 wraps twice here and
        // gives {in: {in: {in: 1}}}.
        for (int level = 1; level < depth; ++level)
            value = FieldValue::Map({ { "in", value } });
        return { { "in", value } };
    }

    // A dotted field path of that many segments.
    static std::string dottedPath(int segments)
    {
        std::string path = "f";
        // The first segment is already there, so 3 segments give "f.f.f".
        for (int segment = 1; segment < segments; ++segment)
            path += ".f";
        return path;
    }
    // Sends the commit straight to the back-end as the fixture's user, past the client's own checks.
    lmcloud::Reply commitPastTheClient(const QList<lmcloud::DocumentWrite> &writes)
    {
        const std::shared_ptr<lmcloud::LocalBackend> backend = lmcloud::TestApi::backend(app.get());
        // A token for the fixture's own user, so that a refusal comes from the content of the
        // write and not from who sends it.
        const QString token = backend->tokenSigner().mint(
            QString::fromStdString(uid), QString::fromStdString(email), std::nullopt, backend->now() / 1000000);
        QCborArray encoded;
        for (const lmcloud::DocumentWrite &write : writes)
            encoded.append(write.toCbor());
        // Owned by the callback as well, so a reply that arrives after the time-out still finds
        // its promise.
        auto replied = std::make_shared<std::promise<lmcloud::Reply>>();
        std::future<lmcloud::Reply> reply = replied->get_future();
        const std::uint64_t connection = backend->connect();
        backend->submit(connection,
            { lmcloud::Op::Commit, token, { { QStringLiteral("writes"), encoded } } },
            [replied](lmcloud::Reply r) { replied->set_value(std::move(r)); });
        // A missing reply becomes a failure with code -1, which no case expects; the connection is
        // closed on this way out too.
        if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            backend->disconnect(connection);
            return lmcloud::Reply::failure(-1, QStringLiteral("no reply"));
        }
        backend->disconnect(connection);
        return reply.get();
    }

    bool claimed = false;
};

} // namespace

// Runs the cases one after another, each awaited before the next starts. The commit cases reuse
// the paths from "10000" upwards, so later commits overwrite documents of earlier ones.
TEST_F(DocumentLimitsTest, DocumentsAndCommitsAtTheirLimitsAreStoredAndPastThemRefused)
{
    ASSERT_TRUE(claimed);
    constexpr qint64 document = lmcloud::kMaxDocumentBytes;
    const std::string change = kCase + "/changes/";
    // A transaction writing `count` documents of `bytes` each, then one of each size in `more`.
    const auto commitOf = [&](int count, qint64 bytes, const std::vector<qint64> &more = {}) {
        // Sizes are worked out for each path separately, so the total of the commit is exactly the
        // sum of the sizes asked for.
        std::vector<std::pair<DocumentReference, MapFieldValue>> writes;
        for (int i = 0; i < count + int(more.size()); ++i) {
            const std::string path = change + std::to_string(10000 + i);
            writes.push_back({ db()->Document(path), documentOfSize(path, i < count ? bytes : more.at(i - count)) });
        }
        // `writes` is captured by value because the future is returned unawaited: the transaction
        // may run after commitOf has returned.
        return db()->RunTransaction([writes](Transaction &transaction, std::string &) {
            for (const auto &[reference, fields] : writes)
                transaction.Set(reference, fields);
            return kErrorOk;
        });
    };
    const std::string grown = change + "grown";
    struct Case
    {
        const char *name;
        // A function rather than a future, so that no write starts before its turn in the loop.
        std::function<FutureBase()> write;
        int expected;
    };
    const std::vector<Case> cases = {
        { "a document just under 1 MiB",
            [&] { return db()->Document(change + "a").Set(documentOfSize(change + "a", document - 1)); }, kErrorOk },
        { "a document of 1 MiB",
            [&] { return db()->Document(change + "b").Set(documentOfSize(change + "b", document)); }, kErrorOk },
        { "a document one byte past 1 MiB",
            [&] { return db()->Document(change + "c").Set(documentOfSize(change + "c", document + 1)); },
            kErrorInvalidArgument },
        // A small write that makes the stored document too large is refused too.
        { "a merge that grows a document past 1 MiB",
            [&] {
                // The stored document has 5 bytes left, and the ten characters alone need more.
                // The client's call carries only this small field, so the size has to be judged on
                // the merged result.
                return db()->Document(grown).Set({ { "more", FieldValue::String("0123456789") } }, SetOptions::Merge());
            },
            kErrorInvalidArgument },
        { "fields 19 levels deep", [&] { return db()->Document(change + "d").Set(nestedDepth(19)); }, kErrorOk },
        { "fields 20 levels deep", [&] { return db()->Document(change + "e").Set(nestedDepth(20)); }, kErrorOk },
        { "fields 21 levels deep", [&] { return db()->Document(change + "f").Set(nestedDepth(21)); },
            kErrorInvalidArgument },
        { "fields 1000 levels deep", [&] { return db()->Document(change + "g").Set(nestedDepth(1000)); },
            kErrorInvalidArgument },
        { "499 writes in a commit", [&] { return commitOf(499, 100); }, kErrorOk },
        { "500 writes in a commit", [&] { return commitOf(500, 100); }, kErrorOk },
        { "501 writes in a commit", [&] { return commitOf(501, 100); }, kErrorInvalidArgument },
        { "a commit just under 10 MiB", [&] { return commitOf(9, document, { document - 1 }); }, kErrorOk },
        { "a commit of 10 MiB", [&] { return commitOf(10, document); }, kErrorOk },
        { "a commit one byte past 10 MiB",
            [&] {
                // Nine full documents plus (document - 199) + 200 make 10 * document + 1 bytes.
                // Each document is within its own limit, so only the commit's total can be the
                // cause of the refusal.
                return commitOf(9, document, { document - 199, 200 });
            },
            kErrorInvalidArgument },
    };
    // Must be stored before the loop, as the merge case depends on its size.
    ASSERT_EQ(errorOf(db()->Document(grown).Set(documentOfSize(grown, document - 5))), kErrorOk);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FutureBase written = c.write();
        ASSERT_TRUE(await(written));
        EXPECT_EQ(written.error(), c.expected) << written.error_message();
        if (c.expected != kErrorOk) {
            // A refusal has to explain itself, not just carry a code.
            EXPECT_NE(std::string(written.error_message()), std::string());
        }
    }
    // What was refused left the stored document as it was.
    const auto stored = db()->Document(grown).Get();
    ASSERT_TRUE(await(stored));
    // Get returns a null value for a field that is absent, so this shows that the refused merge
    // was not applied.
    EXPECT_TRUE(stored.result()->Get("more").is_null());
}

// Uses the codes of the back-end, not those of the client. The sizes are computed for the same
// path that is seeded, since another path length would shift them off the limit.
TEST_F(DocumentLimitsTest, TheBackEndRefusesTooLargeOrTooDeepDocumentsOfAnyWriter)
{
    // Past the client's own check: seeded documents reach the store as they are.
    struct Case
    {
        const char *name;
        MapFieldValue fields;
        int expected;
    };
    const std::vector<Case> cases = {
        { "20 levels deep", nestedDepth(20), lmcloud::kOk },
        { "21 levels deep", nestedDepth(21), lmcloud::kInvalidArgument },
        { "1 MiB", documentOfSize(kCase + "/changes/seeded", lmcloud::kMaxDocumentBytes), lmcloud::kOk },
        { "one byte more", documentOfSize(kCase + "/changes/seeded", lmcloud::kMaxDocumentBytes + 1),
            lmcloud::kInvalidArgument },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lmcloud::TestApi::seedDocument(app.get(), kCase + "/changes/seeded", c.fields), c.expected);
    }
}

// Sends each path twice, through the client and directly to the back-end, because both must refuse
// it quickly by themselves.
TEST_F(DocumentLimitsTest, AnUpdateWhosePathNestsTooDeepIsRefusedBeforeItBuildsAnything)
{
    ASSERT_TRUE(claimed);
    // A path of n segments puts its value n levels deep. Building the path's maps level by level costs
    // the square of its length and a frame per segment: the refusal must come before.
    struct Case
    {
        int segments;
        int expected;
    };
    const std::vector<Case> cases = {
        { 20, kErrorOk },
        { 21, kErrorInvalidArgument },
        { 10000, kErrorInvalidArgument },
        { 100000, kErrorInvalidArgument },
    };
    const DocumentReference document = db()->Document(kCase + "/scenes/dotted");
    // Update needs an existing document. The field "other" is there to show at the end that the
    // updates left its neighbour alone.
    ASSERT_EQ(errorOf(document.Set({ { "other", FieldValue::Integer(1) } })), kErrorOk);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.segments);
        const std::string path = dottedPath(c.segments);
        QElapsedTimer clock;
        clock.start();
        // The client writes 7 and the direct commit 8, so the value read at the end tells which
        // write came last.
        const Future<void> byClient = document.Update({ { path, FieldValue::Integer(7) } });
        ASSERT_TRUE(await(byClient));
        const qint64 clientTime = clock.elapsed();
        EXPECT_EQ(byClient.error(), c.expected) << byClient.error_message();

        clock.restart();
        const lmcloud::Reply byOther = commitPastTheClient({ { lmcloud::DocumentWrite::Kind::Update,
            QString::fromStdString(kCase + "/scenes/dotted"), { { QString::fromStdString(path), 8 } } } });
        const qint64 backEndTime = clock.elapsed();
        // The table holds client codes; they are translated here into the back-end's own.
        EXPECT_EQ(byOther.code, c.expected == kErrorOk ? lmcloud::kOk : lmcloud::kInvalidArgument) << byOther.message.toStdString();
        if (c.expected != kErrorOk) {
            // The message must name the limit, so the sender learns what was exceeded.
            EXPECT_TRUE(byOther.message.contains(QString::number(lmcloud::kMaxNestingDepth)));
        }
        // Generous bounds: 10,000 segments built level by level took seconds, 100,000 never ended.
        EXPECT_LT(clientTime, 2000);
        EXPECT_LT(backEndTime, 2000);
        std::printf("[ figure ] an update of a %d-segment path answered by the client in %lld ms, by the back-end "
                    "in %lld ms\n",
            c.segments, static_cast<long long>(clientTime), static_cast<long long>(backEndTime));
    }
    // Paths that fit still nest with their value: a map at the 20th level is one too deep.
    const auto mapAtTheLimit = document.Update({ { dottedPath(20), FieldValue::Map({ { "x", FieldValue::Integer(1) } }) } });
    ASSERT_TRUE(await(mapAtTheLimit));
    EXPECT_EQ(mapAtTheLimit.error(), kErrorInvalidArgument);
    const auto stored = document.Get();
    ASSERT_TRUE(await(stored));
    ASSERT_EQ(stored.error(), kErrorOk);
    FieldValue value = stored.result()->Get("f");
    // "f" itself is the first level and each map opened adds one: 19 nested maps end at depth 20.
    // A stored map from the refused update would break this walk, as it has no "f".
    int depth = 1;
    while (value.is_map()) {
        value = value.map_value().at("f");
        ++depth;
    }
    EXPECT_EQ(depth, 20);
    EXPECT_EQ(value, FieldValue::Integer(8)); // the back-end's write of the path that fits came last
    EXPECT_EQ(stored.result()->Get("other"), FieldValue::Integer(1));
}

// Sends 200 MiB as text and as a blob through each kind of write. The time limit tells a refusal
// made up front from one made after encoding.
TEST_F(DocumentLimitsTest, ADocumentTooLargeIsRefusedBeforeTheClientEncodesIt)
{
    ASSERT_TRUE(claimed);
    constexpr std::size_t kHuge = 200u * 1024 * 1024;
    const DocumentReference document = db()->Document(kCase + "/scenes/huge");
    struct Case
    {
        const char *name;
        std::function<Future<void>(FieldValue)> write;
    };
    const std::vector<Case> cases = {
        { "set", [&](FieldValue value) { return document.Set({ { "pad", std::move(value) } }); } },
        { "merge", [&](FieldValue value) { return document.Set({ { "pad", std::move(value) } }, SetOptions::Merge()); } },
        { "update", [&](FieldValue value) { return document.Update({ { "a.pad", std::move(value) } }); } },
        { "transaction",
            [&](FieldValue value) {
                // The value is captured by copy, since the transaction may run after this function
                // has returned.
                return db()->RunTransaction([document, value](Transaction &transaction, std::string &) {
                    transaction.Set(document, { { "pad", value } });
                    return kErrorOk;
                });
            } },
    };
    // The only content the document may have at the end.
    ASSERT_EQ(errorOf(document.Set({ { "kept", FieldValue::Integer(1) } })), kErrorOk);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool blob : { false, true }) {
            SCOPED_TRACE(blob ? "blob" : "text");
            // Left empty in the text round, so that only one huge buffer is built; both are made
            // before the clock starts, to keep their cost out of the measurement.
            const std::vector<uint8_t> bytes(blob ? kHuge : 0, 0x5a);
            FieldValue value = blob ? FieldValue::Blob(bytes.data(), bytes.size()) : FieldValue::String(std::string(kHuge, 'x'));
            QElapsedTimer clock;
            clock.start();
            const Future<void> written = c.write(std::move(value));
            ASSERT_TRUE(await(written));
            const qint64 elapsed = clock.elapsed();
            // Any error counts here; what matters is that the write fails, and fails fast.
            EXPECT_NE(written.error(), kErrorOk);
            EXPECT_LT(elapsed, 1500) << "encoding it took seconds";
            std::printf("[ figure ] a %s of %zu MiB refused in %lld ms\n", c.name, kHuge >> 20,
                static_cast<long long>(elapsed));
        }
    }
    const auto stored = document.Get();
    ASSERT_TRUE(await(stored));
    // Compares the whole document, so a leftover "pad" or "a" from any of the writes would show.
    EXPECT_EQ(stored.result()->GetData(), (MapFieldValue { { "kept", FieldValue::Integer(1) } }));
}

TEST_F(DocumentLimitsTest, AMapOfAHundredThousandFieldsIsWrittenReadAndHeard)
{
    ASSERT_TRUE(claimed);
    // Short keys and small values: the whole map stays within the document limit.
    constexpr int fieldCount = 100000;
    MapFieldValue fields;
    // Base 36 keeps the keys short: the last one, 99999, is "255r", so no key has more than four
    // characters.
    for (int i = 0; i < fieldCount; ++i)
        fields.emplace(QString::number(i, 36).toStdString(), FieldValue::Boolean(i % 2 == 0));
    const DocumentReference document = db()->Document(kCase + "/scenes/wide");
    // The listener's callback holds a reference to this, so it must outlive the registration,
    // which is removed at the end of the test.
    Recorder<std::size_t> heard;
    ListenerRegistration listener
        = document.AddSnapshotListener([&heard](const DocumentSnapshot &snapshot, Error, const std::string &) {
              // Counts top-level fields: 0 while the document does not exist, 1 once it is
              // written, as the whole map sits in the single field "fields".
              heard.add(snapshot.exists() ? snapshot.GetData().size() : 0);
          });

    QElapsedTimer clock;
    clock.start();
    // Encoded once by itself, to get a figure without storage; the result is used only to check
    // that no field was lost.
    const QCborMap encoded = internal::encodeMap(fields);
    const qint64 encoding = clock.elapsed();
    EXPECT_EQ(encoded.size(), fieldCount);
    clock.restart();
    const auto written = document.Set({ { "fields", FieldValue::Map(fields) } });
    ASSERT_TRUE(await(written)); // a generous bound: encoding that grows with the square of the fields never ends
    ASSERT_EQ(written.error(), kErrorOk) << written.error_message();
    const auto read = document.Get();
    ASSERT_TRUE(await(read));
    ASSERT_EQ(read.error(), kErrorOk);
    EXPECT_EQ(read.result()->Get("fields").map_value().size(), std::size_t(fieldCount));
    const std::string last = QString::number(fieldCount - 1, 36).toStdString();
    // The last index is odd, so the value must be false; it is checked as a sample of the content,
    // beyond the count.
    EXPECT_EQ(read.result()->Get("fields").map_value().at(last), FieldValue::Boolean((fieldCount - 1) % 2 == 0));
    // Looks at the latest snapshot instead of a number of them, because a snapshot of the missing
    // document may or may not come before the written one.
    ASSERT_TRUE(
        heard.waitUntil([](const std::vector<std::size_t> &sizes) { return !sizes.empty() && sizes.back() == 1; }));
    std::printf("[ figure ] a map of %d fields encoded in %lld ms, written, read back and heard in %lld ms\n",
        fieldCount, static_cast<long long>(encoding), static_cast<long long>(clock.elapsed()));
    listener.Remove();
}

} // namespace document_limits_test
