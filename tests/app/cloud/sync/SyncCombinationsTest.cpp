// The synchronisation pieces combined, on the embedded back-end with two devices: one table per way in
// which they could lose data together.

#include "EventLoopWait.h"
#include "SyncSimulation.h"

#include "CloudFutureTestSupport.h"
#include "CloudTestSupport.h"
#include "LogRecorder.h"

#include "cloud/CaseAssetSynchronizer.h"
#include "cloud/CaseChangeLog.h"
#include "cloud/FirebaseStorageTransferManager.h"
#include "cloud/SyncOutbox.h"
#include "cloudclient/TestApi.h"
#include "cloudclient/firebase/firestore/Firestore.h"
#include "cloudclient/firebase/storage/Metadata.h"
#include "cloudclient/firebase/storage/Storage.h"
#include "backend/LocalBackend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

using namespace syncsim;
using firebase::firestore::FieldValue;

namespace {

const QString photoPath = QStringLiteral("requiredImages/RequiredFrontal.jpg");

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList sceneIds(const QJsonArray &scenes)
{
    QStringList ids;
    for (const QJsonValue &entry : scenes)
        ids.append(entry.toObject().value(QStringLiteral("scene_id")).toString());
    return ids;
}

// Ids as one line, for comparisons whose failure is to be read.
std::string joined(const QStringList &ids)
{
    return ids.join(QLatin1Char(' ')).toStdString();
}

QString sceneNameOf(const QJsonArray &scenes, const QString &id)
{
    for (const QJsonValue &entry : scenes) {
        if (entry.toObject().value(QStringLiteral("scene_id")).toString() == id)
            return entry.toObject().value(QStringLiteral("name")).toString();
    }
    return {};
}

QJsonObject sceneEntry(const QString &id, const QString &name)
{
    return QJsonObject { { QStringLiteral("scene_id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } };
}

// Public: the tables' rows act on the fixture.
class SyncCombinationsTest : public ::testing::Test
{
public:
    SyncCombinationsTest()
        : a(cloud.root(), QStringLiteral("A"), cloud.account())
        , b(cloud.root(), QStringLiteral("B"), cloud.account())
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(cloud.isReady());
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
    }

    QString braced(const QUuid &id) const { return id.toString(QUuid::WithBraces); }

    // A new case made on the device: its information, listing one design, and the design's first content.
    void createCase(SyncDevice &device, const QByteArray &content = "v0")
    {
        caseId = QUuid::createUuid().toString(QUuid::WithBraces);
        scene = QUuid::createUuid();
        device.open(caseId);
        ASSERT_TRUE(cloudtest::waitFor(
            device.provider()->writeCaseMetaData(caseJson({ sceneEntry(braced(scene), QStringLiteral("Design 1")) }))));
        ASSERT_TRUE(cloudtest::waitFor(device.provider()->writeSceneData(scene, content)));
        settle();
        // The design screen shows it: the device follows the scene from here on.
        ASSERT_TRUE(cloudtest::waitFor(device.provider()->readSceneData(scene)));
    }

    // A new case made on A listing two designs, "Design 1" (`scene`) and a second one, whose list entry
    // goes to *second; B opens it.
    void createCaseOfTwoDesignsOpenOnBoth(QJsonObject *second)
    {
        createCase(a);
        const QUuid other = QUuid::createUuid();
        *second = sceneEntry(braced(other), QStringLiteral("Design 2"));
        ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeSceneData(other, "other")));
        ASSERT_TRUE(cloudtest::waitFor(
            a.provider()->writeCaseMetaData(caseJson({ sceneEntry(braced(scene), QStringLiteral("Design 1")), *second }))));
        b.open(caseId);
        settle();
    }

    QJsonObject caseJson(const QJsonArray &scenes) const
    {
        return QJsonObject { { QStringLiteral("id"), caseId }, { QStringLiteral("firstName"), QStringLiteral("Ada") },
            { QStringLiteral("lastName"), QStringLiteral("Lovelace") }, { QStringLiteral("scenes_meta"), scenes } };
    }

    void settle()
    {
        for (int pass = 0; pass < 3; ++pass) {
            ASSERT_NE(a.settle(), SyncDevice::Settled::Stuck) << a.stuckOn().toStdString();
            ASSERT_NE(b.settle(), SyncDevice::Settled::Stuck) << b.stuckOn().toStdString();
        }
    }

    // An edit as the design screen makes one: the scene read first (which follows it), then saved.
    QByteArray edit(SyncDevice &device, const QUuid &id, const QByteArray &suffix)
    {
        const QFuture<QByteArray> read = device.provider()->readSceneData(id);
        EXPECT_TRUE(cloudtest::waitFor(read));
        const QByteArray content = read.result() + '|' + suffix;
        EXPECT_TRUE(cloudtest::waitFor(device.provider()->writeSceneData(id, content)));
        return content;
    }

    void setPhoto(SyncDevice &device, const QByteArray &bytes)
    {
        const QString source = m_sources.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        device.provider()->setCasePhoto(source, RequiredFrontal);
    }

    // Waits until the cloud shows what is asked, running none of this thread's events meanwhile: what a
    // device sent lands there while the device, whose thread this is, hears nothing of it.
    // The variations the device lists once it opens the case, as its case information reads them.
    QStringList listedOn(SyncDevice &device)
    {
        device.open(caseId);
        const QFuture<QJsonObject> read = device.provider()->readCaseMetaData();
        if (!cloudtest::waitFor(read)) {
            ADD_FAILURE() << "the case information of " << device.name().toStdString() << " was not read";
            return {};
        }
        return sceneIds(read.result().value(QStringLiteral("scenes_meta")).toArray());
    }

    bool untilTheCloudShows(const std::function<bool()> &shows) const
    {
        for (int i = 0; i < 3000 && !shows(); ++i)
            cloudtest::await(firebase::firestore::Firestore::GetInstance(b.app())->Document("lmx_config/x").Get());
        return shows();
    }

    // The case's change records as (operation, path) pairs, in order.
    std::vector<std::pair<std::string, std::string>> records() const
    {
        std::vector<std::pair<std::string, std::string>> found;
        const auto query = firebase::firestore::Firestore::GetInstance(b.app())
                               ->Collection("lmx_cases/" + caseId.toStdString() + "/changes")
                               .OrderBy("seq")
                               .Get(firebase::firestore::Source::kServer);
        cloudtest::await(query);
        if (query.result()) {
            for (const auto &record : query.result()->documents())
                found.emplace_back(record.Get("operation").string_value(), record.Get("path").string_value());
        }
        return found;
    }

    // The case's files in the file store that hold the bytes.
    static QStringList pathsHolding(const CloudCase &stored, const QByteArray &bytes)
    {
        QStringList paths;
        for (auto object = stored.objects.cbegin(); object != stored.objects.cend(); ++object) {
            if (object.value() == bytes)
                paths.append(object.key());
        }
        return paths;
    }

    // The name under which the case document lists the photo file (a case-relative path); empty when
    // it lists none.
    QString listedPhotoName(const QString &path) const
    {
        const auto read = firebase::firestore::Firestore::GetInstance(b.app())
                              ->Document("lmx_cases/" + caseId.toStdString())
                              .Get(firebase::firestore::Source::kServer);
        cloudtest::await(read);
        if (!read.result() || !read.result()->exists())
            return {};
        const FieldValue photos = read.result()->Get("photos");
        if (!photos.is_array())
            return {};
        for (const FieldValue &photo : photos.array_value()) {
            const QJsonObject entry = FirebaseCaseDataProvider::firestoreMapToJson(photo.map_value());
            if (QStringLiteral("requiredImages/") + entry.value(QStringLiteral("filename")).toString() == path)
                return entry.value(QStringLiteral("description")).toString();
        }
        return {};
    }

    // Each device opens the case (a pull first) and then holds exactly the cloud's files, owing nothing.
    void expectDevicesHoldTheCloudsFiles()
    {
        for (SyncDevice *device : { &a, &b }) {
            device->open(caseId);
            settle();
        }
        const CloudCase stored = cloud.read(caseId);
        for (SyncDevice *device : { &a, &b }) {
            SCOPED_TRACE(device->name().toStdString());
            EXPECT_EQ(device->localFiles(caseId).keys(), stored.objects.keys());
            EXPECT_TRUE(device->localFiles(caseId) == stored.objects);
            EXPECT_EQ(device->outboxSize(caseId), 0);
        }
    }

    std::string objectPath(const QString &relative) const
    {
        return "lmx_cases/" + cloud.account().uid + "/" + caseId.toStdString() + "/" + relative.toStdString();
    }

    SyncCloud cloud;
    SyncDevice a;
    SyncDevice b;
    QString caseId;
    QUuid scene;

private:
    QTemporaryDir m_sources;
};

} // namespace

