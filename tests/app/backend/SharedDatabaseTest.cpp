// Two back-ends on one PostgreSQL database, as two clinic server processes behind one address.
#include "BackendHarness.h"
#include "PostgresTestDatabase.h"

#include "backend/PostgresDatabase.h"
#include "backend/SignInThrottle.h"
#include "protocol/DocumentState.h"

#include <QCborArray>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

using namespace lmcloud;
using namespace lmtest;

namespace {

class SharedDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!postgresUnavailableReason().isEmpty() && !postgresRequired())
            GTEST_SKIP() << postgresUnavailableReason().toStdString();
        store = std::make_unique<BackendUnderTest>(StoreKind::Postgres);
        ASSERT_TRUE(store->error().isEmpty()) << store->error().toStdString();
        QString error;
        otherServer = store->openAnother(&error);
        ASSERT_TRUE(otherServer) << error.toStdString();
        onFirst = store->signedInClient("owner@example.com");
        ASSERT_TRUE(onFirst);
        onSecond = std::make_unique<BackendClient>(otherServer);
        ASSERT_TRUE(onSecond->signIn("owner@example.com", "correct horse"));
        casePath = "lmx_cases/" + QUuid::createUuid().toString(QUuid::WithBraces);
        ASSERT_TRUE(onFirst->set(casePath, { { "owner_uid", onFirst->uid() } }).ok());
    }

    std::unique_ptr<BackendUnderTest> store;
    std::shared_ptr<LocalBackend> otherServer;
    std::unique_ptr<BackendClient> onFirst;
    std::unique_ptr<BackendClient> onSecond;
    QString casePath;
};

TEST_F(SharedDatabase, AWriteThroughOneIsHeardByTheWatchesOfTheOther)
{
    const QString path = casePath + "/scenes/s";
    const std::shared_ptr<BackendClient::Watch> document = onSecond->watch({ { "path", path } });
    DocumentQuery scenes;
    scenes.collection = casePath + "/scenes";
    const std::shared_ptr<BackendClient::Watch> query = onSecond->watch({ { "query", scenes.toCbor() } });
    ASSERT_TRUE(document->waitFor(1) && query->waitFor(1));
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(onFirst->set(path, { { "n", n } }).ok());
    // The other server reads what each notice names once it hears of it: writes that came in between reach
    // the watch together, in one push of the latest state.
    ASSERT_TRUE(document->waitForLatest([](const Reply &push) { return fieldsOf(push).value("n").toInteger() == 5; }));
    const std::vector<Reply> pushes = document->pushes();
    // In order, the last one the last write.
    qint64 last = 0;
    for (std::size_t i = 1; i < pushes.size(); ++i) {
        const qint64 n = fieldsOf(pushes[i]).value("n").toInteger();
        EXPECT_GE(n, last);
        last = n;
    }
    EXPECT_EQ(last, 5);
    ASSERT_TRUE(query->waitFor(2));
    const QCborArray listed = query->pushes().back().body.value("docs").toArray();
    ASSERT_EQ(listed.size(), 1);
    // A deletion is heard too.
    ASSERT_TRUE(onFirst->commit({ DocumentWrite { DocumentWrite::Kind::Delete, path, {} } }).ok());
    ASSERT_TRUE(eventually([&] {
        const std::vector<Reply> now = document->pushes();
        return !DocumentState::fromCbor(now.back().body.value("doc").toMap()).exists;
    }));
}

