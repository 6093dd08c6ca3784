// The same rows against the embedded back-end (LocalTransport) and against lumora-server (RemoteTransport).

#include "PostgresTestDatabase.h"
#include "ServerTestSupport.h"

#include "protocol/DocumentQuery.h"
#include "protocol/DocumentWrite.h"

#include <QCborArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

using namespace lmcloud;
using namespace servertest;

namespace {

// Puts the same requests to an embedded back-end, a server, and a server on Postgres, and expects
// the same reply codes and stored documents from each. For each test the fixture builds a form of
// the back-end, signs in two accounts and opens a transport. The tests send through that transport
// and open a second one where another device has to compete with the first. Tokens holds the
// sign-ins a request can carry, and tokenFor turns a row's choice of sender into one of them.
struct Tokens
{
    QString user;
    QString stranger;
    QString expired;
};

enum class Who { User, Stranger, Nobody, Garbage, Expired };

QString tokenFor(const Tokens &tokens, Who who)
{
    // There is no default case, so a compiler that checks enum switches can point out an
    // enumerator left out here. Nobody gives a null string, so the request is built with an empty
    // token, while Garbage gives a fixed text that no sign-in in this fixture returned.
    switch (who) {
    case Who::User:
        return tokens.user;
    case Who::Stranger:
        return tokens.stranger;
    case Who::Nobody:
        return QString();
    case Who::Garbage:
        return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.e30.bm90IGEgc2lnbmF0dXJl");
    case Who::Expired:
        return tokens.expired;
    }
    return QString();
}

QCborMap callBody(const QString &name, const QJsonObject &data)
{
    // The arguments are wrapped twice: they go under "data" in a JSON object, and the bytes of
    // that object go under "data" in the CBOR map. For lmx-deleteCase the map's "data" is the byte
    // string {"data":{"caseId":"..."}}, not a nested CBOR map.
    return { { QStringLiteral("name"), name },
        { QStringLiteral("data"), QJsonDocument(QJsonObject { { QStringLiteral("data"), data } }).toJson(QJsonDocument::Compact) } };
}

// Collects a watch's pushes and waits for them.
class Pushes
{
public:
    // The handler keeps a bare pointer to this object, so the object must outlive the watch it is
    // given to. It locks because a push may arrive on another thread than the one that waits.
    ReplyHandler handler()
    {
        return [this](Reply push) {
            std::lock_guard lock(m_mutex);
            m_pushes.push_back(std::move(push));
            m_changed.notify_all();
        };
    }
    // Checks the condition before sleeping, so pushes that came before the call count too. The
    // condition runs with the mutex held and must not call values(), which would lock the same
    // mutex again. Returns false if the condition still fails when the limit is up.
    bool waitFor(const std::function<bool(const std::vector<Reply> &)> &done, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return done(m_pushes); });
    }
    // Returns a copy, so a test can walk the pushes without the lock while more of them arrive.
    std::vector<Reply> values()
    {
        std::lock_guard lock(m_mutex);
        return m_pushes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Reply> m_pushes;
};

// The fixture is made anew for each test and each back-end, so no test sees another's transport or
// tokens.
class Conformance : public ::testing::TestWithParam<BackendForm::Kind>
{
protected:
    void SetUp() override
    {
        form = BackendForm::make(GetParam());
        // A back-end that cannot run here is skipped, unless Postgres is required, in which case
        // its absence is a failure. Both macros return from SetUp, and the test body is then not
        // run.
        if (!form->unavailableReason().isEmpty()) {
            if (lmtest::postgresRequired())
                FAIL() << form->unavailableReason().toStdString();
            GTEST_SKIP() << form->unavailableReason().toStdString();
        }
        ASSERT_FALSE(form->seeded().uid.isEmpty());
        tokens.user = form->signIn(kEmail);
        tokens.stranger = form->signIn(kStrangerEmail);
        tokens.expired = form->seeded().expiredToken;
        // An empty token is what a signed-out request carries. Without these checks a failed
        // sign-in would turn the User, Stranger and Expired rows into signed-out ones, and some
        // would still pass.
        ASSERT_FALSE(tokens.expired.isEmpty());
        ASSERT_FALSE(tokens.user.isEmpty());
        ASSERT_FALSE(tokens.stranger.isEmpty());
        transport = form->connect();
        ASSERT_TRUE(transport);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip or a failure in SetUp, when the transport may never have
        // been made.
        if (transport)
            transport->close();
    }