TEST_F(SyncCombinationsTest, ThePullKeepsWhatTheOutboxStillOwes)
{
    struct Case
    {
        const char *name;
        // Device B's part while A waits offline with its edit; A then restarts and opens the case (a pull
        // first, as an open does).
        std::function<void(SyncCombinationsTest &)> meanwhile;
        bool sceneEdit; // A's offline edit is of the scene, else of the frontal photo
        // A's photo is sent and recorded online, and A stops before it hears of the record: its entry is
        // left, and B's photo, made after it, is the one the cloud keeps.
        bool sentBeforeTheStop = false;
    };
    const std::vector<Case> cases {
        { "a scene edit and a delete record of its file left by an older version",
            [](SyncCombinationsTest &t) {
                auto *firestore = firebase::firestore::Firestore::GetInstance(t.b.app());
                const auto tombstone = CaseChangeLog::record(
                    *firestore, t.caseId, QStringLiteral("delete"), FirebaseCaseDataProvider::sceneFileName(t.scene));
                ASSERT_TRUE(cloudtest::await(tombstone));
            },
            true },
        { "a photo and a newer delete of it",
            [](SyncCombinationsTest &t) {
                t.b.open(t.caseId);
                t.setPhoto(t.b, "B's photo");
                t.settle();
                t.b.provider()->removeCasePhoto(RequiredFrontal);
                t.settle();
            },
            false },
        { "a photo and a newer photo of the same slot",
            [](SyncCombinationsTest &t) {
                t.b.open(t.caseId);
                t.setPhoto(t.b, QByteArray(150 * 1024, 'b'));
                t.settle();
            },
            false },
        { "a photo sent and recorded unheard, and a photo of the same slot made after it",
            [](SyncCombinationsTest &t) {
                t.b.open(t.caseId);
                t.setPhoto(t.b, "B's photo, made over A's");
                t.settle();
            },
            false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        QByteArray local;
        if (c.sentBeforeTheStop) {
            local = "A's photo";
            setPhoto(a, local);
            // The record is on its way once the entry is marked sent; from then on A's thread runs nothing.
            ASSERT_TRUE(lmtest::waitFor(
                [&] {
                    SyncOutbox outbox(a.caseFolder(caseId));
                    outbox.load();
                    return !outbox.entries().isEmpty() && outbox.entries().constFirst().sentAt > 0;
                },
                30000));
            ASSERT_TRUE(untilTheCloudShows([&] {
                return records() == std::vector<std::pair<std::string, std::string>> { { "upload", photoPath.toStdString() } };
            }));
        } else {
            a.setOnline(false);
            if (c.sceneEdit) {
                local = edit(a, scene, "offline by A");
            } else {
                local = "A's offline photo";
                setPhoto(a, local);
            }
            settle();
        }
        a.kill();
        c.meanwhile(*this);
        ASSERT_TRUE(a.start());
        a.open(caseId);
        if (!c.sceneEdit) {
            EXPECT_EQ(fileBytes(a.caseFolder(caseId) + QLatin1Char('/') + photoPath), local);
        }
        settle();

        EXPECT_EQ(a.outboxSize(caseId), 0);
        const CloudCase stored = cloud.read(caseId);
        if (c.sceneEdit) {
            EXPECT_EQ(stored.sceneDocuments.value(braced(scene)), local);
        } else if (c.sentBeforeTheStop) {
            // A's photo had its turn; B's replaced it.
            EXPECT_EQ(stored.objects.value(photoPath), QByteArray("B's photo, made over A's"));
            EXPECT_TRUE(pathsHolding(stored, local).isEmpty());
            expectDevicesHoldTheCloudsFiles();
        } else {
            // B's change came later: its version keeps the slot, and A's photo is kept beside it.
            const QStringList holding = pathsHolding(stored, local);
            ASSERT_EQ(holding.size(), 1);
            EXPECT_NE(holding.first(), photoPath);
            EXPECT_TRUE(listedPhotoName(holding.first()).startsWith(QStringLiteral("Natural Smile (A ")))
                << listedPhotoName(holding.first()).toStdString();
            expectDevicesHoldTheCloudsFiles();
        }
        a.close();
        b.close();
    }
}

TEST_F(SyncCombinationsTest, APullRunningWhileAFileIsSavedKeepsTheSavedFile)
{
    createCase(a);
    b.open(caseId);
    setPhoto(b, QByteArray(200 * 1024, 'b'));
    settle();
    a.close();

    // A's pull stops inside the photo's download; meanwhile the photo is saved on A.
    const QString folder = a.caseFolder(caseId);
    CaseAssetSynchronizer synchronizer(nullptr, a.context());
    synchronizer.setLocalCasePath(folder);
    synchronizer.setRemoteBasePath(
        QStringLiteral("lmx_cases/%1/%2").arg(QString::fromStdString(cloud.account().uid), caseId));
    QSignalSpy finished(&synchronizer, &CaseAssetSynchronizer::syncFinished);
    const QString photoFolder = folder + QStringLiteral("/requiredImages");
    ASSERT_FALSE(QFileInfo::exists(photoFolder));
    lmcloud::TestApi::holdTransfers(a.app(), true);
    ASSERT_TRUE(synchronizer.beginSync(0));
    // The download has started (its folder is made as it starts); after its first chunk it waits for
    // the transfers to be released.
    ASSERT_TRUE(lmtest::waitFor([&] { return QFileInfo::exists(photoFolder); }, 30000));
    QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + photoPath).absolutePath());
    {
        QFile saved(folder + QLatin1Char('/') + photoPath);
        ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
        saved.write("saved on A");
    }
    SyncOutbox outbox(folder);
    outbox.load();
    outbox.enqueueStoragePut(photoPath);
    lmcloud::TestApi::holdTransfers(a.app(), false);
    ASSERT_TRUE(finished.wait(30000) || finished.count() == 1);

    EXPECT_EQ(fileBytes(folder + QLatin1Char('/') + photoPath), QByteArray("saved on A"));
    EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + photoPath + QStringLiteral(".temp")));
    a.open(caseId);
    settle();
    EXPECT_EQ(cloud.read(caseId).objects.value(photoPath), QByteArray("saved on A"));
}

