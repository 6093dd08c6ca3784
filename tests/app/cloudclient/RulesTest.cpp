/*
 * Checks who may read, write, query and listen to case documents, with two signed-in users working
 * on the same store. The fixture's own user claims a case by writing a document with its uid as
 * owner, and the stranger then tries to reach, change or claim it. Most tests put their attempts
 * in a table and compare each one's error code with the expected one. A case has to be claimed by
 * its document before changes are written below it, which is why the setup writes in that order.
 */
#include "CloudTestSupport.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/Firestore.h"

#include <gtest/gtest.h>

#include <functional>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace rules_test {

using namespace firebase;
using namespace firebase::firestore;
using namespace cloudtest;
// The firestore error codes, over the other services' codes of the same names.
using firebase::firestore::kErrorOk;
using firebase::firestore::kErrorPermissionDenied;

namespace {

// Gives each test a case "mine" with one change "00001", owned by the fixture's user, and a second
// app for the stranger. Tests assert the stored outcome first, because a refusal proves little if
// the case was not there.
class RulesTest : public ::testing::Test, public CloudFixtureBase
{
protected:
    RulesTest()
    {
        stranger = strangerDevice();
        const DocumentReference own = db(app.get())->Document("lmx_cases/mine");
        // The && waits for the case document before the change is started, so the change falls
        // under a case that already has an owner.
        ownWritten = await(own.Set({ { "owner_uid", FieldValue::String(uid) } }))
            && await(own.Collection("changes").Document("00001").Set({ { "seq", FieldValue::Integer(1) } }));
    }
    static Firestore *db(App *device) { return Firestore::GetInstance(device); }
    // A wait that fails gives -1, which is neither of the codes expected here, so an operation
    // that does not finish cannot pass for a refusal or a success.
    static int errorOf(const FutureBase &future) { return await(future) ? future.error() : -1; }
    // Returns the document ids in the order the query gives them. A failed query gives the single
    // entry "failed", which keeps it apart from a query that succeeds with no documents.
    static std::vector<std::string> ids(const Future<QuerySnapshot> &query)
    {
        std::vector<std::string> result;
        if (!await(query) || query.error() != 0)
            return { "failed" };
        for (const DocumentSnapshot &document : query.result()->documents())
            result.push_back(document.id());
        return result;
    }

    std::unique_ptr<App> stranger;
    bool ownWritten = false;
};

} // namespace

TEST_F(RulesTest, AnotherUsersCaseIsRefusedForDocumentsAndQueries)
{
    ASSERT_TRUE(stranger && ownWritten);
    Firestore *theirs = db(stranger.get());
    struct Case
    {
        const char *name;
        FutureBase future;
    };
    // The operations start while the table is built, so all of them are under way before the first
    // is awaited. FutureBase lets reads, writes and queries share one column, as only the error is
    // looked at.
    const std::vector<Case> cases = {
        { "read the case", theirs->Document("lmx_cases/mine").Get() },
        { "read below it", theirs->Document("lmx_cases/mine/changes/00001").Get() },
        { "overwrite it", theirs->Document("lmx_cases/mine").Set({ { "n", FieldValue::Integer(1) } }) },
        { "add a change", theirs->Document("lmx_cases/mine/changes/00002").Set({ { "seq", FieldValue::Integer(2) } }) },
        { "delete it", theirs->Document("lmx_cases/mine").Delete() },
        { "query its changes", theirs->Collection("lmx_cases/mine/changes").Get() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.future), kErrorPermissionDenied);
    }
    // A query of all cases holds the readable ones only; the owner still sees the case whole.
    ASSERT_TRUE(await(theirs->Document("lmx_cases/theirs").Set({ { "owner_uid", FieldValue::String(strangerUid) } })));
    // Unlike the query below the foreign case, this one succeeds and leaves out what the stranger
    // may not read: "mine" is missing from the result, but there is no error.
    EXPECT_EQ(ids(theirs->Collection("lmx_cases").Get()), std::vector<std::string> { "theirs" });
    EXPECT_EQ(ids(db(app.get())->Collection("lmx_cases").Get()), std::vector<std::string> { "mine" });
    // Only "00001" is left, so the stranger's refused "00002" was not stored.
    EXPECT_EQ(ids(db(app.get())->Collection("lmx_cases/mine/changes").Get()), std::vector<std::string> { "00001" });
}

