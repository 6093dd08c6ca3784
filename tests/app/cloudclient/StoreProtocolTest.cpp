/*
 * Checks the rules the store's side keeps, without going through the client's interface. The first
 * tests feed tables of cases to path parsing, query matching and ordering, the application of
 * writes and the checking of tokens; these get values and times as arguments and need no store.
 * The last ones work on files in a temporary folder: they check permissions, the sharing of one
 * back-end per root, the database's settings and the end of a back-end that still has work queued.
 */
#include "backend/LocalBackend.h"
#include "backend/SqliteDatabase.h"
#include "backend/TokenSigner.h"
#include "protocol/CborValues.h"
#include "protocol/DocumentQuery.h"
#include "protocol/DocumentWrite.h"
#include "protocol/ResourcePath.h"
#include "protocol/Transport.h"

#include <QCborArray>
#include <QFileInfo>
#include <QJsonValue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

using namespace lmcloud;

namespace {
// Owner, group and other bits (Qt also reports the current user's, which repeat the owner's here).
constexpr QFile::Permissions kOwnerGroupOther = QFile::Permissions(0x7077);
} // namespace

TEST(ResourcePathRules, SegmentsAreChecked)
{
    struct Case
    {
        QString path;
        bool document;
        bool collection;
    };
    // An even number of segments names a document, an odd number a collection: lmx_cases/abc has
    // two, lmx_cases/abc/changes three. A malformed path is neither, so both flags are false. The
    // zero character is joined on as a QChar because a plain literal would end there.
    const std::vector<Case> cases = {
        { "lmx_cases/abc", true, false },
        { "lmx_cases", false, true },
        { "lmx_cases/abc/changes", false, true },
        { "", false, false },
        { "lmx_cases//abc", false, false },
        { "lmx_cases/..", false, false },
        { "lmx_cases/.", false, false },
        { "lmx_cases/a\\b", false, false },
        { QStringLiteral("lmx_cases/a") + QChar(0) + "b", false, false },
        { "lmx_cases/a\nb", false, false },
        { "/lmx_cases/abc", false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const ResourcePath path = ResourcePath::parse(c.path);
        EXPECT_EQ(path.isDocument(), c.document);
        EXPECT_EQ(path.isCollection(), c.collection);
    }
}

TEST(QueryMatcher, KindsFieldsAndNumbers)
{
    DocumentQuery greaterThanThree;
    greaterThanThree.collection = "c";
    greaterThanThree.filters.append({ "seq", DocumentQuery::Comparison::GreaterThan, QCborValue(3) });
    DocumentQuery equalsTwo;
    equalsTwo.collection = "c";
    // The dot leads into a nested map: meta.n is the field n inside meta. The value is the double
    // 2.0, so the table can check it against a stored integer 2.
    equalsTwo.filters.append({ "meta.n", DocumentQuery::Comparison::Equal, QCborValue(2.0) });
    struct Case
    {
        const char *name;
        // Refers to the queries above, which outlive the table.
        const DocumentQuery &query;
        QCborMap data;
        bool matches;
    };
    // Integers and doubles compare as numbers, so 4 and 3.5 are above 3. A value of another kind
    // doesn't match, whatever it is, and neither does a missing field. In the last case meta is a
    // number, so there is no n to find in it.
    const std::vector<Case> cases = {
        { "int above", greaterThanThree, { { "seq", 4 } }, true },
        { "int equal", greaterThanThree, { { "seq", 3 } }, false },
        { "double above", greaterThanThree, { { "seq", 3.5 } }, true },
        { "string never above a number", greaterThanThree, { { "seq", "7" } }, false },
        { "missing field left out", greaterThanThree, { { "other", 9 } }, false },
        { "null is another kind", greaterThanThree, { { "seq", QCborValue(nullptr) } }, false },
        { "int equals double", equalsTwo, { { "meta", QCborMap { { "n", 2 } } } }, true },
        { "nested missing", equalsTwo, { { "meta", 2 } }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.query.matches(c.data), c.matches);
    }
}

TEST(QueryMatcher, OrderByKindThenValueTiesById)
{
    DocumentQuery query;
    query.collection = "c";
    // False asks for ascending order, as the expectations below show.
    query.orders.append({ "v", false });
    EXPECT_FALSE(query.matches({ { "w", 1 } })); // a document lacking the ordered field is left out
    // One value or more of each kind, in the order the kinds must take: null, boolean, number,
    // timestamp, string, bytes. Integers and doubles are one kind and sort by value among
    // themselves: 1, 1.5, 2.
    const std::vector<std::pair<QString, QCborValue>> ascending = {
        { "a", QCborValue(nullptr) },
        { "b", QCborValue(false) },
        { "c", QCborValue(1) },
        { "d", QCborValue(1.5) },
        { "e", QCborValue(2) },
        { "f", timestampValue(0, 5) },
        { "g", QCborValue("a") },
        { "h", QCborValue(QByteArray("a")) },
    };
    // Each neighbouring pair is compared both ways, 7 pairs for 8 values, so an order that calls
    // both sides smaller fails too.
    for (size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(i);
        const QCborMap a { { "v", ascending[i].second } };
        const QCborMap b { { "v", ascending[i + 1].second } };
        EXPECT_TRUE(query.lessThan(ascending[i].first, a, ascending[i + 1].first, b));
        EXPECT_FALSE(query.lessThan(ascending[i + 1].first, b, ascending[i].first, a));
    }
    EXPECT_TRUE(query.lessThan("x", { { "v", 1 } }, "y", { { "v", 1.0 } })); // equal numbers: by id
    // A query must survive being encoded and decoded; the assertion comes before the result is
    // dereferenced.
    const std::optional<DocumentQuery> back = DocumentQuery::fromCbor(query.toCbor());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->orders.size(), 1);
}

