/*
 * Checks callable functions, from the Variant values they carry up to the sign-up and
 * case-deletion functions behind them. A request goes from call() through Functions and
 * GetHttpsCallable to the function, and comes back as a future that holds either a Variant or an
 * error code with its message. TestApi can put a handler or queued replies in the function's
 * place, or set the clock and the connection. SignupTest and DeleteCaseTest build on
 * FunctionsTest, the first with a fixed time and ready-made request data, the second with a case
 * whose parts lie in Firestore and Storage.
 */
#include "CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/auth/Auth.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/functions/Functions.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "backend/SignupChecks.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace functions_test {

using namespace firebase;
using namespace firebase::functions;
using namespace cloudtest;
// The functions error codes, over the other services' codes of the same names.
using firebase::functions::kErrorAlreadyExists;
using firebase::functions::kErrorFailedPrecondition;
using firebase::functions::kErrorInternal;
using firebase::functions::kErrorInvalidArgument;
using firebase::functions::kErrorNotFound;
using firebase::functions::kErrorPermissionDenied;
using firebase::functions::kErrorUnauthenticated;
using firebase::functions::kErrorUnavailable;

namespace {

using VariantMap = std::map<Variant, Variant>;

// Looks a key up without inserting it and gives one shared null Variant when it is missing, so the
// caller needs no check. A found value is a reference into map and lasts only as long as map does.
const Variant &field(const Variant &map, const char *key)
{
    static const Variant missing;
    const auto it = map.map().find(Variant(key));
    return it == map.map().end() ? missing : it->second;
}

class FunctionsTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    Future<HttpsCallableResult> call(App *device, const char *name, const Variant &data)
    {
        return Functions::GetInstance(device)->GetHttpsCallable(name).Call(data);
    }
    Future<HttpsCallableResult> call(const char *name, const Variant &data) { return call(app.get(), name, data); }
};

} // namespace

TEST(VariantValues, AsBoolReadsValuesAsConditions)
{
    struct Case
    {
        const char *name;
        Variant value;
        bool expected;
    };
    // Numbers count as true unless they are zero. Empty text and exactly "false" are false, while
    // "False" and "0" are true. Containers go by their size and not their content: a vector that
    // holds a single null is true.
    const std::vector<Case> cases = {
        { "null", Variant::Null(), false },
        { "zero", Variant(0), false },
        { "seven", Variant(int64_t(7)), true },
        { "zero double", Variant(0.0), false },
        { "half", Variant(0.5), true },
        { "false", Variant(false), false },
        { "true", Variant(true), true },
        { "empty text", Variant(""), false },
        { "text false", Variant("false"), false },
        { "text False", Variant("False"), true },
        { "text 0", Variant("0"), true },
        { "empty vector", Variant::EmptyVector(), false },
        { "vector", Variant(std::vector<Variant> { Variant() }), true },
        { "empty map", Variant::EmptyMap(), false },
        { "map", Variant(VariantMap { { Variant("k"), Variant() } }), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.AsBool(), c.expected);
    }
}

TEST(VariantValues, CopiesAreIndependentAndOrderIsByTypeThenValue)
{
    Variant original(VariantMap { { Variant("list"), Variant(std::vector<Variant> { Variant(1) }) } });
    Variant copy = original;
    // Changes a vector nested inside the map, so a copy that shared its inner containers would
    // change the original as well.
    copy.map()[Variant("list")].vector().push_back(Variant(2));
    EXPECT_EQ(field(original, "list").vector().size(), 1u);
    EXPECT_EQ(field(copy, "list").vector().size(), 2u);
    EXPECT_NE(original, copy);

    EXPECT_TRUE(Variant(int64_t(5)) < Variant(0.0)); // int64 sorts before double, whatever the values
    EXPECT_FALSE(Variant(1) == Variant(1.0));
    EXPECT_EQ(Variant("a"), Variant(std::string("a")));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With the plain < of doubles, NaN compares false both ways, so a map would take it as
    // equivalent to 1.0 and keep one entry. Two entries show that Variant gives NaN a place of its
    // own, and the last check puts it before -1.0.
    VariantMap keyed { { Variant(nan), Variant(1) }, { Variant(1.0), Variant(2) } };
    EXPECT_EQ(keyed.size(), 2u);
    EXPECT_TRUE(Variant(nan) < Variant(-1.0));
}

