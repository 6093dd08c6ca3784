#include "EventLoopWait.h"
#include "LogRecorder.h"
#include "ProviderTestSupport.h"
#include "case/LMCaseDataError.h"
#include "platform/LMFutureBinding.h"
#include "cloud/FbBridge.h"

#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/Timestamp.h"
#include "cloudclient/firebase/firestore/DocumentSnapshot.h"
#include "cloudclient/firebase/storage/Metadata.h"

#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryFile>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace cloudtest;
using firebase::firestore::FieldValue;
using firebase::firestore::MapFieldValue;

namespace {

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

std::string hexHash(const QByteArray &bytes)
{
    return sha256(bytes).toHex().toStdString();
}

FieldValue blob(const QByteArray &bytes)
{
    return FieldValue::Blob(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

QByteArray blobBytes(const FieldValue &value)
{
    return QByteArray(reinterpret_cast<const char *>(value.blob_value()), qsizetype(value.blob_size()));
}

// A scene document as a provider of another device writes it.
MapFieldValue sceneFields(const QByteArray &bytes)
{
    return { { "scene_data", blob(bytes) }, { "content_hash", FieldValue::String(hexHash(bytes)) },
        { "lastModified", FieldValue::ServerTimestamp() }, { "format", FieldValue::String("c_pbin") } };
}

class ProviderScenesTest : public ProviderFixture
{
protected:
    // The case is this user's already, as a case made on this device is once its document is written.
    void SetUp() override { ASSERT_TRUE(ownCases({ caseId.toStdString() })); }
    std::string scenePath() const
    {
        return caseDocumentPath() + "/scenes/" + sceneId.toString(QUuid::WithBraces).toStdString();
    }
    QString sceneFile() const { return casePath(FirebaseCaseDataProvider::sceneFileName(sceneId)); }

    // Writes through another device's own client, as its user.
    static bool writeDocument(firebase::App *device, const std::string &path, const MapFieldValue &fields)
    {
        const auto write = firebase::firestore::Firestore::GetInstance(device)->Document(path).Set(fields);
        return await(write) && write.error() == 0;
    }

    // The scene document holds exactly what a push of these bytes writes.
    void expectPushed(const QByteArray &bytes) const
    {
        const MapFieldValue data = readDocument(scenePath()).GetData();
        ASSERT_EQ(data.size(), 4u);
        EXPECT_EQ(blobBytes(data.at("scene_data")), bytes);
        EXPECT_EQ(data.at("content_hash").string_value(), hexHash(bytes));
        EXPECT_TRUE(data.at("lastModified").is_timestamp());
        EXPECT_EQ(data.at("format").string_value(), "c_pbin");
    }

    QStringList conflictFiles() const
    {
        return QDir(caseFolder()).entryList({ QStringLiteral("*.conflict-*.scene") }, QDir::Files);
    }

    // The change records of the path.
    int recordsOf(const QString &path) const
    {
        const std::vector<firebase::firestore::DocumentSnapshot> records = changeRecords();
        return int(std::count_if(records.begin(), records.end(), [&](const firebase::firestore::DocumentSnapshot &r) {
            const FieldValue recorded = r.Get("path");
            return recorded.is_string() && recorded.string_value() == path.toStdString();
        }));
    }

    std::size_t sceneDocumentCount() const
    {
        const auto query
            = firebase::firestore::Firestore::GetInstance(app.get())->Collection(caseDocumentPath() + "/scenes").Get();
        await(query);
        return query.result() ? query.result()->documents().size() : 0;
    }

    QUuid sceneId = QUuid::createUuid();
    const QString photo = QStringLiteral("requiredImages/RequiredFrontal.jpg");
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(ProviderScenesTest, APendingWriteMeetsTheSceneDocumentAnotherDeviceLeft)
{
    enum Outcome { Pushed, Settled, Copied, Queued };
    struct Case
    {
        const char *name;
        std::optional<MapFieldValue> document; // as device B left it; nullopt: none
        bool withBase;
        bool readFails;
        Outcome outcome;
    };
    const QByteArray local("the local edit");
    const QByteArray base("the content the edit started from");
    const QByteArray other("device B's edit");
    const auto hashed = [](const QByteArray &bytes) {
        return MapFieldValue { { "content_hash", FieldValue::String(hexHash(bytes)) }, { "scene_data", blob(bytes) },
            { "by", FieldValue::String("B") } };
    };
    const std::vector<Case> cases {
        { "no document, a new scene", std::nullopt, false, false, Pushed },
        // The scene was deleted elsewhere after the edit started from it.
        { "no document any more", std::nullopt, true, false, Copied },
        { "no hash", MapFieldValue { { "by", FieldValue::String("B") } }, true, false, Pushed },
        { "numeric hash",
            MapFieldValue { { "content_hash", FieldValue::Integer(5) }, { "by", FieldValue::String("B") } }, true,
            false, Pushed },
        { "the local content", hashed(local), true, false, Settled },
        { "the base", hashed(base), true, false, Pushed },
        { "other content", hashed(other), true, false, Copied },
        { "other content, no base", hashed(other), false, false, Copied },
        { "read failing", hashed(other), true, true, Queued },
    };
    const auto deviceB = secondDevice();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        ASSERT_TRUE(ownCases({ caseId.toStdString() }));
        writeCaseFile(FirebaseCaseDataProvider::sceneFileName(sceneId), local);
        {
            SyncOutbox outbox(caseFolder());
            outbox.load();
            outbox.enqueueSceneWrite(sceneId, c.withBase ? sha256(base) : QByteArray());
        }
        if (c.document) {
            ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), *c.document));
        }
        if (c.readFails)
            lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::TxGet, scenePath(), 14);

        LogRecorder log;
        auto provider = makeProvider();
        ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
        if (c.outcome != Queued) {
            ASSERT_TRUE(waitForEmptyOutbox());
        }

        const MapFieldValue data = readDocument(scenePath()).GetData();
        const auto caseDocument = readDocument(caseDocumentPath());
        const QJsonArray listed = caseDocument.exists()
            ? FirebaseCaseDataProvider::firestoreSceneListToJson(caseDocument.Get("scenes_meta"))
            : QJsonArray();
        switch (c.outcome) {
        case Pushed:
            expectPushed(local);
            EXPECT_EQ(provider->remoteSceneHashes().value(sceneId), sha256(local));
            EXPECT_FALSE(QFileInfo::exists(sceneFile()));
            EXPECT_TRUE(listed.isEmpty());
            break;
        case Settled:
            EXPECT_EQ(data.at("by").string_value(), "B");
            EXPECT_EQ(provider->remoteSceneHashes().value(sceneId), sha256(local));
            EXPECT_FALSE(QFileInfo::exists(sceneFile()));
            EXPECT_TRUE(listed.isEmpty());
            break;
        case Copied: {
            // The cloud's version stays; the edit is a variation of its own, listed in the case.
            if (c.document)
                EXPECT_EQ(data.at("content_hash").string_value(), hexHash(other));
            else
                EXPECT_FALSE(readDocument(scenePath()).exists());
            EXPECT_EQ(provider->remoteSceneHashes().value(sceneId), c.document ? sha256(other) : QByteArray());
            EXPECT_FALSE(QFileInfo::exists(sceneFile()));
            ASSERT_EQ(listed.size(), 1);
            const QString copy = listed[0].toObject().value(QStringLiteral("scene_id")).toString();
            const MapFieldValue copied = readDocument(caseDocumentPath() + "/scenes/" + copy.toStdString()).GetData();
            ASSERT_EQ(copied.count("scene_data"), 1u);
            EXPECT_EQ(blobBytes(copied.at("scene_data")), local);
            EXPECT_EQ(
                log.countContaining(QStringLiteral("lmx"), QStringLiteral("the local edit was kept as the variation")),
                1);
            EXPECT_TRUE(provider->listLocalSceneIds().isEmpty());
            break;
        }
        case Queued:
            EXPECT_EQ(data.at("content_hash").string_value(), hexHash(other));
            EXPECT_EQ(outboxEntries().size(), 1);
            EXPECT_EQ(fileBytes(sceneFile()), local);
            EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Scene Firestore write failed:")), 1);
            break;
        }
    }
}