    // Declared before the transport, so it is destroyed after it: the back-end outlives the
    // fixture's hold on the connection.
    std::unique_ptr<BackendForm> form;
    Tokens tokens;
    std::shared_ptr<Transport> transport;
};

TEST_P(Conformance, MessagesAndTheirCodes)
{
    const Seeded &s = form->seeded();
    const QString ownDoc = s.casePath + QStringLiteral("/scenes/{a}");
    QList<DocumentWrite> tooMany;
    // i runs from 0 to 500, which makes 501 writes, all to one document. The commit is to be
    // refused for their number alone, as each write on its own is of the kind the user may make.
    for (int i = 0; i < 501; ++i)
        tooMany.append(DocumentWrite { DocumentWrite::Kind::Set, ownDoc, { { QStringLiteral("i"), i } } });
    QCborArray tooManyWrites;
    for (const DocumentWrite &w : tooMany)
        tooManyWrites.append(w.toCbor());
    DocumentQuery cases;
    cases.collection = QStringLiteral("lmx_cases");
    // The path joins the stranger's uid with the user's own case id, so an upload by the user has
    // to be refused for the folder's owner.
    const QString strangerObject = QStringLiteral("lmx_cases/%1/%2/x.jpg").arg(s.strangerUid, s.caseId);

    struct Row
    {
        const char *name;
        Op op;
        QCborMap body;
        Who who;
        int code;
    };
    // The rows run in order on one store, so a row sees what earlier ones wrote. None may remove
    // the seeded case or object, which later rows still need: the delete rows here all expect a
    // refusal or a missing object. The codes differ by kind of operation: a signed-out read gives
    // kPermissionDenied, a signed-out call kUnauthenticated. A wrong password and an unknown
    // address share one code, so the code does not tell whether an account exists.
    const std::vector<Row> rows = {
        { "get own case", Op::Get, { { "path", s.casePath } }, Who::User, kOk },
        { "get someone else's case", Op::Get, { { "path", s.casePath } }, Who::Stranger, kPermissionDenied },
        { "get signed out", Op::Get, { { "path", s.casePath } }, Who::Nobody, kPermissionDenied },
        { "get with a forged token", Op::Get, { { "path", s.casePath } }, Who::Garbage, kPermissionDenied },
        { "get with an expired token", Op::Get, { { "path", s.casePath } }, Who::Expired, kPermissionDenied },
        { "get a collection path", Op::Get, { { "path", "lmx_cases" } }, Who::User, kInvalidArgument },
        { "get a path with ..", Op::Get, { { "path", "lmx_cases/.." } }, Who::User, kInvalidArgument },
        { "commit into own case", Op::Commit, setWrite(ownDoc, { { "n", 1 } }), Who::User, kOk },
        { "commit into someone else's case", Op::Commit, setWrite(ownDoc, { { "n", 1 } }), Who::Stranger, kPermissionDenied },
        { "update of a missing document", Op::Commit, setWrite(s.casePath + "/scenes/{missing}", { { "n", 1 } }, int(DocumentWrite::Kind::Update)),
            Who::User, kNotFound },
        { "commit of 501 writes", Op::Commit, { { "writes", tooManyWrites } }, Who::User, kInvalidArgument },
        { "write the shared configuration", Op::Commit, setWrite("lmx_config/cloud_config", { { "x", 1 } }), Who::User, kPermissionDenied },
        { "query cases", Op::RunQuery, { { "query", cases.toCbor() } }, Who::User, kOk },
        { "query without a collection", Op::RunQuery, { { "query", QCborMap() } }, Who::User, kInvalidArgument },
        { "read of an unknown transaction", Op::TxGet, { { "tx", 987654 }, { "path", s.casePath } }, Who::User, kAborted },
        { "sign in", Op::SignIn, { { "email", kEmail }, { "password", kPassword } }, Who::Nobody, kOk },
        { "sign in, wrong password", Op::SignIn, { { "email", kEmail }, { "password", "wrong password" } }, Who::Nobody, kWrongCredentials },
        { "sign in, unknown address", Op::SignIn, { { "email", "nobody@example.com" }, { "password", kPassword } }, Who::Nobody,
            kWrongCredentials },
        { "refresh with a token never issued", Op::Refresh, { { "refreshToken", "never-issued" } }, Who::Nobody, kUnauthenticated },
        { "object read", Op::ObjectGet, { { "path", s.objectPath }, { "offset", 0 }, { "length", kObjectChunkBytes } }, Who::User, kOk },
        { "object read, missing", Op::ObjectGet, { { "path", s.objectPath + ".missing" }, { "offset", 0 }, { "length", 10 } }, Who::User,
            kObjectNotFound },
        { "object read by a stranger", Op::ObjectGet, { { "path", s.objectPath }, { "offset", 0 }, { "length", 10 } }, Who::Stranger,
            kObjectRefused },
        { "upload into another's folder", Op::ObjectPutBegin, { { "path", strangerObject }, { "contentType", "image/jpeg" }, { "size", 10 } },
            Who::User, kObjectRefused },
        { "delete of a missing object", Op::ObjectDelete, { { "path", s.objectPath + ".missing" } }, Who::User, kObjectNotFound },
        { "delete case, bad id", Op::Call, callBody("lmx-deleteCase", { { "caseId", "not-a-uuid" } }), Who::User, kInvalidArgument },
        { "delete case, signed out", Op::Call, callBody("lmx-deleteCase", { { "caseId", s.caseId } }), Who::Nobody, kUnauthenticated },
        { "delete case of another", Op::Call, callBody("lmx-deleteCase", { { "caseId", s.caseId } }), Who::Stranger, kPermissionDenied },
        { "landmarks, signed out", Op::Call, callBody("lmx-detectFaceLandmarks", {}), Who::Nobody, kUnauthenticated },
        { "unknown function", Op::Call, callBody("lmx-nothing", {}), Who::User, kNotFound },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Reply reply = roundTrip(*transport, request(row.op, row.body, tokenFor(tokens, row.who)));
        // EXPECT rather than ASSERT, so one wrong code does not hide the rows after it.
        EXPECT_EQ(reply.code, row.code) << reply.message.toStdString();
    }
}

