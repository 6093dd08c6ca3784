/*
 * Checks that failures queued through failNext hit the intended requests and come out as the right
 * client error codes. Each test queues a failure for one kind of operation and a path or name
 * pattern, sends the request through the firebase classes, and reads the error from the finished
 * future or the listener. A queued failure is used up by the requests it matches, so it has to be
 * queued before the request meant to meet it, and a read in between can matter.
 */
#include "CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/auth/AuthError.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/functions/Functions.h"

#include <gtest/gtest.h>

using namespace firebase;
using namespace cloudtest;

namespace {

class InjectedFailureTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    // The result is only stored here, because an ASSERT macro returns from its function and a
    // constructor cannot do that. SetUp turns a false value into a fatal failure, which keeps the
    // test body from running.
    InjectedFailureTest() { owned = ownCases({ "a", "ab", "abc", "b", "injected" }); }
    void SetUp() override { ASSERT_TRUE(owned); }
    bool owned = false;
    firestore::Firestore *db() { return firestore::Firestore::GetInstance(app.get()); }
    int readError(const std::string &path)
    {
        const auto read = db()->Document(path).Get();
        // -1 marks a read that did not finish, so it cannot pass for success (0) or for the
        // injected code.
        return await(read) ? read.error() : -1;
    }
};

} // namespace

TEST_F(InjectedFailureTest, PatternPicksTheRequestsAndTheCountRunsOut)
{
    // Reads that do not match leave the count alone: "b" and "a/changes/x" keep it at 2, "ab"
    // takes it to 1 and "a" to 0, so "abc" goes through although it matches.
    lmcloud::TestApi::failNext(app.get(), lmcloud::Op::Get, "lmx_cases/a*", firestore::kErrorInternal, 2);
    struct Case
    {
        const char *path;
        int expected;
    };
    // In order: the two matching reads fail, the third matching one goes through.
    const std::vector<Case> cases = {
        { "lmx_cases/b", 0 },
        { "lmx_cases/a/changes/x", 0 }, // "*" stays within one segment
        { "lmx_cases/ab", firestore::kErrorInternal },
        { "lmx_cases/a", firestore::kErrorInternal },
        { "lmx_cases/abc", 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(readError(c.path), c.expected);
    }
    lmcloud::TestApi::failNext(app.get(), lmcloud::Op::Get, "lmx_cases/**", firestore::kErrorInternal, 1);
    EXPECT_EQ(readError("lmx_cases/a/changes/x"), firestore::kErrorInternal); // "**" crosses segments
}

TEST_F(InjectedFailureTest, EveryKindOfOperationCanBeFailed)
{
    const firestore::DocumentReference doc = db()->Document("lmx_cases/injected");
    ASSERT_TRUE(await(doc.Set({ { "n", firestore::FieldValue::Integer(1) } })));

    // Only the commit is failed. The Get further down is another kind of operation and must
    // succeed for the old value to be seen.
    lmcloud::TestApi::failNext(app.get(), lmcloud::Op::Commit, "lmx_cases/injected", firestore::kErrorAborted);
    const auto write = doc.Set({ { "n", firestore::FieldValue::Integer(2) } });
    // A future that ends with an error has still finished, so finishing and the error code are
    // checked apart.
    ASSERT_TRUE(await(write));
    EXPECT_EQ(write.error(), firestore::kErrorAborted);
    const auto read = doc.Get();
    ASSERT_TRUE(await(read));
    EXPECT_EQ(read.result()->Get("n").integer_value(), 1); // the refused write left the overlay

    lmcloud::TestApi::failNext(app.get(), lmcloud::Op::Watch, "lmx_cases/injected", firestore::kErrorUnavailable);
    Recorder<int> heard;
    firestore::ListenerRegistration listener
        = doc.AddSnapshotListener([&heard](const firestore::DocumentSnapshot &, firestore::Error error,
                                      const std::string &) { heard.add(error); });
    ASSERT_TRUE(heard.waitFor(1));
    EXPECT_EQ(heard.values().front(), firestore::kErrorUnavailable);
    // The callback holds a reference to heard, so the listener is removed while heard still
    // exists.
    listener.Remove();

    lmcloud::TestApi::failNext(app.get(), lmcloud::Op::Call, "lmx-detect*", functions::kErrorDeadlineExceeded);
    const auto called = functions::Functions::GetInstance(app.get())
                            ->GetHttpsCallable("lmx-detectFaceLandmarks")
                            .Call(Variant::EmptyMap());
    ASSERT_TRUE(await(called));
    EXPECT_EQ(called.error(), functions::kErrorDeadlineExceeded);

    auth::Auth *auth = auth::Auth::GetAuth(app.get());
    auth->SignOut();
    // The injected code is the backend's own. The sign-in has to report it translated into the
    // auth error for a failed network request.
    lmcloud::TestApi::failNext(app.get(), lmcloud::Op::SignIn, "", lmcloud::kUnavailable);
    const auto signedIn = auth->SignInWithEmailAndPassword(email.c_str(), password.c_str());
    ASSERT_TRUE(await(signedIn));
    EXPECT_EQ(signedIn.error(), auth::kAuthErrorNetworkRequestFailed);
}