TEST(WriteApplication, SetMergeUpdateDelete)
{
    // Has a nested map, an array and a plain field, so a case can show which parts of the document
    // it leaves alone.
    const QCborMap existing { { "a", QCborMap { { "x", 1 }, { "y", 2 } } }, { "list", QCborArray { 1, 2 } },
        { "keep", true } };
    // The field current is what the document holds before the write, with nullopt for a missing
    // one; code, exists and expected describe the outcome.
    struct Case
    {
        const char *name;
        DocumentWrite::Kind kind;
        QCborMap fields;
        std::optional<QCborMap> current;
        int code;
        bool exists;
        QCborMap expected;
    };
    // Merge descends into maps: with a.y = 3, a keeps x = 1, while the array [1, 2] becomes [9] as
    // a whole. Update reaches the same depth by a dotted name, and unlike merge it fails when
    // there is no document. A delete succeeds with exists false, so the code alone doesn't tell
    // whether a document is left.
    const std::vector<Case> cases = {
        { "set replaces", DocumentWrite::Kind::Set, { { "b", 1 } }, existing, kOk, true, { { "b", 1 } } },
        { "merge is deep, arrays replaced", DocumentWrite::Kind::Merge,
            { { "a", QCborMap { { "y", 3 } } }, { "list", QCborArray { 9 } } }, existing, kOk, true,
            { { "a", QCborMap { { "x", 1 }, { "y", 3 } } }, { "list", QCborArray { 9 } }, { "keep", true } } },
        { "merge creates", DocumentWrite::Kind::Merge, { { "change_seq", 1 } }, std::nullopt, kOk, true,
            { { "change_seq", 1 } } },
        { "update sets dotted fields", DocumentWrite::Kind::Update, { { "a.x", 5 } }, existing, kOk, true,
            { { "a", QCborMap { { "x", 5 }, { "y", 2 } } }, { "list", QCborArray { 1, 2 } }, { "keep", true } } },
        { "update of a missing document", DocumentWrite::Kind::Update, { { "a", 1 } }, std::nullopt, kNotFound, false,
            {} },
        { "delete", DocumentWrite::Kind::Delete, {}, existing, kOk, false, {} },
        { "server time resolved", DocumentWrite::Kind::Set, { { "t", serverTimestampValue() } }, std::nullopt, kOk,
            true, { { "t", timestampValue(10, 0) } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the server's time for this write; a server timestamp in the fields
        // is replaced by it, here 10 seconds and 0 nanoseconds.
        const WriteOutcome outcome = applyWrite({ c.kind, "c/d", c.fields }, c.current, timestampValue(10, 0));
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.exists, c.exists);
        // The data of an outcome without a document is not looked at.
        if (c.exists) {
            // Comparing the encoded bytes also tells an integer from a double of the same value,
            // which the query rules treat as equal.
            EXPECT_EQ(QCborValue(outcome.data).toCbor(), QCborValue(c.expected).toCbor());
        }
    }
}

TEST(IdTokens, TamperedExpiredOrForeignTokensAreRefused)
{
    const QByteArray key(32, 'k');
    const TokenSigner signer(key, "lumora-test");
    // Time is passed in as seconds, so the test doesn't depend on the clock.
    const qint64 now = 1'800'000'000;
    const QString token = signer.mint("uid1", "a@example.com", 42, now);
    const std::optional<TokenSigner::Claims> claims = signer.verify(token, now + 10);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->uid, "uid1");
    // A token without the id gives 0 here and fails the comparison.
    EXPECT_EQ(claims->legacyId.value_or(0), 42);

    // A token is three base64url parts joined by dots; the middle one is the payload with the
    // claims.
    const QStringList parts = token.split('.');
    QByteArray payload = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    // Only the uid changes, and the first part and the signature are put back as they were, so
    // nothing but the signature check can notice it.
    payload.replace("uid1", "uid2");
    const QString forgedPayload = parts[0] + '.'
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) + '.'
        + parts[2];
    QString flippedSignature = token;
    // Changes the last character but one. In base64url the last may carry unused bits, so changing
    // it could leave the decoded signature the same; each bit of the one before it counts.
    flippedSignature[flippedSignature.size() - 2] = flippedSignature.at(flippedSignature.size() - 2) == 'A' ? 'B' : 'A';
    // Keeps the genuine payload but leaves the signature part empty.
    const QString unsignedToken = "eyJhbGciOiJub25lIn0." + parts[1] + ".";
    struct Case
    {
        const char *name;
        const TokenSigner &verifier;
        QString token;
        qint64 at;
    };
    // Each of these differs from the signer in one thing only, the key or the audience, so each
    // check is tested by itself.
    const TokenSigner otherKey(QByteArray(32, 'x'), "lumora-test");
    const TokenSigner otherAudience(key, "another-project");
    // The expired case sits exactly on the limit: a token minted at now is no longer accepted at
    // now + kLifetimeSeconds. The garbage has two parts instead of three.
    const std::vector<Case> cases = {
        { "forged payload", signer, forgedPayload, now },
        { "flipped signature", signer, flippedSignature, now },
        { "expired", signer, token, now + TokenSigner::kLifetimeSeconds },
        { "other key", otherKey, token, now },
        { "other audience", otherAudience, token, now },
        { "alg none", signer, unsignedToken, now },
        { "garbage", signer, "a.b", now },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.verifier.verify(c.token, c.at));
    }
}