TEST_P(Conformance, AnUploadGoesInChunksAndReadsBack)
{
    const Seeded &s = form->seeded();
    const QString path = QStringLiteral("lmx_cases/%1/%2/big.jpg").arg(s.uid, s.caseId);
    // The chunk every program sends (and a program of the time before sends alone), and the larger one;
    // the second chunk goes ahead of the first, as chunks on their own connections may arrive.
    for (const qint64 chunkBytes : { kObjectChunkBytes, kLargeObjectChunkBytes }) {
        SCOPED_TRACE(chunkBytes);
        // Three whole chunks and a short tail. With 64 KiB chunks that is 196608 + 123 bytes and
        // the five digits of "65536", 196736 in all, so the fourth chunk has 128 bytes. Both
        // rounds use the same path, and the digits at the end tell their contents apart.
        const QByteArray bytes = QByteArray(3 * chunkBytes + 123, 'p') + QByteArray::number(chunkBytes);
        const Reply begin = roundTrip(*transport, request(Op::ObjectPutBegin,
            { { "path", path }, { "contentType", "image/jpeg" }, { "size", bytes.size() } }, tokens.user));
        ASSERT_EQ(begin.code, kOk) << begin.message.toStdString();
        const QString upload = begin.body.value(QStringLiteral("upload")).toString();
        std::vector<qint64> offsets;
        for (qint64 offset = 0; offset < bytes.size(); offset += chunkBytes)
            offsets.push_back(offset);
        // There are four offsets, so both exist. With 64 KiB chunks the order sent is 65536, 0,
        // 131072, 196608.
        std::swap(offsets[0], offsets[1]);
        for (const qint64 offset : offsets) {
            const Reply chunk = roundTrip(*transport, request(Op::ObjectPutChunk,
                { { "upload", upload }, { "path", path }, { "offset", offset }, { "bytes", bytes.mid(offset, chunkBytes) } }, tokens.user));
            ASSERT_EQ(chunk.code, kOk) << chunk.message.toStdString();
        }
        // Finish is sent only once each chunk has been acknowledged, since roundTrip waits for the
        // reply.
        ASSERT_EQ(roundTrip(*transport, request(Op::ObjectPutFinish, { { "upload", upload }, { "path", path } }, tokens.user)).code, kOk);
        QByteArray back;
        // The next offset is the number of bytes already read. The size check below demands at
        // least one byte while any are left, so the loop cannot spin on empty answers.
        while (back.size() < bytes.size()) {
            const Reply part = roundTrip(*transport, request(Op::ObjectGet,
                { { "path", path }, { "offset", back.size() }, { "length", chunkBytes } }, tokens.user));
            ASSERT_EQ(part.code, kOk);
            const QByteArray got = part.body.value(QStringLiteral("bytes")).toByteArray();
            // A read is answered whole up to the chunk asked for.
            ASSERT_EQ(got.size(), std::min<qint64>(chunkBytes, bytes.size() - back.size()));
            back += got;
        }
        EXPECT_EQ(back, bytes);
    }
}