TEST_F(SyncCombinationsTest, OnlyFilesTheFileStoreHeldGetDeleteRecords)
{
    using Records = std::vector<std::pair<std::string, std::string>>;
    struct Case
    {
        const char *name;
        std::function<void(SyncCombinationsTest &)> act;
        std::function<Records(const SyncCombinationsTest &)> expected; // the records after `act`
    };
    const std::vector<Case> cases {
        { "the first save of a new scene", [](SyncCombinationsTest &t) { t.edit(t.a, QUuid::createUuid(), "new"); },
            [](const SyncCombinationsTest &) { return Records(); } },
        { "a scene whose file an older version left in the file store",
            [](SyncCombinationsTest &t) {
                const QString file = FirebaseCaseDataProvider::sceneFileName(t.scene);
                ASSERT_EQ(lmcloud::TestApi::seedObject(t.a.app(), t.objectPath(file), "old scene file"), 0);
                t.edit(t.a, t.scene, "saved");
            },
            [](const SyncCombinationsTest &) { return Records(); } },
        { "a photo removed before it was ever sent",
            [](SyncCombinationsTest &t) { t.a.provider()->removeCasePhoto(RequiredRetracted); },
            [](const SyncCombinationsTest &) { return Records(); } },
        { "a photo whose delete went through once without its record",
            [](SyncCombinationsTest &t) {
                t.setPhoto(t.a, "photo");
                t.settle();
                // The object goes past the log, as a delete whose record was lost leaves it.
                const auto removed = firebase::storage::Storage::GetInstance(t.b.app())
                                         ->GetReference(t.objectPath(photoPath))
                                         .Delete();
                ASSERT_TRUE(cloudtest::await(removed));
                t.a.provider()->removeCasePhoto(RequiredFrontal);
            },
            [](const SyncCombinationsTest &) {
                return Records { { "upload", photoPath.toStdString() }, { "delete", photoPath.toStdString() } };
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        c.act(*this);
        settle();
        EXPECT_EQ(records(), c.expected(*this));
        EXPECT_EQ(a.outboxSize(caseId), 0);
        EXPECT_TRUE(cloud.read(caseId).objects.isEmpty() || !c.expected(*this).empty());
        a.close();
    }
}

TEST_F(SyncCombinationsTest, AWriteThatWaitedOfflineDoesNotOverwriteANewerCloudEdit)
{
    enum class Return { Reconnect, Restart, Flush };
    enum class Elsewhere { Nothing, Edited, Deleted };
    struct Case
    {
        const char *name;
        Return back;
        Elsewhere elsewhere;
    };
    const std::vector<Case> cases {
        { "reconnecting after another device's edit", Return::Reconnect, Elsewhere::Edited },
        { "restarting after another device's edit", Return::Restart, Elsewhere::Edited },
        { "flushing after another device's edit", Return::Flush, Elsewhere::Edited },
        { "reconnecting after the scene was deleted elsewhere", Return::Reconnect, Elsewhere::Deleted },
        { "reconnecting with no other edit", Return::Reconnect, Elsewhere::Nothing },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        b.open(caseId);
        settle();
        a.setOnline(false);
        const QByteArray mine = edit(a, scene, "A offline");
        settle();
        QByteArray theirs = "v0";
        if (c.elsewhere == Elsewhere::Edited) {
            theirs = edit(b, scene, "B online");
        } else if (c.elsewhere == Elsewhere::Deleted) {
            ASSERT_TRUE(cloudtest::waitFor(b.provider()->readCaseMetaData()));
            ASSERT_TRUE(cloudtest::waitFor(b.provider()->writeScenesMetaData(QJsonArray())));
            ASSERT_TRUE(cloudtest::waitFor(b.provider()->deleteSceneData(scene)));
        }
        settle();
        switch (c.back) {
        case Return::Reconnect:
            a.setOnline(true);
            break;
        case Return::Restart:
            a.kill();
            ASSERT_TRUE(a.start());
            a.open(caseId);
            break;
        case Return::Flush:
            a.setOnline(true, false);
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->flushPendingWrites(30000)));
            break;
        }
        settle();

        const CloudCase stored = cloud.read(caseId);
        EXPECT_EQ(a.outboxSize(caseId), 0);
        if (c.elsewhere == Elsewhere::Nothing) {
            EXPECT_EQ(stored.sceneDocuments.value(braced(scene)), mine);
            EXPECT_EQ(sceneIds(stored.scenes), QStringList { braced(scene) });
        } else {
            if (c.elsewhere == Elsewhere::Edited) {
                EXPECT_EQ(stored.sceneDocuments.value(braced(scene)), theirs);
            }
            else
                EXPECT_FALSE(stored.sceneDocuments.contains(braced(scene)));
            // A's edit is a variation of its own, listed for every device, named after the variation (also
            // when another device deleted it), A and the time.
            const QStringList listed = sceneIds(stored.scenes);
            ASSERT_EQ(listed.size(), c.elsewhere == Elsewhere::Edited ? 2 : 1);
            const QString copy = listed.last();
            EXPECT_EQ(stored.sceneDocuments.value(copy), mine);
            EXPECT_TRUE(sceneNameOf(stored.scenes, copy).startsWith(QStringLiteral("Design 1 (A ")))
                << sceneNameOf(stored.scenes, copy).toStdString();
            EXPECT_EQ(listedOn(b), listed);
        }
        a.close();
        b.close();
    }
}

TEST_F(SyncCombinationsTest, SavesInQuickSuccessionAreNoConflictWithThemselves)
{
    createCase(a);
    a.provider()->readSceneData(scene);
    settle();
    // The second save leaves before the first one's answer is back.
    ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeSceneData(scene, "v0|first")));
    ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeSceneData(scene, "v0|first|second")));
    settle();
    const CloudCase stored = cloud.read(caseId);
    EXPECT_EQ(stored.sceneDocuments.value(braced(scene)), QByteArray("v0|first|second"));
    EXPECT_EQ(stored.scenes.size(), 1);
}

TEST_F(SyncCombinationsTest, SceneListSavesMergeWithWhatOthersChanged)
{
    struct Case
    {
        const char *name;
        // B's list save, made from the list B knew before A's change.
        bool viaCaseInformation;
        bool bRemovesItsScene;
    };
    const std::vector<Case> cases {
        { "a stale scene list", false, false },
        { "stale case information", true, false },
        { "a stale list that removes a scene", false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        b.open(caseId);
        const QFuture<QJsonObject> known = b.provider()->readCaseMetaData();
        ASSERT_TRUE(cloudtest::waitFor(known));
        const QJsonArray bList = known.result().value(QStringLiteral("scenes_meta")).toArray();
        // A adds a variation (as a conflict copy does) after B read the list.
        const QUuid added = QUuid::createUuid();
        QJsonArray aList = bList;
        aList.append(sceneEntry(braced(added), QStringLiteral("A's variation")));
        ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeSceneData(added, "added")));
        ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeScenesMetaData(aList)));
        settle();

        const QJsonArray bSaves = c.bRemovesItsScene ? QJsonArray() : bList;
        if (c.viaCaseInformation)
            ASSERT_TRUE(cloudtest::waitFor(b.provider()->writeCaseMetaData(caseJson(bSaves))));
        else
            ASSERT_TRUE(cloudtest::waitFor(b.provider()->writeScenesMetaData(bSaves)));
        settle();
        const QStringList expected
            = c.bRemovesItsScene ? QStringList { braced(added) } : QStringList { braced(scene), braced(added) };
        EXPECT_EQ(sceneIds(cloud.read(caseId).scenes), expected);
        a.close();
        b.close();
    }
}

