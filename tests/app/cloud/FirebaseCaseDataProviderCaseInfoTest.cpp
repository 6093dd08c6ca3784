/*
 * Runs a FirebaseCaseDataProvider against a case folder on disk and a Firestore whose contents,
 * connection and failures the tests control through lmcloud::TestApi. Reads are checked for which
 * side wins, cloud or folder, and writes for what each side holds afterwards. The link between the
 * two is a marker file that stays in the folder while an edit there has not reached the cloud. It
 * makes the folder's copy win a read, and a later drain or a new provider sends that copy and
 * removes the marker. Table tests give each row a new case id, so rows share the signed-in user
 * but no files or documents.
 */
#include "EventLoopWait.h"
#include "FileTestSupport.h"
#include "LogRecorder.h"
#include "ProviderTestSupport.h"

#include "case/LMCaseInfoFrame.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/Firestore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>
#include <optional>

using namespace cloudtest;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;
using State = FirebaseCaseDataProvider::RemoteDocumentState;

namespace {

// The tests look only at whether this file exists. Its presence means that caseInfo.dat holds an
// edit the cloud has not confirmed.
const QString unsentMarker = QStringLiteral(".caseInfo.unsent");

// The helpers read caseId when they are called, so a test that assigns a new id in a loop
// redirects them to the new case without further set-up.
class CaseInfoTest : public ProviderFixture
{
protected:
    // The owner is the fixture's user, which is what the reading tests expect to get back as
    // owner_uid.
    QJsonObject caseJson(const QString &firstName) const
    {
        return { { QStringLiteral("id"), caseId }, { QStringLiteral("owner_uid"), QString::fromStdString(uid) },
            { QStringLiteral("firstName"), firstName }, { QStringLiteral("lastName"), QStringLiteral("Doe") } };
    }

    // Frames the JSON text as the provider's own file is framed; the write test decodes
    // caseInfo.dat with the matching LMCaseInfoFrame::decode.
    void writeCaseInfoFile(const QJsonObject &json) const
    {
        writeCaseFile(QStringLiteral("caseInfo.dat"), LMCaseInfoFrame::encode(QJsonDocument(json).toJson()));
    }

    // A case document stored past the rules, owned by the fixture's user.
    void seedCaseDocument(const MapFieldValue &fields) const
    {
        // ASSERT_EQ leaves a function by a plain return, so this helper has to stay void.
        ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
        ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath(), fields), 0);
    }

    // Without the owner the document lacks owner_uid altogether, which lets a test see whether
    // reading fills in the signed-in user.
    MapFieldValue cloudCase(const char *firstName, bool withOwner = true) const
    {
        MapFieldValue fields { { "id", FieldValue::String(caseId.toStdString()) },
            { "firstName", FieldValue::String(firstName) } };
        if (withOwner)
            fields["owner_uid"] = FieldValue::String(uid);
        return fields;
    }

    // For a document that was never written the map is expected to be empty; the sample case row
    // depends on that.
    MapFieldValue cloudFields() const { return readDocument(caseDocumentPath()).GetData(); }

    // Gives an empty string for a missing document, a missing field or a field that is not text,
    // so it can be polled before the document exists. A test that expects an empty value could not
    // tell these apart.
    std::string cloudText(const char *field) const
    {
        const MapFieldValue fields = cloudFields();
        const auto found = fields.find(field);
        return found != fields.end() && found->second.is_string() ? found->second.string_value() : std::string();
    }

    bool hasUnsentMarker() const { return QFileInfo::exists(casePath(unsentMarker)); }
};

// A read that times out or is cancelled has no result to fetch, so an object with an "error"
// member stands in for it. It fails the name checks of rows that expect a name, and the emptiness
// and key checks of rows that expect none.
QJsonObject readResult(FirebaseCaseDataProvider &provider)
{
    const QFuture<QJsonObject> read = provider.readCaseMetaData();
    if (!waitFor(read) || read.isCanceled())
        return { { QStringLiteral("error"), QStringLiteral("no result") } };
    return read.result();
}