TEST_P(Conformance, AWatchSeesEveryCommitInOrder)
{
    const QString path = form->seeded().casePath + QStringLiteral("/scenes/{w}");
    Pushes pushes;
    const std::uint64_t id = transport->watch(request(Op::Watch, { { "path", path } }, tokens.user), pushes.handler());
    // The first push shows the state before any commit. If the writer started without waiting for
    // it, a commit could come first, and the checks on the push numbers below would not hold.
    ASSERT_TRUE(pushes.waitFor([](const std::vector<Reply> &p) { return !p.empty(); }));
    std::shared_ptr<Transport> writer = form->connect();
    std::vector<std::future<Reply>> acks;
    for (int n = 1; n <= 20; ++n) {
        // The callback shares ownership of the promise, so it lives until the reply comes, after
        // this turn of the loop has ended. The commits go out without waiting for each other,
        // which is what puts their order to the test.
        auto done = std::make_shared<std::promise<Reply>>();
        acks.push_back(done->get_future());
        writer->send(request(Op::Commit, setWrite(path, { { "n", n } }), tokens.user), [done](Reply r) { done->set_value(r); });
    }
    for (std::future<Reply> &ack : acks)
        ASSERT_EQ(ack.get().code, kOk);
    ASSERT_TRUE(pushes.waitFor([](const std::vector<Reply> &p) { return !p.empty() && docField(p.back(), "n") == 20; }));
    const std::vector<Reply> seen = pushes.values();
    EXPECT_EQ(docField(seen.front(), "n"), -1); // the document did not exist yet
    // Push 0 is the missing document, and push i carries n == i up to 20. A commit left out,
    // repeated or merged with the next would shift the numbers.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(docField(seen[i], "n"), qint64(i)) << "push " << i;
    // The handler points at the local pushes object, so the watch is ended before that goes out of
    // scope.
    transport->unwatch(id);
    writer->close();
}

