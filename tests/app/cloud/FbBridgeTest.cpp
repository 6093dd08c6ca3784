/*
 * Checks how FbBridge turns futures of the Firebase client into QFutures of FbResult, and how
 * boolToVoid drops the value of a QFuture<bool>. The early tests drive client promises by hand:
 * without a context a completed operation is bridged at once, with one the result travels through
 * the event loop of the context's thread. Later tests destroy the context before, during or after
 * completion and check whether a result or a cancellation comes out. The backend fixture at the
 * end repeats the conversions with real document reads and writes, where each step builds on the
 * state left by the one before.
 */
#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"

#include "cloud/FbBridge.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"

#include <QCoreApplication>
#include <QPromise>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace cloudtest;
using firebase::Future;
using firebase::internal::Promise;

namespace {

// Completes a client future the way the client does when no value object comes with a success.
template<typename T> void succeedWithoutValue(const Promise<T> &promise)
{
    // Error code 0 together with a null result pointer makes a success that has nothing to hand to
    // a transform. Calling succeed() with a value would not reach that case.
    promise.state()->complete(0, std::string(), nullptr, promise.state());
}

int lengthOf(const std::string &text)
{
    if (text == "throw")
        throw std::runtime_error("Feld \xc3\xbc unlesbar");
    return int(text.size());
}

} // namespace

TEST(FbBridge, ResultLessFormCarriesTheClientsOutcome)
{
    struct Case
    {
        // Passed to SCOPED_TRACE, so that a failed expectation names its table row.
        const char *name;
        int code; // -2: no operation behind the future
        std::string message;
        bool ok;
        int errorCode;
        QString errorMessage;
    };
    const std::vector<Case> cases {
        { "success", 0, "", true, 0, {} },
        { "offline", 14, "The client is offline.", false, 14, QStringLiteral("The client is offline.") },
        { "error without a message", 5, "", false, 5, {} },
        { "message in UTF-8", 7, "Zugriff verweigert \xe2\x80\x93 \xc3\xbc", false, 7,
            QStringLiteral("Zugriff verweigert \u2013 \u00fc") },
        { "no operation behind the future", -2, "", false, -1, {} },
    };
    // Each row completes an operation, bridges it and compares the three fields of the result. For
    // example, code 14 with a message must come out as ok false, errorCode 14 and the same text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Promise<void> operation;
        Future<void> future = operation.future();
        // A default constructed future replaces the one taken from the promise, so the bridge sees
        // a future that can never complete. It must still finish, with errorCode -1 and an empty
        // message.
        if (c.code == -2)
            future = Future<void>();
        else if (c.code == 0)
            operation.succeed();
        else
            operation.fail(c.code, c.message);

        // Without a context an operation that has completed is bridged at once.
        const QFuture<FbResult<void>> bridged = FbBridge::convert(future, nullptr);
        // These assertions stop the test before result() is called, which would block on an
        // unfinished future and has nothing to return from a cancelled one.
        ASSERT_TRUE(bridged.isFinished());
        ASSERT_FALSE(bridged.isCanceled());
        const FbResult<void> result = bridged.result();
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.errorCode, c.errorCode);
        EXPECT_EQ(result.errorMessage, c.errorMessage);
    }
}