TEST(StoreFiles, PrivatePermissionsAndOneBackendPerRoot)
{
    QTemporaryDir dir;
    // This folder doesn't exist yet, so open has to create it, and the permissions checked below
    // are those it gave.
    const QString root = dir.path() + "/store";
    int code = 0;
    QString message;
    LocalBackend::Options options;
    options.root = root;
    options.projectId = "p";
    const std::shared_ptr<LocalBackend> backend = LocalBackend::open(options, &code, &message);
    ASSERT_TRUE(backend) << message.toStdString();
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // Compared for equality, so a bit for group or others fails as well as a missing one for the
    // owner. The folder also needs the execute bit, without which the owner couldn't reach the
    // files in it.
    EXPECT_EQ(QFileInfo(root).permissions() & kOwnerGroupOther, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(QFileInfo(root + "/token.key").permissions() & kOwnerGroupOther, ownerOnly);
    EXPECT_EQ(QFileInfo(root + "/token.key").size(), 32);
    EXPECT_EQ(QFileInfo(root + "/store.sqlite").permissions() & kOwnerGroupOther, ownerOnly);
    // While the first reference is held, opening the same root again with the same project gives
    // the same object, not a second one on the same files.
    EXPECT_EQ(LocalBackend::open(options, &code, &message), backend);
    // The root is still in use for project p, so another project on it is refused with a null
    // pointer and a code.
    options.projectId = "other";
    EXPECT_FALSE(LocalBackend::open(options, &code, &message));
    EXPECT_EQ(code, kInvalidArgument);
}

TEST(StoreFiles, StoreDatabaseSyncsEveryCommitToDisk)
{
    // The store is the other side of every sync: a write it acknowledged must survive a power failure,
    // so each commit waits for the disk (synchronous FULL, 2), with the write-ahead log.
    QTemporaryDir dir;
    // Declared after the folder and before the statements, so on leaving the test the statements
    // go first, then the database, then its files.
    SqliteDatabase db;
    QString error;
    ASSERT_TRUE(db.open(dir.path() + "/store.sqlite", &error)) << error.toStdString();
    // SQLite keeps this setting per connection and not in the file, so it has to be read through
    // the very object that open set up.
    SqlStatement synchronous = db.prepare("PRAGMA synchronous");
    ASSERT_TRUE(synchronous.next());
    EXPECT_EQ(synchronous.integer(0), 2);
    SqlStatement journal = db.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(journal.next());
    EXPECT_EQ(journal.text(0), "wal");
}

TEST(StoreFiles, LastOwnerLettingGoOnAThreadOfTheBackEndLetsQueuedWorkFinish)
{
    // An unknown function is answered on the store thread; the landmark detector answers a request
    // without an image on its own thread, or, once the back-end is going, as shutting down.
    struct Case
    {
        const char *name;
        const char *function;
        // Any of these codes will do; which one comes may depend on timing.
        std::vector<int> answers;
    };
    // The landmark request may be answered before or after the back-end starts to shut down, so
    // two codes are right. What must not happen is that no answer comes.
    const std::vector<Case> cases = {
        { "store thread", "lmx-none", { kNotFound } },
        { "landmark thread", "lmx-detectFaceLandmarks", { kInvalidArgument, kUnavailable } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        LocalBackend::Options options;
        options.root = dir.path() + "/store";
        options.projectId = "p";
        int code = 0;
        QString message;
        std::shared_ptr<LocalBackend> backend = LocalBackend::open(options, &code, &message);
        ASSERT_TRUE(backend) << message.toStdString();
        // The shared pointer is about to move into a callback, so the calls go through this plain
        // one. It stays valid while they are queued, as the first callback blocks the thread and
        // the one that holds the reference can't run yet.
        LocalBackend *raw = backend.get();
        // The first call holds the answering thread until the test has let go, the second lets go of
        // the last reference there, the third is still queued behind it.
        std::promise<void> gate;
        // A shared future can be copied into the callback, so the callback doesn't refer to a
        // local variable for it.
        std::shared_future<void> open = gate.get_future().share();
        raw->call(c.function, QJsonValue(), "u", [open](LocalBackend::CallReply) { open.wait(); });
        // After the move the test has no reference left. Running keep.reset() destroys the
        // back-end on its own answering thread, which therefore can't simply wait for itself to
        // end. The lambda is mutable because reset changes the captured pointer.
        raw->call(c.function, QJsonValue(), "u",
            [keep = std::move(backend)](LocalBackend::CallReply) mutable { keep.reset(); });
        std::promise<int> queued;
        raw->call(
            c.function, QJsonValue(), "u", [&queued](LocalBackend::CallReply reply) { queued.set_value(reply.code); });
        std::future<int> answered = queued.get_future();
        // Opened only after the three calls are queued; opened earlier, the back-end could be gone
        // before the third call is made.
        gate.set_value();
        // The time limit turns an answer that never comes into a failure, where get() alone would
        // wait forever.
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const int answer = answered.get();
        EXPECT_NE(std::find(c.answers.begin(), c.answers.end(), answer), c.answers.end()) << answer;
    }
}