// Keeps the logged order, which lets tests check the first and second line by index. Warnings and
// debug output are left out and do not fail a test.
QStringList criticalLines(const LogRecorder &log)
{
    QStringList lines;
    for (const LogRecorder::Message &message : log.messages()) {
        if (message.type == QtCriticalMsg)
            lines << message.text;
    }
    return lines;
}

} // namespace

// Each row prepares a folder and a cloud document, reads once, and checks the values returned, the
// state the provider then reports for the document, and the critical lines logged on the way.
TEST_F(CaseInfoTest, ReadingPrefersTheCloudDocumentAndFallsBackToTheCaseFolder)
{
    const QByteArray sceneList = R"([{"name":"Design","scene_data_type":"c_pbin","scene_id":"{1}"}])";
    // A valid frame to damage: one row replaces its first four bytes, another cuts off its last
    // 16, so that the stored length reaches past the end of the file.
    const QByteArray wholeFrame = LMCaseInfoFrame::encode("{}");
    struct Case
    {
        const char *name;
        // Run inside the loop and not while the table is built, because the paths and the document
        // depend on the caseId the loop assigns first.
        std::function<void()> setUp;
        bool online;
        QString firstName; // empty: no case information at all
        State state;
        QString logged; // a critical line, or empty for none
        // May be empty. A row with neither a first name nor a check must read back a completely
        // empty object.
        std::function<void(const QJsonObject &)> check;
    };
    const std::vector<Case> cases {
        { "cloud over local",
            [&] {
                // Both sides hold the case, and without a marker the cloud's name wins. The seeded
                // document has no photos, and reading must not add that member.
                seedCaseDocument(cloudCase("Cloud"));
                writeCaseInfoFile(caseJson(QStringLiteral("Local")));
            },
            true, QStringLiteral("Cloud"), State::DocumentPresent, {},
            [](const QJsonObject &info) { EXPECT_FALSE(info.contains(QStringLiteral("photos"))); } },
        { "cloud photos kept",
            [&] {
                MapFieldValue fields = cloudCase("Cloud");
                // An empty array must come through as an array and not be dropped as if the field
                // were missing.
                fields["photos"] = FieldValue::Array({});
                seedCaseDocument(fields);
            },
            true, QStringLiteral("Cloud"), State::DocumentPresent, {},
            [](const QJsonObject &info) { EXPECT_TRUE(info.value(QStringLiteral("photos")).isArray()); } },
        { "signed-in user as owner", [&] { seedCaseDocument(cloudCase("Cloud", false)); }, true,
            QStringLiteral("Cloud"), State::DocumentPresent, {}, {} },
        { "offline", [&] { writeCaseInfoFile(caseJson(QStringLiteral("Local"))); }, false, QStringLiteral("Local"),
            State::DocumentUnknown, QStringLiteral("Error getting case document from Firestore:"), {} },
        { "unsent local edit over the cloud",
            [&] {
                // The same two copies as in the first row, but the marker turns the result round:
                // "Local" wins over "Cloud". The state is still DocumentPresent, so the provider
                // has learned that the document exists.
                seedCaseDocument(cloudCase("Cloud"));
                writeCaseInfoFile(caseJson(QStringLiteral("Local")));
                writeCaseFile(unsentMarker, "token");
            },
            true, QStringLiteral("Local"), State::DocumentPresent, {}, {} },
        { "plain file left half written",
            [&] {
                // Only the temporary file of an unframed save exists. Reading has to use it and
                // leave it under its final name, as the check below confirms.
                writeCaseFile(
                    QStringLiteral("caseInfo.json.temp"), QJsonDocument(caseJson(QStringLiteral("Plain"))).toJson());
            },
            true, QStringLiteral("Plain"), State::DocumentAbsent, {},
            [&](const QJsonObject &) {
                EXPECT_TRUE(QFileInfo::exists(casePath(QStringLiteral("caseInfo.json"))));
                EXPECT_FALSE(QFileInfo::exists(casePath(QStringLiteral("caseInfo.json.temp"))));
            } },
        { "scene list beside the case information",
            [&] {
                // The scene list lives in a file of its own; reading joins it to the case
                // information as scenes_meta.
                writeCaseInfoFile(caseJson(QStringLiteral("Local")));
                writeCaseFile(QStringLiteral("scenesInfo.json"), sceneList);
            },
            true, QStringLiteral("Local"), State::DocumentAbsent, {},
            [&](const QJsonObject &info) {
                EXPECT_EQ(
                    info.value(QStringLiteral("scenes_meta")).toArray(), QJsonDocument::fromJson(sceneList).array());
            } },
        { "case information file that cannot be opened",
            [&] {
                // A directory under the file's name exists but cannot be opened for reading, which
                // gives the error for an unreadable file and not the one for a missing file.
                QDir().mkpath(casePath(QStringLiteral("caseInfo.dat")));
                writeCaseFile(QStringLiteral("scenesInfo.json"), sceneList);
            },
            true, {}, State::DocumentAbsent, QStringLiteral("Cannot open case information file:"),
            [&](const QJsonObject &info) {
                // QJsonObject::keys() is sorted, so the list can be compared directly. The scene
                // list is still delivered, with the owner filled in, although the case information
                // itself could not be read.
                EXPECT_EQ(info.keys(), QStringList({ QStringLiteral("owner_uid"), QStringLiteral("scenes_meta") }));
            } },
        { "another magic",
            [&] { writeCaseFile(QStringLiteral("caseInfo.dat"), QByteArray::fromHex("a0b0c0d1") + wholeFrame.mid(4)); },
            true, {}, State::DocumentAbsent,
            QStringLiteral("Error reading local case metadata: Error: Case information data corrupt"), {} },
        { "length past the end",
            [&] { writeCaseFile(QStringLiteral("caseInfo.dat"), wholeFrame.left(wholeFrame.size() - 16)); }, true, {},
            State::DocumentAbsent,
            QStringLiteral("Error reading local case metadata: Error: Case information data corrupt"), {} },
        { "no case information", [] {}, true, {}, State::DocumentAbsent,
            QStringLiteral("Error reading local case metadata: Case bundle malformed: no metadata"), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new id gives the row an empty folder and no cloud document, so nothing from the row
        // before can answer the read.
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        QDir().mkpath(caseFolder());
        c.setUp();
        // Made after the set-up, so the provider finds the folder and the document complete from
        // its first look at them.
        auto provider = makeProvider();
        // The connection is cut only now, because the set-up and the provider's construction take
        // place online.
        lmcloud::TestApi::setOnline(defaultApp.get(), c.online);
        // Recording starts after construction, so the lines counted below come from the read and
        // not from start-up.
        LogRecorder log;
        const QJsonObject info = readResult(*provider);
        // Restored before the checks, because the ASSERT below can leave the test early and the
        // next row seeds its document online.
        lmcloud::TestApi::setOnline(defaultApp.get(), true);

        EXPECT_EQ(info.value(QStringLiteral("firstName")).toString(), c.firstName);
        // Whichever side answered, case information that was found must name its owner, even when
        // the stored document did not.
        if (!c.firstName.isEmpty()) {
            EXPECT_EQ(info.value(QStringLiteral("owner_uid")).toString(), QString::fromStdString(uid));
        } else if (!c.check) {
            EXPECT_TRUE(info.isEmpty());
        }
        EXPECT_EQ(provider->remoteDocumentState(), c.state);
        const QStringList critical = criticalLines(log);
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(critical.isEmpty()) << critical.join(QLatin1Char('\n')).toStdString();
        } else {
            // Exactly one line: a failure reported twice is an error too. ASSERT guards the index
            // below.
            ASSERT_EQ(critical.size(), 1);
            EXPECT_TRUE(critical[0].startsWith(c.logged)) << critical[0].toStdString();
        }
        if (c.check)
            c.check(info);
    }
}