TEST_F(ProviderScenesTest, TwoSavesBeforeTheFirstAckLeaveTheSecondInTheCloud)
{
    auto provider = makeProvider();
    // The second save leaves before the first one's answer has come back: its own earlier content in
    // the cloud is no conflict.
    ASSERT_TRUE(provider->writeSceneData(sceneId, "first").isFinished());
    ASSERT_TRUE(provider->writeSceneData(sceneId, "second").isFinished());
    const QList<SyncOutbox::Entry> pending = outboxEntries();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].sceneId, sceneId);
    EXPECT_EQ(fileBytes(sceneFile()), QByteArray("second"));

    ASSERT_TRUE(waitForEmptyOutbox());
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    expectPushed("second");
    EXPECT_EQ(provider->remoteSceneHashes().value(sceneId), sha256("second"));
    EXPECT_FALSE(QFileInfo::exists(sceneFile()));
    EXPECT_FALSE(readDocument(caseDocumentPath()).exists());
}

TEST_F(ProviderScenesTest, AnUnsentEditSurvivesRestartsAndFurtherOfflineEdits)
{
    {
        auto provider = makeProvider();
        ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "synced")));
        ASSERT_TRUE(waitForEmptyOutbox());
        lmcloud::TestApi::setOnline(defaultApp.get(), false);
        ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "offline edit")));
    }
    stopDefaultApp();

    // Still offline, the next run cannot check the cloud and edits again.
    startDefaultApp();
    lmcloud::TestApi::setOnline(defaultApp.get(), false);
    {
        LogRecorder log;
        auto provider = makeProvider();
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                return log.countContaining(QStringLiteral("lmx"), QStringLiteral("Scene Firestore write failed:")) == 1;
            },
            30000));
        ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "second offline edit")));
    }
    stopDefaultApp();
    expectPushed("synced");

    startDefaultApp();
    auto provider = makeProvider();
    ASSERT_TRUE(waitForEmptyOutbox());
    expectPushed("second offline edit");
}

TEST_F(ProviderScenesTest, AFailedLocalWriteFailsTheSaveAndQueuesNothing)
{
    QDir().mkpath(sceneFile());
    auto provider = makeProvider();
    QFuture<void> saved = provider->writeSceneData(sceneId, "edit");
    ASSERT_TRUE(waitFor(saved));
    EXPECT_THROW(saved.waitForFinished(), LMCaseDataError);
    EXPECT_TRUE(outboxEntries().isEmpty());
    EXPECT_EQ(provider->localSceneHashes().value(sceneId), sha256("edit"));
}

TEST_F(ProviderScenesTest, ScenesAreReadFromTheCaseFolderOrTheirDocument)
{
    const auto deviceB = secondDevice();
    ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields("from the cloud")));
    const QUuid localScene = QUuid::createUuid();
    writeCaseFile(FirebaseCaseDataProvider::sceneFileName(localScene), "from the folder");
    auto provider = makeProvider();

    struct Case
    {
        const char *name;
        QUuid scene;
        QByteArray expected;
    };
    const std::vector<Case> cases {
        { "local file", localScene, "from the folder" },
        { "document", sceneId, "from the cloud" },
        { "neither", QUuid::createUuid(), QByteArray() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QFuture<QByteArray> read = provider->readSceneData(c.scene);
        ASSERT_TRUE(waitFor(read));
        EXPECT_EQ(read.result(), c.expected);
    }
}

// A read of a scene without a local file waits for the scene's listener; the one listener then moves to
// the design shown (or stops) before it answered. The read still delivers what the cloud holds: an empty
// answer says the scene has no data, and its variation would be replaced by a new design.
TEST_F(ProviderScenesTest, AReadStillWaitingWhenTheListenerMovesOnGetsTheSceneFromTheCloud)
{
    const auto deviceB = secondDevice();
    ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields("the drawn design")));
    const QUuid shown = QUuid::createUuid();
    struct Case
    {
        const char *name;
        std::function<void(FirebaseCaseDataProvider &)> moveOn;
    };
    const std::vector<Case> cases {
        { "the shown design is followed",
            [&](FirebaseCaseDataProvider &provider) {
                provider.startListeningToScene(shown, [](const QUuid &, const QByteArray &) {});
            } },
        { "the follower stops", [](FirebaseCaseDataProvider &provider) { provider.stopListeningToScene(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = makeProvider();
        const QFuture<QByteArray> read = provider->readSceneData(sceneId);
        ASSERT_FALSE(read.isFinished()) << "the read waits for the cloud";
        c.moveOn(*provider);
        ASSERT_TRUE(waitFor(read));
        ASSERT_EQ(read.resultCount(), 1);
        EXPECT_EQ(read.result(), QByteArray("the drawn design"));
    }
}

TEST_F(ProviderScenesTest, AReadTheCloudNeverAnswersFailsWithItsReasonAtTheTimeLimit)
{
    auto provider = makeProvider();
    lmcloud::TestApi::setOnline(defaultApp.get(), false);
    provider->setSceneReadTimeLimit(1);
    LogRecorder log;
    QFuture<QByteArray> read = provider->readSceneData(sceneId);
    ASSERT_TRUE(waitFor(read));
    // Not an empty answer: that would tell the case the scene has no data, and the variation would go.
    QString reason;
    try {
        read.waitForFinished();
        ADD_FAILURE() << "the read delivered " << read.resultCount() << " results";
    } catch (const LMCaseDataError &error) {
        reason = error.message();
    }
    EXPECT_TRUE(reason.startsWith(QStringLiteral("No answer from the cloud for scene"))) << reason.toStdString();
    EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("No answer from the cloud for scene")), 1);
}

TEST_F(ProviderScenesTest, AnotherDevicesSaveReachesTheFollowerOnceAndItsOwnEchoNever)
{
    const auto deviceB = secondDevice();
    auto provider = makeProvider();
    ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "v0")));
    ASSERT_TRUE(waitForEmptyOutbox());

    std::vector<QByteArray> changes;
    provider->startListeningToScene(sceneId, [&](const QUuid &scene, const QByteArray &bytes) {
        EXPECT_EQ(scene, sceneId);
        changes.push_back(bytes);
    });
    const QFuture<QByteArray> first = provider->readSceneData(sceneId);
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(first.result(), QByteArray("v0"));

    ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "v1 by A")));
    ASSERT_TRUE(waitForEmptyOutbox());
    ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields("v2 by B")));
    ASSERT_TRUE(lmtest::waitFor([&] { return changes.size() == 1; }, 30000));
    ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "v3 by A")));
    ASSERT_TRUE(waitForEmptyOutbox());
    ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields("v4 by B")));
    ASSERT_TRUE(lmtest::waitFor([&] { return changes.size() == 2; }, 30000));

    EXPECT_EQ(changes, std::vector<QByteArray>({ "v2 by B", "v4 by B" }));
    EXPECT_EQ(provider->remoteSceneHashes().value(sceneId), sha256("v4 by B"));
    const QFuture<QByteArray> latest = provider->readSceneData(sceneId);
    ASSERT_TRUE(latest.isFinished());
    EXPECT_EQ(latest.result(), QByteArray("v4 by B"));
}

namespace {

// Stands between an App and its back-end: the replies to the requests `which` picks are held back while
// holding, and delivered on release, in order, after whatever came meanwhile.
class HeldReplies
{
public:
    HeldReplies(firebase::App *app, std::function<bool(const lmcloud::Request &)> which)
        : m_app(app)
    {
        lmcloud::TestApi::setReplyHook(app, [this, which = std::move(which)](const lmcloud::Request &request,
                                                lmcloud::Reply reply, lmcloud::ReplyHandler deliver) {
            std::unique_lock lock(m_mutex);
            if (m_holding && which(request)) {
                m_held.push_back([deliver = std::move(deliver), reply = std::move(reply)] { deliver(reply); });
                return;
            }
            lock.unlock();
            deliver(std::move(reply));
        });
    }
    ~HeldReplies()
    {
        lmcloud::TestApi::setReplyHook(m_app, {});
        release();
    }
    std::size_t held()
    {
        std::lock_guard lock(m_mutex);
        return m_held.size();
    }
    void release()
    {
        std::vector<std::function<void()>> held;
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
            held.swap(m_held);
        }
        for (const auto &deliver : held)
            deliver();
    }

private:
    firebase::App *m_app;
    std::mutex m_mutex;
    bool m_holding = true;
    std::vector<std::function<void()>> m_held;
};

// This device's answers to its photo uploads (their chunks and their finish).
bool isUploadAnswer(const lmcloud::Request &request)
{
    return request.op == lmcloud::Op::ObjectPutChunk || request.op == lmcloud::Op::ObjectPutFinish;
}

// A photo whose JPEG is larger than one transfer chunk (busy pixels), or well within one (plain).
QImage photoOfSize(bool severalChunks)
{
    QImage image(severalChunks ? 700 : 64, severalChunks ? 700 : 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, severalChunks ? qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256) : qRgb(90, 60, 40));
    return image;
}

} // namespace