TEST_F(RulesTest, OwnerFieldMayNameTheWriterOnly)
{
    ASSERT_TRUE(ownWritten);
    const DocumentReference own = db(app.get())->Document("lmx_cases/mine");
    struct Case
    {
        const char *name;
        Future<void> write;
        int expected;
    };
    // Covers each way a write can touch the owner field: replacing the document, merging, updating
    // and using a path below the field. The last entry shows that naming the owner again is
    // accepted, so the refusals depend on the value and not on the field being present.
    const std::vector<Case> cases = {
        { "set to another uid", own.Set({ { "owner_uid", FieldValue::String(strangerUid) } }), kErrorPermissionDenied },
        { "merged to another uid", own.Set({ { "owner_uid", FieldValue::String("x") } }, SetOptions::Merge()),
            kErrorPermissionDenied },
        { "updated to another uid", own.Update({ { "owner_uid", FieldValue::String("x") } }), kErrorPermissionDenied },
        { "not text", own.Update({ { "owner_uid", FieldValue::Integer(1) } }), kErrorPermissionDenied },
        // A field path below the owner field would turn it into a map.
        { "updated below the field", own.Update({ { "owner_uid.x", FieldValue::String(uid) } }),
            kErrorPermissionDenied },
        { "updated deep below the field", own.Update({ { "owner_uid.a.b", FieldValue::String("x") } }),
            kErrorPermissionDenied },
        { "a new case for someone else",
            db(app.get())->Document("lmx_cases/gift").Set({ { "owner_uid", FieldValue::String(strangerUid) } }),
            kErrorPermissionDenied },
        { "own uid", own.Set({ { "owner_uid", FieldValue::String(uid) } }, SetOptions::Merge()), kErrorOk },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.write), c.expected);
    }
    // The owner field is still the writer's uid as text, and a field merely named alike is no owner field.
    const auto stored = own.Get();
    ASSERT_TRUE(await(stored));
    ASSERT_EQ(stored.error(), kErrorOk);
    // Comparing whole values checks the type as well as the text, so a number or a map left by one
    // of the refused updates would fail here.
    EXPECT_EQ(stored.result()->Get("owner_uid"), FieldValue::String(uid));
    // The name begins with "owner_uid", so a rule that compared only the beginning of the path
    // would wrongly refuse this update.
    EXPECT_EQ(errorOf(own.Update({ { "owner_uidx", FieldValue::Integer(1) } })), kErrorOk);
}

TEST_F(RulesTest, AFreshCaseIsClaimedOnlyByWritingItsDocumentWithTheWriterAsOwner)
{
    ASSERT_TRUE(stranger && ownWritten);
    Firestore *theirs = db(stranger.get());
    Firestore *ours = db(app.get());
    // The owner's own files of "fresh5" are in the file store before any document of it.
    ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), "lmx_cases/" + uid + "/fresh5/requiredImages/RequiredFrontal.jpg",
                  QByteArray("photo"), "image/jpeg"),
        0);
    struct Case
    {
        const char *name;
        std::string caseId;
        // Held as a function so that the attempt starts only when the loop reaches its case. The
        // owner's write to the same id follows in the same round, and its success depends on the
        // stranger having gone first and left nothing.
        std::function<FutureBase()> strangerFirst; // under the id the owner chose
    };
    const std::vector<Case> cases = {
        { "the change counter first", "fresh1",
            [&] {
                return theirs->Document("lmx_cases/fresh1").Set({ { "change_seq", FieldValue::Integer(1) } });
            } },
        { "a change record first", "fresh2",
            [&] {
                return theirs->Document("lmx_cases/fresh2/changes/00001").Set({ { "seq", FieldValue::Integer(1) } });
            } },
        { "the case document naming nobody", "fresh3",
            [&] {
                return theirs->Document("lmx_cases/fresh3").Set({ { "firstName", FieldValue::String("x") } });
            } },
        { "the counter merged in a transaction", "fresh4",
            [&] {
                const DocumentReference document = theirs->Document("lmx_cases/fresh4");
                // The document is captured by value, as the transaction body may run after the
                // enclosing lambda has returned. The body itself returns kErrorOk, so the expected
                // refusal has to come from the commit.
                return theirs->RunTransaction([document](Transaction &transaction, std::string &) {
                    transaction.Set(document, { { "change_seq", FieldValue::Integer(1) } }, SetOptions::Merge());
                    return kErrorOk;
                });
            } },
        { "the case document naming the stranger, after the owner's files", "fresh5",
            [&] {
                // Naming oneself as owner is normally a valid claim, as with "lmx_cases/theirs" in
                // the test above. Here it is refused because files under the owner's uid already
                // exist for "fresh5".
                return theirs->Document("lmx_cases/fresh5").Set({ { "owner_uid", FieldValue::String(strangerUid) } });
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.strangerFirst()), kErrorPermissionDenied);
        // The owner's first write claims the case, and it is the owner's from then on.
        const DocumentReference document = ours->Document("lmx_cases/" + c.caseId);
        EXPECT_EQ(errorOf(document.Set({ { "owner_uid", FieldValue::String(uid) } })), kErrorOk);
        // A change below the case is accepted now that its document names the writer, whereas the
        // stranger's change record for "fresh2" was refused while no such document existed.
        EXPECT_EQ(errorOf(document.Collection("changes").Document("00001").Set({ { "seq", FieldValue::Integer(1) } })),
            kErrorOk);
        EXPECT_EQ(errorOf(theirs->Document("lmx_cases/" + c.caseId).Get()), kErrorPermissionDenied);
    }
}