TEST(FbBridge, TransformFormCarriesTheValueOrWhyThereIsNone)
{
    struct Case
    {
        const char *name;
        // A function rather than a ready future, so each row builds its operation when its turn
        // comes. The promise is a local of the lambda and is gone before the bridge sees the
        // future, which therefore has to carry the outcome by itself.
        std::function<Future<std::string>()> operation;
        bool ok;
        int value;
        int errorCode;
        QString errorMessage;
    };
    const std::vector<Case> cases {
        { "value",
            [] {
                Promise<std::string> p;
                p.succeed("four");
                return p.future();
            },
            true, 4, 0, {} },
        { "client error",
            [] {
                Promise<std::string> p;
                p.fail(14, "offline");
                return p.future();
            },
            false, 0, 14, QStringLiteral("offline") },
        { "success without a result object",
            [] {
                // Ends as a failure although the client reported code 0: a transform needs a
                // value, so the bridge answers with errorCode -1 and a message of its own.
                Promise<std::string> p;
                succeedWithoutValue(p);
                return p.future();
            },
            false, 0, -1, QStringLiteral("null Firebase result") },
        { "the transform throws",
            [] {
                Promise<std::string> p;
                p.succeed("throw");
                return p.future();
            },
            false, 0, -1, QStringLiteral("Feld \u00fc unlesbar") },
        { "no operation behind the future", [] { return Future<std::string>(); }, false, 0, -1, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The future is a temporary and the context is null, so the outcome, including an
        // exception from lengthOf, must be in the result as soon as convert returns.
        const QFuture<FbResult<int>> bridged = FbBridge::convert(c.operation(), nullptr, &lengthOf);
        ASSERT_TRUE(bridged.isFinished());
        const FbResult<int> result = bridged.result();
        EXPECT_EQ(result.ok, c.ok);
        // A failed result keeps value at 0, so readers have to look at ok and not at the value to
        // tell a failure from an empty text.
        EXPECT_EQ(result.value, c.value);
        EXPECT_EQ(result.errorCode, c.errorCode);
        EXPECT_EQ(result.errorMessage, c.errorMessage);
    }
}

TEST(FbBridge, CompletedFutureWithContextArrivesThroughTheEventLoop)
{
    QObject context;
    Promise<int> operation;
    operation.succeed(42);
    const QFuture<FbResult<int>> bridged
        = FbBridge::convert(operation.future(), &context, [](const int &value) { return value + 1; });
    // No events are processed between convert and this line, so an unfinished future shows that
    // delivery is queued even for an operation that was already complete. The check has to precede
    // waitFor, which runs the loop and lets 42 + 1 arrive as 43.
    EXPECT_FALSE(bridged.isFinished());
    ASSERT_TRUE(waitFor(bridged));
    EXPECT_TRUE(bridged.result().ok);
    EXPECT_EQ(bridged.result().value, 43);
}

TEST(FbBridge, ResultArrivesOnTheContextsThreadAndReleasesKeepAliveAfterCompletion)
{
    ContextThread owner;
    Promise<std::string> operation;
    auto job = std::make_shared<int>(7);
    // Observes the job without owning it. Once the shared pointer is moved into convertIgnore, the
    // bridge holds the last reference, and expiry marks the moment it lets go.
    const std::weak_ptr<int> watchedJob = job;
    const QFuture<FbResult<void>> bridged
        = FbBridge::convertIgnore(operation.future(), owner.context(), std::move(job));
    // Attached before the operation completes, because a continuation added to a finished future
    // runs on the thread that adds it and would report the test's thread.
    const auto finishedOn = finishingThread(bridged);
    EXPECT_FALSE(watchedJob.expired());

    std::thread client([&] { operation.succeed("uploaded"); });
    client.join();
    // Checked right after the join and before waiting for the result: the job must be released by
    // the completion itself, not by the later delivery on the context's thread.
    EXPECT_TRUE(watchedJob.expired());
    ASSERT_TRUE(waitFor(bridged));
    EXPECT_TRUE(bridged.result().ok);
    // A second wait is needed because a future counts as finished before its continuation has run,
    // so finishedOn may lag behind bridged.
    ASSERT_TRUE(waitFor(finishedOn));
    EXPECT_EQ(finishedOn.result(), owner.thread());
}

TEST(FbBridge, ContextGoneBeforeCompletionGivesTheResultOnTheClientsThread)
{
    ContextThread owner;
    Promise<void> operation;
    const QFuture<FbResult<void>> bridged = FbBridge::convert(operation.future(), owner.context());
    const auto finishedOn = finishingThread(bridged);
    // Blocks until the context is deleted, so the completion below surely finds it gone.
    owner.destroyContext();

    // Written on the client thread and read after the join, which orders the two accesses. It
    // serves only as an address to compare.
    QThread *clientThread = nullptr;
    std::thread client([&] {
        clientThread = QThread::currentThread();
        operation.fail(7, "refused");
    });
    client.join();
    // No event loop runs here: with the context gone, the result and its continuation must be
    // complete by the time the client thread has ended.
    ASSERT_TRUE(bridged.isFinished());
    ASSERT_FALSE(bridged.isCanceled());
    EXPECT_EQ(bridged.result().errorCode, 7);
    ASSERT_TRUE(finishedOn.isFinished());
    EXPECT_EQ(finishedOn.result(), clientThread);
}

// Differs from the test above in the order of events: here the operation completes first, and the
// context goes while the delivery still waits in the event queue.
TEST(FbBridge, ContextGoneWhileTheResultIsQueuedCancelsIt)
{
    auto context = std::make_unique<QObject>();
    Promise<void> operation;
    const QFuture<FbResult<void>> bridged = FbBridge::convert(operation.future(), context.get());
    operation.succeed();
    EXPECT_FALSE(bridged.isFinished());
    // Deleting the context discards the queued delivery. The future must end as cancelled right
    // then, without the loop running, or a waiter would hang.
    context.reset();
    EXPECT_TRUE(bridged.isFinished());
    EXPECT_TRUE(bridged.isCanceled());
}

// Contexts that go on their own thread while their operations complete on another: each result is
// either delivered on the context's thread or cancelled, and nothing is queued to an object that is gone.
TEST(FbBridge, ContextDestroyedWhileItsOperationCompletes)
{
    // Which side wins the race varies from round to round, so it is repeated to give different
    // interleavings a chance.
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        ContextThread owner;
        Promise<void> operation;
        const QFuture<FbResult<void>> bridged = FbBridge::convert(operation.future(), owner.context());
        const auto finishedOn = finishingThread(bridged);
        owner.destroyContextSoon();
        std::thread client([&] { operation.succeed(); });
        client.join();
        ASSERT_TRUE(waitFor(bridged)) << round;
        // Cancellation is a valid end. Otherwise the check only excludes the test's own thread,
        // since a context that went early leaves delivery to the client's thread.
        if (!bridged.isCanceled()) {
            EXPECT_TRUE(bridged.result().ok) << round;
            ASSERT_TRUE(waitFor(finishedOn)) << round;
            EXPECT_NE(finishedOn.result(), QThread::currentThread()) << round;
        }
    }
}