// A photo of this device on its way to the cloud (its transfer held after its first chunk, or the one
// chunk of a small photo waiting for its answer) holds back no change of the shown design made elsewhere:
// the follower hears it and the design page's reload reads it at once.
TEST_F(ProviderScenesTest, AnotherDevicesSaveReachesTheFollowerWhileAPhotoOfThisDeviceIsOnItsWay)
{
    const auto deviceB = secondDevice();
    struct Case
    {
        const char *name;
        bool severalChunks; // held by the transfer hold; else by holding the upload's answers
        RequiredImageType slot;
    };
    const std::vector<Case> cases = {
        { "a photo held after its first chunk", true, RequiredImageType(2) },
        { "a one-chunk photo whose answers wait", false, RequiredImageType(3) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sceneId = QUuid::createUuid();
        auto provider = makeProvider();
        ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "v0")));
        ASSERT_TRUE(waitForEmptyOutbox());
        std::vector<QByteArray> changes;
        provider->startListeningToScene(sceneId, [&](const QUuid &, const QByteArray &bytes) { changes.push_back(bytes); });
        const QFuture<QByteArray> first = provider->readSceneData(sceneId);
        ASSERT_TRUE(waitFor(first));
        ASSERT_EQ(first.result(), QByteArray("v0"));

        std::optional<HeldReplies> answers;
        if (c.severalChunks)
            lmcloud::TestApi::holdTransfers(defaultApp.get(), true);
        else
            answers.emplace(defaultApp.get(), isUploadAnswer);
        const QFuture<void> photo = provider->setCasePhoto(photoOfSize(c.severalChunks), QByteArray(), c.slot);
        ASSERT_TRUE(QTest::qWaitFor([&] { return outboxEntries().size() == 1; }, 30000));
        if (answers) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return answers->held() > 0; }, 30000));
        }

        ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields("v1 by B")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return changes.size() == 1; }, 30000));
        const QFuture<QByteArray> reload = provider->readSceneData(sceneId);
        EXPECT_TRUE(QTest::qWaitFor([&] { return reload.isFinished(); }, 30000));
        if (reload.isFinished()) {
            EXPECT_EQ(reload.result(), QByteArray("v1 by B"));
        }
        EXPECT_EQ(outboxEntries().size(), 1); // the photo is still on its way

        lmcloud::TestApi::holdTransfers(defaultApp.get(), false);
        if (answers)
            answers->release();
        ASSERT_TRUE(waitFor(photo));
        ASSERT_TRUE(waitForEmptyOutbox());
        EXPECT_EQ(changes, std::vector<QByteArray>({ "v1 by B" }));
    }
}

// The cloud's answer from before this device's newest save of the shown design holds the device's own
// earlier save; it comes while the newest save is under way. Taken as another device's change, it would
// bring the older design back on screen, and the next save would write it over the newer one.
TEST_F(ProviderScenesTest, AnAnswerHoldingTheDevicesOwnEarlierSaveIsNoChange)
{
    auto provider = makeProvider();
    ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "v0")));
    ASSERT_TRUE(waitForEmptyOutbox());
    std::vector<QByteArray> changes;
    provider->startListeningToScene(sceneId, [&](const QUuid &, const QByteArray &bytes) { changes.push_back(bytes); });
    const QFuture<QByteArray> first = provider->readSceneData(sceneId);
    ASSERT_TRUE(waitFor(first));
    ASSERT_EQ(first.result(), QByteArray("v0"));
    ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "v1")));
    ASSERT_TRUE(waitForEmptyOutbox());
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));

    // Injected before the save is sent, the answer reaches the listener ahead of the save's own (the
    // client delivers both in order), while the save is under way.
    lmcloud::TestApi::InjectedSnapshot answer;
    answer.fromCache = false;
    answer.documents.push_back({ sceneId.toString(QUuid::WithBraces).toStdString(), sceneFields("v1"), false });
    lmcloud::TestApi::injectSnapshot(defaultApp.get(), scenePath(), answer);
    ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "v2")));
    ASSERT_TRUE(waitForEmptyOutbox());
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    expectPushed("v2");
    // The listener has heard the save's answer too: a snapshot asked for after it comes after it.
    const auto deviceB = secondDevice();
    ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields("v3 by B")));
    ASSERT_TRUE(lmtest::waitFor([&] { return !changes.empty() && changes.back() == "v3 by B"; }, 30000));

    EXPECT_EQ(changes, std::vector<QByteArray>({ "v3 by B" }));
    const QFuture<QByteArray> latest = provider->readSceneData(sceneId);
    ASSERT_TRUE(waitFor(latest));
    EXPECT_EQ(latest.result(), QByteArray("v3 by B"));
}

// The design stops being followed while its page is hidden and is followed again when the page comes
// back. A version saved elsewhere meanwhile reaches the follower as a change; the version this device
// showed, or the one its unsent edit stands on, does not come back as one; an unsent edit meets another
// version as any later change does, and both are kept.
TEST_F(ProviderScenesTest, AVersionSavedElsewhereWhileTheDesignWasNotFollowedReachesItsFollower)
{
    const auto deviceB = secondDevice();
    struct Case
    {
        const char *name;
        QByteArray editHere; // saved here, offline, while not followed
        QByteArray savedElsewhere; // by the other device meanwhile
        std::vector<QByteArray> heardBeforeLater;
        QByteArray inTheDesign; // what the cloud's design holds then
        std::vector<QByteArray> keptBeside; // in the case's other designs
    };
    const std::vector<Case> cases {
        { "saved elsewhere", {}, "v1 elsewhere", { "v1 elsewhere" }, "v1 elsewhere", {} },
        { "nothing changed", {}, {}, {}, "v0 elsewhere", {} },
        { "unsent edit here", "edit here", {}, {}, "edit here", {} },
        { "unsent edit here, saved elsewhere", "edit here", "v1 elsewhere", { "v1 elsewhere" }, "v1 elsewhere",
            { "edit here" } },
    };
    std::set<std::string> earlierRows; // the designs of the rows before, in the same case
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sceneId = QUuid::createUuid();
        ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields("v0 elsewhere")));
        auto provider = makeProvider();
        std::vector<QByteArray> changes;
        const auto follow = [&] {
            provider->startListeningToScene(
                sceneId, [&](const QUuid &, const QByteArray &bytes) { changes.push_back(bytes); });
        };
        follow();
        const QFuture<QByteArray> shown = provider->readSceneData(sceneId);
        ASSERT_TRUE(waitFor(shown));
        ASSERT_EQ(shown.result(), QByteArray("v0 elsewhere"));
        provider->stopListeningToScene();

        if (!c.editHere.isEmpty()) {
            lmcloud::TestApi::setOnline(defaultApp.get(), false);
            ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, c.editHere)));
        }
        if (!c.savedElsewhere.isEmpty()) {
            ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields(c.savedElsewhere)));
        }
        follow();
        if (!c.editHere.isEmpty()) {
            // Offline, the listener answers from the client's cache: the version the unsent edit stands on.
            lmcloud::TestApi::InjectedSnapshot cached;
            cached.documents.push_back(
                { sceneId.toString(QUuid::WithBraces).toStdString(), sceneFields("v0 elsewhere"), false });
            lmcloud::TestApi::injectSnapshot(defaultApp.get(), scenePath(), cached);
            lmcloud::TestApi::setOnline(defaultApp.get(), true);
            ASSERT_TRUE(waitFor(provider->flushPendingWrites(600000)));
            ASSERT_TRUE(waitForEmptyOutbox());
            ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
        }
        expectPushed(c.inTheDesign);
        const auto query = firebase::firestore::Firestore::GetInstance(app.get())
                               ->Collection(caseDocumentPath() + "/scenes")
                               .Get();
        ASSERT_TRUE(await(query));
        std::vector<QByteArray> kept;
        for (const firebase::firestore::DocumentSnapshot &document : query.result()->documents()) {
            if (document.id() != sceneId.toString(QUuid::WithBraces).toStdString()
                && earlierRows.insert(document.id()).second)
                kept.push_back(blobBytes(document.Get("scene_data")));
        }
        earlierRows.insert(sceneId.toString(QUuid::WithBraces).toStdString());
        EXPECT_EQ(kept, c.keptBeside);

        // A later save elsewhere comes after whatever the follower heard first.
        ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields("later")));
        ASSERT_TRUE(lmtest::waitFor([&] { return !changes.empty() && changes.back() == "later"; }, 30000));
        // The listener and the conflict the push met may both tell of the other version.
        changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
        std::vector<QByteArray> expected = c.heardBeforeLater;
        expected.push_back("later");
        EXPECT_EQ(changes, expected);
        const QFuture<QByteArray> latest = provider->readSceneData(sceneId);
        ASSERT_TRUE(waitFor(latest));
        EXPECT_EQ(latest.result(), QByteArray("later"));
        provider->stopListeningToScene();
    }
}

