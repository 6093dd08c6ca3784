/*
 * Checks when and where a future delivers its outcome, and how apps and their modules are set up.
 * The basic tests complete futures by hand through a promise, while the fixture test uses a
 * Firestore write whose acknowledgement is held back until the callback is registered. The setup
 * tests go from JSON text to options, from options to an app, and from the app through an
 * initializer whose functions fill a shared array of module pointers.
 */
#include "CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/ModuleInitializer.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace firebase;
using namespace cloudtest;

namespace {

class FutureTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    // A fatal gtest assertion cannot be used in a constructor, so the outcome is kept here and
    // SetUp turns a failure into one, which keeps the test body from running.
    FutureTest() { owned = ownCases({ "a" }); }
    void SetUp() override { ASSERT_TRUE(owned); }
    bool owned = false;
};

// The pointer given as userData must be a std::atomic<int> that outlives the registration. It is
// atomic because the completing thread may do the counting.
void countCall(const Future<int> &, void *userData)
{
    ++*static_cast<std::atomic<int> *>(userData);
}

} // namespace

TEST(FutureBasics, InvalidFutureReportsMinusOne)
{
    const Future<int> invalid;
    EXPECT_EQ(invalid.status(), kFutureStatusInvalid);
    EXPECT_EQ(invalid.error(), -1);
    EXPECT_STREQ(invalid.error_message(), "");
    EXPECT_EQ(invalid.result(), nullptr);
    bool called = false;
    // With no operation behind the future, the callback is dropped rather than run or kept.
    invalid.OnCompletion([&](const Future<int> &) { called = true; });
    EXPECT_FALSE(called);
}