TEST(FbBridge, BoolToVoidFinishesWithTheSource)
{
    struct Case
    {
        const char *name;
        std::function<void(QPromise<bool> &)> finish;
        // Also true for the exception row, because QFuture reports a future that holds an
        // exception as cancelled. The throws column tells the two apart.
        bool canceled;
        bool throws;
    };
    const std::vector<Case> cases {
        { "true", [](QPromise<bool> &p) { p.addResult(true); }, false, false },
        { "false", [](QPromise<bool> &p) { p.addResult(false); }, false, false },
        { "cancelled", [](QPromise<bool> &p) { p.future().cancel(); }, true, false },
        { "exception",
            [](QPromise<bool> &p) { p.setException(std::make_exception_ptr(std::runtime_error("transfer"))); }, true,
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ContextThread owner;
        QPromise<bool> source;
        source.start();
        QFuture<void> done = boolToVoid(source.future(), owner.context());
        const auto finishedOn = finishingThread(done);
        c.finish(source);
        // Cancelling or setting an exception does not finish a started promise. Continuations run
        // at finish(), so it is called for each row.
        source.finish();
        ASSERT_TRUE(waitFor(done));
        EXPECT_EQ(done.isCanceled(), c.canceled);
        bool threw = false;
        try {
            // The future has already finished, so this does not block. It rethrows a stored
            // exception, while a plain cancellation passes silently.
            done.waitForFinished();
        } catch (const std::runtime_error &) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        // A plain cancellation also cancels finishedOn, which then has no thread to read.
        if (!c.canceled) {
            ASSERT_TRUE(waitFor(finishedOn));
            EXPECT_EQ(finishedOn.result(), owner.thread());
        }
    }
}

// Unlike FbBridge::convert, which still gives a result when the context went before completion,
// boolToVoid ends cancelled, even though the source finished with true.
TEST(FbBridge, BoolToVoidOfAGoneContextIsCancelled)
{
    ContextThread owner;
    QPromise<bool> source;
    source.start();
    QFuture<void> done = boolToVoid(source.future(), owner.context());
    owner.destroyContext();
    source.addResult(true);
    source.finish();
    ASSERT_TRUE(waitFor(done));
    EXPECT_TRUE(done.isCanceled());
}

namespace {

class FbBridgeBackendTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    firebase::firestore::Firestore *db() const { return firebase::firestore::Firestore::GetInstance(app.get()); }

    // The case document reader's transform: the fields of a document that exists, else none.
    static firebase::firestore::MapFieldValue fieldsOf(const firebase::firestore::DocumentSnapshot &snapshot)
    {
        // A missing document becomes an empty map, so the caller sees a success without fields
        // instead of an error.
        return snapshot.exists() ? snapshot.GetData() : firebase::firestore::MapFieldValue();
    }

    // Lives on the test's thread, so the bridged results arrive only while waitFor runs the event
    // loop.
    QObject context;
};

} // namespace