// The shown design is followed for remote edits; reading another variation (a copy's source, an export
// panel) that is kept only in the cloud answers that read and leaves the shown design followed: an edit of
// it made on another device afterwards still reaches the follower.
TEST_F(ProviderScenesTest, AReadOfAnotherVariationLeavesTheShownDesignFollowed)
{
    const auto deviceB = secondDevice();
    struct Case
    {
        const char *name;
        std::optional<QByteArray> other; // the other variation's document; nullopt: none
        int reads; // of the other variation, together
    };
    const std::vector<Case> cases {
        { "kept in the cloud", QByteArray("the other design"), 1 },
        { "two reads together", QByteArray("the other design"), 2 },
        { "held nowhere", std::nullopt, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        ASSERT_TRUE(ownCases({ caseId.toStdString() }));
        const QUuid other = QUuid::createUuid();
        if (c.other) {
            ASSERT_TRUE(writeDocument(deviceB.get(),
                caseDocumentPath() + "/scenes/" + other.toString(QUuid::WithBraces).toStdString(),
                sceneFields(*c.other)));
        }
        auto provider = makeProvider();
        ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "shown v0")));
        ASSERT_TRUE(waitForEmptyOutbox());
        ASSERT_FALSE(QFileInfo::exists(sceneFile())) << "the shown design is read from the cloud";

        std::vector<QByteArray> changes;
        provider->startListeningToScene(sceneId, [&](const QUuid &scene, const QByteArray &bytes) {
            EXPECT_EQ(scene, sceneId);
            changes.push_back(bytes);
        });
        // Before the shown design's first answer, and again after it.
        std::vector<QFuture<QByteArray>> reads;
        for (int i = 0; i < c.reads; ++i)
            reads.push_back(provider->readSceneData(other));
        const QFuture<QByteArray> shown = provider->readSceneData(sceneId);
        ASSERT_TRUE(waitFor(shown));
        EXPECT_EQ(shown.result(), QByteArray("shown v0"));
        reads.push_back(provider->readSceneData(other));
        for (const QFuture<QByteArray> &read : reads) {
            ASSERT_TRUE(waitFor(read));
            ASSERT_EQ(read.resultCount(), 1);
            EXPECT_EQ(read.result(), c.other.value_or(QByteArray()));
        }

        ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields("shown v1 by B")));
        ASSERT_TRUE(lmtest::waitFor([&] { return !changes.empty(); }, 30000)) << "the edit was not heard";
        EXPECT_EQ(changes, std::vector<QByteArray>({ "shown v1 by B" }));
        const QFuture<QByteArray> latest = provider->readSceneData(sceneId);
        ASSERT_TRUE(latest.isFinished()) << "the shown design is answered from memory";
        EXPECT_EQ(latest.result(), QByteArray("shown v1 by B"));
    }
}

TEST_F(ProviderScenesTest, OnlyConfirmedCaseDocumentsReachTheVariationsFollower)
{
    const auto scene = [](const char *id, const char *name) {
        return FieldValue::Map({ { "scene_id", FieldValue::String(id) }, { "name", FieldValue::String(name) },
            { "scene_data_type", FieldValue::String("c_pbin") } });
    };
    const QJsonArray known { QJsonObject { { QStringLiteral("scene_id"), QStringLiteral("a") },
        { QStringLiteral("name"), QStringLiteral("A") },
        { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } } };
    ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
    ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath(),
                  { { "owner_uid", FieldValue::String(uid) }, { "scenes_meta", FieldValue::Array({ scene("a", "A") }) },
                      { "active_scene_id", FieldValue::String("a") } }),
        0);
    auto provider = makeProvider();
    std::vector<LMAbstractCaseDataProvider::VariationsSnapshot> snapshots;
    provider->startListeningToVariations(known, QStringLiteral("a"),
        [&](const LMAbstractCaseDataProvider::VariationsSnapshot &snapshot) { snapshots.push_back(snapshot); });

    const MapFieldValue injected { { "scenes_meta", FieldValue::Array({ scene("x", "X") }) },
        { "active_scene_id", FieldValue::String("x") } };
    lmcloud::TestApi::InjectedSnapshot cached;
    cached.documents.push_back({ caseId.toStdString(), injected, false });
    lmcloud::TestApi::injectSnapshot(defaultApp.get(), caseDocumentPath(), cached);
    lmcloud::TestApi::InjectedSnapshot pending;
    pending.fromCache = false;
    pending.documents.push_back({ caseId.toStdString(), injected, true });
    lmcloud::TestApi::injectSnapshot(defaultApp.get(), caseDocumentPath(), pending);

    // Device B switches the active scene, then leaves a document without a scene list.
    const auto deviceB = secondDevice();
    const auto update = firebase::firestore::Firestore::GetInstance(deviceB.get())
                            ->Document(caseDocumentPath())
                            .Update({ { "active_scene_id", FieldValue::String("b") } });
    ASSERT_TRUE(await(update));
    ASSERT_EQ(update.error(), 0);
    ASSERT_TRUE(lmtest::waitFor([&] { return snapshots.size() == 1; }, 30000));
    ASSERT_TRUE(writeDocument(deviceB.get(), caseDocumentPath(),
        { { "owner_uid", FieldValue::String(uid) }, { "active_scene_id", FieldValue::String("c") } }));
    ASSERT_TRUE(lmtest::waitFor([&] { return snapshots.size() == 2; }, 30000));

    for (const auto &snapshot : snapshots) {
        EXPECT_EQ(snapshot.variations, known);
        EXPECT_FALSE(snapshot.hasVariations);
        EXPECT_TRUE(snapshot.hasActiveSceneId);
    }
    EXPECT_EQ(snapshots[0].activeSceneId, QStringLiteral("b"));
    EXPECT_EQ(snapshots[1].activeSceneId, QStringLiteral("c"));
}

// The follower of a new case knows no scene list yet; the cloud's first answer comes while this device
// already writes the list with a second design. That answer predates the write: handed on, it would
// take the new design away again. The follower hears the list as the write left it.
TEST_F(ProviderScenesTest, ACaseDocumentSnapshotFromBeforeAnOwnWriteDoesNotTakeTheWriteBack)
{
    const QString first = QUuid::createUuid().toString(QUuid::WithBraces);
    const QString second = QUuid::createUuid().toString(QUuid::WithBraces);
    const auto entry = [](const QString &id, const QString &name) {
        return QJsonObject { { QStringLiteral("scene_id"), id }, { QStringLiteral("name"), name },
            { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } };
    };
    const QJsonArray before { entry(first, QStringLiteral("First")) };
    const QJsonArray written { entry(first, QStringLiteral("First")), entry(second, QStringLiteral("Second")) };
    const auto cloudList = [](const QJsonArray &scenes) {
        std::vector<FieldValue> entries;
        for (const QJsonValue &scene : scenes) {
            const QJsonObject object = scene.toObject();
            entries.push_back(
                FieldValue::Map({ { "scene_id", FieldValue::String(object.value("scene_id").toString().toStdString()) },
                    { "name", FieldValue::String(object.value("name").toString().toStdString()) },
                    { "scene_data_type", FieldValue::String("c_pbin") } }));
        }
        return FieldValue::Array(entries);
    };
    const MapFieldValue stale { { "owner_uid", FieldValue::String(uid) }, { "scenes_meta", cloudList(before) },
        { "active_scene_id", FieldValue::String(first.toStdString()) } };
    ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
    ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath(), stale), 0);

    auto provider = makeProvider();
    std::vector<LMAbstractCaseDataProvider::VariationsSnapshot> snapshots;
    provider->startListeningToVariations(QJsonArray(), first,
        [&](const LMAbstractCaseDataProvider::VariationsSnapshot &snapshot) { snapshots.push_back(snapshot); });
    const QJsonObject caseInfo { { QStringLiteral("id"), caseId },
        { QStringLiteral("owner_uid"), QString::fromStdString(uid) },
        { QStringLiteral("firstName"), QStringLiteral("Ada") }, { QStringLiteral("lastName"), QStringLiteral("Doe") },
        { QStringLiteral("scenes_meta"), written }, { QStringLiteral("active_scene_id"), second } };
    // The cloud's state before the write. Injected before the write is sent, it reaches the listener
    // ahead of the write's answer (the client delivers both in order), and this thread takes it while the
    // write is under way. Injected later, it could follow the write's answer, which no real snapshot does.
    lmcloud::TestApi::InjectedSnapshot answer;
    answer.fromCache = false;
    answer.documents.push_back({ caseId.toStdString(), stale, false });
    lmcloud::TestApi::injectSnapshot(defaultApp.get(), caseDocumentPath(), answer);
    const QFuture<void> saved = provider->writeCaseMetaData(caseInfo);
    ASSERT_TRUE(waitFor(saved));

    // The write's answer and the document read again after it: no snapshot told takes the write back (the
    // listener stands on the lists it sent from then on).
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return readDocument(caseDocumentPath()).Get("scenes_meta") == cloudList(written); }, 30000));
    for (const auto &snapshot : snapshots) {
        if (snapshot.hasVariations) {
            EXPECT_EQ(snapshot.variations, written);
        }
        if (snapshot.hasActiveSceneId) {
            EXPECT_EQ(snapshot.activeSceneId, second);
        }
    }
}