TEST_P(Conformance, ATransactionHoldsTheWriteLease)
{
    const QString path = form->seeded().casePath + QStringLiteral("/scenes/{t}");
    ASSERT_EQ(roundTrip(*transport, request(Op::Commit, setWrite(path, { { "n", 1 } }), tokens.user)).code, kOk);
    const Reply begin = roundTrip(*transport, request(Op::BeginTransaction, {}, tokens.user));
    ASSERT_EQ(begin.code, kOk);
    const qint64 tx = begin.body.value(QStringLiteral("tx")).toInteger();
    // The transaction reads the document before the other device sends its commit, so it is
    // already under way when the two compete.
    ASSERT_EQ(roundTrip(*transport, request(Op::TxGet, { { "tx", tx }, { "path", path } }, tokens.user)).code, kOk);

    // Another device's commit waits for the lease: it lands after the transaction's, whose write it replaces.
    std::shared_ptr<Transport> other = form->connect();
    std::mutex orderMutex;
    std::vector<std::string> order;
    auto otherDone = std::make_shared<std::promise<Reply>>();
    other->send(request(Op::Commit, setWrite(path, { { "n", 3 } }), tokens.user), [&, otherDone](Reply r) {
        {
            std::lock_guard lock(orderMutex);
            order.push_back("other");
        }
        otherDone->set_value(r);
    });
    // TxCommit takes the bare list of writes beside the transaction's id, so the list is lifted
    // out of the body that setWrite builds for a plain commit.
    const Reply committed = roundTrip(*transport,
        request(Op::TxCommit, { { "tx", tx }, { "writes", setWrite(path, { { "n", 2 } }).value(QStringLiteral("writes")) } }, tokens.user));
    {
        std::lock_guard lock(orderMutex);
        order.push_back("transaction");
    }
    ASSERT_EQ(committed.code, kOk) << committed.message.toStdString();
    ASSERT_EQ(otherDone->get_future().get().code, kOk);
    const Reply read = roundTrip(*transport, request(Op::Get, { { "path", path } }, tokens.user));
    // The document goes from 1 to 2 by the transaction and then to 3 by the other device. Had the
    // other commit landed first, the transaction would have left 2.
    EXPECT_EQ(docField(read, "n"), 3);
    other->close();
}

TEST_P(Conformance, ClosingEndsTheTransactionAndItsLease)
{
    const QString path = form->seeded().casePath + QStringLiteral("/scenes/{c}");
    const Reply begin = roundTrip(*transport, request(Op::BeginTransaction, {}, tokens.user));
    const qint64 tx = begin.body.value(QStringLiteral("tx")).toInteger();
    ASSERT_EQ(roundTrip(*transport, request(Op::TxGet, { { "tx", tx }, { "path", path } }, tokens.user)).code, kOk);
    // The transaction is left open on purpose: closing the connection must release what it holds,
    // or the commit below could not succeed.
    transport->close();
    std::shared_ptr<Transport> other = form->connect();
    EXPECT_EQ(roundTrip(*other, request(Op::Commit, setWrite(path, { { "n", 9 } }), tokens.user)).code, kOk);
    // A closed transport still answers, with an error code, instead of leaving the caller waiting.
    // TearDown closes it a second time, so close() has to bear being repeated.
    EXPECT_EQ(roundTrip(*transport, request(Op::Get, { { "path", path } }, tokens.user)).code, kFailedPrecondition);
    other->close();
}

// The name becomes the end of the test's name, as in
// BothBackEnds/Conformance.MessagesAndTheirCodes/Embedded. GoogleTest needs these names to be
// unique and free of spaces and punctuation.
std::string formName(const ::testing::TestParamInfo<BackendForm::Kind> &info)
{
    switch (info.param) {
    case BackendForm::Kind::Local:
        return "Embedded";
    case BackendForm::Kind::Server:
        return "Server";
    case BackendForm::Kind::ServerOnPostgres:
        return "ServerOnPostgres";
    }
    return "Unknown";
}

// Five tests on three forms make fifteen. A new kind needs a value here and a name of its own in
// formName.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, Conformance,
    ::testing::Values(BackendForm::Kind::Local, BackendForm::Kind::Server, BackendForm::Kind::ServerOnPostgres), formName);

} // namespace