TEST_F(FbBridgeBackendTest, DocumentReadsAndWritesOfTheRealClient)
{
    // A random id per run keeps the first read from finding a document left by an earlier run.
    const std::string casePath = "lmx_cases/" + QUuid::createUuid().toString(QUuid::WithBraces).toStdString();

    // A document that does not exist reads as success without fields.
    const auto missing = FbBridge::convert(db()->Document(casePath).Get(), &context, &fieldsOf);
    ASSERT_TRUE(waitFor(missing));
    EXPECT_TRUE(missing.result().ok);
    EXPECT_TRUE(missing.result().value.empty());

    const auto written = FbBridge::convert(
        db()->Document(casePath).Set({ { "owner_uid", firebase::firestore::FieldValue::String(uid) } }), &context);
    ASSERT_TRUE(waitFor(written));
    EXPECT_TRUE(written.result().ok) << written.result().errorMessage.toStdString();

    const auto read = FbBridge::convert(db()->Document(casePath).Get(), &context, &fieldsOf);
    ASSERT_TRUE(waitFor(read));
    ASSERT_TRUE(read.result().ok);
    // Asserted, not just expected, because at() below throws when the key is missing.
    ASSERT_EQ(read.result().value.count("owner_uid"), 1u);
    EXPECT_EQ(read.result().value.at("owner_uid").string_value(), uid);

    // Signed out, the back-end refuses writes.
    firebase::auth::Auth::GetAuth(app.get())->SignOut();
    const auto refused = FbBridge::convert(db()->Document(casePath).Set({}), &context);
    ASSERT_TRUE(waitFor(refused));
    EXPECT_FALSE(refused.result().ok);
    EXPECT_EQ(refused.result().errorCode, firebase::firestore::kErrorPermissionDenied);

    // Still signed out at this point, yet the expected code is unavailable and not permission
    // denied: being offline decides the outcome.
    lmcloud::TestApi::setOnline(app.get(), false);
    const auto offline = FbBridge::convert(db()->Document(casePath).Get(), &context, &fieldsOf);
    ASSERT_TRUE(waitFor(offline));
    EXPECT_FALSE(offline.result().ok);
    EXPECT_EQ(offline.result().errorCode, firebase::firestore::kErrorUnavailable);
    EXPECT_FALSE(offline.result().errorMessage.isEmpty());
    EXPECT_TRUE(offline.result().value.empty());
}