namespace {


} // namespace

// The document is read again once this device's own write has ended (a snapshot came while it was under
// way). When the read's answer comes back only after the listener has told a later list, another device's
// variation made meanwhile, the answer is older than what the follower knows and must not take it back.
TEST_F(ProviderScenesTest, AReadAgainThatTheListenerOvertookTakesNothingBack)
{
    const auto entry = [](const QString &id) {
        return QJsonObject { { QStringLiteral("scene_id"), id }, { QStringLiteral("name"), id },
            { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } };
    };
    const auto cloudList = [](const QStringList &ids) {
        std::vector<FieldValue> entries;
        for (const QString &id : ids)
            entries.push_back(FieldValue::Map({ { "scene_id", FieldValue::String(id.toStdString()) },
                { "name", FieldValue::String(id.toStdString()) }, { "scene_data_type", FieldValue::String("c_pbin") } }));
        return FieldValue::Array(entries);
    };
    const QString a = QUuid::createUuid().toString(QUuid::WithBraces);
    const QString b = QUuid::createUuid().toString(QUuid::WithBraces);
    const QString c = QUuid::createUuid().toString(QUuid::WithBraces);
    const QString d = QUuid::createUuid().toString(QUuid::WithBraces);
    const auto document = [&](const QStringList &ids) {
        return MapFieldValue { { "owner_uid", FieldValue::String(uid) }, { "scenes_meta", cloudList(ids) },
            { "active_scene_id", FieldValue::String(a.toStdString()) } };
    };
    ASSERT_EQ(lmcloud::TestApi::seedOwner(app.get(), caseId.toStdString(), uid), 0);
    ASSERT_EQ(lmcloud::TestApi::seedDocument(app.get(), caseDocumentPath(), document({ a })), 0);

    auto provider = makeProvider();
    // The replies to reads of the case's document.
    const QString casePath = QString::fromStdString(caseDocumentPath());
    HeldReplies reads(defaultApp.get(), [casePath](const lmcloud::Request &request) {
        return request.op == lmcloud::Op::Get && request.body.value(QStringLiteral("path")).toString() == casePath;
    });
    std::vector<QJsonArray> told;
    provider->startListeningToVariations(QJsonArray { entry(a) }, a,
        [&](const LMAbstractCaseDataProvider::VariationsSnapshot &snapshot) {
            if (snapshot.hasVariations)
                told.push_back(snapshot.variations);
        });
    // A snapshot that reaches this thread while this device writes the list with "b": it is held, and the
    // document is read again once the write has ended; that read's answer is held here.
    lmcloud::TestApi::InjectedSnapshot during;
    during.fromCache = false;
    during.documents.push_back({ caseId.toStdString(), document({ a }), false });
    lmcloud::TestApi::injectSnapshot(defaultApp.get(), caseDocumentPath(), during);
    const QJsonObject caseInfo { { QStringLiteral("id"), caseId },
        { QStringLiteral("owner_uid"), QString::fromStdString(uid) }, { QStringLiteral("firstName"), QStringLiteral("Ada") },
        { QStringLiteral("scenes_meta"), QJsonArray { entry(a), entry(b) } }, { QStringLiteral("active_scene_id"), a } };
    ASSERT_TRUE(waitFor(provider->writeCaseMetaData(caseInfo)));
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    ASSERT_TRUE(lmtest::waitFor([&] { return reads.held() == 1; }, 30000));

    // Another device adds "c"; the listener tells it while the read's answer (without "c") is held.
    ASSERT_TRUE(writeDocument(app.get(), caseDocumentPath(), document({ a, b, c })));
    const QJsonArray withC { entry(a), entry(b), entry(c) };
    ASSERT_TRUE(lmtest::waitFor([&] { return !told.empty() && told.back() == withC; }, 30000));

    // The held answer arrives, then another device's "d": the follower goes from "c" to "d" and never back.
    reads.release();
    ASSERT_TRUE(writeDocument(app.get(), caseDocumentPath(), document({ a, b, c, d })));
    const QJsonArray withD { entry(a), entry(b), entry(c), entry(d) };
    ASSERT_TRUE(lmtest::waitFor([&] { return told.back() == withD; }, 30000));
    // A later read through the same App answers after the held one on every step of its way, so once it is
    // here, the held answer has been handled.
    QObject context;
    bool after = false;
    lmBindContinuation(&context,
        FbBridge::convert(firebase::firestore::Firestore::GetInstance(defaultApp.get())->Document(caseDocumentPath()).Get(),
            &context, [](const firebase::firestore::DocumentSnapshot &) { return true; }),
        [&](const FbResult<bool> &) { after = true; });
    ASSERT_TRUE(lmtest::waitFor([&] { return after; }, 30000));
    const auto first = std::find(told.begin(), told.end(), withC);
    ASSERT_NE(first, told.end());
    EXPECT_EQ(std::vector<QJsonArray>(first, told.end()), (std::vector<QJsonArray> { withC, withD }));
}

TEST(FirestoreJsonTest, CloudMapsBecomeJson)
{
    CloudFixtureBase cloud;
    const auto reference = firebase::firestore::Firestore::GetInstance(cloud.app.get())->Document("lmx_cases/x");
    const MapFieldValue map {
        { "none", FieldValue::Null() },
        { "flag", FieldValue::Boolean(true) },
        { "count", FieldValue::Integer(5000000000) },
        { "ratio", FieldValue::Double(0.5) },
        { "late", FieldValue::Timestamp(firebase::Timestamp(1, 999999999)) },
        { "early", FieldValue::Timestamp(firebase::Timestamp(-1, 500000000)) },
        { "text", FieldValue::String("Zoë") },
        { "bytes", blob("hi") },
        { "link", FieldValue::Reference(reference) },
        { "list",
            FieldValue::Array({ FieldValue::Map({ { "a", FieldValue::Integer(1) } }), FieldValue::Integer(5),
                FieldValue::String("x") }) },
        { "nested", FieldValue::Map({ { "b", FieldValue::Boolean(false) } }) },
        { "pending", FieldValue::ServerTimestamp() },
    };
    const QJsonObject expected {
        { QStringLiteral("none"), QJsonValue::Null },
        { QStringLiteral("flag"), true },
        { QStringLiteral("count"), qint64(5000000000) },
        { QStringLiteral("ratio"), 0.5 },
        { QStringLiteral("late"), 1999 },
        { QStringLiteral("early"), -500 },
        { QStringLiteral("text"), QStringLiteral("Zoë") },
        { QStringLiteral("bytes"), QStringLiteral("aGk=") },
        { QStringLiteral("link"), QStringLiteral("lmx_cases/x") },
        { QStringLiteral("list"), QJsonArray { QJsonObject { { QStringLiteral("a"), 1 } } } },
        { QStringLiteral("nested"), QJsonObject { { QStringLiteral("b"), false } } },
    };
    EXPECT_EQ(FirebaseCaseDataProvider::firestoreMapToJson(map), expected);
}

TEST(FirestoreJsonTest, SceneListsKeepNamedScenesWithTextMembers)
{
    const FieldValue list = FieldValue::Array({
        FieldValue::Map({ { "scene_id", FieldValue::String("1") }, { "name", FieldValue::String("A") } }),
        FieldValue::Map({ { "scene_id", FieldValue::String("2") } }),
        FieldValue::String("plain"),
        FieldValue::Map({ { "scene_id", FieldValue::String("3") }, { "name", FieldValue::Integer(7) },
            { "scene_data_type", FieldValue::String("c_json") } }),
    });
    const auto entry = [](const char *id, const char *name, const char *type) {
        return QJsonObject { { QStringLiteral("scene_id"), QString::fromUtf8(id) },
            { QStringLiteral("name"), QString::fromUtf8(name) },
            { QStringLiteral("scene_data_type"), QString::fromUtf8(type) } };
    };
    EXPECT_EQ(FirebaseCaseDataProvider::firestoreSceneListToJson(list),
        QJsonArray({ entry("1", "A", "c_pbin"), entry("3", "", "c_json") }));
    EXPECT_TRUE(FirebaseCaseDataProvider::firestoreSceneListToJson(FieldValue::String("x")).isEmpty());
}