TEST_F(SyncCombinationsTest, ACaseMadeHereStartsItsMarkerFromItsOwnRecords)
{
    struct Case
    {
        const char *name;
        bool aUploadsFirst; // A's photo is the case's first record
        bool bRecordsBeforeA; // B records before A's photo
        qint64 markerAfterA;
    };
    const std::vector<Case> cases {
        { "only the case information", false, false, 0 },
        { "its own first record", true, false, 1 },
        { "another device's record first", true, true, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        if (c.bRecordsBeforeA) {
            b.open(caseId);
            b.provider()->setCasePhoto(QString(), RequiredRetracted); // nothing: no file
            setPhoto(b, "B's first photo");
            settle();
        }
        if (c.aUploadsFirst) {
            setPhoto(a, "A's photo");
            settle();
        }
        EXPECT_EQ(a.marker(caseId), c.markerAfterA);
        // Another device replaces the photo: A receives it at its next open.
        b.open(caseId);
        setPhoto(b, "B's replacement");
        settle();
        a.open(caseId);
        settle();
        EXPECT_EQ(fileBytes(a.caseFolder(caseId) + QLatin1Char('/') + photoPath), QByteArray("B's replacement"));
        a.close();
        b.close();
    }
}

TEST_F(SyncCombinationsTest, ADeletedCaseGetsNothingMoreFromAnyDevice)
{
    enum class When { OutboxOfARestart, OpenCaseSaves, Reconnect };
    struct Case
    {
        const char *name;
        When when;
    };
    const std::vector<Case> cases {
        { "what the outbox holds when the device restarts", When::OutboxOfARestart },
        { "what the open case saves after the deletion", When::OpenCaseSaves },
        { "what waited offline, at the reconnection", When::Reconnect },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        setPhoto(a, "photo");
        settle();
        if (c.when != When::OpenCaseSaves) {
            a.setOnline(false);
            setPhoto(a, "offline photo");
            edit(a, scene, "offline edit");
            settle();
        }
        b.open(caseId);
        settle();
        ASSERT_TRUE(b.deleteCase(caseId));
        switch (c.when) {
        case When::OutboxOfARestart:
            a.kill();
            ASSERT_TRUE(a.start());
            a.open(caseId);
            break;
        case When::OpenCaseSaves:
            setPhoto(a, "after the deletion");
            edit(a, scene, "after the deletion");
            break;
        case When::Reconnect:
            a.setOnline(true);
            break;
        }
        settle();
        ASSERT_TRUE(a.provider());
        EXPECT_TRUE(a.provider()->isDeletedInCloud());
        const CloudCase stored = cloud.read(caseId);
        EXPECT_FALSE(stored.exists);
        EXPECT_TRUE(stored.sceneDocuments.isEmpty());
        EXPECT_EQ(stored.changeRecords, 0);
        EXPECT_TRUE(stored.objects.isEmpty());
        a.close();
    }
}

TEST_F(SyncCombinationsTest, TheBackEndRefusesWritesUnderADeletedCase)
{
    createCase(a);
    a.close();
    ASSERT_TRUE(a.deleteCase(caseId));
    auto *firestore = firebase::firestore::Firestore::GetInstance(b.app());
    struct Case
    {
        const char *name;
        std::function<int()> write; // the error code
    };
    const std::vector<Case> cases {
        { "case document",
            [&] {
                const auto set
                    = firestore->Document("lmx_cases/" + caseId.toStdString())
                          .Set({ { "change_seq", FieldValue::Integer(1) } }, firebase::firestore::SetOptions::Merge());
                cloudtest::await(set);
                return set.error();
            } },
        { "change record",
            [&] {
                const auto record = CaseChangeLog::record(*firestore, caseId, QStringLiteral("upload"), photoPath);
                cloudtest::await(record);
                return record.error();
            } },
        { "file store object",
            [&] {
                QTemporaryFile source;
                source.open();
                source.write("x");
                source.flush();
                const auto put
                    = firebase::storage::Storage::GetInstance(b.app())
                          ->GetReference(objectPath(photoPath))
                          .PutFile(QFile::encodeName(source.fileName()).constData(), firebase::storage::Metadata());
                cloudtest::await(put);
                return put.error();
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.write(), 7);
    }
    // Its owner learns of the deletion; another user does not.
    const auto tombstone = firestore->Document("lmx_deleted_cases/" + caseId.toStdString()).Get();
    ASSERT_TRUE(cloudtest::await(tombstone));
    ASSERT_EQ(tombstone.error(), 0);
    EXPECT_TRUE(tombstone.result()->exists());
    EXPECT_TRUE(cloud.read(caseId).sceneDocuments.isEmpty());
}

TEST_F(SyncCombinationsTest, AnEntryWhoseTransferOrRecordIsUnderWayIsNotSentAgain)
{
    enum class Held { Record, Upload };
    struct Case
    {
        const char *name;
        Held held;
        bool reconnect; // the drain comes from a reconnection, else from a flush
    };
    const std::vector<Case> cases {
        { "a flush while the record waits", Held::Record, false },
        { "a reconnection while the record waits", Held::Record, true },
        { "a flush while the upload runs", Held::Upload, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        QSignalSpy uploaded(a.provider()->transferManager(), &FirebaseStorageTransferManager::fileUploaded);

        // Device B holds the store's write lease: A's record waits behind it.
        std::mutex mutex;
        std::condition_variable changed;
        bool leaseTaken = false;
        bool release = false;
        firebase::Future<void> holder;
        // The upload is under way (its path claimed, its first chunk sent) before anything is held.
        lmcloud::TestApi::holdTransfers(a.app(), true);
        setPhoto(a, QByteArray(150 * 1024, 'p'));
        QTRY_VERIFY_WITH_TIMEOUT(a.provider()->transferManager()->hasJob(photoPath), 30000);
        if (c.held == Held::Record) {
            holder = firebase::firestore::Firestore::GetInstance(b.app())->RunTransaction(
                [&,
                    document = firebase::firestore::Firestore::GetInstance(b.app())->Document("lmx_cases/"
                        + caseId.toStdString())](firebase::firestore::Transaction &transaction, std::string &message) {
                    firebase::firestore::Error code = firebase::firestore::kErrorOk;
                    transaction.Get(document, &code, &message);
                    std::unique_lock lock(mutex);
                    leaseTaken = true;
                    changed.notify_all();
                    changed.wait(lock, [&] { return release; });
                    return firebase::firestore::kErrorOk;
                });
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return leaseTaken; }));
            lmcloud::TestApi::holdTransfers(a.app(), false);
        }
        if (c.held == Held::Record) {
            ASSERT_TRUE(uploaded.wait(30000));
            // The record is under way once its first read waits for B's lease.
            const std::shared_ptr<lmcloud::LocalBackend> backend = lmcloud::TestApi::backend(a.app());
            QTRY_VERIFY_WITH_TIMEOUT(backend->leaseWaiters() > 0, 30000);
        }
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();

        if (c.reconnect) {
            a.setOnline(false);
            a.setOnline(true);
        } else {
            a.provider()->flushPendingWrites(30000);
        }
        if (c.held == Held::Record) {
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            changed.notify_all();
            ASSERT_TRUE(cloudtest::await(holder));
        } else {
            lmcloud::TestApi::holdTransfers(a.app(), false);
        }
        settle();
        EXPECT_EQ(uploaded.count(), 1);
        EXPECT_EQ(
            records(), (std::vector<std::pair<std::string, std::string>> { { "upload", photoPath.toStdString() } }));
        EXPECT_EQ(a.outboxSize(caseId), 0);
        a.close();
    }
}