TEST(FutureBasics, FinishedFutureRunsItsCallbackAtOnceOnTheCallersThread)
{
    internal::Promise<int> promise;
    promise.succeed(42);
    const Future<int> future = promise.future();
    // A default thread id belongs to no thread, so the comparison below fails both when the
    // callback ran elsewhere and when it did not run at all.
    std::thread::id ranOn;
    future.OnCompletion([&](const Future<int> &f) {
        ranOn = std::this_thread::get_id();
        ASSERT_NE(f.result(), nullptr);
        EXPECT_EQ(*f.result(), 42);
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // A failed future keeps its code and message and has no result.
    internal::Promise<int> failing;
    failing.fail(7, "refused");
    EXPECT_EQ(failing.future().error(), 7);
    EXPECT_STREQ(failing.future().error_message(), "refused");
    EXPECT_EQ(failing.future().result(), nullptr);
    EXPECT_FALSE(failing.succeed(1)); // the first outcome stays
}

TEST(FutureBasics, LaterCallbackReplacesEarlierOne)
{
    internal::Promise<void> promise;
    const Future<void> future = promise.future();
    int first = 0, second = 0;
    future.OnCompletion([&](const Future<void> &) { ++first; });
    future.OnCompletion([&](const Future<void> &) { ++second; });
    // Both callbacks were registered while the future was pending, and only the one held at
    // completion runs: first stays 0 and second becomes 1.
    promise.succeed();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(FutureTest, OpenOperationNeverCompletesOnTheStartingThread)
{
    firestore::Firestore *db = firestore::Firestore::GetInstance(app.get());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The hold has to be in place before the write starts; otherwise the write could finish
        // before the pending check, and the callback would run at once on this thread.
        lmcloud::TestApi::holdAcks(app.get(), true);
        const auto write = db->Document("lmx_cases/a").Set({ { "n", firestore::FieldValue::Integer(i) } });
        Recorder<std::thread::id> threads;
        write.OnCompletion([&](const Future<void> &) { threads.add(std::this_thread::get_id()); });
        EXPECT_EQ(write.status(), kFutureStatusPending);
        EXPECT_TRUE(threads.values().empty());
        lmcloud::TestApi::holdAcks(app.get(), false); // releases the ack on this thread
        // The wait also guards the next line, since front() on an empty list would be undefined.
        ASSERT_TRUE(threads.waitFor(1));
        EXPECT_NE(threads.values().front(), std::this_thread::get_id());
        EXPECT_EQ(write.error(), 0);
    }
}

TEST(FutureBasics, FunctionPointerFormRunsOnTheCompletingThreadOrAtOnce)
{
    internal::Promise<int> promise;
    const Future<int> future = promise.future();
    std::atomic<int> calls { 0 };
    future.OnCompletion(&countCall, &calls);
    EXPECT_EQ(calls.load(), 0);
    std::thread::id completedOn;
    std::thread completer([&] {
        completedOn = std::this_thread::get_id();
        promise.succeed(5);
    });
    // Joining makes the count certain: the callback has run by the time the completing thread has
    // ended.
    completer.join();
    EXPECT_EQ(calls.load(), 1);
    future.OnCompletion(&countCall, &calls); // finished: runs at once, here
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(*future.result(), 5);
}

TEST(AppSetup, NamedAppsAndTheDefaultApp)
{
    // Declared before the apps, so it is destroyed after them and the folder outlives whatever
    // they keep in it.
    QTemporaryDir dir;
    EXPECT_EQ(App::GetInstance(), nullptr);
    std::unique_ptr<AppOptions> options(AppOptions::LoadFromJsonConfig(configJson(dir.path()).c_str()));
    ASSERT_TRUE(options);
    EXPECT_STREQ(options->project_id(), "lumora-test");
    std::unique_ptr<App> defaultApp(App::Create(*options));
    std::unique_ptr<App> named(App::Create(*options, "device-b"));
    ASSERT_TRUE(defaultApp && named);
    EXPECT_EQ(App::GetInstance(), defaultApp.get());
    EXPECT_EQ(App::GetInstance("device-b"), named.get());
    EXPECT_STREQ(named->options().project_id(), "lumora-test");
    EXPECT_EQ(App::Create(*options, "device-b"), nullptr); // the name is taken
    EXPECT_EQ(App::Create(*options, "../escape"), nullptr); // the name makes a file name
    // Destroying the app frees its name, so the lookup stops finding it instead of returning a
    // dangling pointer.
    named.reset();
    EXPECT_EQ(App::GetInstance("device-b"), nullptr);
}

namespace {

// The context is the test's array of module pointers; slot 0 takes the auth module, and the result
// tells the initializer whether to count this step as failed.
InitResult initAuth(App *app, void *context)
{
    InitResult result;
    static_cast<void **>(context)[0] = auth::Auth::GetAuth(app, &result);
    return result;
}

InitResult initFirestore(App *app, void *context)
{
    InitResult result;
    static_cast<void **>(context)[1] = firestore::Firestore::GetInstance(app, &result);
    return result;
}

} // namespace

TEST(AppSetup, ModuleInitializerSucceedsOrFailsWithTheConfigurationProblem)
{
    QTemporaryDir dir;
    QTemporaryFile notAFolder;
    // Opening creates the file and gives it its name; before that fileName() would be empty.
    ASSERT_TRUE(notAFolder.open());
    struct Case
    {
        const char *name;
        std::string config;
        bool ok;
    };
    // Each text here is valid JSON, so options and app are still created and the problem surfaces
    // only when the modules are initialized. The sign-up word, for example, has eight letters and
    // fails for being lower case.
    const std::vector<Case> cases = {
        { "good", configJson(dir.path()), true },
        { "no project", R"({"lmx_backend": {"root": ")" + dir.path().toStdString() + R"("}})", false },
        { "unknown kind", R"({"project_info": {"project_id": "p"}, "lmx_backend": {"kind": "remote"}})", false },
        { "root is a file", configJson(notAFolder.fileName()), false },
        { "sign-up word not eight capitals", configJson(dir.path(), "lumora-test", { { "signup_word", "quillsmi" } }),
            false },
        { "zone offset out of range", configJson(dir.path(), "lumora-test", { { "signup_zone_offset_hours", 20 } }),
            false },
        { "hashing cheaper than the minimum", configJson(dir.path(), "lumora-test", { { "argon2_mem_limit", 1024 } }),
            false },
        { "functions address not http",
            configJson(dir.path(), "lumora-test", { { "functions_base_url", "ftp://h/x" } }), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AppOptions> options(AppOptions::LoadFromJsonConfig(c.config.c_str()));
        ASSERT_TRUE(options);
        std::unique_ptr<App> app(App::Create(*options, CloudFixtureBase::uniqueName("init").c_str()));
        ASSERT_TRUE(app);
        void *modules[2] = { nullptr, nullptr };
        // Auth comes first, and its slot is the one checked below: it must be filled for the good
        // configuration and stay null for the others.
        const ModuleInitializer::InitializerFn fns[] = { &initAuth, &initFirestore };
        ModuleInitializer initializer;
        const Future<void> done = initializer.Initialize(app.get(), modules, fns, 2);
        ASSERT_TRUE(await(done));
        // Compares two truths: error 0 must go with ok, and any other code with a case that is
        // meant to fail.
        EXPECT_EQ(done.error() == 0, c.ok);
        EXPECT_EQ(modules[0] != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_STRNE(done.error_message(), "");
        }
    }
    // Text that does not parse is turned away one step earlier than the cases above, without any
    // options.
    EXPECT_EQ(AppOptions::LoadFromJsonConfig("not json"), nullptr);
}