TEST_F(ProviderScenesTest, DeletingASceneRemovesItEverywhere)
{
    struct Case
    {
        const char *name;
        bool documentDeleteFails;
    };
    const std::vector<Case> cases { { "document deleted", false }, { "document delete refused", true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        ASSERT_TRUE(ownCases({ caseId.toStdString() }));
        auto provider = makeProvider();
        ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "scene")));
        ASSERT_TRUE(waitForEmptyOutbox());
        const QString braced = sceneId.toString(QUuid::WithBraces);
        const QStringList textures { QStringLiteral("teethTextures/%1/1_A2.jpg").arg(braced),
            QStringLiteral("teethTextures/%1/2_B1.jpg").arg(braced) };
        for (const QString &texture : textures)
            writeCaseFile(texture, "texture");
        // A later edit whose write failed goes with the scene.
        LogRecorder log;
        lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::TxCommit, scenePath(), 14);
        ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "unsent")));
        ASSERT_TRUE(lmtest::waitFor(
            [&] { return log.countContaining(QStringLiteral("lmx"), QStringLiteral("Scene Firestore write failed")); },
            30000));
        // The transaction that deletes the document and names it in the case. Refused, nothing deletes the
        // document blindly: the list that drops the variation takes it when it is sent.
        if (c.documentDeleteFails)
            lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::TxCommit, scenePath(), 3);

        const QFuture<bool> deleted = provider->deleteSceneData(sceneId);
        // Local at once: the files, the folder of textures, the pending write.
        EXPECT_FALSE(QFileInfo::exists(sceneFile()));
        EXPECT_FALSE(QFileInfo::exists(casePath(QStringLiteral("teethTextures/") + braced)));
        QStringList deletes;
        for (const SyncOutbox::Entry &entry : outboxEntries()) {
            EXPECT_EQ(entry.kind, SyncOutbox::StorageDelete);
            deletes << entry.path;
        }
        QStringList expectedDeletes { braced + QStringLiteral(".json"), textures[0], textures[1],
            QStringLiteral("thumbnails/") + braced + QStringLiteral(".jpg") };
        deletes.sort();
        expectedDeletes.sort();
        EXPECT_EQ(deletes, expectedDeletes);
        ASSERT_TRUE(waitFor(deleted));
        EXPECT_TRUE(deleted.result());
        EXPECT_TRUE(provider->localSceneHashes().isEmpty());
        EXPECT_TRUE(provider->remoteSceneHashes().isEmpty());
        if (c.documentDeleteFails) {
            EXPECT_EQ(log.countContaining(QStringLiteral("lmx"), QStringLiteral("Could not delete scene")), 1);
        } else {
            EXPECT_FALSE(readDocument(scenePath()).exists());
        }
        // Whatever the unsent write held never reaches the cloud.
        ASSERT_TRUE(waitForEmptyOutbox());
        if (c.documentDeleteFails)
            expectPushed("scene");
    }
}

TEST_F(ProviderScenesTest, ASceneDeletedElsewhereLeavesOnlyItsLocalTraces)
{
    auto provider = makeProvider();
    lmcloud::TestApi::holdTransfers(defaultApp.get(), true);
    const QString json = sceneId.toString(QUuid::WithBraces) + QStringLiteral(".json");
    const QFuture<void> upload = provider->writeSceneDataJson(sceneId, QByteArray(200 * 1024, 'j'));
    ASSERT_EQ(outboxEntries().size(), 1);

    provider->removeLocalSceneFiles(sceneId);
    EXPECT_TRUE(outboxEntries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(casePath(json)));
    provider->stopSync();
    lmcloud::TestApi::holdTransfers(defaultApp.get(), false);
    ASSERT_TRUE(waitFor(upload));
    int code = 0;
    EXPECT_TRUE(readObject(json, &code).isEmpty());
    EXPECT_NE(code, 0);
}

TEST_F(ProviderScenesTest, TeethTexturePathsStayInsideTheScenesFolder)
{
    auto provider = makeProvider();
    const QString folder = casePath(QStringLiteral("teethTextures/") + sceneId.toString(QUuid::WithBraces));
    struct Case
    {
        QString name;
        QString expected; // empty: refused
    };
    const std::vector<Case> cases {
        { QStringLiteral("A2"), folder + QStringLiteral("/11_A2.jpg") },
        { QStringLiteral("shade-1_b"), folder + QStringLiteral("/11_shade-1_b.jpg") },
        { QStringLiteral("../../x"), QString() },
        { QStringLiteral("a/b"), QString() },
        { QStringLiteral("A 2"), QString() },
        { QStringLiteral("A2\n"), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QFuture<QString> path = provider->teethTextureLocalPath(sceneId, 11, c.name);
        ASSERT_TRUE(path.isFinished());
        EXPECT_EQ(path.result(), c.expected);
    }
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(provider->teethTextureLocalPath(sceneId).result(), folder);
}

TEST_F(ProviderScenesTest, ListingsHoldOnlyWhatTravelsAsFilesAndWholeSceneIds)
{
    const QUuid upper = QUuid::createUuid();
    const QUuid bare = QUuid::createUuid();
    const QString braced = sceneId.toString(QUuid::WithBraces);
    const std::vector<std::pair<QString, QByteArray>> files {
        { QStringLiteral("requiredImages/RequiredFrontal.jpg"), "photo" },
        { QStringLiteral("thumbnails/") + braced + QStringLiteral(".jpg"), "thumbnail" },
        { QStringLiteral("sub/caseinfo.json"), "listed: the name differs in case" },
        { braced + QStringLiteral(".scene"), "scene" },
        { upper.toString(QUuid::WithBraces) + QStringLiteral(".SCENE"), "scene" },
        { bare.toString(QUuid::WithoutBraces) + QStringLiteral(".scene"), "scene" },
        { QUuid::createUuid().toString(QUuid::WithBraces) + QStringLiteral(".scene"), "" },
        { QStringLiteral("notascene.scene"), "x" },
        { braced + QStringLiteral(".conflict-20261217T063000000Z.scene"), "set aside" },
        { QStringLiteral("scenesInfo.json.temp"), "x" },
        { QStringLiteral("sub/part.TEMP"), "x" },
        { QStringLiteral(".hidden.jpg"), "x" },
        { QStringLiteral(".hiddenFolder/a.jpg"), "x" },
        { QStringLiteral("sub/caseInfo.json"), "x" },
        { QStringLiteral("caseInfo.dat"), "x" },
        { QStringLiteral("scenesInfo.json"), "[]" },
        { QStringLiteral("outbox.jsonl"), "" },
        { QStringLiteral("sidebyside.jpg"), "x" },
        { QStringLiteral("OrvoGenerated.jpg"), "x" },
    };
    for (const auto &[path, bytes] : files)
        writeCaseFile(path, bytes);
    // Links, to a file and to a folder outside the case, are passed by.
    writeCaseFile(QStringLiteral("../outside/secret.jpg"), "secret");
    ASSERT_TRUE(
        QFile::link(galleryRoot() + QStringLiteral("/outside/secret.jpg"), casePath(QStringLiteral("link.jpg"))));
    ASSERT_TRUE(QFile::link(galleryRoot() + QStringLiteral("/outside"), casePath(QStringLiteral("linkedFolder"))));

    auto provider = makeProvider();
    EXPECT_EQ(provider->listLocalFiles(),
        QStringList({ QStringLiteral("requiredImages/RequiredFrontal.jpg"), QStringLiteral("sub/caseinfo.json"),
            QStringLiteral("thumbnails/") + braced + QStringLiteral(".jpg") }));
    QList<QUuid> ids = provider->listLocalSceneIds();
    std::sort(ids.begin(), ids.end(), [](const QUuid &a, const QUuid &b) { return a.toString() < b.toString(); });
    QList<QUuid> expected { sceneId, upper, bare };
    std::sort(
        expected.begin(), expected.end(), [](const QUuid &a, const QUuid &b) { return a.toString() < b.toString(); });
    EXPECT_EQ(ids, expected);
}

// The start-up repair sends what the case folder holds and the outbox lost, and the uploader asks for what
// the cloud lacks: both go for the same photo and scene here, and whichever comes first sends each, once.
TEST_F(ProviderScenesTest, TheUploaderQueuesFilesAndScenesTheCloudLacks)
{
    const auto deviceB = secondDevice();
    const QUuid inCloud = QUuid::createUuid();
    ASSERT_TRUE(writeDocument(deviceB.get(),
        caseDocumentPath() + "/scenes/" + inCloud.toString(QUuid::WithBraces).toStdString(), sceneFields("same")));
    writeCaseFile(FirebaseCaseDataProvider::sceneFileName(inCloud), "same");
    writeCaseFile(FirebaseCaseDataProvider::sceneFileName(sceneId), "only here");
    writeCaseFile(photo, "photo");
    auto provider = makeProvider();
    // As the uploader's provider: the upload job compares the case folder with the cloud, not the provider.
    provider->leaveRepairToOwner();

    struct Case
    {
        QUuid scene;
        bool exists;
    };
    for (const Case &c : { Case { inCloud, true }, Case { QUuid::createUuid(), false } }) {
        const QFuture<FbResult<bool>> probe = provider->sceneDocumentExists(c.scene);
        ASSERT_TRUE(waitFor(probe));
        ASSERT_TRUE(probe.result().ok);
        EXPECT_EQ(probe.result().value, c.exists);
    }
    provider->enqueueScenePush(inCloud);
    provider->enqueueScenePush(sceneId);
    provider->enqueueFileUpload(photo);
    ASSERT_TRUE(waitFor(provider->waitForTransfers(600000)));
    ASSERT_TRUE(waitForEmptyOutbox());
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    EXPECT_FALSE(provider->transfersStalled());
    EXPECT_EQ(readObject(photo), QByteArray("photo"));
    EXPECT_EQ(recordsOf(photo), 1);
    expectPushed("only here");
    EXPECT_EQ(sceneDocumentCount(), 2u);
    // The scene the cloud held already is settled without a write, its local copy gone.
    EXPECT_FALSE(QFileInfo::exists(casePath(FirebaseCaseDataProvider::sceneFileName(inCloud))));
    EXPECT_TRUE(provider->listLocalSceneIds().isEmpty());
}

TEST_F(ProviderScenesTest, TheUploadersRequestsLeaveWhatTheProviderSentOrQueuedAlone)
{
    writeCaseFile(FirebaseCaseDataProvider::sceneFileName(sceneId), "only here");
    writeCaseFile(photo, "photo");
    {
        // Sent by the start-up repair before the uploader asks: nothing goes again.
        auto provider = makeProvider();
        ASSERT_TRUE(lmtest::waitFor([&] { return recordsOf(photo) == 1; }, 30000));
        ASSERT_TRUE(waitForEmptyOutbox());
        ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
        provider->enqueueFileUpload(photo);
        provider->enqueueScenePush(sceneId);
        ASSERT_TRUE(waitFor(provider->waitForTransfers(600000)));
        ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
        EXPECT_TRUE(outboxEntries().isEmpty());
        EXPECT_EQ(recordsOf(photo), 1);
        expectPushed("only here");
        EXPECT_EQ(sceneDocumentCount(), 1u);
    }

    // Queued before: a deletion a stopped program did not carry out yet, and an editor's save. The
    // uploader's requests keep both as they are (the deletion stays one, the save keeps the version it
    // was read from).
    writeCaseFile(photo, "photo");
    writeCaseFile(FirebaseCaseDataProvider::sceneFileName(sceneId), "edited");
    {
        SyncOutbox outbox(caseFolder());
        ASSERT_TRUE(outbox.load());
        outbox.enqueueStorageDelete(photo, 1);
        outbox.enqueueSceneWrite(sceneId, sha256("only here"), sha256("only here"));
    }
    const QList<SyncOutbox::Entry> queued = outboxEntries();
    ASSERT_EQ(queued.size(), 2);
    lmcloud::TestApi::setOnline(defaultApp.get(), false);
    auto provider = makeProvider();
    provider->enqueueFileUpload(photo);
    provider->enqueueScenePush(sceneId);
    const QList<SyncOutbox::Entry> after = outboxEntries();
    ASSERT_EQ(after.size(), queued.size());
    for (qsizetype i = 0; i < queued.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].id, queued[i].id);
        EXPECT_EQ(after[i].kind, queued[i].kind);
        EXPECT_EQ(after[i].baseSequence, queued[i].baseSequence);
        EXPECT_EQ(after[i].readContentHash, queued[i].readContentHash);
    }
}