// The server stamps its copy later than the client stamps the file, so equal content still differs
// in lastModifiedDate. That difference alone must not rewrite the file, while a real change must.
TEST_F(CaseInfoTest, TheCaseFolderFollowsTheCloudsCaseInformationButNotItsStampOfTheSameSave)
{
    struct Case
    {
        const char *name;
        const char *cloudFirstName; // after the save
        bool rewritten;
    };
    const Case cases[] = { { "the same save", "Ada", false }, { "another device's edit", "Bea", true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        // Saved here at :20; the server stamps its copy a second later.
        QJsonObject json = caseJson(QStringLiteral("Ada"));
        // In Unix time this is 1700000000, one second before the cloud's stamp of 1700000001. The
        // date in the result therefore tells which copy it came from.
        json.insert(QStringLiteral("lastModifiedDate"), QStringLiteral("2023-11-14T22:13:20Z"));
        auto writer = makeProvider();
        // Passing the stamp as an extra field fixes the cloud's value at :21; the server's own
        // time could not be predicted here.
        const QFuture<bool> written = writer->writeCaseMetaDataWithFields(
            json, { { "lastModifiedDate", FieldValue::Timestamp(firebase::Timestamp(1700000001, 0)) } }, false);
        ASSERT_TRUE(waitFor(written));
        ASSERT_TRUE(written.result());
        // The raw bytes are kept and compared later, so the check does not depend on decoding the
        // file.
        const QByteArray stored = testfiles::readFile(casePath(QStringLiteral("caseInfo.dat")));
        ASSERT_FALSE(stored.isEmpty());
        // Starts from the document as it was stored and changes only the name. For "Ada" the cloud
        // copy then differs from the file in the stamp alone; for "Bea" it differs in content as
        // well.
        MapFieldValue fields = cloudFields();
        fields["firstName"] = FieldValue::String(c.cloudFirstName);
        seedCaseDocument(fields);

        // The temporary provider lives until the end of the full expression, so it outlasts the
        // read that readResult waits for.
        const QJsonObject info = readResult(*makeProvider());
        EXPECT_EQ(info.value(QStringLiteral("firstName")).toString(), QString::fromLatin1(c.cloudFirstName));
        EXPECT_EQ(info.value(QStringLiteral("lastModifiedDate")).toString(),
            c.rewritten ? QStringLiteral("2023-11-14T22:13:21Z") : QStringLiteral("2023-11-14T22:13:20Z"));
        // For "Ada" the file stays byte for byte and the date reads :20. For "Bea" the file is
        // replaced and the date is the cloud's :21.
        EXPECT_EQ(testfiles::readFile(casePath(QStringLiteral("caseInfo.dat"))) != stored, c.rewritten);
    }
}

// Every row saves the same "Ada" case with one variation, then checks the provider's state, the
// decoded file and the cloud document.
TEST_F(CaseInfoTest, WritesGoToTheCaseFolderFirstAndMergeIntoTheCloudDocument)
{
    const firebase::Timestamp clientTime(1700000000, 5000000);
    struct Case
    {
        const char *name;
        QJsonObject extraJson;
        MapFieldValue extraFields;
        // Handed to the provider as its third argument and not used to seed anything. The row that
        // passes true has no document either, and its write must still succeed and leave one.
        bool documentExists;
        bool sample;
        std::function<void(const MapFieldValue &cloud, const QJsonObject &local)> check;
    };
    const std::vector<Case> cases {
        { "new document", {}, {}, false, false,
            [](const MapFieldValue &cloud, const QJsonObject &) {
                // The server's time, resolved on commit.
                EXPECT_TRUE(cloud.at("lastModifiedDate").is_timestamp());
                EXPECT_EQ(cloud.at("firstName").string_value(), "Ada");
            } },
        { "own modification date kept, extra one written", {},
            { { "lastModifiedDate", FieldValue::Timestamp(clientTime) } }, true, false,
            [&](const MapFieldValue &cloud, const QJsonObject &) {
                // Only the seconds are compared; the nanoseconds of clientTime are not part of the
                // check.
                EXPECT_EQ(cloud.at("lastModifiedDate").timestamp_value().seconds(), clientTime.seconds());
            } },
        { "extra field over a regular one", {}, { { "firstName", FieldValue::String("Extra") } }, false, false,
            [](const MapFieldValue &cloud, const QJsonObject &local) {
                // Extra fields are laid over the regular ones for the cloud only; the file keeps
                // the name from the JSON.
                EXPECT_EQ(cloud.at("firstName").string_value(), "Extra");
                EXPECT_EQ(local.value(QStringLiteral("firstName")).toString(), QStringLiteral("Ada"));
            } },
        { "member the case does not keep", { { QStringLiteral("favouriteColour"), QStringLiteral("teal") } }, {}, false,
            false,
            [](const MapFieldValue &cloud, const QJsonObject &local) {
                // An unknown member is dropped on both sides, while the known lastName beside it
                // survives.
                EXPECT_EQ(cloud.count("favouriteColour"), 0u);
                EXPECT_FALSE(local.contains(QStringLiteral("favouriteColour")));
                EXPECT_EQ(local.value(QStringLiteral("lastName")).toString(), QStringLiteral("Doe"));
            } },
        { "sample case", {}, {}, false, true,
            [](const MapFieldValue &cloud, const QJsonObject &local) {
                // A sample case is saved in the folder and never sent, so no document appears and
                // its state stays DocumentUnknown below.
                EXPECT_TRUE(cloud.empty());
                EXPECT_TRUE(local.value(QStringLiteral("isSample")).toBool());
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        QJsonObject json = caseJson(QStringLiteral("Ada"));
        for (auto member = c.extraJson.begin(); member != c.extraJson.end(); ++member)
            json.insert(member.key(), member.value());
        if (c.sample)
            json.insert(QStringLiteral("isSample"), true);
        auto provider = makeProvider();
        LogRecorder log;
        const QFuture<bool> written = provider->writeCaseMetaDataWithFields(json, c.extraFields, c.documentExists);
        ASSERT_TRUE(waitFor(written));
        EXPECT_TRUE(written.result());
        EXPECT_TRUE(criticalLines(log).isEmpty()) << criticalLines(log).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(provider->remoteDocumentState(), c.sample ? State::DocumentUnknown : State::DocumentPresent);
        // Holds for both outcomes: a confirmed write has cleared its marker, and a sample case has
        // nothing left to send.
        EXPECT_FALSE(hasUnsentMarker());

        // The file holds the normalised JSON, framed and enciphered.
        QFile file(casePath(QStringLiteral("caseInfo.dat")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text;
        // Decoding to Whole shows that the frame is complete; the text inside is what the row's
        // check receives as the local copy.
        ASSERT_EQ(LMCaseInfoFrame::decode(file, &text), LMCaseInfoFrame::Decoded::Whole);
        const QJsonObject local = QJsonDocument::fromJson(text).object();
        EXPECT_EQ(provider->readLocalCaseMetaData(), local);
        EXPECT_EQ(local.value(QStringLiteral("id")).toString(), caseId);
        c.check(cloudFields(), local);
    }
}

TEST_F(CaseInfoTest, ACaseThatNamesNoOwnerIsStoredAsTheSignedInUsers)
{
    struct Case
    {
        const char *name;
        // Separates a member that is absent from one that is present but empty. Both must end up
        // as the signed-in user, in the cloud and in the file.
        std::optional<QString> owner; // nullopt: no member
    };
    for (const Case &c : { Case { "no owner member", std::nullopt }, Case { "empty owner", QString() } }) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        QJsonObject json = caseJson(QStringLiteral("Ada"));
        json.remove(QStringLiteral("owner_uid"));
        if (c.owner)
            json.insert(QStringLiteral("owner_uid"), *c.owner);
        auto provider = makeProvider();
        const QFuture<bool> written = provider->writeCaseMetaDataWithFields(json, {}, false);
        ASSERT_TRUE(waitFor(written));
        EXPECT_TRUE(written.result());
        EXPECT_EQ(cloudText("owner_uid"), uid);
        EXPECT_EQ(cloudText("firstName"), "Ada");
        EXPECT_EQ(provider->readLocalCaseMetaData().value(QStringLiteral("owner_uid")).toString(),
            QString::fromStdString(uid));
    }
}

TEST_F(CaseInfoTest, AFailedLocalWriteFailsTheSaveWhileTheCloudWriteGoesOn)
{
    // A directory in the file's place makes the local write fail on every run, while the rest of
    // the folder stays usable.
    QDir().mkpath(casePath(QStringLiteral("caseInfo.dat")));
    auto provider = makeProvider();
    QFuture<void> saved = provider->writeCaseMetaData(caseJson(QStringLiteral("Ada")));
    ASSERT_TRUE(waitFor(saved));
    // The wait above only sees that the future finished. waitForFinished rethrows the stored
    // exception, and this is how a failed local save reaches the caller.
    EXPECT_THROW(saved.waitForFinished(), LMCaseDataError);
    // Polled, because the save has already ended with its local failure and tells nothing about
    // when the cloud commit lands.
    ASSERT_TRUE(lmtest::waitFor([&] { return cloudText("firstName") == "Ada"; }, 30000));
    // The folder holds no copy of this edit that could be sent again.
    EXPECT_FALSE(hasUnsentMarker());
    EXPECT_TRUE(QFileInfo(casePath(QStringLiteral("caseInfo.dat"))).isDir());
}

TEST_F(CaseInfoTest, AnEditTheCloudRefusedIsSentAgainByTheNextDrain)
{
    auto provider = makeProvider();
    // Lets the sends begun with the provider finish first, so that the single injected failure
    // meets this edit's own commit.
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::TxCommit, caseDocumentPath(), 14);
    LogRecorder log;
    const QFuture<bool> written = provider->writeCaseMetaDataWithFields(caseJson(QStringLiteral("Ada")), {}, false);
    ASSERT_TRUE(waitFor(written));
    // A refusal by the cloud is reported as false and not as an exception, because the local copy
    // was saved and can be sent again.
    EXPECT_FALSE(written.result());
    ASSERT_EQ(criticalLines(log).size(), 1);
    EXPECT_TRUE(criticalLines(log)[0].startsWith(QStringLiteral("Error writing case metadata: \"")));
    EXPECT_EQ(provider->remoteDocumentState(), State::DocumentUnknown);
    EXPECT_TRUE(hasUnsentMarker());
    EXPECT_FALSE(readDocument(caseDocumentPath()).exists());

    // The flush starts the drain that resends the edit. The marker is polled afterwards, since its
    // removal is what shows that the resend was confirmed.
    ASSERT_TRUE(waitFor(provider->flushPendingWrites(600000)));
    ASSERT_TRUE(lmtest::waitFor([&] { return !hasUnsentMarker(); }, 30000));
    EXPECT_EQ(cloudText("firstName"), "Ada");
    EXPECT_EQ(provider->remoteDocumentState(), State::DocumentPresent);
}

// A drain that comes while the edit's own write is still on its way leaves the marker to that write; when
// the write then fails, the drain's resend follows it instead of waiting for another drain.
TEST_F(CaseInfoTest, AnEditRefusedAfterADrainPassedItIsSentByThatDrain)
{
    auto provider = makeProvider();
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::TxCommit, caseDocumentPath(), 14);
    // This future ends once the folder holds the edit, without waiting for the cloud; the marker
    // checked next shows that the cloud write is still open.
    const QFuture<void> written = provider->writeCaseMetaData(caseJson(QStringLiteral("Ada")));
    ASSERT_TRUE(lmtest::waitFor([&] { return written.isFinished(); }, 30000));
    ASSERT_TRUE(hasUnsentMarker());
    const QFuture<void> flushed = provider->flushPendingWrites(600000);

    // No second flush is requested, so the resend can only come from the drain already under way.
    ASSERT_TRUE(lmtest::waitFor([&] { return !hasUnsentMarker(); }, 30000));
    EXPECT_EQ(cloudText("firstName"), "Ada");
    EXPECT_TRUE(waitFor(flushed));
}

// What the pages show of the open case: waiting while an edit has not reached the cloud (offline, or
// refused), in the cloud once the document holds it, only on this computer once it was deleted there; each
// change announced once.
TEST_F(CaseInfoTest, TheCloudStateFollowsWhatWaitsToBeSent)
{
    using Sync = LMAbstractCaseDataProvider::CloudSyncState;
    auto provider = makeProvider();
    QList<int> announced;
    // Stores the state as it is at the moment of each signal, so a repeated announcement would
    // appear as an extra entry in the list.
    QObject::connect(provider.get(), &LMAbstractCaseDataProvider::cloudSyncStateChanged, provider.get(),
        [&] { announced << provider->cloudSyncState(); });
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    // A new case: nothing in the cloud yet.
    EXPECT_EQ(provider->cloudSyncState(), Sync::WaitingToSend);

    lmcloud::TestApi::setOnline(defaultApp.get(), false);
    // The save finishes while offline because it waits for the folder only. The state was already
    // WaitingToSend, so nothing is announced.
    ASSERT_TRUE(waitFor(provider->writeCaseMetaData(caseJson(QStringLiteral("Offline")))));
    EXPECT_EQ(provider->cloudSyncState(), Sync::WaitingToSend);

    lmcloud::TestApi::setOnline(defaultApp.get(), true);
    ASSERT_TRUE(waitFor(provider->flushPendingWrites(600000)));
    ASSERT_TRUE(lmtest::waitFor([&] { return provider->cloudSyncState() == Sync::InCloud; }, 30000));
    EXPECT_EQ(cloudText("firstName"), "Offline");

    // A refused edit waits again until it is sent.
    lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::TxCommit, caseDocumentPath(), 14);
    const QFuture<bool> refused = provider->writeCaseMetaDataWithFields(caseJson(QStringLiteral("Ada")), {}, false);
    ASSERT_TRUE(waitFor(refused));
    EXPECT_EQ(provider->cloudSyncState(), Sync::WaitingToSend);
    ASSERT_TRUE(waitFor(provider->flushPendingWrites(600000)));
    ASSERT_TRUE(lmtest::waitFor([&] { return provider->cloudSyncState() == Sync::InCloud; }, 30000));

    // The offline edit adds no entry. The first flush gives InCloud, the refused edit gives
    // WaitingToSend, and the second flush gives InCloud again.
    EXPECT_EQ(announced, (QList<int> { Sync::InCloud, Sync::WaitingToSend, Sync::InCloud }));
}

TEST_F(CaseInfoTest, AnOfflineEditSurvivesTheAppAndReachesTheCloudWithTheNextProvider)
{
    // An older cloud copy is needed so that the reads below can show which side answered.
    seedCaseDocument(cloudCase("Cloud"));
    {
        // The block destroys the first provider before the App is stopped, which leaves the folder
        // as the only place that holds the edit.
        auto provider = makeProvider();
        lmcloud::TestApi::setOnline(defaultApp.get(), false);
        ASSERT_TRUE(waitFor(provider->writeCaseMetaData(caseJson(QStringLiteral("Offline")))));
        EXPECT_TRUE(hasUnsentMarker());
    }
    // The App goes with the write it still held.
    stopDefaultApp();
    // Shows that the edit had not slipped through before the restart; otherwise the later checks
    // would prove nothing.
    ASSERT_EQ(cloudText("firstName"), "Cloud");

    startDefaultApp();
    auto provider = makeProvider();
    // The new provider finds the marker and returns the folder's copy, although the cloud may
    // still say "Cloud".
    EXPECT_EQ(readResult(*provider).value(QStringLiteral("firstName")).toString(), QStringLiteral("Offline"));
    // No flush is requested here: the new provider sends the waiting edit by itself.
    ASSERT_TRUE(lmtest::waitFor([&] { return !hasUnsentMarker(); }, 30000));
    EXPECT_EQ(cloudText("firstName"), "Offline");
    EXPECT_EQ(readResult(*provider).value(QStringLiteral("firstName")).toString(), QStringLiteral("Offline"));
}

TEST_F(CaseInfoTest, TheSceneListAndTheActiveSceneUpdateSingleFields)
{
    const QJsonObject first { { QStringLiteral("name"), QStringLiteral("One") },
        { QStringLiteral("scene_id"), QStringLiteral("{1}") } };
    // Here name and scene_id have the wrong types, a number and a boolean. The cloud gets empty
    // strings for them, while the local file keeps 7 and true.
    const QJsonObject second { { QStringLiteral("name"), 7 }, { QStringLiteral("scene_id"), true },
        { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } };
    const auto map = [](std::initializer_list<std::pair<const std::string, FieldValue>> fields) {
        return FieldValue::Map(MapFieldValue(fields));
    };
    struct Case
    {
        const char *name;
        // Written to scenesInfo.json exactly as given. The cloud list holds only the objects, so
        // the first row has three entries in the file and two in the cloud.
        QJsonArray scenes;
        std::vector<FieldValue> cloud;
    };
    const std::vector<Case> cases {
        { "objects around a text", { first, QStringLiteral("stray"), first },
            { map({ { "name", FieldValue::String("One") }, { "scene_id", FieldValue::String("{1}") } }),
                map({ { "name", FieldValue::String("One") }, { "scene_id", FieldValue::String("{1}") } }) } },
        { "members that are not text", { second },
            { map({ { "name", FieldValue::String("") }, { "scene_id", FieldValue::String("") },
                { "scene_data_type", FieldValue::String("c_pbin") } }) } },
        { "empty list", {}, {} },
    };
    seedCaseDocument(cloudCase("Ada"));
    auto provider = makeProvider();
    // As the case does when it opens: the list it then replaces is the cloud's.
    readResult(*provider);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        ASSERT_TRUE(waitFor(provider->writeScenesMetaData(c.scenes)));
        EXPECT_TRUE(criticalLines(log).isEmpty());
        QFile file(casePath(QStringLiteral("scenesInfo.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array(), c.scenes);
        const MapFieldValue cloud = cloudFields();
        EXPECT_EQ(cloud.at("scenes_meta"), FieldValue::Array(c.cloud));
        // The update touches one field, so the seeded name must survive each replacement of the
        // list.
        EXPECT_EQ(cloud.at("firstName").string_value(), "Ada");
    }

    ASSERT_TRUE(waitFor(provider->writeActiveSceneId(QStringLiteral("{2}"))));
    EXPECT_EQ(cloudText("active_scene_id"), "{2}");
    EXPECT_EQ(cloudText("firstName"), "Ada");
}

TEST_F(CaseInfoTest, FieldUpdatesOfAMissingDocumentCreateNothing)
{
    auto provider = makeProvider();
    LogRecorder log;
    ASSERT_TRUE(
        waitFor(provider->writeScenesMetaData({ QJsonObject { { QStringLiteral("name"), QStringLiteral("A") } } })));
    ASSERT_TRUE(waitFor(provider->writeActiveSceneId(QStringLiteral("{2}"))));
    const QStringList critical = criticalLines(log);
    // Each failed update logs one line, yet both futures finish normally. ASSERT guards the two
    // indexes below.
    ASSERT_EQ(critical.size(), 2);
    EXPECT_TRUE(critical[0].startsWith(QStringLiteral("Failed to write scene metadata to Firestore: \"")));
    EXPECT_TRUE(critical[1].startsWith(QStringLiteral("Failed to write active scene id: \"")));
    // An update must not create the document, or the cloud would hold a case with scene fields and
    // no case information.
    EXPECT_FALSE(readDocument(caseDocumentPath()).exists());
    // The local list is written all the same.
    EXPECT_TRUE(QFileInfo::exists(casePath(QStringLiteral("scenesInfo.json"))));
}

TEST_F(CaseInfoTest, ARefusedActiveSceneWriteIsRepeatedAfterARefresh)
{
    seedCaseDocument(cloudCase("Ada"));
    int refreshes = 0;
    // Replaces the real refresh with one that counts its calls and reports success at once, so the
    // retry needs no sign-in service.
    FbPermissionRetry::refreshFn() = [&refreshes] {
        ++refreshes;
        return QtFuture::makeReadyFuture(true);
    };
    auto provider = makeProvider();
    // Fails one commit only, so the repeated write goes through. Single-field writes use Commit,
    // where the case information uses TxCommit.
    lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::Commit, caseDocumentPath(), 7);
    LogRecorder log;
    ASSERT_TRUE(waitFor(provider->writeActiveSceneId(QStringLiteral("{3}"))));
    EXPECT_EQ(refreshes, 1);
    // A refusal that the retry overcomes must not be logged as an error.
    EXPECT_TRUE(criticalLines(log).isEmpty());
    EXPECT_EQ(cloudText("active_scene_id"), "{3}");
}