TEST_F(FunctionsTest, DataAndResultsTravelAsJson)
{
    Recorder<std::string> seenUid;
    lmcloud::TestApi::setFunctionHandler(
        app.get(), "lmx-echo", [&seenUid](const Variant &data, const std::string &user) {
            seenUid.add(user);
            return lmcloud::TestApi::FunctionReply { data, 0, "" };
        });
    struct Case
    {
        const char *name;
        Variant sent;
        Variant received;
    };
    // 2^62 + 1 has more digits than a double can hold: a detour through double would give
    // 4611686018427387904 instead of 4611686018427387905.
    const int64_t big = (int64_t(1) << 62) + 1;
    // JSON has one number type and no NaN: 3.0 is read back as the integer 3, NaN turns into null,
    // and 2.5 stays a double.
    const std::vector<Case> cases = {
        { "null", Variant(), Variant() },
        { "large integer stays exact", Variant(big), Variant(big) },
        { "double", Variant(2.5), Variant(2.5) },
        { "integral double comes back an integer", Variant(3.0), Variant(3) },
        { "not a number becomes null", Variant(std::nan("")), Variant() },
        { "text", Variant("smile ☺"), Variant("smile ☺") },
        { "nested",
            Variant(VariantMap { { Variant("a"), Variant(std::vector<Variant> { Variant(true), Variant("x") }) } }),
            Variant(VariantMap { { Variant("a"), Variant(std::vector<Variant> { Variant(true), Variant("x") }) } }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = call("lmx-echo", c.sent);
        ASSERT_TRUE(await(result));
        ASSERT_EQ(result.error(), 0) << result.error_message();
        EXPECT_EQ(result.result()->data(), c.received);
    }
    EXPECT_EQ(seenUid.values().front(), uid);

    // Keys of a JSON object are strings, so a map with an integer key cannot be sent.
    const auto numberKey = call("lmx-echo", Variant(VariantMap { { Variant(1), Variant("one") } }));
    ASSERT_TRUE(await(numberKey));
    EXPECT_EQ(numberKey.error(), kErrorInvalidArgument);

    lmcloud::TestApi::setFunctionHandler(app.get(), "lmx-echo", nullptr); // no such function of our own
    const auto gone = call("lmx-echo", Variant());
    ASSERT_TRUE(await(gone));
    EXPECT_EQ(gone.error(), kErrorNotFound);
}

TEST_F(FunctionsTest, QueuedRepliesAnswerInOrderThenTheFunctionItself)
{
    const char *name = "lmx-detectFaceLandmarks";
    // Holds a number and a bool as text, and a bool in place of a number; the reply must arrive
    // with these kinds kept and nothing converted.
    const Variant found(VariantMap { { Variant("success"), Variant("true") }, { Variant("hasFace"), Variant(1) },
        { Variant("boundingBox"),
            Variant(VariantMap { { Variant("left"), Variant("12.5") }, { Variant("top"), Variant(3.25) },
                { Variant("right"), Variant(40) }, { Variant("bottom"), Variant(false) } }) },
        { Variant("landmarks"),
            Variant(VariantMap { { Variant("jawline"),
                Variant(std::vector<Variant> { Variant(std::vector<Variant> { Variant(10), Variant(20) }) }) } }) } });
    const Variant list(std::vector<Variant> { Variant(1), Variant(2) });
    lmcloud::TestApi::queueFunctionReply(app.get(), name, { found, 0, "" });
    lmcloud::TestApi::queueFunctionReply(app.get(), name, { list, 0, "" });
    lmcloud::TestApi::queueFunctionReply(app.get(), name, { Variant(), kErrorInternal, "detector failed" });
    const Variant request(VariantMap { { Variant("imageData"), Variant("AAAA") } });
    std::vector<Future<HttpsCallableResult>> calls;
    // Four calls meet three queued replies. They are started without waiting in between, so the
    // replies must be handed out in the order of the calls, and the fourth call reaches the
    // function itself.
    for (int i = 0; i < 4; ++i)
        calls.push_back(call(name, request));
    for (const auto &c : calls)
        ASSERT_TRUE(await(c));
    ASSERT_EQ(calls[0].error(), 0);
    EXPECT_EQ(calls[0].result()->data(), found);
    ASSERT_EQ(calls[1].error(), 0);
    EXPECT_EQ(calls[1].result()->data(), list);
    EXPECT_EQ(calls[2].error(), kErrorInternal);
    EXPECT_STREQ(calls[2].error_message(), "detector failed");
    // The detector itself reads the four zero bytes as what they are.
    EXPECT_EQ(calls[3].error(), kErrorInvalidArgument);
    EXPECT_STREQ(calls[3].error_message(), "The image is not a JPEG image.");
}

TEST_F(FunctionsTest, CallsThatCannotRun)
{
    std::unique_ptr<App> signedOut = makeApp(root(), uniqueName("signed-out"));
    struct Case
    {
        const char *name;
        App *device;
        const char *function;
        bool offline;
        int expected;
    };
    const std::vector<Case> cases = {
        { "unknown function", app.get(), "lmx-nothing", false, kErrorNotFound },
        { "offline", app.get(), "lmx-detectFaceLandmarks", true, kErrorUnavailable },
        { "detector needs a user", signedOut.get(), "lmx-detectFaceLandmarks", false, kErrorUnauthenticated },
        { "deleting needs a user", signedOut.get(), "lmx-deleteCase", false, kErrorUnauthenticated },
        { "logging needs a user", signedOut.get(), "lmx-logActivity", false, kErrorUnauthenticated },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lmcloud::TestApi::setOnline(c.device, !c.offline);
        // An empty map also lacks a case id, which lmx-deleteCase refuses as an invalid argument
        // for a signed-in user. The expected kErrorUnauthenticated therefore fixes that the user
        // is checked before the data.
        const auto result = call(c.device, c.function, Variant::EmptyMap());
        ASSERT_TRUE(await(result));
        EXPECT_EQ(result.error(), c.expected);
        lmcloud::TestApi::setOnline(c.device, true);
    }
    HttpsCallableReference none;
    EXPECT_FALSE(none.is_valid());
    // Gives an invalid future that will not complete, so its status is read directly and it is not
    // awaited.
    EXPECT_EQ(none.Call().status(), kFutureStatusInvalid);
}

TEST_F(FunctionsTest, CallOfADestroyedAppFailsWithNine)
{
    // Taken while the app exists; the reference stays callable after the reset and answers with an
    // error instead of hanging.
    HttpsCallableReference reference = Functions::GetInstance(app.get())->GetHttpsCallable("lmx-detectFaceLandmarks");
    app.reset();
    const auto late = reference.Call(Variant::EmptyMap());
    ASSERT_TRUE(await(late));
    EXPECT_EQ(late.error(), kErrorFailedPrecondition);
}

// ---- sign-up ----

namespace {

// 2024-03-10 06:30 UTC: still 9 March in the sign-up zone (UTC-8 then).
const QDateTime kSignupMoment(QDate(2024, 3, 10), QTime(6, 30), QTimeZone::utc());

class SignupTest : public FunctionsTest
{
protected:
    SignupTest()
    {
        // The clock counts microseconds since 1970, hence the factor 1000 on milliseconds. A fixed
        // time keeps the accepted token dates the same on every run.
        lmcloud::TestApi::setClock(app.get(), [] { return kSignupMoment.toMSecsSinceEpoch() * 1000; });
    }
    // Takes the word from the back-end's own settings, so the token matches what the function
    // computes and only the date is varied.
    static std::string tokenFor(const QDate &date)
    {
        return lmcloud::SignupChecks::clientToken(shippedBackendSettings().value("signup_word").toString(), date)
            .toStdString();
    }
    static Variant request(const std::string &email, const std::string &password, const std::string &token)
    {
        return Variant(VariantMap { { Variant("email"), Variant(email) }, { Variant("password"), Variant(password) },
            { Variant("first_name"), Variant("Ada") }, { Variant("last_name"), Variant("Lovelace") },
            { Variant("country"), Variant("United Kingdom") }, { Variant("phone_number"), Variant("+44 20 0000") },
            { Variant("client_token"), Variant(token) }, { Variant("device_id"), Variant("device-1") },
            { Variant("platform"), Variant("Mac") }, { Variant("os_version"), Variant("15.7") } });
    }
};

} // namespace

TEST_F(SignupTest, ChecksTheFormTheAddressAndTheClientToken)
{
    // 06:30 UTC less eight hours is 22:30 on the day before, so the function's current day is the
    // 9th although UTC has reached the 10th.
    const QDate zoneDay(2024, 3, 9);
    struct Case
    {
        const char *name;
        std::string email;
        std::string password;
        std::string token;
        int expected;
        const char *message;
    };
    // A token is accepted for the zone's day and one day either side: the 8th, 9th and 10th pass,
    // the 11th fails. Rows that succeed create accounts, so each needs an address of its own. The
    // taken address differs from the existing one in letter case and leading spaces, which do not
    // make it a new one. Seven characters is one short of the password minimum.
    const std::vector<Case> cases = {
        { "zone's day", "new1@example.com", "long enough", tokenFor(zoneDay), 0, "" },
        { "day before", "new2@example.com", "long enough", tokenFor(zoneDay.addDays(-1)), 0, "" },
        { "day after (the UTC day)", "new3@example.com", "long enough", tokenFor(zoneDay.addDays(1)), 0, "" },
        { "two days after", "new4@example.com", "long enough", tokenFor(zoneDay.addDays(2)), kErrorPermissionDenied,
            "This client is not allowed to create accounts" },
        { "no token", "new5@example.com", "long enough", "", kErrorPermissionDenied,
            "This client is not allowed to create accounts" },
        { "taken, in other letter case", "  DENTIST@example.com", "long enough", tokenFor(zoneDay), kErrorAlreadyExists,
            "Email address is already in use" },
        { "no address", "", "long enough", tokenFor(zoneDay), kErrorInvalidArgument,
            "Email address is badly formatted" },
        { "no domain", "someone@", "long enough", tokenFor(zoneDay), kErrorInvalidArgument,
            "Email address is badly formatted" },
        { "seven characters", "new6@example.com", "1234567", tokenFor(zoneDay), kErrorInvalidArgument,
            "Password must be at least 8 characters long" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = call("lmx-signup", request(c.email, c.password, c.token));
        ASSERT_TRUE(await(result));
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_STREQ(result.error_message(), c.message);
    }
    // The new account signs in; an address is taken once only, however it is written.
    auth::Auth *auth = auth::Auth::GetAuth(app.get());
    const auto signedIn = auth->SignInWithEmailAndPassword("new1@example.com", "long enough");
    ASSERT_TRUE(await(signedIn));
    EXPECT_EQ(signedIn.error(), 0);
    const auto again = call("lmx-signup", request("New1@Example.com ", "other password", tokenFor(zoneDay)));
    ASSERT_TRUE(await(again));
    EXPECT_EQ(again.error(), kErrorAlreadyExists);
}

TEST(SignupClientToken, ZoneDateAndItsFixedOffsetFallback)
{
    const qint64 moment = kSignupMoment.toMSecsSinceEpoch() * 1000;
    struct Case
    {
        const char *name;
        lmcloud::SignupChecks::Settings settings;
        QDate expected;
    };
    // The settings are the word, the zone's name and an offset in hours for when the name is not
    // known. The moment is 06:30 on the 10th in UTC: at -8 it falls on the 9th, at 0 it stays on
    // the 10th.
    const std::vector<Case> cases = {
        { "known zone behind UTC", { "QUILLSMI", "America/Los_Angeles", -8 }, QDate(2024, 3, 9) },
        { "unknown zone uses the offset", { "QUILLSMI", "Nowhere/Atlantis", -8 }, QDate(2024, 3, 9) },
        { "unknown zone, offset 0", { "QUILLSMI", "Nowhere/Atlantis", 0 }, QDate(2024, 3, 10) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lmcloud::SignupChecks::zoneDate(c.settings, moment), c.expected);
    }
    const QString token = lmcloud::SignupChecks::clientToken("QUILLSMI", QDate(2024, 3, 9));
    EXPECT_EQ(token.size(), 64);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch());
    EXPECT_NE(token, lmcloud::SignupChecks::clientToken("QUILLSMI", QDate(2024, 3, 10)));
}

// ---- case deletion ----

namespace {

class DeleteCaseTest : public FunctionsTest
{
protected:
    const std::string caseId = "{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}";
    std::string casePath() const { return "lmx_cases/" + caseId; }

    // Puts the case in each place the tests expect deletion to reach: the case document, one
    // document in each of two subcollections, and a photo in Storage under the owner's uid. It
    // returns void because ASSERT needs that; a failure leaves only this helper and marks the test
    // as failed.
    void writeCase()
    {
        firestore::Firestore *db = firestore::Firestore::GetInstance(app.get());
        const firestore::DocumentReference doc = db->Document(casePath());
        ASSERT_TRUE(await(doc.Set({ { "owner_uid", firestore::FieldValue::String(uid) } })));
        ASSERT_TRUE(
            await(doc.Collection("changes").Document("00001").Set({ { "seq", firestore::FieldValue::Integer(1) } })));
        ASSERT_TRUE(
            await(doc.Collection("scenes").Document("s1").Set({ { "name", firestore::FieldValue::String("a") } })));
        ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), "lmx_cases/" + uid + "/" + caseId + "/photo.jpg", "jpeg"), 0);
    }
    Variant deleteRequest(const std::string &id) const
    {
        return Variant(VariantMap { { Variant("caseId"), Variant(id) },
            { Variant("client"), Variant(VariantMap { { Variant("platform"), Variant("Mac") } }) } });
    }
    // Reads result() only after the call has completed without error. A refused read gives false
    // just like a missing document, so a test that must tell the two apart reads the error itself.
    bool exists(App *device, const std::string &path)
    {
        const auto read = firestore::Firestore::GetInstance(device)->Document(path).Get();
        return await(read) && read.error() == 0 && read.result()->exists();
    }
};

} // namespace

