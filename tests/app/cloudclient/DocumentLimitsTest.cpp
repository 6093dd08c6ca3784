#include "CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/FieldValueCodec.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "protocol/DocumentLimits.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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

const std::string kCase = "lmx_cases/limits";

class DocumentLimitsTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    DocumentLimitsTest() { claimed = await(db()->Document(kCase).Set({ { "owner_uid", FieldValue::String(uid) } })); }
    Firestore *db() { return Firestore::GetInstance(app.get()); }
    static int errorOf(const FutureBase &future) { return await(future) ? future.error() : -1; }

    // The fields of a document at that path whose storage size is exactly `bytes`: one text field "pad"
    // made as long as it takes.
    static MapFieldValue documentOfSize(const std::string &path, qint64 bytes)
    {
        const qint64 empty = lmcloud::documentStorageSize(
            QString::fromStdString(path), internal::encodeMap({ { "pad", FieldValue::String("") } }));
        return { { "pad", FieldValue::String(std::string(std::size_t(bytes - empty), 'x')) } };
    }
    // A map `depth` levels deep, the document's own fields counting as the first.
    static MapFieldValue nestedDepth(int depth)
    {
        FieldValue value = FieldValue::Integer(1);
        for (int level = 1; level < depth; ++level)
            value = FieldValue::Map({ { "in", value } });
        return { { "in", value } };
    }

    bool claimed = false;
};

} // namespace

TEST_F(DocumentLimitsTest, DocumentsAndCommitsAtTheirLimitsAreStoredAndPastThemRefused)
{
    ASSERT_TRUE(claimed);
    constexpr qint64 document = lmcloud::kMaxDocumentBytes;
    const std::string change = kCase + "/changes/";
    // A transaction writing `count` documents of `bytes` each, then one of each size in `more`.
    const auto commitOf = [&](int count, qint64 bytes, const std::vector<qint64> &more = {}) {
        std::vector<std::pair<DocumentReference, MapFieldValue>> writes;
        for (int i = 0; i < count + int(more.size()); ++i) {
            const std::string path = change + std::to_string(10000 + i);
            writes.push_back({ db()->Document(path), documentOfSize(path, i < count ? bytes : more.at(i - count)) });
        }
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
                return commitOf(9, document, { document - 199, 200 });
            },
            kErrorInvalidArgument },
    };
    ASSERT_EQ(errorOf(db()->Document(grown).Set(documentOfSize(grown, document - 5))), kErrorOk);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FutureBase written = c.write();
        ASSERT_TRUE(await(written));
        EXPECT_EQ(written.error(), c.expected) << written.error_message();
        if (c.expected != kErrorOk) {
            EXPECT_NE(std::string(written.error_message()), std::string());
        }
    }
    // What was refused left the stored document as it was.
    const auto stored = db()->Document(grown).Get();
    ASSERT_TRUE(await(stored));
    EXPECT_TRUE(stored.result()->Get("more").is_null());
}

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

TEST_F(DocumentLimitsTest, AMapOfAHundredThousandFieldsIsWrittenReadAndHeard)
{
    ASSERT_TRUE(claimed);
    // Short keys and small values: the whole map stays within the document limit.
    constexpr int fieldCount = 100000;
    MapFieldValue fields;
    for (int i = 0; i < fieldCount; ++i)
        fields.emplace(QString::number(i, 36).toStdString(), FieldValue::Boolean(i % 2 == 0));
    const DocumentReference document = db()->Document(kCase + "/scenes/wide");
    Recorder<std::size_t> heard;
    ListenerRegistration listener
        = document.AddSnapshotListener([&heard](const DocumentSnapshot &snapshot, Error, const std::string &) {
              heard.add(snapshot.exists() ? snapshot.GetData().size() : 0);
          });

    QElapsedTimer clock;
    clock.start();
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
    EXPECT_EQ(read.result()->Get("fields").map_value().at(last), FieldValue::Boolean((fieldCount - 1) % 2 == 0));
    ASSERT_TRUE(
        heard.waitUntil([](const std::vector<std::size_t> &sizes) { return !sizes.empty() && sizes.back() == 1; }));
    std::printf("[ figure ] a map of %d fields encoded in %lld ms, written, read back and heard in %lld ms\n",
        fieldCount, static_cast<long long>(encoding), static_cast<long long>(clock.elapsed()));
    listener.Remove();
}

} // namespace document_limits_test
