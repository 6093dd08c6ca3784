/*
 * Checks that FbPermissionRetry::run repeats an operation once when it fails with code 7 or 6 and
 * a token refresh succeeds, and otherwise passes on the first outcome. The refresh comes from a
 * function in a shared slot that tests fill and TearDown empties. Scripted operations count their
 * calls and record their threads, and a separate test removes the context while a refresh is
 * pending. The last test joins the real client, its token refresh and its document writes.
 */
#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"

#include "cloud/FbPermissionRetry.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"

#include <QPromise>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace cloudtest;
using firebase::internal::Promise;

namespace {

// Installs a refresh function for one test and empties the slot again afterwards.
class FbPermissionRetryTest : public ::testing::Test
{
protected:
    // The slot outlives the fixture, while the installed lambdas capture the fixture or locals of
    // a test. Leaving one behind would let a later test call into destroyed objects.
    void TearDown() override { FbPermissionRetry::refreshFn() = nullptr; }

    // An operation whose n-th call completes on a client thread with the n-th code of `codes` and the
    // message "call n"; it records the thread it was called on.
    auto operation(std::vector<int> codes)
    {
        // The codes are copied into the lambda, since run may call it after operation() has
        // returned. The call number is the size of calledOn, so that list must be cleared before a
        // new script starts.
        return [this, codes] {
            const int call = int(calledOn.size());
            calledOn.push_back(QThread::currentThread());
            Promise<void> client;
            // Joined at once, so the client future is already complete when it is bridged and its
            // outcome waits in the context's event loop. A call beyond the script makes at() throw
            // instead of passing unnoticed.
            std::thread([client, code = codes.at(call), call] {
                if (code == 0)
                    client.succeed();
                else
                    client.fail(code, "call " + std::to_string(call + 1));
            }).join();
            return FbBridge::convert(client.future(), &context);
        };
    }

    QObject context;
    std::vector<QThread *> calledOn;
    // Counts calls of the installed refresh function, not successful refreshes: a refused one
    // counts too.
    int refreshes = 0;
};

} // namespace