TEST_F(DeleteCaseTest, StrangerIsRefusedAndTheCaseStays)
{
    writeCase();
    std::unique_ptr<App> stranger = strangerDevice();
    ASSERT_TRUE(stranger);
    const auto refused = call(stranger.get(), "lmx-deleteCase", deleteRequest(caseId));
    ASSERT_TRUE(await(refused));
    EXPECT_EQ(refused.error(), kErrorPermissionDenied);
    EXPECT_TRUE(exists(app.get(), casePath()));
    EXPECT_TRUE(exists(app.get(), casePath() + "/changes/00001"));
}

TEST_F(DeleteCaseTest, OwnerRemovesTheWholeCaseAndTheOtherDeviceSeesItGo)
{
    writeCase();
    std::unique_ptr<App> other = secondDevice();
    Recorder<std::vector<std::string>> gallery;
    firestore::ListenerRegistration listener
        = firestore::Firestore::GetInstance(other.get())
              ->Collection("lmx_cases")
              .WhereEqualTo("owner_uid", firestore::FieldValue::String(uid))
              .AddSnapshotListener(
                  [&gallery](const firestore::QuerySnapshot &snapshot, firestore::Error, const std::string &) {
                      std::vector<std::string> ids;
                      for (const firestore::DocumentSnapshot &d : snapshot.documents())
                          ids.push_back(d.id());
                      gallery.add(ids);
                  });
    // Waits until the case is listed before deleting it; otherwise an early empty list could pass
    // for the deletion below. The predicate may run before the first snapshot, so empty() guards
    // back(). By the later wait the recorder already holds an entry and needs no guard.
    ASSERT_TRUE(gallery.waitUntil(
        [&](const auto &seen) { return !seen.empty() && seen.back() == std::vector<std::string> { caseId }; }));

    const auto deleted = call("lmx-deleteCase", deleteRequest(caseId));
    ASSERT_TRUE(await(deleted));
    ASSERT_EQ(deleted.error(), 0) << deleted.error_message();
    EXPECT_TRUE(gallery.waitUntil([](const auto &seen) { return seen.back().empty(); }));
    listener.Remove();
    // In Firestore, removing a document leaves its subcollections in place, so their documents are
    // checked one by one.
    for (const std::string &path : { casePath(), casePath() + "/changes/00001", casePath() + "/scenes/s1" }) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(exists(app.get(), path));
    }
    // Eight bytes are more than the four stored, so a failing read is not a matter of buffer size.
    char buffer[8];
    const auto photo = storage::Storage::GetInstance(app.get())
                           ->GetReference("lmx_cases/" + uid + "/" + caseId + "/photo.jpg")
                           .GetBytes(buffer, sizeof buffer);
    ASSERT_TRUE(await(photo));
    EXPECT_EQ(photo.error(), storage::kErrorObjectNotFound);

    // Deleting again is success. The id stays buried: nobody writes under it again, not even the
    // owner's other device with what it still held; the owner can read that the case was deleted.
    const auto again = call("lmx-deleteCase", deleteRequest(caseId));
    ASSERT_TRUE(await(again));
    EXPECT_EQ(again.error(), 0);
    std::unique_ptr<App> stranger = strangerDevice();
    // Each writer names itself as owner, as for a new case of its own, so the refusal comes from
    // the buried id and not from a wrong owner_uid.
    for (App *writer : { stranger.get(), other.get() }) {
        const auto claimed
            = firestore::Firestore::GetInstance(writer)
                  ->Document(casePath())
                  .Set({ { "owner_uid", firestore::FieldValue::String(writer == other.get() ? uid : strangerUid) } });
        ASSERT_TRUE(await(claimed));
        EXPECT_EQ(claimed.error(), firestore::kErrorPermissionDenied);
    }
    const std::string tombstone = "lmx_deleted_cases/" + caseId;
    EXPECT_TRUE(exists(other.get(), tombstone));
    // Read directly and not through exists(), whose false would not show whether the stranger was
    // refused or the document was missing.
    const auto hidden = firestore::Firestore::GetInstance(stranger.get())->Document(tombstone).Get();
    ASSERT_TRUE(await(hidden));
    EXPECT_EQ(hidden.error(), firestore::kErrorPermissionDenied);
    // Nor can another user's deletion of the same id take the tombstone over.
    const auto stolen = call(stranger.get(), "lmx-deleteCase", deleteRequest(caseId));
    ASSERT_TRUE(await(stolen));
    // Any error will do here; what counts is that the owner can still read the tombstone
    // afterwards.
    EXPECT_NE(stolen.error(), 0);
    EXPECT_TRUE(exists(other.get(), tombstone));
}

TEST_F(DeleteCaseTest, OnlyABracedCaseIdThatWritesBackIdenticalIsTaken)
{
    // The id becomes a segment of document paths, so text that merely contains an id must not
    // pass: a slash would lead to another path. The upper-case form is a valid UUID, but it writes
    // back in lower case and so differs from what was sent.
    const std::vector<std::string> ids = {
        "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b",
        "{6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B}",
        "{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}/changes",
        "../{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}",
        "",
    };
    for (const std::string &id : ids) {
        SCOPED_TRACE(id);
        const auto result = call("lmx-deleteCase", deleteRequest(id));
        ASSERT_TRUE(await(result));
        EXPECT_EQ(result.error(), kErrorInvalidArgument);
    }
    // A bare number instead of a map has no caseId to look up and must get the same error.
    const auto noId = call("lmx-deleteCase", Variant(int64_t(5)));
    ASSERT_TRUE(await(noId));
    EXPECT_EQ(noId.error(), kErrorInvalidArgument);
}

} // namespace functions_test