TEST_F(SyncCombinationsTest, ReconnectingSendsWhatTheOpenCaseOwes)
{
    struct Case
    {
        const char *name;
        bool scene;
        bool photo;
        bool caseInformation;
        // Online, the scene's write fails while a drain passes it by as under way (the network gone
        // for a moment): the failure is heard after the drain.
        bool failingWrite = false;
    };
    const std::vector<Case> cases {
        { "a scene edit", true, false, false },
        { "a photo", false, true, false },
        { "case information", false, false, true },
        { "all of them", true, true, true },
        { "a scene edit whose write fails as a drain passes it by", true, false, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        edit(a, scene, "seen");
        settle();
        if (c.failingWrite)
            lmcloud::TestApi::failNext(
                a.app(), lmcloud::Op::TxGet, "**/scenes/" + braced(scene).toStdString(), firebase::firestore::kErrorUnavailable);
        else
            a.setOnline(false);
        QByteArray content;
        if (c.scene)
            content = edit(a, scene, c.failingWrite ? "failed once" : "offline");
        if (c.photo)
            setPhoto(a, "offline photo");
        if (c.caseInformation) {
            QJsonObject json = caseJson({ sceneEntry(braced(scene), QStringLiteral("Design 1")) });
            json.insert(QStringLiteral("firstName"), QStringLiteral("Grace"));
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeCaseMetaData(json)));
        }
        if (c.failingWrite) {
            // A's thread has run nothing since the write: its failure is still to be heard.
            a.provider()->flushPendingWrites(30000);
        } else {
            settle();
            a.setOnline(true);
        }
        settle();

        EXPECT_EQ(a.outboxSize(caseId), 0);
        const CloudCase stored = cloud.read(caseId);
        if (c.scene) {
            EXPECT_EQ(stored.sceneDocuments.value(braced(scene)), content);
        }
        if (c.photo) {
            EXPECT_EQ(stored.objects.value(photoPath), QByteArray("offline photo"));
        }
        if (c.caseInformation) {
            b.open(caseId);
            const QFuture<QJsonObject> read = b.provider()->readCaseMetaData();
            ASSERT_TRUE(cloudtest::waitFor(read));
            EXPECT_EQ(read.result().value(QStringLiteral("firstName")).toString(), QStringLiteral("Grace"));
            b.close();
        }
        a.close();
    }
}

TEST_F(SyncCombinationsTest, NoStopOfTheProgramLeavesALocalChangeUnsent)
{
    enum class Stop { PhotoWithoutEntry, PhotoLost, SceneWithoutEntry, AfterTheRecord };
    struct Case
    {
        const char *name;
        Stop stop;
    };
    const std::vector<Case> cases {
        // What a program of an older version left when it stopped between its local write and its entry.
        { "a photo written without its outbox entry", Stop::PhotoWithoutEntry },
        { "a photo removed without its outbox entry", Stop::PhotoLost },
        { "a scene written without its outbox entry", Stop::SceneWithoutEntry },
        // Killed once the change record was in, before the entry was dropped.
        { "a transfer recorded just before the program stopped", Stop::AfterTheRecord },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        const QString photoFile = a.caseFolder(caseId) + QLatin1Char('/') + photoPath;
        QByteArray expected = "photo";
        setPhoto(a, expected);
        settle();
        switch (c.stop) {
        case Stop::PhotoWithoutEntry: {
            a.close();
            expected = "changed here, never queued";
            QFile stranded(photoFile);
            ASSERT_TRUE(stranded.open(QIODevice::WriteOnly));
            stranded.write(expected);
            break;
        }
        case Stop::PhotoLost:
            a.close();
            ASSERT_TRUE(QFile::remove(photoFile));
            break;
        case Stop::SceneWithoutEntry: {
            a.close();
            QFile stranded(a.caseFolder(caseId) + QLatin1Char('/') + FirebaseCaseDataProvider::sceneFileName(scene));
            ASSERT_TRUE(stranded.open(QIODevice::WriteOnly));
            stranded.write("v0|changed here, never queued");
            break;
        }
        case Stop::AfterTheRecord: {
            expected = "sent before the stop";
            QSignalSpy uploaded(a.provider()->transferManager(), &FirebaseStorageTransferManager::fileUploaded);
            setPhoto(a, expected);
            ASSERT_TRUE(uploaded.wait(30000));
            // The record is under way: it lands while this thread, the device's, runs nothing more.
            ASSERT_TRUE(untilTheCloudShows([&] { return records().size() >= 2; }));
            ASSERT_EQ(records().size(), 2u);
            a.killAbruptly();
            ASSERT_TRUE(a.start());
            break;
        }
        }
        a.open(caseId);
        settle();

        const CloudCase stored = cloud.read(caseId);
        EXPECT_EQ(a.outboxSize(caseId), 0);
        if (c.stop == Stop::SceneWithoutEntry) {
            const QStringList listed = sceneIds(stored.scenes);
            EXPECT_TRUE(std::any_of(listed.cbegin(), listed.cend(), [&](const QString &id) {
                return stored.sceneDocuments.value(id) == QByteArray("v0|changed here, never queued");
            }));
        } else {
            EXPECT_EQ(stored.objects.value(photoPath), expected);
            EXPECT_EQ(fileBytes(photoFile), expected);
        }
        const size_t uploads = c.stop == Stop::PhotoLost ? 1 : 2;
        EXPECT_EQ(records().size(), c.stop == Stop::SceneWithoutEntry ? 1u : uploads);
        expectDevicesHoldTheCloudsFiles();
        a.close();
        b.close();
    }
}