TEST_F(SharedDatabase, AWatchHearsWhatWasWrittenWhileItsServerWasCutOffFromTheChanges)
{
    const QString path = casePath + "/scenes/s";
    const std::shared_ptr<BackendClient::Watch> document = onSecond->watch({ { "path", path } });
    ASSERT_TRUE(document->waitFor(1));
    // The database drops every listening connection and takes no new one for a while...
    QString error;
    PostgresDatabase own;
    ASSERT_TRUE(own.open(store->options().postgres, &error)) << error.toStdString();
    SqlStatement name = own.prepare("SELECT current_database()");
    ASSERT_TRUE(name.next());
    const QByteArray database = name.text(0).toLatin1(); // the test's own, of letters and digits
    PostgresDatabase admin; // on the cluster's own database: a database takes no such change from within
    ASSERT_TRUE(admin.open(qEnvironmentVariable("LUMORA_TEST_POSTGRES"), &error)) << error.toStdString();
    ASSERT_TRUE(admin.execute(("ALTER DATABASE " + database + " ALLOW_CONNECTIONS false").constData(), &error))
        << error.toStdString();
    SqlStatement cut = admin.prepare("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                     "WHERE datname = ? AND query LIKE 'LISTEN%'");
    cut.bind(1, QString::fromLatin1(database));
    ASSERT_TRUE(cut.run());
    ASSERT_GE(cut.changedRows(), 2); // each server's listener
    // ...and a write meanwhile, unheard, reaches the watch once its server listens again.
    ASSERT_TRUE(onFirst->set(path, { { "n", 1 } }).ok());
    ASSERT_TRUE(admin.execute(("ALTER DATABASE " + database + " ALLOW_CONNECTIONS true").constData(), &error))
        << error.toStdString();
    EXPECT_TRUE(eventually([&] {
        const std::vector<Reply> now = document->pushes();
        return fieldsOf(now.back()).value("n").toInteger() == 1;
    }));
}

// The database restarts (here: drops the store's connection) while the connection stands idle: what may
// safely run again (a transaction's start, a read) runs on a fresh connection instead of failing; a write
// outside a transaction, which may or may not have run, fails once and the next statement is served.
TEST_F(SharedDatabase, AStoreConnectionTheDatabaseDroppedServesItsNextStatement)
{
    QString error;
    PostgresDatabase admin;
    ASSERT_TRUE(admin.open(qEnvironmentVariable("LUMORA_TEST_POSTGRES"), &error)) << error.toStdString();
    struct Row
    {
        const char *name;
        std::function<bool(PostgresDatabase &)> statement;
        bool served;
    };
    const std::vector<Row> rows = {
        { "a transaction's start", [](PostgresDatabase &db) { return db.begin() && db.commit(); }, true },
        { "a read",
            [](PostgresDatabase &db) {
                SqlStatement read = db.prepare("SELECT 7");
                return read.next() && read.integer(0) == 7;
            },
            true },
        { "a write outside a transaction", [](PostgresDatabase &db) { return db.execute("NOTIFY lmx_test_dropped"); },
            false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PostgresDatabase db;
        ASSERT_TRUE(db.open(store->options().postgres, &error)) << error.toStdString();
        SqlStatement pid = db.prepare("SELECT pg_backend_pid()");
        ASSERT_TRUE(pid.next());
        const qint64 backend = pid.integer(0);
        SqlStatement cut = admin.prepare("SELECT pg_terminate_backend(?::int, 60000)");
        cut.bind(1, backend);
        ASSERT_TRUE(cut.next());
        ASSERT_EQ(cut.integer(0), 1); // gone, waited for
        EXPECT_EQ(row.statement(db), row.served);
        SqlStatement after = db.prepare("SELECT 1");
        EXPECT_TRUE(after.next()); // served in every case
    }
}

// The database restarting (here: taking no connection, its store's connection dropped) refuses no one:
// a refresh that the store cannot check would end the device's sign-in for good, and a password it cannot
// check is neither wrong nor a failure towards the sign-in waits. Both answer "out of reach", and once
// the database is back the same session and password are honoured at once.
TEST_F(SharedDatabase, AStoreCutOffFromItsDatabaseEndsNoSessionAndRefusesNoPassword)
{
    QString error;
    PostgresDatabase own;
    ASSERT_TRUE(own.open(store->options().postgres, &error)) << error.toStdString();
    SqlStatement name = own.prepare("SELECT current_database()");
    ASSERT_TRUE(name.next());
    const QByteArray database = name.text(0).toLatin1(); // the test's own, of letters and digits
    PostgresDatabase admin;
    ASSERT_TRUE(admin.open(qEnvironmentVariable("LUMORA_TEST_POSTGRES"), &error)) << error.toStdString();
    const auto allowConnections = [&](bool allow) {
        return admin.execute(
            ("ALTER DATABASE " + database + " ALLOW_CONNECTIONS " + (allow ? "true" : "false")).constData(), &error);
    };
    ASSERT_TRUE(allowConnections(false)) << error.toStdString();
    SqlStatement cut = admin.prepare("SELECT pg_terminate_backend(pid, 60000) FROM pg_stat_activity WHERE datname = ?");
    cut.bind(1, QString::fromLatin1(database));
    const bool cutOff = cut.run();
    const QCborMap refresh { { "refreshToken", onFirst->refreshToken() } };
    const QCborMap right { { "email", "owner@example.com" }, { "password", "correct horse" } };
    const QCborMap wrong { { "email", "owner@example.com" }, { "password", "wrong horse" } };
    struct Row
    {
        const char *name;
        Op op;
        QCborMap body;
    };
    std::vector<Row> rows = { { "a refresh", Op::Refresh, refresh }, { "the right password", Op::SignIn, right } };
    // More wrong passwords than are free: counted, they would hold the right one afterwards.
    for (int attempt = 0; attempt <= SignInThrottle::kFreeFailures; ++attempt)
        rows.push_back({ "a wrong password", Op::SignIn, wrong });
    BackendClient client(store->backend());
    std::vector<Reply> replies;
    if (cutOff) {
        for (const Row &row : rows)
            replies.push_back(client.send(row.op, row.body));
    }
    ASSERT_TRUE(allowConnections(true)) << error.toStdString();
    ASSERT_TRUE(cutOff);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(replies[i].code, kUnavailable) << replies[i].message.toStdString();
    }
    EXPECT_TRUE(client.send(Op::Refresh, refresh).ok());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.send(Op::SignIn, right).code, kOk);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(SignInThrottle::kFirstWait / 2000));
}

