// The conformance table of the back-end: every row runs against the SQLite store and the PostgreSQL store.
#include "BackendHarness.h"
#include "PostgresTestDatabase.h"

#include "backend/ObjectStore.h"
#include "backend/PostgresDatabase.h"
#include "backend/SqliteDatabase.h"
#include "backend/SignInThrottle.h"
#include "protocol/CborValues.h"
#include "protocol/DocumentLimits.h"
#include "protocol/DocumentQuery.h"
#include "protocol/DocumentState.h"

#include <QCborArray>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace lmcloud;
using namespace lmtest;

namespace {

// A Set replaces the whole document, so the fields given are all it holds afterwards.
DocumentWrite setWrite(const QString &path, const QCborMap &fields)
{
    return DocumentWrite { DocumentWrite::Kind::Set, path, fields };
}

// The braces belong to the id: "lmx-deleteCase" refuses one without them, as
// RefusalsCarryTheCodesClientsRelyOn checks.
QString newCaseId()
{
    return QUuid::createUuid().toString(QUuid::WithBraces);
}

// Each test starts with its own BackendUnderTest of the kind in GetParam(), two signed-in users
// and one case of the owner's. The stranger has an account but no right to that case, so a refusal
// to the stranger comes from the rules and not from a missing sign-in.
class BackendConformance : public ::testing::TestWithParam<StoreKind>
{
protected:
    void SetUp() override
    {
        store = std::make_unique<BackendUnderTest>(GetParam());
        if (!store->error().isEmpty()) {
            // A PostgreSQL that cannot be reached skips the row only where it is not required. A
            // failure of the SQLite store, or one without an "unavailable" reason, fails the test.
            if (GetParam() == StoreKind::Postgres && !postgresRequired() && !postgresUnavailableReason().isEmpty())
                GTEST_SKIP() << postgresUnavailableReason().toStdString();
            FAIL() << store->error().toStdString();
        }
        // The sign-in rows below rely on this address and on its password being "correct horse".
        owner = store->signedInClient(QStringLiteral("owner@example.com"));
        stranger = store->signedInClient(QStringLiteral("stranger@example.com"));
        ASSERT_TRUE(owner && stranger);
        casePath = QStringLiteral("lmx_cases/") + newCaseId();
        // A new case must name its creator as the owner, so this write already passes through the
        // rules. Most rows work on documents below this path.
        ASSERT_EQ(owner->set(casePath, { { "owner_uid", owner->uid() } }).code, kOk);
    }

    // Declared before the clients, so it is destroyed after them; rows that reopen the store reset
    // the clients by hand for the same order.
    std::unique_ptr<BackendUnderTest> store;
    std::unique_ptr<BackendClient> owner;
    std::unique_ptr<BackendClient> stranger;
    QString casePath; // owned by `owner`
};

// One document goes through the steps in turn, and each step starts from what the last one left.
// Moving a row changes what the later ones must expect.
TEST_P(BackendConformance, DocumentWritesApplyInTurnAndReadBack)
{
    const QString path = casePath + "/scenes/s1";
    struct Step
    {
        const char *name;
        DocumentWrite::Kind kind;
        QCborMap fields;
        int code;
        std::optional<QCborMap> after; // nothing: no document
    };
    // Merge and Update differ in two ways here: Merge goes into nested maps and creates a missing
    // document, while Update takes "m.x" as a path to one field and refuses a missing document.
    const std::vector<Step> steps = {
        { "update of a missing document", DocumentWrite::Kind::Update, { { "a", 1 } }, kNotFound, std::nullopt },
        { "set creates", DocumentWrite::Kind::Set, { { "a", 1 }, { "m", QCborMap { { "x", 1 } } } }, kOk,
            QCborMap { { "a", 1 }, { "m", QCborMap { { "x", 1 } } } } },
        { "merge merges maps deeply", DocumentWrite::Kind::Merge, { { "m", QCborMap { { "y", 2 } } } }, kOk,
            QCborMap { { "a", 1 }, { "m", QCborMap { { "x", 1 }, { "y", 2 } } } } },
        { "update sets a dotted path", DocumentWrite::Kind::Update, { { "m.x", 5 } }, kOk,
            QCborMap { { "a", 1 }, { "m", QCborMap { { "x", 5 }, { "y", 2 } } } } },
        { "set replaces", DocumentWrite::Kind::Set, { { "b", "text" } }, kOk, QCborMap { { "b", "text" } } },
        { "delete removes", DocumentWrite::Kind::Delete, {}, kOk, std::nullopt },
        { "merge creates a missing document", DocumentWrite::Kind::Merge, { { "c", true } }, kOk,
            QCborMap { { "c", true } } },
    };
    // Versions start above zero, so the first accepted commit is already checked against this.
    qint64 lastVersion = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const Reply reply = owner->commit({ DocumentWrite { step.kind, path, step.fields } });
        ASSERT_EQ(reply.code, step.code) << reply.message.toStdString();
        if (reply.ok()) {
            const qint64 version = reply.body.value("version").toInteger();
            // Strictly greater, also across the delete: writing the document again afterwards must
            // not start its versions over.
            EXPECT_GT(version, lastVersion);
            lastVersion = version;
        }
        // Reading a missing document succeeds, with a state that says it does not exist. So the
        // read is asserted after the refused update and after the delete too.
        const Reply read = owner->get(path);
        ASSERT_TRUE(read.ok());
        const DocumentState state = DocumentState::fromCbor(read.body.value("doc").toMap());
        EXPECT_EQ(state.exists, step.after.has_value());
        if (step.after) {
            EXPECT_EQ(state.data, *step.after);
        }
    }
}

// Covers a time filled in by the server, then a commit of two writes of which the second cannot be
// applied.
TEST_P(BackendConformance, ServerTimesAndCommitsOfSeveralDocumentsAreAllOrNothing)
{
    const QString first = casePath + "/changes/1";
    const Reply stamped = owner->set(first, { { "at", serverTimestampValue() } });
    ASSERT_TRUE(stamped.ok());
    EXPECT_FALSE(fieldsOf(owner->get(first)).value("at").isNull());

    // The second write fails (an update of a missing document): the first is not kept either.
    const QString second = casePath + "/changes/2";
    // The first write would succeed alone, so its absence afterwards shows that the failure of the
    // second undid it.
    const Reply refused = owner->commit({ setWrite(second, { { "n", 2 } }),
        DocumentWrite { DocumentWrite::Kind::Update, casePath + "/changes/missing", { { "n", 3 } } } });
    EXPECT_EQ(refused.code, kNotFound);
    EXPECT_FALSE(DocumentState::fromCbor(owner->get(second).body.value("doc").toMap()).exists);
}