TEST_F(SyncCombinationsTest, APhotoReplacedOnTwoDevicesKeepsBoth)
{
    enum class Order {
        ABackFirst,
        BBackFirst,
        AWaitedOverARestart,
        BothOnlineAtOnce,
        ADeletesOffline,
        BNeverPulledBeforeItsPhoto,
        ASavesWhileFetchingTheWinner,
    };
    struct Case
    {
        const char *name;
        Order order;
        const char *inSlot; // whose photo keeps the slot: "A", "B", "either" or "none"
    };
    const std::vector<Case> cases {
        { "both offline, A back first", Order::ABackFirst, "A" },
        { "both offline, B back first", Order::BBackFirst, "B" },
        { "A's change waited over a restart", Order::AWaitedOverARestart, "B" },
        { "both online at once", Order::BothOnlineAtOnce, "either" },
        { "a delete made offline against a newer photo", Order::ADeletesOffline, "B" },
        { "B's photo made on a copy no pull had reached yet", Order::BNeverPulledBeforeItsPhoto, "A" },
        { "A's photo saved while the photo that won the slot comes down", Order::ASavesWhileFetchingTheWinner, "B" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        setPhoto(a, "the first photo");
        settle();
        b.open(caseId);
        settle();
        const QByteArray aPhoto = "A's photo";
        // Large enough that a held transfer of it stops after its first chunk.
        const QByteArray bPhoto = c.order == Order::ASavesWhileFetchingTheWinner ? QByteArray(200 * 1024, 'b')
                                                                                  : QByteArray("B's photo");
        switch (c.order) {
        case Order::ABackFirst:
        case Order::BBackFirst:
            a.setOnline(false);
            b.setOnline(false);
            setPhoto(a, aPhoto);
            setPhoto(b, bPhoto);
            settle();
            for (SyncDevice *device : c.order == Order::ABackFirst ? std::vector { &a, &b } : std::vector { &b, &a }) {
                device->setOnline(true);
                settle();
            }
            break;
        case Order::AWaitedOverARestart:
            a.setOnline(false);
            setPhoto(a, aPhoto);
            settle();
            a.kill();
            setPhoto(b, bPhoto);
            settle();
            ASSERT_TRUE(a.start());
            a.open(caseId);
            settle();
            break;
        case Order::BothOnlineAtOnce:
            setPhoto(a, aPhoto);
            setPhoto(b, bPhoto);
            settle();
            break;
        case Order::ADeletesOffline:
            a.setOnline(false);
            a.provider()->removeCasePhoto(RequiredFrontal);
            settle();
            setPhoto(b, bPhoto);
            settle();
            a.setOnline(true);
            settle();
            break;
        case Order::ASavesWhileFetchingTheWinner: {
            // A's offline delete gives way to B's photo, which A then fetches; A saves a photo of its own
            // while the fetch is under way.
            a.setOnline(false);
            a.provider()->removeCasePhoto(RequiredFrontal);
            settle();
            setPhoto(b, bPhoto);
            settle();
            lmcloud::TestApi::holdTransfers(a.app(), true);
            a.setOnline(true);
            ASSERT_TRUE(lmtest::waitFor([&] { return a.provider()->transferManager()->hasJob(photoPath); }, 30000));
            setPhoto(a, aPhoto);
            lmcloud::TestApi::holdTransfers(a.app(), false);
            settle();
            break;
        }
        case Order::BNeverPulledBeforeItsPhoto:
            // B first opens the case offline: its copy stands on none of the case's records.
            b.dropLocalCopy(caseId);
            b.setOnline(false);
            b.open(caseId);
            setPhoto(b, bPhoto);
            settle();
            setPhoto(a, aPhoto);
            settle();
            b.setOnline(true);
            settle();
            break;
        }

        const CloudCase stored = cloud.read(caseId);
        const QByteArray slot = stored.objects.value(photoPath);
        if (QByteArrayView(c.inSlot) == "either")
            EXPECT_TRUE(slot == aPhoto || slot == bPhoto) << slot.toStdString();
        else
            EXPECT_EQ(slot, QByteArrayView(c.inSlot) == "A" ? aPhoto : bPhoto);
        // The other device's photo, when there was one, is kept beside it and listed for every device.
        if (c.order != Order::ADeletesOffline) {
            const QByteArray other = slot == aPhoto ? bPhoto : aPhoto;
            const QStringList holding = pathsHolding(stored, other);
            ASSERT_EQ(holding.size(), 1);
            EXPECT_TRUE(listedPhotoName(holding.first())
                            .startsWith(QStringLiteral("Natural Smile (%1 ").arg(slot == aPhoto ? "B" : "A")))
                << listedPhotoName(holding.first()).toStdString();
        } else {
            EXPECT_EQ(pathsHolding(stored, bPhoto), QStringList { photoPath });
        }
        expectDevicesHoldTheCloudsFiles();
        a.close();
        b.close();
    }
}

// A send that fails at one of its steps for a passing reason (a server whose database restarts under it
// answers with an internal error) is tried again by itself: nothing else asks for it, as the server
// stayed in reach.
TEST_F(SyncCombinationsTest, ASendThatFailedForAPassingReasonIsTriedAgain)
{
    enum class Sent { Photo, CaseInformation, Scene };
    struct Case
    {
        const char *name;
        Sent sent;
        lmcloud::Op op;
        const char *under; // the failing request's path below the case document's ("" the document)
        int code;
        int count;
    };
    const std::vector<Case> cases {
        { "a photo's claim", Sent::Photo, lmcloud::Op::TxCommit, "", firebase::firestore::kErrorInternal, 1 },
        { "a photo's look at the change log", Sent::Photo, lmcloud::Op::RunQuery, "/changes",
            firebase::firestore::kErrorInternal, 1 },
        // Every try of the transfer queue's own.
        { "a photo's transfer", Sent::Photo, lmcloud::Op::ObjectPutBegin, nullptr, firebase::storage::kErrorUnknown, 4 },
        { "a photo's change record", Sent::Photo, lmcloud::Op::TxCommit, "/changes/*",
            firebase::firestore::kErrorInternal, 1 },
        { "the case information", Sent::CaseInformation, lmcloud::Op::TxCommit, "",
            firebase::firestore::kErrorInternal, 1 },
        { "a scene", Sent::Scene, lmcloud::Op::TxCommit, "/scenes/*", firebase::firestore::kErrorInternal, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        const std::string pattern
            = c.under ? "lmx_cases/" + caseId.toStdString() + c.under : objectPath(photoPath);
        lmcloud::TestApi::failNext(a.app(), c.op, pattern, c.code, c.count);
        const QByteArray content = QByteArray("sent again: ") + c.name;
        switch (c.sent) {
        case Sent::Photo:
            a.provider()->storeFile(photoPath, content);
            break;
        case Sent::CaseInformation:
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeCaseMetaData(
                caseJson({ sceneEntry(braced(scene), QString::fromLatin1(content)) }))));
            break;
        case Sent::Scene:
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeSceneData(scene, content)));
            break;
        }
        const QString unsent = a.caseFolder(caseId) + QStringLiteral("/.caseInfo.unsent");
        EXPECT_TRUE(lmtest::waitFor(
            [&] { return a.outboxSize(caseId) == 0 && !QFileInfo::exists(unsent); }, 60000));
        switch (c.sent) {
        case Sent::Photo:
            EXPECT_TRUE(cloud.object(caseId, photoPath) == content);
            EXPECT_EQ(records(),
                (std::vector<std::pair<std::string, std::string>> { { "upload", photoPath.toStdString() } }));
            break;
        case Sent::CaseInformation:
            EXPECT_EQ(sceneNameOf(cloud.sceneList(caseId), braced(scene)), QString::fromLatin1(content));
            break;
        case Sent::Scene:
            EXPECT_TRUE(cloud.read(caseId).sceneDocuments.value(braced(scene)) == content);
            break;
        }
        a.close();
    }
}

TEST_F(SyncCombinationsTest, AFinishedPullAlwaysLeavesAMarker)
{
    createCase(a);
    // B's first open meets a case whose change log is empty.
    b.open(caseId);
    settle();
    EXPECT_EQ(b.marker(caseId), 0);

    // A stores a file, B then one of its own: B's record follows another device's, so its marker stays.
    const QString thumbnailPath = QStringLiteral("thumbnails/RequiredFrontal.jpg");
    ASSERT_TRUE(cloudtest::waitFor(a.provider()->storeFile(thumbnailPath, "A's thumbnail")));
    settle();
    setPhoto(b, "B's photo");
    settle();
    // A sees B's photo and replaces it.
    a.open(caseId);
    settle();
    setPhoto(a, "A's photo, made over B's");
    settle();

    // B's next open brings A's version, and A's thumbnail.
    b.open(caseId);
    settle();
    EXPECT_EQ(fileBytes(b.caseFolder(caseId) + QLatin1Char('/') + photoPath), QByteArray("A's photo, made over B's"));
    EXPECT_EQ(fileBytes(b.caseFolder(caseId) + QLatin1Char('/') + thumbnailPath), QByteArray("A's thumbnail"));
    EXPECT_EQ(b.marker(caseId), qint64(records().size()));
}