TEST_F(RulesTest, ConfigIsReadOnlyAndOtherCollectionsAreRefused)
{
    // The document is seeded through the test interface because an ordinary write to this
    // collection is refused, as the table below shows.
    ASSERT_EQ(lmcloud::TestApi::seedDocument(
                  app.get(), "lmx_config/general", { { "min_application_version", FieldValue::String("3.2") } }),
        0);
    const auto config = db(app.get())->Document("lmx_config/general").Get();
    ASSERT_TRUE(await(config));
    ASSERT_EQ(config.error(), 0);
    EXPECT_EQ(config.result()->Get("min_application_version").string_value(), "3.2");
    EXPECT_EQ(ids(db(app.get())->Collection("lmx_config").Get()), std::vector<std::string> { "general" });

    struct Case
    {
        const char *name;
        FutureBase future;
    };
    const std::vector<Case> cases = {
        { "write the config", db(app.get())->Document("lmx_config/general").Set({ { "x", FieldValue::Integer(1) } }) },
        { "read elsewhere", db(app.get())->Document("other/doc").Get() },
        { "write elsewhere", db(app.get())->Document("other/doc").Set({ { "x", FieldValue::Integer(1) } }) },
        { "query elsewhere", db(app.get())->Collection("other").Get() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.future), kErrorPermissionDenied);
    }
    // The same document was readable through the fixture's app, so the refusal here comes from the
    // missing sign-in and not from the path.
    std::unique_ptr<App> signedOut = makeApp(root(), uniqueName("signed-out"));
    EXPECT_EQ(errorOf(db(signedOut.get())->Document("lmx_config/general").Get()), kErrorPermissionDenied);
}

// Permission is checked again for a listener that is already running: the stranger may watch an id
// that nobody owns, but gets an error in place of the content once another user claims it.
TEST_F(RulesTest, ListenerOfACaseThatBecomesSomeoneElsesHearsTheRefusal)
{
    ASSERT_TRUE(stranger);
    Recorder<int> heard;
    ListenerRegistration listener
        = db(stranger.get())
              ->Document("lmx_cases/claimed")
              .AddSnapshotListener([&heard](const DocumentSnapshot &snapshot, Error error, const std::string &) {
                  // Records 1 for a document that can be read and the error code otherwise, so a
                  // missing document without an error counts as kErrorOk. If the claimed case
                  // leaked to the stranger, the second entry would be 1.
                  heard.add(error == kErrorOk && snapshot.exists() ? 1 : int(error));
              });
    // Waiting for the first event before the claim keeps the two apart; otherwise the claim could
    // come first and the entry at index 1 might not be the refusal.
    ASSERT_TRUE(heard.waitFor(1)); // nobody's yet: it does not exist
    ASSERT_TRUE(await(db(app.get())
                          ->Document("lmx_cases/claimed")
                          .Set({ { "owner_uid", FieldValue::String(uid) }, { "secret", FieldValue::String("x") } })));
    ASSERT_TRUE(heard.waitFor(2));
    EXPECT_EQ(heard.values().at(1), kErrorPermissionDenied);
    listener.Remove();
}

} // namespace rules_test