TEST_F(SharedDatabase, TransactionsOnBothTakeTurnsOnOneDocument)
{
    const QString counter = casePath + "/changes/counter";
    ASSERT_TRUE(onFirst->set(counter, { { "n", 0 } }).ok());
    const qint64 first = onFirst->send(Op::BeginTransaction).body.value("tx").toInteger();
    const Reply firstRead = onFirst->send(Op::TxGet, { { "tx", first }, { "path", counter } });
    ASSERT_TRUE(firstRead.ok());

    // The other server's transaction waits for the lease with its first read...
    const qint64 second = onSecond->send(Op::BeginTransaction).body.value("tx").toInteger();
    const BackendClient::Pending secondRead = onSecond->sendLater(Op::TxGet, { { "tx", second }, { "path", counter } });
    ASSERT_TRUE(eventually([&] { return otherServer->leaseWaiters() == 1; }));
    EXPECT_FALSE(secondRead.arrivedYet());

    // ...and reads what the first committed once it has.
    const qint64 n = fieldsOf(firstRead).value("n").toInteger();
    ASSERT_TRUE(
        onFirst->send(Op::TxCommit, writesBody({ { DocumentWrite::Kind::Set, counter, { { "n", n + 1 } } } }, first))
            .ok());
    const Reply read = secondRead.wait();
    ASSERT_TRUE(read.ok()) << read.message.toStdString();
    EXPECT_EQ(fieldsOf(read).value("n").toInteger(), 1);
    ASSERT_TRUE(onSecond
                    ->send(Op::TxCommit,
                        writesBody({ { DocumentWrite::Kind::Set, counter,
                                       { { "n", fieldsOf(read).value("n").toInteger() + 1 } } } },
                            second))
                    .ok());
    EXPECT_EQ(fieldsOf(onFirst->get(counter)).value("n").toInteger(), 2);
}