TEST_F(ProviderScenesTest, AFailedTransferLeavesTheTransfersStalled)
{
    auto provider = makeProvider();
    EXPECT_FALSE(provider->transfersStalled());
    const QString lost = QStringLiteral("requiredImages/user_photo_100.jpg");
    writeCaseFile(lost, "photo");
    // The first try and its three repeats.
    lmcloud::TestApi::failNext(defaultApp.get(), lmcloud::Op::ObjectPutBegin, storagePath(lost), 7, 4);
    provider->enqueueFileUpload(lost);
    ASSERT_TRUE(waitFor(provider->waitForTransfers(600000)));
    EXPECT_TRUE(provider->transfersStalled());

    const QString sent = QStringLiteral("requiredImages/user_photo_101.jpg");
    writeCaseFile(sent, "photo");
    provider->enqueueFileUpload(sent);
    ASSERT_TRUE(waitFor(provider->waitForTransfers(600000)));
    EXPECT_EQ(readObject(sent), QByteArray("photo"));
    EXPECT_TRUE(provider->transfersStalled());
}

TEST_F(ProviderScenesTest, ADeletionKeepsAnotherDevicesEditItNeverSawAsAVariationOfItsOwn)
{
    // How the deleting device came to know the variation.
    enum class Knowledge {
        Pushed, // its provider pushed what it saw
        // The deleting provider was made after a restart: what this device saw of the variation is in its
        // case folder alone, an edit of it not sent yet.
        Restarted,
        // Its edit of what it saw is not sent yet (offline), and its listener heard another device's later
        // version while it showed the scene; the device shows its own version still.
        UnsentEdit,
        // It read the variation, and its listener heard another device's later version that nothing here
        // was given before the deletion.
        HeardAfterItsRead,
    };
    struct Case
    {
        const char *name;
        std::optional<QByteArray> editedElsewhere; // what another device wrote after this one's push
        Knowledge knowledge;
        bool kept;
    };
    const std::vector<Case> cases {
        { "the cloud holds what this device saw", std::nullopt, Knowledge::Pushed, false },
        { "another device edited it since", QByteArray("seen|their edit"), Knowledge::Pushed, true },
        { "restarted, the cloud holds what its unsent edit was made from", std::nullopt, Knowledge::Restarted,
            false },
        { "restarted, another device edited it since", QByteArray("seen|their edit"), Knowledge::Restarted, true },
        { "another device edited it while this one's edit waited", QByteArray("seen|their edit"),
            Knowledge::UnsentEdit, true },
        { "another device's edit heard after this one's read", QByteArray("seen|their edit"),
            Knowledge::HeardAfterItsRead, true },
    };
    const auto deviceB = secondDevice();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sceneId = QUuid::createUuid();
        const QString braced = sceneId.toString(QUuid::WithBraces);
        std::unique_ptr<FirebaseCaseDataProvider> provider;
        if (c.knowledge == Knowledge::Restarted) {
            ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields("seen")));
            writeCaseFile(FirebaseCaseDataProvider::sceneFileName(sceneId), "seen|mine");
            SyncOutbox outbox(caseFolder());
            ASSERT_TRUE(outbox.load());
            outbox.enqueueSceneWrite(sceneId, sha256("seen"));
        } else {
            provider = makeProvider();
            ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "seen")));
            ASSERT_TRUE(waitForEmptyOutbox());
        }
        ASSERT_TRUE(writeDocument(deviceB.get(), caseDocumentPath(),
            { { "scenes_meta",
                FieldValue::Array({ FieldValue::Map({ { "scene_id", FieldValue::String(braced.toStdString()) },
                    { "name", FieldValue::String("Smile") }, { "scene_data_type", FieldValue::String("c_pbin") } }) }) },
                { "owner_uid", FieldValue::String(uid) } }));
        if (c.knowledge == Knowledge::HeardAfterItsRead) {
            const QFuture<QByteArray> read = provider->readSceneData(sceneId);
            ASSERT_TRUE(waitFor(read));
            ASSERT_EQ(read.result(), QByteArray("seen"));
        }
        if (c.knowledge == Knowledge::UnsentEdit) {
            provider->startListeningToScene(sceneId, [](const QUuid &, const QByteArray &) {});
            lmcloud::TestApi::setOnline(defaultApp.get(), false);
            ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "seen|mine", sha256("seen"))));
            ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
            // The link comes back without the network's announcement: the edit stays unsent.
            lmcloud::TestApi::setOnline(defaultApp.get(), true);
        }
        if (c.editedElsewhere) {
            ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), sceneFields(*c.editedElsewhere)));
        }
        if (c.knowledge == Knowledge::HeardAfterItsRead) {
            ASSERT_TRUE(lmtest::waitFor(
                [&] { return provider->remoteSceneHashes().value(sceneId) == sha256(*c.editedElsewhere); }, 30000));
        }
        if (c.knowledge == Knowledge::UnsentEdit) {
            // The listener hears the other device's version.
            ASSERT_TRUE(lmtest::waitFor(
                [&] {
                    const QFuture<QByteArray> read = provider->readSceneData(sceneId);
                    return read.isFinished() && read.resultCount() > 0 && read.result() == *c.editedElsewhere;
                },
                30000));
            provider->stopListeningToScene();
            ASSERT_FALSE(outboxEntries().isEmpty());
        }
        // Deleted at once, before the new provider's first drain sends the unsent edit.
        if (c.knowledge == Knowledge::Restarted)
            provider = makeProvider();
        QSignalSpy kept(provider.get(), &LMAbstractCaseDataProvider::variationVersionKept);
        const QFuture<bool> deleted = provider->deleteSceneData(sceneId);
        ASSERT_TRUE(waitFor(deleted));
        ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
        EXPECT_FALSE(readDocument(scenePath()).exists());
        const QJsonArray listed
            = FirebaseCaseDataProvider::firestoreSceneListToJson(readDocument(caseDocumentPath()).Get("scenes_meta"));
        ASSERT_EQ(kept.size(), c.kept ? 1 : 0);
        if (!c.kept)
            continue;
        const QString copyId = kept.first().at(1).toString();
        EXPECT_EQ(kept.first().at(0).toString(), braced);
        EXPECT_FALSE(kept.first().at(3).toBool());
        const auto copy = std::find_if(listed.begin(), listed.end(), [&](const QJsonValue &entry) {
            return entry.toObject().value(QStringLiteral("scene_id")).toString() == copyId;
        });
        ASSERT_NE(copy, listed.end());
        EXPECT_TRUE(copy->toObject().value(QStringLiteral("name")).toString().startsWith(QStringLiteral("Smile (")));
        EXPECT_EQ(blobBytes(readDocument(caseDocumentPath() + "/scenes/" + copyId.toStdString()).Get("scene_data")),
            *c.editedElsewhere);
    }
}