TEST_P(BackendConformance, QueriesFilterOrderAndKeepToTheirCollection)
{
    const QString changes = casePath + "/changes";
    // Integers, a double, a string and one undefined value, which marks the document that gets no
    // "seq" at all.
    const std::vector<std::pair<QString, QCborValue>> seeded
        = { { "a", 1 }, { "b", 4 }, { "c", 3 }, { "d", 2.5 }, { "e", "7" }, { "f", QCborValue() } };
    QList<DocumentWrite> writes;
    // For "f" the undefined value becomes { other: 1 }: the document exists but lacks the field
    // that the queries filter on.
    for (const auto &[id, seq] : seeded)
        writes.append(setWrite(
            changes + "/" + id, seq.isUndefined() ? QCborMap { { "other", 1 } } : QCborMap { { "seq", seq } }));
    // A sibling collection whose name starts like this one's, and a document below one of them.
    writes.append(setWrite(casePath + "/changes_old/x", { { "seq", 9 } }));
    // Two levels further down, under the document "a": a query of "changes" must return the direct
    // children only.
    writes.append(setWrite(changes + "/a/deeper/y", { { "seq", 9 } }));
    ASSERT_TRUE(owner->commit(writes).ok());

    struct Case
    {
        const char *name;
        DocumentQuery query;
        QStringList ids;
    };
    DocumentQuery all;
    all.collection = changes;
    DocumentQuery above;
    above.collection = changes;
    // Of 1, 4, 3, 2.5 and "7", those above 2 are 4, 3 and 2.5. The string is not compared with a
    // number, and "f" has nothing to compare.
    above.filters.append({ "seq", DocumentQuery::Comparison::GreaterThan, QCborValue(2) });
    // True means descending, which puts 4, 3 and 2.5 in the order b, c, d.
    above.orders.append({ "seq", true });
    DocumentQuery equal;
    equal.collection = changes;
    // A double is asked for while "c" holds the integer 3, so equality has to go by value and not
    // by CBOR type.
    equal.filters.append({ "seq", DocumentQuery::Comparison::Equal, QCborValue(3.0) });
    const std::vector<Case> cases = {
        { "whole collection by id", all, { "a", "b", "c", "d", "e", "f" } },
        { "greater than, descending, numbers only", above, { "b", "c", "d" } },
        { "int equals double", equal, { "c" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = owner->send(Op::RunQuery, { { "query", c.query.toCbor() } });
        ASSERT_TRUE(reply.ok()) << reply.message.toStdString();
        QStringList ids;
        for (const QCborValue &doc : reply.body.value("docs").toArray())
            ids.append(DocumentState::fromCbor(doc.toMap()).id());
        // Lists are compared, not sets, so this checks the order too, including the order by id of
        // a query that names none.
        EXPECT_EQ(ids, c.ids);
    }
}

// Goes just over and just under the limits on size, depth and number of writes, and checks that a
// refused commit leaves its first document unwritten.
TEST_P(BackendConformance, LimitsRefuseTheWholeCommit)
{
    // Counts the outermost map as level 1: nested(1) is { leaf: 1 } and nested(3) is { m: { m: {
    // leaf: 1 } } }.
    auto nested = [](int depth) {
        QCborMap map { { "leaf", 1 } };
        for (int level = 1; level < depth; ++level)
            map = QCborMap { { "m", map } };
        return map;
    };
    // The 4096 bytes left free make room for what a document counts besides this text, such as its
    // field name.
    const QString nearlyAMebibyte(int(kMaxDocumentBytes) - 4096, QLatin1Char('x'));
    struct Case
    {
        const char *name;
        QList<DocumentWrite> writes;
        int code;
    };
    QList<DocumentWrite> tooMany;
    QList<DocumentWrite> mostAllowed;
    // Runs one past the limit on purpose: with a limit of 500, i goes from 0 to 500, which gives
    // 501 writes in tooMany and the first 500 of them in mostAllowed.
    for (int i = 0; i <= kMaxWritesPerCommit; ++i) {
        const DocumentWrite write = setWrite(casePath + "/changes/w" + QString::number(i), { { "n", i } });
        tooMany.append(write);
        if (i < kMaxWritesPerCommit)
            mostAllowed.append(write);
    }
    QList<DocumentWrite> tooLargeTogether;
    // Each document is below its own limit, so only the sum can refuse them. At 1 MiB less 4096
    // bytes, ten make 10,444,800 bytes, still under 10 MiB (10,485,760), and eleven make
    // 11,489,280.
    for (int i = 0; i < 11; ++i)
        tooLargeTogether.append(setWrite(casePath + "/scenes/big" + QString::number(i), { { "s", nearlyAMebibyte } }));
    // The refused rows come first because some paths are used twice: "scenes/deep" and
    // "changes/w0" are refused, then accepted. The other way round, the check for a stored
    // document would find the accepted one after a refusal.
    const std::vector<Case> cases = {
        { "a document over 1 MiB",
            { setWrite(casePath + "/scenes/huge", { { "s", nearlyAMebibyte + nearlyAMebibyte } }) }, kInvalidArgument },
        { "21 levels", { setWrite(casePath + "/scenes/deep", nested(kMaxNestingDepth + 1)) }, kInvalidArgument },
        { "501 writes", tooMany, kInvalidArgument },
        { "over 10 MiB together", tooLargeTogether, kInvalidArgument },
        { "20 levels", { setWrite(casePath + "/scenes/deep", nested(kMaxNestingDepth)) }, kOk },
        { "a document just under 1 MiB", { setWrite(casePath + "/scenes/big", { { "s", nearlyAMebibyte } }) }, kOk },
        { "500 writes", mostAllowed, kOk },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = owner->commit(c.writes);
        EXPECT_EQ(reply.code, c.code) << reply.message.toStdString();
        // Looks at the first write of each commit. In the rows with too many writes or too many
        // bytes that write is fine by itself, so finding it would mean the commit was applied in
        // part.
        const bool stored = DocumentState::fromCbor(owner->get(c.writes.first().path).body.value("doc").toMap()).exists;
        EXPECT_EQ(stored, c.code == kOk);
    }
}

// One table of who may do what, run in order on one store; some rows depend on the ones before
// them.
TEST_P(BackendConformance, RulesKeepCasesToTheirOwners)
{
    // Has a connection but no ID token, until the forged-token row gives it one.
    BackendClient signedOut(store->backend());
    const QString otherCase = QStringLiteral("lmx_cases/") + newCaseId();
    // Seeded through the back-end directly, because the rules let no client of this table write
    // the configuration.
    ASSERT_EQ(store->backend()->seedDocument("lmx_config/cloud_config", { { "cases_excluded", QCborArray() } }), kOk);
    struct Case
    {
        const char *name;
        BackendClient *client;
        std::function<Reply(BackendClient &)> request;
        int code;
    };
    // The order counts. "signed out reads" has to run before the forged token is set on the same
    // client, and the last row creates the case that the query below must find; the earlier
    // attempt at the same id has to leave it free.
    const std::vector<Case> cases = {
        { "owner reads", owner.get(), [&](BackendClient &c) { return c.get(casePath); }, kOk },
        { "stranger reads", stranger.get(), [&](BackendClient &c) { return c.get(casePath); }, kPermissionDenied },
        { "stranger writes below", stranger.get(),
            [&](BackendClient &c) {
                return c.set(casePath + "/changes/x", { { "n", 1 } });
            },
            kPermissionDenied },
        { "stranger deletes", stranger.get(),
            [&](BackendClient &c) {
                return c.commit({ DocumentWrite { DocumentWrite::Kind::Delete, casePath, {} } });
            },
            kPermissionDenied },
        { "new case naming another owner", stranger.get(),
            [&](BackendClient &c) {
                return c.set(otherCase, { { "owner_uid", owner->uid() } });
            },
            kPermissionDenied },
        { "owner hands the case away", owner.get(),
            [&](BackendClient &c) {
                return c.commit({ DocumentWrite { DocumentWrite::Kind::Merge, casePath, { { "owner_uid", "x" } } } });
            },
            kPermissionDenied },
        { "signed out reads", &signedOut, [&](BackendClient &c) { return c.get(casePath); }, kPermissionDenied },
        { "a forged token reads", &signedOut,
            [&](BackendClient &c) {
                // One more character spoils a token that is otherwise valid. It is answered like
                // no token at all.
                c.setIdToken(owner->idToken() + "x");
                return c.get(casePath);
            },
            kPermissionDenied },
        { "config is read", stranger.get(), [&](BackendClient &c) { return c.get("lmx_config/cloud_config"); }, kOk },
        { "config is not written", owner.get(),
            [&](BackendClient &c) {
                return c.set("lmx_config/cloud_config", { { "x", 1 } });
            },
            kPermissionDenied },
        { "other collections are refused", owner.get(), [&](BackendClient &c) { return c.set("users/u", {}); },
            kPermissionDenied },
        { "stranger's own new case", stranger.get(),
            [&](BackendClient &c) {
                return c.set(otherCase, { { "owner_uid", stranger->uid() } });
            },
            kOk },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request(*c.client).code, c.code);
    }
    // A query of the cases answers with the readable ones only.
    DocumentQuery cases_;
    // No filter and no order: the collection now holds the owner's case and the stranger's.
    cases_.collection = "lmx_cases";
    const Reply listed = stranger->send(Op::RunQuery, { { "query", cases_.toCbor() } });
    ASSERT_TRUE(listed.ok());
    // The owner's case is left out silently; the query as a whole is not refused for containing
    // it.
    ASSERT_EQ(listed.body.value("docs").toArray().size(), 1);
    EXPECT_EQ(DocumentState::fromCbor(listed.body.value("docs").toArray().at(0).toMap()).path, otherCase);
}

// Two users claim the same new id at once. Whichever commit comes second must be judged against
// the document the first one wrote, not against the empty place both saw.
TEST_P(BackendConformance, TwoFirstWritersOfOneCaseCannotBothClaimIt)
{
    const QString contested = QStringLiteral("lmx_cases/") + newCaseId();
    // sendLater() returns before the reply, so both commits are under way before either is waited
    // for.
    const BackendClient::Pending mine
        = owner->sendLater(Op::Commit, writesBody({ setWrite(contested, { { "owner_uid", owner->uid() } }) }));
    const BackendClient::Pending theirs
        = stranger->sendLater(Op::Commit, writesBody({ setWrite(contested, { { "owner_uid", stranger->uid() } }) }));
    const int codes[] = { mine.wait().code, theirs.wait().code };
    // Who wins is left open; the test fixes only that one is accepted and the other is refused by
    // the rules.
    EXPECT_EQ(std::count(std::begin(codes), std::end(codes), int(kOk)), 1);
    EXPECT_EQ(std::count(std::begin(codes), std::end(codes), int(kPermissionDenied)), 1);
}

// Follows a session from sign-in through refresh to revocation, with the refusals along the way.
TEST_P(BackendConformance, AccountsSignInRefreshAndRevoke)
{
    BackendClient client(store->backend());
    struct Case
    {
        const char *name;
        QString email;
        QString password;
        int code;
    };
    // The first address has spaces around it and capitals in it and must still reach the owner's
    // account. An unknown address gets the same code as a wrong password, so the reply does not
    // tell which addresses have accounts.
    const std::vector<Case> cases = {
        { "right password, address as typed", " Owner@Example.com ", "correct horse", kOk },
        { "wrong password", "owner@example.com", "wrong horse", kWrongCredentials },
        { "unknown address", "nobody@example.com", "correct horse", kWrongCredentials },
        { "no password", "owner@example.com", "", kWrongCredentials },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = client.send(Op::SignIn, { { "email", c.email }, { "password", c.password } });
        EXPECT_EQ(reply.code, c.code) << reply.message.toStdString();
        if (reply.ok()) {
            // The owner was signed in by the fixture, so an equal uid shows the typed form led to
            // the same account and not to a new one.
            EXPECT_EQ(reply.body.value("uid").toString(), owner->uid());
        }
    }

    const Reply refreshed = client.send(Op::Refresh, { { "refreshToken", owner->refreshToken() } });
    ASSERT_TRUE(refreshed.ok());
    // The new ID token must be good for a document only the owner may read, which shows that it
    // carries the owner's identity.
    client.setIdToken(refreshed.body.value("idToken").toString());
    EXPECT_TRUE(client.get(casePath).ok());
    ASSERT_TRUE(client.send(Op::Revoke, { { "refreshToken", owner->refreshToken() } }).ok());
    // The same token was accepted a few lines above; after the revocation it is answered like one
    // that was never issued.
    EXPECT_EQ(client.send(Op::Refresh, { { "refreshToken", owner->refreshToken() } }).code, kUnauthenticated);
    EXPECT_EQ(client.send(Op::Refresh, { { "refreshToken", "never issued" } }).code, kUnauthenticated);
}

// Failed sign-ins are counted in the store and not just in memory, so a restart gives no fresh set
// of attempts.
TEST_P(BackendConformance, SignInWaitsOutlastARestart)
{
    BackendClient client(store->backend());
    const QCborMap wrong { { "email", "owner@example.com" }, { "password", "wrong horse" } };
    // Uses up the free failures. All of them are answered as wrong credentials, and after them the
    // account has to wait.
    for (int attempt = 0; attempt < SignInThrottle::kFreeFailures; ++attempt)
        ASSERT_EQ(client.send(Op::SignIn, wrong).code, kWrongCredentials);
    // The clients belong to the back-end that reopen() replaces, so they go first.
    owner.reset();
    stranger.reset();
    QString error;
    ASSERT_TRUE(store->reopen(&error)) << error.toStdString();
    // The right password is still held for what is left of the wait the failures started.
    BackendClient afterRestart(store->backend());
    // Taken before the request is sent, so the measured time includes the whole delay of the
    // reply.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        afterRestart.send(Op::SignIn, { { "email", "owner@example.com" }, { "password", "correct horse" } }).code, kOk);
    // A lower bound well below the full wait, because the wait runs on while the store is
    // reopened. The division scales kFirstWait down: a value of 1,000,000 asks for at least 500
    // ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(SignInThrottle::kFirstWait / 2000));
}

// A store that cannot write the session of a verified password (its database restarting, its disk full)
// has refused no one: the person is told to try again, never that the password is wrong, the store's own
// words stay on the server, and the next attempt signs in.
TEST_P(BackendConformance, ASignInWhoseSessionTheStoreCannotWriteIsToldToTryAgain)
{
    // A connection of the test's own to the store, past the back-end, that makes every session write fail.
    std::unique_ptr<SqlDatabase> own;
    QString error;
    // The two stores need different SQL for the same effect: an insert into "sessions" raises an
    // error, while reading accounts and checking passwords go on working.
    if (GetParam() == StoreKind::Sqlite) {
        auto sqlite = std::make_unique<SqliteDatabase>();
        ASSERT_TRUE(sqlite->open(store->options().root + "/store.sqlite", &error)) << error.toStdString();
        ASSERT_TRUE(sqlite->execute("CREATE TRIGGER test_no_session BEFORE INSERT ON sessions "
                                    "BEGIN SELECT RAISE(ABORT, 'test: no session written'); END",
                        &error))
            << error.toStdString();
        // Kept as the common base type, so the trigger can be dropped below through one call for
        // both stores.
        own = std::move(sqlite);
    } else {
        auto postgres = std::make_unique<PostgresDatabase>();
        ASSERT_TRUE(postgres->open(store->options().postgres, &error)) << error.toStdString();
        ASSERT_TRUE(postgres->execute(
                        "CREATE FUNCTION test_no_session() RETURNS trigger LANGUAGE plpgsql AS "
                        "$$BEGIN RAISE EXCEPTION 'test: no session written'; END$$; "
                        "CREATE TRIGGER test_no_session BEFORE INSERT ON sessions FOR EACH ROW EXECUTE FUNCTION test_no_session()",
                        &error))
            << error.toStdString();
        own = std::move(postgres);
    }
    BackendClient client(store->backend());
    const QCborMap right { { "email", "owner@example.com" }, { "password", "correct horse" } };
    const Reply failed = client.send(Op::SignIn, right);
    // The password was right, so a code for wrong credentials would mislead; kUnavailable says
    // that trying again may help.
    EXPECT_EQ(failed.code, kUnavailable) << failed.message.toStdString();
    EXPECT_FALSE(failed.message.contains("test: no session written")) << failed.message.toStdString();
    // A token without a stored session must not get out, even in the body of a failed reply.
    EXPECT_FALSE(failed.body.contains(QStringLiteral("idToken")));

    // PostgreSQL names a trigger within its table and wants "ON sessions"; SQLite's DROP TRIGGER
    // takes the name alone.
    ASSERT_TRUE(own->execute(GetParam() == StoreKind::Sqlite ? "DROP TRIGGER test_no_session"
                                                             : "DROP TRIGGER test_no_session ON sessions",
                    &error))
        << error.toStdString();
    ASSERT_TRUE(client.signIn("owner@example.com", "correct horse"));
    // The session it was given works.
    EXPECT_TRUE(client.send(Op::Refresh, { { "refreshToken", client.refreshToken() } }).ok());
}

// Uploads an object in small chunks, reads it back in ranges of several sizes, then replaces and
// deletes it.
TEST_P(BackendConformance, ObjectsTravelInChunks)
{
    // Object paths carry the owner's uid before the case id. section('/', 1) takes the id out of
    // "lmx_cases/<id>".
    const QString path = QStringLiteral("lmx_cases/%1/%2/photos/a.jpg").arg(owner->uid(), casePath.section('/', 1));
    // One large chunk, one small one and 1234 bytes, so the object ends in a short piece.
    QByteArray bytes(int(kLargeObjectChunkBytes + kObjectChunkBytes + 1234), Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes, so chunks put in the wrong order could look right; the
    // slowly growing i / 251 shifts the pattern along the object.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    // Returns the first code that is not a success, or that of the finish. A refusal at the
    // beginning therefore shows without any chunk being sent.
    auto upload = [&](BackendClient &client, const QByteArray &content) {
        const Reply begun = client.send(
            Op::ObjectPutBegin, { { "path", path }, { "contentType", "image/jpeg" }, { "size", content.size() } });
        if (!begun.ok())
            return begun.code;
        const QString id = begun.body.value("upload").toString();
        // Sends the small chunk size; mid() cuts the last piece to what is left. In-order chunks
        // need no more than the right offset.
        for (qint64 at = 0; at < content.size(); at += kObjectChunkBytes) {
            const Reply chunk = client.send(Op::ObjectPutChunk,
                { { "upload", id }, { "path", path }, { "offset", at },
                    { "bytes", content.mid(at, kObjectChunkBytes) } });
            if (!chunk.ok())
                return chunk.code;
        }
        return client.send(Op::ObjectPutFinish, { { "upload", id }, { "path", path } }).code;
    };
    auto read = [&](BackendClient &client, qint64 offset, qint64 length) {
        return client.send(Op::ObjectGet, { { "path", path }, { "offset", offset }, { "length", length } });
    };
    ASSERT_EQ(upload(*owner, bytes), kOk);

    struct Range
    {
        const char *name;
        qint64 offset;
        qint64 length;
    };
    // Reading at or past the end is no error and gives no bytes. "the tail" asks for a full chunk
    // where 1234 bytes are left, and the last row asks for three large chunks and gets one.
    const std::vector<Range> ranges = {
        { "first chunk", 0, kObjectChunkBytes },
        { "across a chunk boundary", kObjectChunkBytes - 10, 100 },
        { "a large chunk", kObjectChunkBytes, kLargeObjectChunkBytes },
        { "the tail", kLargeObjectChunkBytes + kObjectChunkBytes, kObjectChunkBytes },
        { "past the end", bytes.size(), 10 },
        { "more than a large chunk is cut to one", 5, 3 * kLargeObjectChunkBytes },
    };
    for (const Range &r : ranges) {
        SCOPED_TRACE(r.name);
        const Reply reply = read(*owner, r.offset, r.length);
        ASSERT_TRUE(reply.ok()) << reply.message.toStdString();
        // The expected bytes follow the server's two cuts: min() to one large chunk, mid() to the
        // object's end.
        EXPECT_EQ(reply.body.value("bytes").toByteArray(), bytes.mid(r.offset, std::min(r.length, kLargeObjectChunkBytes)));
        // Size and MD5 describe the whole object, whatever range was asked for, so a reader learns
        // from any reply how much there is to fetch.
        EXPECT_EQ(reply.body.value("size").toInteger(), bytes.size());
        EXPECT_EQ(reply.body.value("md5").toString(),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    }

    // Replaced by a smaller object, then deleted; strangers neither read nor write it.
    ASSERT_EQ(upload(*owner, "small"), kOk);
    // 100 bytes are asked for and 5 come back: nothing of the longer object is left behind the new
    // one.
    EXPECT_EQ(read(*owner, 0, 100).body.value("bytes").toByteArray(), QByteArray("small"));
    // Object requests have a refusal code of their own, apart from the kPermissionDenied of
    // documents. The stranger is tried while the object exists, so the answer cannot stem from its
    // absence.
    EXPECT_EQ(read(*stranger, 0, 100).code, kObjectRefused);
    EXPECT_EQ(upload(*stranger, "theirs"), kObjectRefused);
    EXPECT_EQ(owner->send(Op::ObjectDelete, { { "path", path } }).code, kOk);
    EXPECT_EQ(read(*owner, 0, 100).code, kObjectNotFound);
    // The second delete reports that nothing was there; deleting is not silently repeatable.
    EXPECT_EQ(owner->send(Op::ObjectDelete, { { "path", path } }).code, kObjectNotFound);
}

// Uploads with a gap, with too few bytes or with too large an announced size; none of them may
// leave an object behind.
TEST_P(BackendConformance, UploadsThatDoNotAddUpAreRefused)
{
    // No case document "c" was written: access to an object goes by the uid in its path.
    const QString path = QStringLiteral("lmx_cases/%1/c/photos/b.jpg").arg(owner->uid());
    // Returns only the upload's id, which is empty if the beginning was refused; the uses below
    // need it accepted.
    auto begin = [&](qint64 size) {
        return owner->send(Op::ObjectPutBegin, { { "path", path }, { "contentType", "image/jpeg" }, { "size", size } })
            .body.value("upload")
            .toString();
    };
    // Offset 3 with nothing written yet: it neither continues the upload nor lies on a chunk
    // boundary.
    const QString gap = begin(10);
    EXPECT_EQ(owner
                  ->send(Op::ObjectPutChunk,
                      { { "upload", gap }, { "path", path }, { "offset", 3 }, { "bytes", QByteArray("abc") } })
                  .code,
        kInvalidArgument);
    const QString shortOne = begin(10);
    ASSERT_TRUE(owner
                    ->send(Op::ObjectPutChunk,
                        { { "upload", shortOne }, { "path", path }, { "offset", 0 }, { "bytes", QByteArray("abc") } })
                    .ok());
    // 3 of the 10 announced bytes have come. The chunk itself was accepted; the shortfall counts
    // at the finish.
    EXPECT_EQ(owner->send(Op::ObjectPutFinish, { { "upload", shortOne }, { "path", path } }).code, kInvalidArgument);
    // Neither upload was finished, so a reader finds no object, not even a partial one.
    EXPECT_EQ(
        owner->send(Op::ObjectGet, { { "path", path }, { "offset", 0 }, { "length", 10 } }).code, kObjectNotFound);
    // Refused by the announced size, before a single byte is sent.
    EXPECT_EQ(
        owner->send(Op::ObjectPutBegin, { { "path", path }, { "size", kMaxObjectBytes + 1 } }).code, kObjectTooLarge);
}

// Lets a client send several chunks at once, so that they may arrive in any order, and pins down
// which early chunks are taken.
TEST_P(BackendConformance, ChunksOnTheirBoundariesMayArriveBeforeTheirPredecessors)
{
    const QString path = QStringLiteral("lmx_cases/%1/c/photos/parallel.jpg").arg(owner->uid());
    // Either chunk size: the one every program sends, and the larger one of a server that takes it.
    for (const qint64 chunk : { kObjectChunkBytes, kLargeObjectChunkBytes }) {
        SCOPED_TRACE(chunk);
        // Three full chunks and a tail of 100 bytes: the smallest shape here with a first, a
        // middle, a last full and a short final piece.
        QByteArray bytes(int(3 * chunk + 100), Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 13 + i / 509);
        // `code` is the answer expected for this piece alone; the case's finishCode is that of the
        // whole upload.
        struct Piece
        {
            qint64 offset;
            qint64 length;
            int code;
        };
        struct Case
        {
            const char *name;
            std::vector<Piece> pieces; // sent in this order
            int finishCode;
        };
        const qint64 tail = bytes.size() - 3 * chunk;
        // A chunk ahead of what is written must start on a multiple of the chunk size and be one
        // chunk long, unless it is the object's last piece. It is refused when its place is
        // already taken, waiting or written. Where a piece is refused the finish fails as well,
        // since bytes are still missing.
        const std::vector<Case> cases = {
            { "in order", { { 0, chunk, kOk }, { chunk, chunk, kOk }, { 2 * chunk, chunk, kOk }, { 3 * chunk, tail, kOk } }, kOk },
            { "backwards", { { 3 * chunk, tail, kOk }, { 2 * chunk, chunk, kOk }, { chunk, chunk, kOk }, { 0, chunk, kOk } }, kOk },
            { "shuffled", { { chunk, chunk, kOk }, { 3 * chunk, tail, kOk }, { 0, chunk, kOk }, { 2 * chunk, chunk, kOk } }, kOk },
            { "one missing", { { 2 * chunk, chunk, kOk }, { 0, chunk, kOk }, { 3 * chunk, tail, kOk } }, kInvalidArgument },
            { "ahead off a boundary", { { chunk + 1, 10, kInvalidArgument } }, kInvalidArgument },
            { "a short chunk ahead that is not the last", { { chunk, 10, kInvalidArgument } }, kInvalidArgument },
            { "ahead, twice a chunk long", { { chunk, 2 * chunk, kInvalidArgument } }, kInvalidArgument },
            { "the same chunk twice ahead", { { chunk, chunk, kOk }, { chunk, chunk, kInvalidArgument } }, kInvalidArgument },
            { "behind what is written", { { 0, chunk, kOk }, { 0, chunk, kInvalidArgument } }, kInvalidArgument },
        };
        // All cases write to the same path, each through an upload of its own, so pieces left over
        // from a failed case must not leak into the next.
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const Reply begun = owner->send(
                Op::ObjectPutBegin, { { "path", path }, { "contentType", "image/jpeg" }, { "size", bytes.size() } });
            ASSERT_TRUE(begun.ok());
            const QString id = begun.body.value("upload").toString();
            for (const Piece &piece : c.pieces) {
                EXPECT_EQ(owner
                              ->send(Op::ObjectPutChunk,
                                  { { "upload", id }, { "path", path }, { "offset", piece.offset },
                                      { "bytes", bytes.mid(piece.offset, piece.length) } })
                              .code,
                    piece.code)
                    << "at " << piece.offset;
            }
            const Reply finished = owner->send(Op::ObjectPutFinish, { { "upload", id }, { "path", path } });
            EXPECT_EQ(finished.code, c.finishCode);
            // An earlier case has already stored an object here, so after a refused finish a read
            // would find that one and prove nothing.
            if (c.finishCode != kOk)
                continue;
            QByteArray stored;
            // Read in the same chunk size as it was sent, so the large size is tried in both
            // directions.
            for (qint64 at = 0; at < bytes.size(); at += chunk)
                stored += owner->send(Op::ObjectGet, { { "path", path }, { "offset", at }, { "length", chunk } })
                              .body.value("bytes")
                              .toByteArray();
            EXPECT_EQ(stored, bytes);
            // The MD5 must be that of the bytes in their final order, even when they arrived
            // backwards.
            EXPECT_EQ(owner->send(Op::ObjectGet, { { "path", path }, { "offset", 0 }, { "length", 1 } }).body.value("md5").toString(),
                QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
        }
    }

    const qint64 chunk = kObjectChunkBytes;
    // No more than a few chunks wait for one that is late.
    const QString big = QStringLiteral("lmx_cases/%1/c/photos/late.jpg").arg(owner->uid());
    // Room for the chunk at 0, which is never sent, for as many as may wait, and for one more.
    // With a limit of 4 that is 6 chunks: 1 to 4 wait and 5 is refused.
    const qint64 size = (ObjectStore::kMaxChunksAhead + 2) * chunk;
    const QString id = owner->send(Op::ObjectPutBegin, { { "path", big }, { "contentType", "image/jpeg" }, { "size", size } })
                           .body.value("upload")
                           .toString();
    const QByteArray full(int(chunk), 'x');
    for (int n = 1; n <= ObjectStore::kMaxChunksAhead; ++n)
        ASSERT_TRUE(owner->send(Op::ObjectPutChunk, { { "upload", id }, { "path", big }, { "offset", n * chunk }, { "bytes", full } }).ok());
    // On a boundary, full and within the object, so only the number already waiting can refuse it.
    EXPECT_EQ(owner->send(Op::ObjectPutChunk,
                       { { "upload", id }, { "path", big }, { "offset", (ObjectStore::kMaxChunksAhead + 1) * chunk }, { "bytes", full } })
                  .code,
        kInvalidArgument);
}

// A transaction that has read a document keeps other commits out until it ends, so what it read
// still holds when it writes.
TEST_P(BackendConformance, ATransactionHoldsTheLeaseAndOtherCommitsWait)
{
    const QString counter = casePath + "/changes/counter";
    ASSERT_TRUE(owner->set(counter, { { "n", 1 } }).ok());
    const qint64 tx = owner->send(Op::BeginTransaction).body.value("tx").toInteger();
    const Reply read = owner->send(Op::TxGet, { { "tx", tx }, { "path", counter } });
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(fieldsOf(read).value("n").toInteger(), 1);

    // The same user on a second connection: the rules allow its commit, so only the lease can hold
    // it back.
    BackendClient secondDevice(store->backend());
    secondDevice.setIdToken(owner->idToken());
    const BackendClient::Pending waiting
        = secondDevice.sendLater(Op::Commit, writesBody({ setWrite(counter, { { "n", 100 } }) }));
    // Waits until the back-end itself counts the commit as waiting. Without this, "not arrived
    // yet" could just mean that the request had not been handled.
    ASSERT_TRUE(eventually([&] { return store->backend()->leaseWaiters() == 1; }));
    EXPECT_FALSE(waiting.arrivedYet());
    // Reads go on meanwhile.
    EXPECT_TRUE(secondDevice.get(counter).ok());

    // The transaction commits while the other is queued; its end is what lets the waiting commit
    // go on.
    const Reply committed = owner->send(Op::TxCommit, writesBody({ setWrite(counter, { { "n", 2 } }) }, tx));
    ASSERT_TRUE(committed.ok()) << committed.message.toStdString();
    ASSERT_TRUE(waiting.wait().ok());
    // 100 and not 2: the waiting commit ran after the transaction, neither before it nor in place
    // of it.
    EXPECT_EQ(fieldsOf(owner->get(counter)).value("n").toInteger(), 100);
    // The versions tell the same order as the contents.
    EXPECT_GT(waiting.wait().body.value("version").toInteger(), committed.body.value("version").toInteger());
}

// A client that goes quiet in a transaction must not block the others for good, and must not
// overwrite their work when it comes back.
TEST_P(BackendConformance, ALapsedLeaseAbortsItsLateTransaction)
{
    const QString counter = casePath + "/changes/counter";
    // Short enough for the test to sit the lease out instead of waiting for the usual duration.
    store->backend()->setLeaseDuration(std::chrono::milliseconds(100));
    const qint64 tx = owner->send(Op::BeginTransaction).body.value("tx").toInteger();
    ASSERT_TRUE(owner->send(Op::TxGet, { { "tx", tx }, { "path", counter } }).ok());
    BackendClient secondDevice(store->backend());
    secondDevice.setIdToken(owner->idToken());
    // The waiting commit goes on once the lease lapses.
    ASSERT_TRUE(
        secondDevice.sendLater(Op::Commit, writesBody({ setWrite(counter, { { "by", "other" } }) })).wait().ok());
    // The transaction read the counter before the other device changed it, so its write rests on
    // an outdated value and is aborted.
    const Reply late = owner->send(Op::TxCommit, writesBody({ setWrite(counter, { { "by", "late" } }) }, tx));
    EXPECT_EQ(late.code, kAborted);
    // The aborted commit has left no trace.
    EXPECT_EQ(fieldsOf(owner->get(counter)).value("by").toString(), "other");
    // A rolled-back transaction frees the lease for the next one at once.
    store->backend()->setLeaseDuration(std::chrono::hours(1));
    // The lease now lasts an hour, so the write after the rollback can only get through because
    // the rollback released it.
    const qint64 next = owner->send(Op::BeginTransaction).body.value("tx").toInteger();
    ASSERT_TRUE(owner->send(Op::TxGet, { { "tx", next }, { "path", counter } }).ok());
    ASSERT_TRUE(owner->send(Op::TxRollback, { { "tx", next } }).ok());
    EXPECT_TRUE(secondDevice.set(counter, { { "by", "after rollback" } }).ok());
}

// Watches a document and the collection it lies in while twenty commits are sent at once; each
// commit must reach both watches as a push of its own.
TEST_P(BackendConformance, WatchesHearEveryCommitInOrder)
{
    const QString path = casePath + "/scenes/watched";
    const std::shared_ptr<BackendClient::Watch> document = owner->watch({ { "path", path } });
    DocumentQuery scenes;
    scenes.collection = casePath + "/scenes";
    const std::shared_ptr<BackendClient::Watch> query = owner->watch({ { "query", scenes.toCbor() } });
    // The first push is the state at the time of the watch. It is awaited before anything is
    // written, so the later count is exact.
    ASSERT_TRUE(document->waitFor(1) && query->waitFor(1));
    constexpr int kWrites = 20;
    std::vector<BackendClient::Pending> sent;
    // Sent without waiting for replies, so the commits queue up behind each other and their order
    // is really put to the test.
    for (int n = 1; n <= kWrites; ++n)
        sent.push_back(owner->sendLater(Op::Commit, writesBody({ setWrite(path, { { "n", n } }) })));
    for (const BackendClient::Pending &pending : sent)
        ASSERT_TRUE(pending.wait().ok());
    // 1 + 20 pushes: commits that follow closely must not be merged into one.
    ASSERT_TRUE(document->waitFor(1 + kWrites));
    ASSERT_TRUE(query->waitFor(1 + kWrites));
    const std::vector<Reply> pushes = document->pushes();
    // The first push tells of a document that does not exist yet; that is a state to report, not
    // an error.
    EXPECT_FALSE(DocumentState::fromCbor(pushes.front().body.value("doc").toMap()).exists);
    // Push 0 is the starting state, so push n carries the n-th write.
    for (int n = 1; n <= kWrites; ++n)
        EXPECT_EQ(fieldsOf(pushes.at(std::size_t(n))).value("n").toInteger(), n);
    // A stranger's watch of the case is refused.
    const std::shared_ptr<BackendClient::Watch> refused = stranger->watch({ { "path", path } });
    // The refusal comes as the watch's first push, carrying the code.
    ASSERT_TRUE(refused->waitFor(1));
    EXPECT_EQ(refused->pushes().front().code, kPermissionDenied);
}

// Deleting a case takes its documents and its objects along and leaves a tombstone that keeps the
// id from being used again.
TEST_P(BackendConformance, DeletingACaseRemovesItsTreeAndBuriesItsId)
{
    const QString caseId = casePath.section('/', 1);
    ASSERT_TRUE(owner
                    ->commit({ setWrite(casePath + "/changes/1", { { "seq", 1 } }),
                        setWrite(casePath + "/scenes/s", { { "name", "a" } }) })
                    .ok());
    const QString photo = QStringLiteral("lmx_cases/%1/%2/photo.jpg").arg(owner->uid(), caseId);
    // Placed by the back-end directly, so the row does not depend on uploads.
    ASSERT_EQ(store->backend()->seedObject(photo, "jpeg", "image/jpeg"), kOk);
    const QJsonObject request { { "caseId", caseId } };
    // The refused call comes first: the owner's call after it still needs a case to delete.
    EXPECT_EQ(stranger->call("lmx-deleteCase", request).code, kPermissionDenied);
    ASSERT_EQ(owner->call("lmx-deleteCase", request).code, kOk);
    for (const QString &path : { casePath, casePath + "/changes/1", casePath + "/scenes/s" }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(DocumentState::fromCbor(owner->get(path).body.value("doc").toMap()).exists);
    }
    EXPECT_EQ(
        owner->send(Op::ObjectGet, { { "path", photo }, { "offset", 0 }, { "length", 4 } }).code, kObjectNotFound);
    // The tombstone is a document named by the case id in a collection of its own, and the former
    // owner can read it.
    EXPECT_TRUE(DocumentState::fromCbor(owner->get("lmx_deleted_cases/" + caseId).body.value("doc").toMap()).exists);
    // Even the former owner cannot bring the id back, so a device that missed the deletion cannot
    // restore the case by writing it again.
    EXPECT_EQ(owner->set(casePath, { { "owner_uid", owner->uid() } }).code, kPermissionDenied);
}

// Gathers refusals whose exact code matters, most of them from requests that are wrong in a single
// way.
TEST_P(BackendConformance, RefusalsCarryTheCodesClientsRelyOn)
{
    const QString caseId = casePath.section('/', 1);
    BackendClient signedOut(store->backend());
    BackendClient closed(store->backend());
    // It has a valid token, so the closed connection is the only thing wrong with its request.
    closed.setIdToken(owner->idToken());
    store->backend()->disconnect(closed.connection());
    int taken = kOk;
    // Differs from the owner's address in one capital only and must count as the same address.
    store->backend()->seedAccount("Owner@example.com", "another", std::nullopt, &taken);
    struct Case
    {
        const char *name;
        std::function<int()> request;
        int code;
    };
    // Signed-out calls differ by kind: a function answers kUnauthenticated, while a document read
    // without a token answers kPermissionDenied in RulesKeepCasesToTheirOwners.
    const std::vector<Case> cases = {
        { "an address taken", [&] { return taken; }, kAlreadyExists },
        { "a request on a closed connection", [&] { return closed.get(casePath).code; }, kFailedPrecondition },
        { "an invalid document path", [&] { return owner->get("lmx_cases//x").code; }, kInvalidArgument },
        { "a transaction nobody began",
            [&] {
                // An unknown number is answered like a transaction whose lease has lapsed, so a
                // client handles both by starting over.
                return owner->send(Op::TxGet, { { "tx", 999 }, { "path", casePath } }).code;
            },
            kAborted },
        { "a case id without braces",
            [&] {
                // With its braces the id has 38 characters; mid(1, 36) takes what lies between
                // them.
                return owner->call("lmx-deleteCase", QJsonObject { { "caseId", caseId.mid(1, 36) } }).code;
            },
            kInvalidArgument },
        { "a function without a user",
            [&] {
                return signedOut.call("lmx-deleteCase", QJsonObject { { "caseId", caseId } }).code;
            },
            kUnauthenticated },
        { "another's case",
            [&] {
                return stranger->call("lmx-deleteCase", QJsonObject { { "caseId", caseId } }).code;
            },
            kPermissionDenied },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request(), c.code);
    }
}

// Anyone may delete an id that no case uses, but that must not let one user block an id for the
// others. The tombstone therefore holds for its deleter alone until an owner deletes a real case.
TEST_P(BackendConformance, AnUnusedCaseIdDeletedByOneUserStaysFreeForOthers)
{
    const QString caseId = newCaseId();
    const QString tombstone = "lmx_deleted_cases/" + caseId;
    auto exists = [](const Reply &reply) { return DocumentState::fromCbor(reply.body.value("doc").toMap()).exists; };
    // There is no such case, and the call still succeeds.
    ASSERT_EQ(stranger->call("lmx-deleteCase", QJsonObject { { "caseId", caseId } }).code, kOk);
    // Buried for its deleter, whose devices must not bring it back...
    EXPECT_TRUE(exists(stranger->get(tombstone)));
    // The deleter is bound by the tombstone just as an owner would be.
    EXPECT_EQ(stranger->set("lmx_cases/" + caseId, { { "owner_uid", stranger->uid() } }).code, kPermissionDenied);
    // ...and not for anyone else, to whom there is no tombstone to see.
    const std::shared_ptr<BackendClient::Watch> watched = owner->watch({ { "path", tombstone } });
    // The watch is accepted and its first push says "no document", so nothing tells the owner that
    // somebody else deleted this id.
    ASSERT_TRUE(watched->waitFor(1));
    EXPECT_FALSE(exists(watched->pushes().front()));
    EXPECT_FALSE(exists(owner->get(tombstone)));
    // The owner can still create the case although a tombstone for this id exists for the
    // stranger.
    EXPECT_EQ(owner->set("lmx_cases/" + caseId, { { "owner_uid", owner->uid() } }).code, kOk);
    // The owner's own deletion then buries it for everyone.
    ASSERT_EQ(owner->call("lmx-deleteCase", QJsonObject { { "caseId", caseId } }).code, kOk);
    EXPECT_TRUE(exists(owner->get(tombstone)));
    // The stranger could read this path earlier; after the owner's deletion the tombstone is the
    // owner's and the read is refused.
    EXPECT_EQ(stranger->get(tombstone).code, kPermissionDenied);
    EXPECT_EQ(owner->set("lmx_cases/" + caseId, { { "owner_uid", owner->uid() } }).code, kPermissionDenied);
}

// Documents, versions, accounts and the key that signs tokens must all survive the closing and
// reopening of the store.
TEST_P(BackendConformance, TheStoreKeepsEverythingAcrossARestart)
{
    const QString path = casePath + "/changes/kept";
    const Reply written = owner->set(path, { { "n", 7 } });
    ASSERT_TRUE(written.ok());
    // Copied out now, because the client that holds it goes before the store is reopened.
    const QString token = owner->idToken();
    owner.reset();
    stranger.reset();
    QString error;
    ASSERT_TRUE(store->reopen(&error)) << error.toStdString();
    BackendClient again(store->backend());
    again.setIdToken(token); // the token key is kept too
    const Reply read = again.get(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(fieldsOf(read).value("n").toInteger(), 7);
    // The version belongs to the stored document; reopening must not number it anew.
    EXPECT_EQ(read.body.value("version").toInteger(), written.body.value("version").toInteger());
    // The counter goes on above the last version given out; starting over would make a newer write
    // look older to clients.
    EXPECT_GT(
        again.set(path, { { "n", 8 } }).body.value("version").toInteger(), written.body.value("version").toInteger());
    // Signs in by password as well, since the token above does not show that the account was kept.
    EXPECT_TRUE(again.signIn("owner@example.com", "correct horse"));
}

// Runs all the tests above once per store. The lambda ends each test's name with the store's name
// instead of an index, so a failure shows which store it came from.
INSTANTIATE_TEST_SUITE_P(Stores, BackendConformance, ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
    [](const ::testing::TestParamInfo<StoreKind> &info) { return std::string(storeKindName(info.param)); });

} // namespace