TEST_F(FbPermissionRetryTest, RepeatsOnceAfterARefreshOnlyForPermissionFailures)
{
    struct Case
    {
        const char *name;
        std::vector<int> codes; // per call
        std::optional<bool> refreshed; // none: no refresh function installed
        int calls;
        int refreshCalls;
        int errorCode;
        QString errorMessage;
    };
    // The message shows which call the outcome came from. With codes 6 and 14, the first failure
    // leads to one refresh, the repeat fails with 14, and the outcome is "call 2". With 7 and a
    // refused refresh there is no repeat, so "call 1" stays.
    const std::vector<Case> cases {
        { "success", { 0 }, true, 1, 0, 0, {} },
        { "permission denied, refreshed, then success", { 7, 0 }, true, 2, 1, 0, {} },
        { "permission denied twice", { 7, 7 }, true, 2, 1, 7, QStringLiteral("call 2") },
        { "already exists, refreshed", { 6, 14 }, true, 2, 1, 14, QStringLiteral("call 2") },
        { "permission denied, no refresh function", { 7 }, std::nullopt, 1, 0, 7, QStringLiteral("call 1") },
        { "permission denied, refresh refused", { 7 }, false, 1, 1, 7, QStringLiteral("call 1") },
        { "unavailable", { 14 }, true, 1, 0, 14, QStringLiteral("call 1") },
        { "not found", { 5 }, true, 1, 0, 5, QStringLiteral("call 1") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The calls, the counter and the slot are shared by the rows. Without this reset, the row
        // without a refresh function would still use the one from the row before.
        calledOn.clear();
        refreshes = 0;
        FbPermissionRetry::refreshFn() = nullptr;
        if (c.refreshed) {
            FbPermissionRetry::refreshFn() = [this, refreshed = *c.refreshed] {
                ++refreshes;
                return QtFuture::makeReadyFuture(refreshed);
            };
        }

        const QFuture<FbResult<void>> outcome = FbPermissionRetry::run(operation(c.codes), &context);
        ASSERT_TRUE(waitFor(outcome));
        ASSERT_FALSE(outcome.isCanceled());
        EXPECT_EQ(int(calledOn.size()), c.calls);
        EXPECT_EQ(refreshes, c.refreshCalls);
        EXPECT_EQ(outcome.result().ok, c.errorCode == 0);
        EXPECT_EQ(outcome.result().errorCode, c.errorCode);
        EXPECT_EQ(outcome.result().errorMessage, c.errorMessage);
        // The first call at once, the repeat on the context's thread.
        for (QThread *thread : calledOn)
            EXPECT_EQ(thread, context.thread());
    }
}

TEST_F(FbPermissionRetryTest, ContextGoneWhileTheRefreshIsPendingEndsCancelledWithoutRepeat)
{
    ContextThread owner;
    // Kept open by the test, so that the refresh stays pending until the context has been
    // destroyed.
    QPromise<bool> refresh;
    refresh.start();
    // Finished by the refresh function, on the context's thread, once the first failure has arrived there.
    QPromise<void> refreshAsked;
    refreshAsked.start();
    const QFuture<void> asked = refreshAsked.future();
    FbPermissionRetry::refreshFn() = [&] {
        refreshAsked.finish();
        return refresh.future();
    };
    // Atomic because the first call comes from the test's thread, while a wrongly made repeat
    // could come from another one.
    std::atomic<int> calls = 0;
    // Copied out now, because destroyContext() empties the pointer held by owner.
    QObject *context = owner.context();
    const QFuture<FbResult<void>> outcome = FbPermissionRetry::run(
        [&calls, context] {
            ++calls;
            Promise<void> client;
            client.fail(7, "denied");
            return FbBridge::convert(client.future(), context);
        },
        context);
    // Makes sure the first failure has reached the refresh function. Destroying the context
    // earlier would test a lost delivery instead of a pending refresh.
    ASSERT_TRUE(waitFor(asked));

    // The deletion is queued to the thread that asked for the refresh, so it runs after that
    // handler has returned. The refresh then answers true, which would allow a repeat if the
    // context still existed.
    owner.destroyContext();
    refresh.addResult(true);
    refresh.finish();
    ASSERT_TRUE(waitFor(outcome));
    EXPECT_TRUE(outcome.isCanceled());
    EXPECT_EQ(calls, 1);
}

namespace {

class FbPermissionRetryBackendTest : public FbPermissionRetryTest, public CloudFixtureBase
{
};

} // namespace

// The wiring the signed-in session installs: a forced token refresh of the real client decides the repeat.
TEST_F(FbPermissionRetryBackendTest, RealTokenRefreshDecidesTheRepeat)
{
    firebase::auth::Auth *auth = firebase::auth::Auth::GetAuth(app.get());
    // Reduces the token request to the yes or no that run needs. A failed request has ok false and
    // an empty token gives value false; either one means no repeat.
    FbPermissionRetry::refreshFn() = [this, auth] {
        ++refreshes;
        return FbBridge::convert(auth->current_user().GetToken(true), &context, [](const std::string &token) {
            return !token.empty();
        }).then([](const FbResult<bool> &refreshed) { return refreshed.ok && refreshed.value; });
    };
    firebase::firestore::Firestore *db = firebase::firestore::Firestore::GetInstance(app.get());
    const std::string casePath = "lmx_cases/" + QUuid::createUuid().toString(QUuid::WithBraces).toStdString();
    int calls = 0;
    // Starts a new write at each call, as a repeat needs a fresh operation and not the future of
    // the refused one.
    const auto write = [&] {
        ++calls;
        return FbBridge::convert(
            db->Document(casePath).Set({ { "owner_uid", firebase::firestore::FieldValue::String(uid) } }), &context);
    };

    const QFuture<FbResult<void>> written = FbPermissionRetry::run(write, &context);
    ASSERT_TRUE(waitFor(written));
    EXPECT_TRUE(written.result().ok) << written.result().errorMessage.toStdString();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(refreshes, 0);

    // Nobody signed in: the write is refused, no fresh token comes, and the refusal is the outcome.
    auth->SignOut();
    // Only calls is reset. The successful write left refreshes at 0, so the 1 expected below
    // belongs to the refused write alone.
    calls = 0;
    const QFuture<FbResult<void>> refused = FbPermissionRetry::run(write, &context);
    ASSERT_TRUE(waitFor(refused));
    EXPECT_EQ(refused.result().errorCode, firebase::firestore::kErrorPermissionDenied);
    // One call with one refresh shows that the refresh was asked for and that its failure
    // prevented the repeat.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(refreshes, 1);
}