namespace {

// A scene past the document limit, different for each seed.
QByteArray largeScene(int seed, qsizetype size = 3 * 512 * 1024)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7 + i / 4099) & 0xff);
    return bytes;
}

} // namespace

TEST_F(ProviderScenesTest, ADesignPastTheDocumentLimitTravelsThroughTheFileStore)
{
    const auto objectOf = [&](const std::string &object, int *code) {
        QByteArray buffer(8 * 1024 * 1024, Qt::Uninitialized);
        const auto read = firebase::storage::Storage::GetInstance(app.get())
                              ->GetReference(storagePath(QString::fromStdString(object)))
                              .GetBytes(buffer.data(), size_t(buffer.size()));
        await(read);
        *code = read.error();
        return read.error() == 0 ? buffer.left(qsizetype(*read.result())) : QByteArray();
    };
    const auto expectNamed = [&](const QByteArray &bytes) -> std::string {
        const MapFieldValue data = readDocument(scenePath()).GetData();
        EXPECT_EQ(data.count("scene_data"), 0u);
        EXPECT_EQ(data.at("scene_size").integer_value(), bytes.size());
        EXPECT_EQ(data.at("content_hash").string_value(), hexHash(bytes));
        EXPECT_EQ(data.at("format").string_value(), "c_pbin");
        const std::string object = data.at("scene_object").string_value();
        int code = -1;
        EXPECT_TRUE(objectOf(object, &code) == bytes) << "code " << code;
        return object;
    };
    const auto expectGone = [&](const std::string &object) {
        int code = 0;
        EXPECT_TRUE(lmtest::waitFor([&] { return objectOf(object, &code).isEmpty() && code == 2; }, 30000))
            << object << " is still in the file store";
    };
    const QByteArray first = largeScene(1);
    auto provider = makeProvider();
    QSignalSpy told(provider.get(), &LMAbstractCaseDataProvider::variationTooLargeForCloud);
    ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, first)));
    ASSERT_TRUE(waitForEmptyOutbox());
    const std::string firstObject = expectNamed(first);
    EXPECT_FALSE(QFileInfo::exists(sceneFile())) << "the cloud holds it: the local file goes";

    // Another provider of the case reads it whole, then saves over it: the object the document no longer
    // names goes.
    provider = makeProvider();
    const QFuture<QByteArray> read = provider->readSceneData(sceneId);
    ASSERT_TRUE(waitFor(read));
    EXPECT_TRUE(read.result() == first);
    const QByteArray second = largeScene(2, 5 * 1024 * 1024);
    ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, second, sha256(first))));
    ASSERT_TRUE(waitForEmptyOutbox());
    const std::string secondObject = expectNamed(second);
    EXPECT_NE(secondObject, firstObject);
    expectGone(firstObject);

    // Back under the limit, the scene is in its document again, as every version of the program reads it.
    ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, "small again", sha256(second))));
    ASSERT_TRUE(waitForEmptyOutbox());
    expectPushed("small again");
    expectGone(secondObject);

    // Deleting the variation takes its object with it.
    const QByteArray third = largeScene(4);
    ASSERT_TRUE(waitFor(provider->writeSceneData(sceneId, third, sha256("small again"))));
    ASSERT_TRUE(waitForEmptyOutbox());
    const std::string thirdObject = expectNamed(third);
    ASSERT_TRUE(waitFor(provider->deleteSceneData(sceneId)));
    EXPECT_FALSE(readDocument(scenePath()).exists());
    expectGone(thirdObject);
    EXPECT_EQ(told.size(), 0);
}

TEST_F(ProviderScenesTest, AReadOfALargeSceneTakesOnlyTheWholeObjectItsDocumentNames)
{
    const auto deviceB = secondDevice();
    const QByteArray scene = largeScene(3);
    const auto put = [&](const QString &relative, const QByteArray &bytes) {
        QTemporaryFile file;
        EXPECT_TRUE(file.open() && file.write(bytes) == bytes.size() && file.flush());
        const auto sent = firebase::storage::Storage::GetInstance(deviceB.get())
                              ->GetReference(storagePath(relative))
                              .PutFile(file.fileName().toUtf8().constData(), firebase::storage::Metadata());
        EXPECT_TRUE(await(sent) && sent.error() == 0);
    };
    const auto naming = [&](const QString &object, qint64 size) {
        return MapFieldValue { { "scene_object", FieldValue::String(object.toStdString()) },
            { "scene_size", FieldValue::Integer(size) }, { "content_hash", FieldValue::String(hexHash(scene)) },
            { "format", FieldValue::String("c_pbin") } };
    };
    enum Outcome { Read, Fails, Empty };
    struct Case
    {
        const char *name;
        QString object; // what the document names
        std::optional<QByteArray> stored; // the object's bytes in the file store; nullopt: none
        qint64 size;
        Outcome outcome;
    };
    const QString named = QStringLiteral("scene_data/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QByteArray altered = scene;
    altered[1000] = char(altered[1000] ^ 1);
    const std::vector<Case> cases {
        { "the object as named", named, scene, scene.size(), Read },
        { "an object whose bytes differ from the digest", named, altered, scene.size(), Fails },
        { "a size that is not the object's", named, scene, scene.size() - 1, Fails },
        { "no object", QStringLiteral("scene_data/") + QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt,
            scene.size(), Fails },
        { "a file of the case outside the scenes' folder", QStringLiteral("requiredImages/RequiredFrontal.jpg"),
            scene, scene.size(), Empty },
        { "a path out of the case", QStringLiteral("scene_data/../../other/scene"), std::nullopt, scene.size(), Empty },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sceneId = QUuid::createUuid();
        if (c.stored)
            put(c.object, *c.stored);
        ASSERT_TRUE(writeDocument(deviceB.get(), scenePath(), naming(c.object, c.size)));
        auto provider = makeProvider();
        provider->setSceneReadTimeLimit(3000);
        QFuture<QByteArray> read = provider->readSceneData(sceneId);
        ASSERT_TRUE(waitFor(read));
        bool failed = false;
        try {
            read.waitForFinished();
        } catch (const LMCaseDataError &) {
            failed = true;
        }
        EXPECT_EQ(failed, c.outcome == Fails);
        if (!failed) {
            EXPECT_TRUE(read.result() == (c.outcome == Read ? scene : QByteArray()));
        }
    }
}