TEST_F(SyncCombinationsTest, AVariationDeletedHereLeavesNoDocumentAndKeepsLaterEdits)
{
    enum class After { OfflineThenStopped, EditedFromAnOldRead };
    struct Case
    {
        const char *name;
        After after;
    };
    const std::vector<Case> cases {
        // The list without the variation is in the cloud; the deletion of its document met no network,
        // and the program stopped with that deletion unsent.
        { "its document's deletion cut off offline, then the program stopped", After::OfflineThenStopped },
        // An editor left open on the variation saves it (offline) after the deletion, before the list's
        // send has been answered here.
        { "an edit of it from an old read, saved after the deletion", After::EditedFromAnOldRead },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject kept;
        createCaseOfTwoDesignsOpenOnBoth(&kept);
        const QFuture<QByteArray> oldRead = a.provider()->readSceneData(scene);
        ASSERT_TRUE(cloudtest::waitFor(oldRead));

        // A's case saves the list without the variation; its send lands while A's thread runs nothing more,
        // and A goes offline before it hears the answer.
        ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeCaseMetaData(caseJson({ kept }))));
        ASSERT_TRUE(untilTheCloudShows([&] { return !sceneIds(cloud.read(caseId).scenes).contains(braced(scene)); }));
        a.setOnline(false);
        // What the case does once its save has left: the variation's stored data goes.
        a.provider()->deleteSceneData(scene);
        const QByteArray stale = oldRead.result() + "|saved after the deletion";
        if (c.after == After::EditedFromAnOldRead)
            a.provider()->writeSceneData(
                scene, stale, QCryptographicHash::hash(oldRead.result(), QCryptographicHash::Sha256));
        settle();
        if (c.after == After::OfflineThenStopped) {
            a.kill();
            ASSERT_TRUE(a.start());
            a.open(caseId);
        } else {
            a.setOnline(true);
        }
        settle();

        const CloudCase stored = cloud.read(caseId);
        EXPECT_FALSE(stored.sceneDocuments.contains(braced(scene)));
        const QStringList listed = sceneIds(stored.scenes);
        EXPECT_FALSE(listed.contains(braced(scene)));
        // Every document is listed, and the late edit is a variation of its own.
        QStringList sortedListed = listed;
        sortedListed.sort();
        EXPECT_EQ(joined(sortedListed), joined(stored.sceneDocuments.keys()));
        if (c.after == After::EditedFromAnOldRead) {
            ASSERT_EQ(listed.size(), 2);
            EXPECT_EQ(listed.first(), kept.value(QStringLiteral("scene_id")).toString());
            EXPECT_EQ(stored.sceneDocuments.value(listed.last()), stale);
        } else {
            EXPECT_EQ(joined(listed), joined({ kept.value(QStringLiteral("scene_id")).toString() }));
        }
        EXPECT_EQ(a.outboxSize(caseId), 0);
        EXPECT_EQ(joined(listedOn(b)), joined(listed));
        a.close();
        b.close();
    }
}

TEST_F(SyncCombinationsTest, ARenameThatMetTheVariationsDeletionIsKeptOrTold)
{
    enum class Order {
        DeletionFirst, // B's deletion is in the cloud when A's offline rename is sent
        // B deleted offline from the list it had; A renamed online meanwhile: the deletion, sent later, takes
        // a variation under a name B never saw.
        RenameFirst,
        // B renamed it itself, the cloud took the rename but its answer never came, and B then deleted it:
        // the name in the cloud is B's own.
        OwnRenameUnanswered,
    };
    struct Case
    {
        const char *name;
        Order order;
    };
    const std::vector<Case> cases {
        { "the deletion reaches the cloud first", Order::DeletionFirst },
        { "the rename reaches the cloud first", Order::RenameFirst },
        { "the deleting device's own rename, unanswered", Order::OwnRenameUnanswered },
    };
    const QString newName = QStringLiteral("Final smile");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject kept;
        createCaseOfTwoDesignsOpenOnBoth(&kept);
        // B shows the case's list and the design it deletes.
        ASSERT_TRUE(cloudtest::waitFor(b.provider()->readCaseMetaData()));
        ASSERT_TRUE(cloudtest::waitFor(b.provider()->readSceneData(scene)));
        QSignalSpy keptOnB(b.provider(), &LMAbstractCaseDataProvider::variationVersionKept);
        const qsizetype toldBefore = a.lostRenames().size();

        const auto deleteOnB = [&] {
            ASSERT_TRUE(cloudtest::waitFor(b.provider()->writeCaseMetaData(caseJson({ kept }))));
            b.provider()->deleteSceneData(scene);
        };
        const auto rename = [&](SyncDevice &device) {
            ASSERT_TRUE(cloudtest::waitFor(device.provider()->writeCaseMetaData(
                caseJson({ sceneEntry(braced(scene), newName), kept }))));
        };
        switch (c.order) {
        case Order::DeletionFirst:
            a.setOnline(false);
            deleteOnB();
            settle();
            ASSERT_FALSE(sceneIds(cloud.read(caseId).scenes).contains(braced(scene)));
            rename(a);
            a.setOnline(true);
            break;
        case Order::RenameFirst:
            b.setOnline(false);
            deleteOnB();
            settle();
            rename(a);
            settle();
            ASSERT_EQ(sceneNameOf(cloud.read(caseId).scenes, braced(scene)), newName);
            b.setOnline(true);
            break;
        case Order::OwnRenameUnanswered: {
            std::atomic<bool> lost = false;
            lmcloud::TestApi::setReplyHook(
                b.app(), [&lost](const lmcloud::Request &request, lmcloud::Reply reply, lmcloud::ReplyHandler deliver) {
                    // Not a passing failure: nothing sends the rename again by itself.
                    if (request.op == lmcloud::Op::TxCommit && !lost.exchange(true))
                        reply = lmcloud::Reply::failure(firebase::firestore::kErrorResourceExhausted, "answer lost");
                    deliver(std::move(reply));
                });
            rename(b);
            settle();
            lmcloud::TestApi::setReplyHook(b.app(), {});
            ASSERT_TRUE(lost);
            ASSERT_EQ(sceneNameOf(cloud.read(caseId).scenes, braced(scene)), newName);
            deleteOnB();
            break;
        }
        }
        settle();

        const CloudCase stored = cloud.read(caseId);
        const QStringList listed = sceneIds(stored.scenes);
        EXPECT_FALSE(listed.contains(braced(scene)));
        EXPECT_FALSE(stored.sceneDocuments.contains(braced(scene)));
        QString copyId;
        for (const QString &id : listed) {
            if (sceneNameOf(stored.scenes, id) == newName)
                copyId = id;
        }
        const bool told = a.lostRenames().mid(toldBefore).contains(braced(scene));
        if (c.order == Order::RenameFirst) {
            // The variation stays under the name A gave it, as a variation of its own, and B hears so.
            ASSERT_FALSE(copyId.isEmpty()) << joined(listed);
            EXPECT_EQ(stored.sceneDocuments.value(copyId), QByteArray("v0"));
            ASSERT_EQ(keptOnB.size(), 1);
            EXPECT_EQ(keptOnB.first().at(0).toString(), braced(scene));
            EXPECT_EQ(keptOnB.first().at(1).toString(), copyId);
            EXPECT_FALSE(told);
        } else {
            EXPECT_TRUE(copyId.isEmpty()) << joined(listed);
            EXPECT_TRUE(keptOnB.isEmpty());
            // Only a rename that came after the deletion has nothing left to name.
            EXPECT_EQ(told, c.order == Order::DeletionFirst);
        }
        // Every document is listed.
        QStringList sortedListed = listed;
        sortedListed.sort();
        EXPECT_EQ(joined(sortedListed), joined(stored.sceneDocuments.keys()));
        EXPECT_EQ(joined(listedOn(a)), joined(listed));
        EXPECT_EQ(joined(listedOn(b)), joined(listed));
        a.close();
        b.close();
    }
}