TEST_F(SharedDatabase, APlainCommitWaitsForTheOtherServersTransactionOrItsLapse)
{
    const QString counter = casePath + "/changes/counter";
    store->backend()->setLeaseDuration(std::chrono::milliseconds(300));
    const qint64 tx = onFirst->send(Op::BeginTransaction).body.value("tx").toInteger();
    ASSERT_TRUE(onFirst->send(Op::TxGet, { { "tx", tx }, { "path", counter } }).ok());
    const BackendClient::Pending plain = onSecond->sendLater(
        Op::Commit, writesBody({ { DocumentWrite::Kind::Set, counter, { { "by", "second" } } } }));
    ASSERT_TRUE(eventually([&] { return otherServer->leaseWaiters() == 1; }));
    // Nobody releases the lease: the waiting commit goes on when it lapses, and the late transaction fails.
    ASSERT_TRUE(plain.wait().ok());
    EXPECT_EQ(
        onFirst->send(Op::TxCommit, writesBody({ { DocumentWrite::Kind::Set, counter, { { "by", "late" } } } }, tx))
            .code,
        kAborted);
    EXPECT_EQ(fieldsOf(onSecond->get(counter)).value("by").toString(), "second");
}

TEST_F(SharedDatabase, EveryServerVerifiesTheTokensOfEveryOther)
{
    BackendClient client(otherServer);
    client.setIdToken(onFirst->idToken());
    EXPECT_TRUE(client.get(casePath).ok());
    EXPECT_EQ(otherServer->uidForToken(onFirst->idToken()), onFirst->uid());
    // The refresh token of a session opened through one is good on the other.
    EXPECT_TRUE(client.send(Op::Refresh, { { "refreshToken", onFirst->refreshToken() } }).ok());
}

TEST_F(SharedDatabase, SignInFailuresThroughEitherAddUpAndEachSeesTheOthersWait)
{
    // Both servers were running before any of these failures: neither learns of them by starting.
    BackendClient first(store->backend());
    BackendClient second(otherServer);
    const QCborMap wrong { { "email", "owner@example.com" }, { "password", "wrong horse" } };
    ASSERT_GE(SignInThrottle::kFreeFailures, 2);
    for (int attempt = 0; attempt < SignInThrottle::kFreeFailures - 1; ++attempt)
        ASSERT_EQ(first.send(Op::SignIn, wrong).code, kWrongCredentials);
    // The last free failure goes through the other server and starts the wait.
    ASSERT_EQ(second.send(Op::SignIn, wrong).code, kWrongCredentials);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(first.send(Op::SignIn, { { "email", "owner@example.com" }, { "password", "correct horse" } }).code, kOk);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(SignInThrottle::kFirstWait / 2000));
    // The right password ended the wait for both: the other's next failure is free again, and so not held.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(second.send(Op::SignIn, wrong).code, kWrongCredentials);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(SignInThrottle::kFirstWait / 2000));
}

TEST_F(SharedDatabase, ServersStartingTogetherShareOneSchema)
{
    PostgresTestDatabase fresh;
    ASSERT_TRUE(fresh.isReady()) << fresh.error().toStdString();
    LocalBackend::Options options = store->options();
    options.postgres = fresh.connection();
    std::vector<std::future<QString>> starts;
    for (int i = 0; i < 3; ++i)
        starts.push_back(std::async(std::launch::async, [options, i]() mutable {
            options.root += QString::number(i);
            int code = 0;
            QString error;
            const std::shared_ptr<LocalBackend> backend = LocalBackend::open(options, &code, &error);
            return backend ? QString() : error;
        }));
    for (std::future<QString> &start : starts)
        EXPECT_EQ(start.get().toStdString(), "");
}

} // namespace