TEST_F(SyncCombinationsTest, AVariationAddedWithoutAnAnswerAndThenDeletedStaysDeleted)
{
    enum class DeletedBy { ThisDeviceOffline, TheOtherDevice };
    enum class Answered { Neither, ContentOnly };
    struct Case
    {
        const char *name;
        DeletedBy deletedBy;
        Answered answered;
        bool editedAgain; // back and still offline, A saves the variation once more before it reconnects
        bool forgotten = false; // B deletes many more before A is back: the case document no longer lists it
    };
    const std::vector<Case> cases {
        { "deleted again on the adding device, offline", DeletedBy::ThisDeviceOffline, Answered::Neither, false },
        // A's list, sent again at its start, still names the variation.
        { "deleted on the other device, the content's answer heard but not the list's", DeletedBy::TheOtherDevice,
            Answered::ContentOnly, false },
        // A's content is sent again too, as the deleted document held it.
        { "deleted on the other device, neither answer heard", DeletedBy::TheOtherDevice, Answered::Neither, false },
        // What A saved after the deletion was seen by no one: it is kept as a variation of its own.
        { "deleted on the other device, then saved again on the adding one", DeletedBy::TheOtherDevice,
            Answered::Neither, true },
        { "deleted on the other device long before, the content's answer heard", DeletedBy::TheOtherDevice,
            Answered::ContentOnly, false, true },
        { "deleted on the other device long before, neither answer heard", DeletedBy::TheOtherDevice,
            Answered::Neither, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        b.open(caseId);
        settle();
        const QJsonObject first = sceneEntry(braced(scene), QStringLiteral("Design 1"));
        const QUuid added = QUuid::createUuid();
        const QJsonObject withAdded = caseJson({ first, sceneEntry(braced(added), QStringLiteral("Design 2")) });
        // A adds a variation; its saves land in the cloud, but A goes offline and stops before it hears
        // of them: A's thread runs no event from the sends on. Its content's answer alone may come first.
        if (c.answered == Answered::ContentOnly) {
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeSceneData(added, "added")));
            ASSERT_TRUE(lmtest::waitFor([&] { return a.outboxSize(caseId) == 0; }, 30000));
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeCaseMetaData(withAdded)));
        } else {
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeCaseMetaData(withAdded)));
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeSceneData(added, "added")));
            ASSERT_EQ(a.outboxSize(caseId), 1);
        }
        ASSERT_TRUE(untilTheCloudShows([&] {
            const CloudCase stored = cloud.read(caseId);
            return sceneIds(stored.scenes).contains(braced(added)) && stored.sceneDocuments.contains(braced(added));
        }));
        a.setOnline(false);
        a.kill();
        if (c.deletedBy == DeletedBy::TheOtherDevice) {
            // B reads the case, which lists the variation, and saves it without.
            const QFuture<QJsonObject> read = b.provider()->readCaseMetaData();
            ASSERT_TRUE(cloudtest::waitFor(read));
            ASSERT_TRUE(sceneIds(read.result().value(QStringLiteral("scenes_meta")).toArray()).contains(braced(added)));
            ASSERT_TRUE(cloudtest::waitFor(b.provider()->writeCaseMetaData(caseJson({ first }))));
            b.provider()->deleteSceneData(added);
            ASSERT_TRUE(untilTheCloudShows([&] {
                const CloudCase stored = cloud.read(caseId);
                return !sceneIds(stored.scenes).contains(braced(added))
                    && !stored.sceneDocuments.contains(braced(added));
            }));
            settle();
        }
        if (c.forgotten) {
            for (int deletion = 0; deletion < 70; ++deletion)
                ASSERT_TRUE(cloudtest::waitFor(b.provider()->deleteSceneData(QUuid::createUuid())));
            settle();
            const auto read = firebase::firestore::Firestore::GetInstance(b.app())
                                  ->Document("lmx_cases/" + caseId.toStdString())
                                  .Get(firebase::firestore::Source::kServer);
            ASSERT_TRUE(cloudtest::await(read) && read.result());
            const FieldValue listed = read.result()->Get("deleted_scenes");
            ASSERT_TRUE(listed.is_array());
            EXPECT_LE(listed.array_value().size(), 64u) << "the case document keeps the latest deletions only";
            for (const FieldValue &id : listed.array_value())
                ASSERT_NE(id.string_value(), braced(added).toStdString());
        }
        ASSERT_TRUE(a.start());
        const bool backOffline = c.deletedBy == DeletedBy::ThisDeviceOffline || c.editedAgain;
        a.setOnline(!backOffline);
        a.open(caseId);
        settle();
        if (c.deletedBy == DeletedBy::ThisDeviceOffline) {
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeCaseMetaData(caseJson({ first }))));
            a.provider()->deleteSceneData(added);
            settle();
        }
        const QByteArray later = "added|saved again";
        if (c.editedAgain) {
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeSceneData(added, later)));
            settle();
        }
        if (backOffline) {
            a.setOnline(true);
            settle();
        }

        const CloudCase stored = cloud.read(caseId);
        const QStringList listed = sceneIds(stored.scenes);
        if (c.editedAgain) {
            ASSERT_EQ(listed.size(), 2);
            EXPECT_EQ(listed.first(), braced(scene));
            EXPECT_NE(listed.last(), braced(added));
            EXPECT_EQ(stored.sceneDocuments.value(listed.last()), later);
        } else {
            EXPECT_EQ(joined(listed), joined({ braced(scene) }));
        }
        QStringList sortedListed = listed;
        sortedListed.sort();
        EXPECT_EQ(joined(stored.sceneDocuments.keys()), joined(sortedListed));
        EXPECT_EQ(a.outboxSize(caseId), 0);
        EXPECT_FALSE(QFileInfo::exists(QDir(a.caseFolder(caseId)).filePath(FirebaseCaseDataProvider::sceneFileName(added))));
        EXPECT_EQ(joined(listedOn(b)), joined(listed));
        a.close();
        b.close();
    }
}

TEST_F(SyncCombinationsTest, AnOpenCaseHearsOfFilesChangedElsewhereAndAPullBringsThem)
{
    enum class Change { PhotoSet, PhotoRemoved, CaseInformationOnly };
    struct Case
    {
        const char *name;
        Change change;
    };
    const std::vector<Case> cases {
        { "a photo replaced on the other device", Change::PhotoSet },
        { "a photo removed on the other device", Change::PhotoRemoved },
        { "only the case information changed there", Change::CaseInformationOnly },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createCase(a);
        setPhoto(a, "the first photo");
        settle();
        b.open(caseId);
        settle();
        const QJsonArray listed { sceneEntry(braced(scene), QStringLiteral("Design 1")) };
        int snapshots = 0;
        b.provider()->startListeningToVariations(
            listed, QString(), [&](const LMAbstractCaseDataProvider::VariationsSnapshot &) { ++snapshots; });
        QSignalSpy heard(b.provider(), &LMAbstractCaseDataProvider::remoteFilesChanged);
        // The first snapshot tells of the change log as it stands.
        ASSERT_TRUE(lmtest::waitFor([&] { return heard.count() > 0; }, 30000));
        settle();
        heard.clear();
        const int snapshotsBefore = snapshots;

        switch (c.change) {
        case Change::PhotoSet:
            setPhoto(a, "A's new photo");
            break;
        case Change::PhotoRemoved:
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->removeCasePhoto(RequiredFrontal)));
            break;
        case Change::CaseInformationOnly:
            ASSERT_TRUE(cloudtest::waitFor(a.provider()->writeCaseMetaData(
                caseJson({ sceneEntry(braced(scene), QStringLiteral("Design 1")),
                    sceneEntry(braced(QUuid::createUuid()), QStringLiteral("Design 2")) }))));
            break;
        }
        settle();
        const QString bPhoto = b.caseFolder(caseId) + QLatin1Char('/') + photoPath;
        if (c.change == Change::CaseInformationOnly) {
            // The document changed, and the listener heard it, but no file did.
            ASSERT_TRUE(lmtest::waitFor([&] { return snapshots > snapshotsBefore; }, 30000));
            settle();
            EXPECT_EQ(heard.count(), 0);
            EXPECT_EQ(fileBytes(bPhoto), QByteArray("the first photo"));
        } else {
            ASSERT_TRUE(lmtest::waitFor([&] { return heard.count() > 0; }, 30000));
            ASSERT_EQ(b.pull(caseId), SyncDevice::PullOutcome::Finished);
            if (c.change == Change::PhotoSet)
                EXPECT_EQ(fileBytes(bPhoto), QByteArray("A's new photo"));
            else
                EXPECT_FALSE(QFileInfo::exists(bPhoto));
        }
        b.provider()->stopListeningToVariations();
        b.close();
    }
}
