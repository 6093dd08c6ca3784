#include "CaseStoreTestSupport.h"
#include "LogRecorder.h"

#include "case/LMCaseStoreKey.h"
#include "platform/BigAES.h"

#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <functional>

using CaseStoreTest::CaseFolderTest;
using CaseStoreTest::failureOf;
using CaseStoreTest::FileSizeLimit;

namespace {

const QString lmx = QStringLiteral("lmx");

QJsonObject sampleCaseInfo(const QString &firstName = QStringLiteral("Ada"))
{
    return QJsonObject {
        { QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithBraces) },
        { QStringLiteral("firstName"), firstName },
        { QStringLiteral("lastName"), QStringLiteral("Lovelace") },
        { QStringLiteral("scenes_meta"),
            QJsonArray { QJsonObject { { QStringLiteral("name"), QStringLiteral("Design 1") },
                { QStringLiteral("scene_id"), QUuid::createUuid().toString(QUuid::WithBraces) },
                { QStringLiteral("scene_data_type"), QStringLiteral("c_pbin") } } } },
    };
}

QByteArray indentedJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// A caseInfo.dat frame as the store writes it, with the header fields given by the caller.
QByteArray frame(qint32 magic, qint32 length, const QByteArray &payload)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << magic << qint32(200) << length;
    return bytes + payload;
}

QByteArray validFrame(const QJsonObject &object)
{
    const QByteArray envelope = BigAES::Encrypt(indentedJson(object), caseStoreKey());
    return frame(qint32(0xA0B0C0D0), qint32(envelope.size()), envelope);
}

const QByteArray binaryPayload = QByteArray::fromHex("00ff00017f80") + QByteArray(3000, '\0') + "tail";

} // namespace

class LocalCaseInformationTest : public CaseFolderTest
{
};

TEST_F(LocalCaseInformationTest, WritesTheFramedEncipheredJsonAndReadsItBack)
{
    const QJsonObject info = sampleCaseInfo();
    ASSERT_EQ(failureOf(store->writeCaseMetaData(info)), QString());

    const QByteArray bytes = readFile(QStringLiteral("caseInfo.dat"));
    ASSERT_GE(bytes.size(), 12);
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("A0B0C0D0000000C8"));
    const qint32 length = qFromBigEndian<qint32>(bytes.constData() + 8);
    EXPECT_EQ(length % 16, 0);
    EXPECT_EQ(bytes.size(), 12 + length);
    EXPECT_EQ(BigAES::Decrypt(bytes.mid(12), caseStoreKey()), indentedJson(info));

    EXPECT_EQ(store->readCaseMetaData().result(), info);
    EXPECT_EQ(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath), info);
    // Nothing but the file itself: no temporary file is left behind.
    EXPECT_EQ(entries(), QStringList { QStringLiteral("caseInfo.dat") });
}

TEST_F(LocalCaseInformationTest, ReplacingKeepsOnlyTheNewestAndLeavesThePlainFormAlone)
{
    writeFile(QStringLiteral("caseInfo.json"), "{\"firstName\": \"Old\"}");
    ASSERT_EQ(failureOf(store->writeCaseMetaData(sampleCaseInfo(QStringLiteral("First")))), QString());
    const QJsonObject second = sampleCaseInfo(QStringLiteral("Second"));
    ASSERT_EQ(failureOf(store->writeCaseMetaData(second)), QString());
    EXPECT_EQ(store->readCaseMetaData().result(), second);
    EXPECT_EQ(entries(), (QStringList { QStringLiteral("caseInfo.dat"), QStringLiteral("caseInfo.json") }));
}

TEST_F(LocalCaseInformationTest, ThePlainFormIsConvertedOnFirstRead)
{
    struct Case
    {
        const char *name;
        QString plainFile;
        std::function<QJsonObject(const QString &, LMLocalFileCaseDataProvider &)> read;
    };
    const auto readAsync
        = [](const QString &, LMLocalFileCaseDataProvider &store) { return store.readCaseMetaData().result(); };
    const auto readSync = [](const QString &path, LMLocalFileCaseDataProvider &) {
        return LMLocalFileCaseDataProvider::readCaseMetaDataSync(path);
    };
    const Case cases[] = {
        { "caseInfo.json, task", QStringLiteral("caseInfo.json"), readAsync },
        { "caseInfo.json.temp, task", QStringLiteral("caseInfo.json.temp"), readAsync },
        { "caseInfo.json, at once", QStringLiteral("caseInfo.json"), readSync },
        { "caseInfo.json.temp, at once", QStringLiteral("caseInfo.json.temp"), readSync },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const QJsonObject info = sampleCaseInfo();
        writeFile(c.plainFile, indentedJson(info));
        EXPECT_EQ(c.read(casePath, *store), info);
        EXPECT_EQ(entries(), QStringList { QStringLiteral("caseInfo.dat") });
        EXPECT_EQ(c.read(casePath, *store), info);
    }
}

TEST_F(LocalCaseInformationTest, PlainFormThatDoesNotParseIsKept)
{
    // Converting would replace the only copy with one that reads as nothing.
    writeFile(QStringLiteral("caseInfo.json"), "{\"firstName\": \"Ada\", trailing garbage");
    EXPECT_TRUE(store->readCaseMetaData().result().isEmpty());
    EXPECT_EQ(readFile(QStringLiteral("caseInfo.json")), QByteArray("{\"firstName\": \"Ada\", trailing garbage"));
}

TEST_F(LocalCaseInformationTest, AnInterruptedReplacementIsReadFromItsTemporaryFile)
{
    const QJsonObject info = sampleCaseInfo();
    writeFile(QStringLiteral("caseInfo.dat.temp"), validFrame(info));
    // An older plain file is older than any framed one.
    writeFile(QStringLiteral("caseInfo.json"), indentedJson(sampleCaseInfo(QStringLiteral("Stale"))));
    EXPECT_EQ(store->readCaseMetaData().result(), info);
    EXPECT_EQ(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath), info);
}

TEST_F(LocalCaseInformationTest, DamagedFramesReadAsEmptyWithTheCorruptDataMessage)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const QByteArray envelope = BigAES::Encrypt(indentedJson(sampleCaseInfo()), caseStoreKey());
    const qint32 length = qint32(envelope.size());
    const Case cases[] = {
        { "wrong magic", frame(qint32(0xA0B0C0D1), length, envelope) },
        { "empty file", QByteArray() },
        { "header cut after the magic", QByteArray::fromHex("A0B0C0D0") },
        { "negative length", frame(qint32(0xA0B0C0D0), -16, envelope) },
        { "length not a multiple of 16", frame(qint32(0xA0B0C0D0), length - 1, envelope) },
        { "length past the end of the file", frame(qint32(0xA0B0C0D0), length + 16, envelope) },
        { "huge length", frame(qint32(0xA0B0C0D0), 0x7ffffff0, envelope) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("caseInfo.dat"), c.bytes);
        const QString expected = QStringLiteral("Error reading metadata for case %1: Case information data corrupt: %2")
                                     .arg(casePath, file(QStringLiteral("caseInfo.dat")));
        LogRecorder log;
        EXPECT_TRUE(store->readCaseMetaData().result().isEmpty());
        EXPECT_TRUE(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath).isEmpty());
        EXPECT_EQ(log.count(lmx, expected), 2);
    }
}

TEST_F(LocalCaseInformationTest, ForeignKeyReadsAsEmptyWithoutAnError)
{
    const QByteArray envelope = BigAES::Encrypt(indentedJson(sampleCaseInfo()), QByteArray(32, 'z'));
    writeFile(QStringLiteral("caseInfo.dat"), frame(qint32(0xA0B0C0D0), qint32(envelope.size()), envelope));
    LogRecorder log;
    EXPECT_TRUE(store->readCaseMetaData().result().isEmpty());
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Error reading metadata")), 0);
}

TEST_F(LocalCaseInformationTest, FolderWithoutCaseInformationReadsAsEmpty)
{
    const QString expected
        = QStringLiteral("Error reading metadata for case %1: Case bundle malformed: no metadata in %2")
              .arg(casePath, QDir(casePath).absolutePath());
    LogRecorder log;
    EXPECT_TRUE(store->readCaseMetaData().result().isEmpty());
    EXPECT_TRUE(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath).isEmpty());
    EXPECT_EQ(log.count(lmx, expected), 2);
}

TEST_F(LocalCaseInformationTest, WriteFailuresKeepTheOldFile)
{
    const QJsonObject old = sampleCaseInfo(QStringLiteral("Old"));
    ASSERT_EQ(failureOf(store->writeCaseMetaData(old)), QString());
    const QByteArray oldBytes = readFile(QStringLiteral("caseInfo.dat"));
    QJsonObject large = sampleCaseInfo(QStringLiteral("New"));
    large.insert(QStringLiteral("notes"), QString(20000, QLatin1Char('n')));
    {
        FileSizeLimit limit(4096);
        EXPECT_EQ(failureOf(store->writeCaseMetaData(large)),
            QStringLiteral("Cannot write case info file: ") + file(QStringLiteral("caseInfo.dat")));
    }
    EXPECT_EQ(readFile(QStringLiteral("caseInfo.dat")), oldBytes);
    EXPECT_EQ(entries(), QStringList { QStringLiteral("caseInfo.dat") });
    EXPECT_EQ(store->readCaseMetaData().result(), old);
}

TEST_F(LocalCaseInformationTest, CaseInformationThatCannotBeOpenedForWritingFails)
{
    // A folder in the file's place: nothing can replace it.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("caseInfo.dat"))));
    EXPECT_EQ(failureOf(store->writeCaseMetaData(sampleCaseInfo())),
        QStringLiteral("Cannot open case info file for writing: ") + file(QStringLiteral("caseInfo.dat")));
}

class LocalSceneFilesTest : public CaseFolderTest
{
};

TEST_F(LocalSceneFilesTest, PayloadsAndJsonFormsRoundTripByteForByte)
{
    const QUuid sceneId = QUuid::createUuid();
    const QString braced = sceneId.toString(QUuid::WithBraces);
    ASSERT_EQ(failureOf(store->writeSceneData(sceneId, binaryPayload)), QString());
    ASSERT_EQ(failureOf(store->writeSceneDataJson(sceneId, "{\"json\": true}")), QString());
    EXPECT_EQ(readFile(braced + QStringLiteral(".scene")), binaryPayload);
    EXPECT_EQ(store->readSceneData(sceneId).result(), binaryPayload);
    EXPECT_EQ(store->readSceneDataJson(sceneId).result(), QByteArray("{\"json\": true}"));
    EXPECT_EQ(entries(), (QStringList { braced + QStringLiteral(".json"), braced + QStringLiteral(".scene") }));
}

TEST_F(LocalSceneFilesTest, SceneListRoundTripsAndCounts)
{
    EXPECT_FALSE(store->hasSceneFile().result());
    const QJsonArray list { QJsonObject { { QStringLiteral("name"), QStringLiteral("Design") } } };
    ASSERT_EQ(failureOf(store->writeScenesMetaData(list)), QString());
    EXPECT_EQ(readFile(QStringLiteral("scenesInfo.json")), QJsonDocument(list).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(store->hasSceneFile().result());
    LogRecorder log;
    EXPECT_EQ(store->readSceneMetaData().result(), list);
    EXPECT_EQ(
        log.count(lmx, QStringLiteral("Reading scene metadata from: ") + file(QStringLiteral("scenesInfo.json"))), 1);
}

TEST_F(LocalSceneFilesTest, TemporaryFilesStandInForMissingOnes)
{
    const QUuid sceneId = QUuid::createUuid();
    const QString braced = sceneId.toString(QUuid::WithBraces);
    const QJsonArray list { QStringLiteral("pending") };
    writeFile(braced + QStringLiteral(".scene.temp"), binaryPayload);
    writeFile(braced + QStringLiteral(".json.temp"), "{}");
    writeFile(QStringLiteral("scenesInfo.json.temp"), QJsonDocument(list).toJson());
    EXPECT_EQ(store->readSceneData(sceneId).result(), binaryPayload);
    EXPECT_EQ(store->readSceneDataJson(sceneId).result(), QByteArray("{}"));
    EXPECT_EQ(store->readSceneMetaData().result(), list);
    // Only the list file itself counts as the case having one.
    EXPECT_FALSE(store->hasSceneFile().result());
}

TEST_F(LocalSceneFilesTest, MissingAndUnreadableScenesFailTheirFuture)
{
    const QUuid missing = QUuid::createUuid();
    const QString noFile = QStringLiteral("Case bundle malformed: no file for scene %1 in %2")
                               .arg(missing.toString(QUuid::WithBraces), casePath);
    EXPECT_EQ(failureOf(store->readSceneData(missing)), noFile);
    EXPECT_EQ(failureOf(store->readSceneDataJson(missing)), noFile);

    // A folder where the payload should be cannot be opened: that must not read as an empty scene.
    const QUuid unreadable = QUuid::createUuid();
    const QString scenePath = file(unreadable.toString(QUuid::WithBraces) + QStringLiteral(".scene"));
    ASSERT_TRUE(QDir().mkpath(scenePath));
    EXPECT_EQ(
        failureOf(store->readSceneData(unreadable)), QStringLiteral("Cannot open file for reading: ") + scenePath);
    EXPECT_EQ(failureOf(store->writeSceneData(unreadable, "new")),
        QStringLiteral("Cannot open file for writing: ") + scenePath);
}

TEST_F(LocalSceneFilesTest, FailedSceneWriteKeepsTheOldPayload)
{
    const QUuid sceneId = QUuid::createUuid();
    const QString name = sceneId.toString(QUuid::WithBraces) + QStringLiteral(".scene");
    ASSERT_EQ(failureOf(store->writeSceneData(sceneId, "old payload")), QString());
    {
        FileSizeLimit limit(4096);
        EXPECT_EQ(failureOf(store->writeSceneData(sceneId, QByteArray(100000, 'x'))),
            QStringLiteral("Cannot write file: ") + file(name));
        EXPECT_EQ(failureOf(store->writeScenesMetaData(QJsonArray { QString(10000, QLatin1Char('s')) })),
            QStringLiteral("Cannot write file: ") + file(QStringLiteral("scenesInfo.json")));
    }
    EXPECT_EQ(store->readSceneData(sceneId).result(), QByteArray("old payload"));
    EXPECT_EQ(entries(), QStringList { name });
}

TEST_F(LocalSceneFilesTest, DeletingRemovesOnlyThePayload)
{
    const QUuid sceneId = QUuid::createUuid();
    const QString braced = sceneId.toString(QUuid::WithBraces);
    EXPECT_FALSE(store->deleteSceneData(sceneId).result());
    ASSERT_EQ(failureOf(store->writeSceneData(sceneId, "payload")), QString());
    ASSERT_EQ(failureOf(store->writeSceneDataJson(sceneId, "{}")), QString());
    EXPECT_TRUE(store->deleteSceneData(sceneId).result());
    EXPECT_EQ(entries(), QStringList { braced + QStringLiteral(".json") });
}

TEST_F(LocalSceneFilesTest, RemoteSideOperationsDoNothingLocally)
{
    const QUuid sceneId = QUuid::createUuid();
    ASSERT_EQ(failureOf(store->writeSceneData(sceneId, "payload")), QString());
    const QStringList before = entries();

    const QFuture<void> flushed = store->flushPendingWrites(0);
    const QFuture<void> written = store->writeActiveSceneId(QString());
    EXPECT_TRUE(flushed.isFinished());
    EXPECT_FALSE(flushed.isCanceled());
    EXPECT_TRUE(written.isFinished());
    EXPECT_FALSE(written.isCanceled());
    bool called = false;
    store->startListeningToScene(sceneId, [&](const QUuid &, const QByteArray &) { called = true; });
    store->startListeningToVariations(
        {}, QString(), [&](const LMAbstractCaseDataProvider::VariationsSnapshot &) { called = true; });
    store->stopListeningToScene();
    store->stopListeningToVariations();
    store->stopSync();
    store->removeLocalSceneFiles(QUuid());
    // Scenes of a local case are deleted with deleteSceneData only.
    store->removeLocalSceneFiles(sceneId);
    EXPECT_FALSE(called);
    EXPECT_EQ(entries(), before);
}

TEST_F(LocalSceneFilesTest, DeletedFolderFailsEveryFileOperation)
{
    ASSERT_TRUE(QDir(casePath).removeRecursively());
    const QString missing = QStringLiteral("Case bundle doesn't exist: ") + casePath;
    const QUuid sceneId = QUuid::createUuid();
    struct Case
    {
        const char *name;
        std::function<QString()> failure;
    };
    const Case cases[] = {
        { "readSceneMetaData", [&] { return failureOf(store->readSceneMetaData()); } },
        { "readSceneData", [&] { return failureOf(store->readSceneData(sceneId)); } },
        { "readSceneDataJson", [&] { return failureOf(store->readSceneDataJson(sceneId)); } },
        { "writeCaseMetaData", [&] { return failureOf(store->writeCaseMetaData(sampleCaseInfo())); } },
        { "writeScenesMetaData", [&] { return failureOf(store->writeScenesMetaData({})); } },
        { "writeSceneData", [&] { return failureOf(store->writeSceneData(sceneId, "x")); } },
        { "writeSceneDataJson", [&] { return failureOf(store->writeSceneDataJson(sceneId, "x")); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.failure(), missing);
    }
    LogRecorder log;
    EXPECT_TRUE(store->readCaseMetaData().result().isEmpty());
    EXPECT_EQ(log.count(lmx, QStringLiteral("Error reading metadata for case %1: %2").arg(casePath, missing)), 1);
    EXPECT_TRUE(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath).isEmpty());
    EXPECT_FALSE(store->hasSceneFile().result());
    EXPECT_FALSE(store->deleteSceneData(sceneId).result());
    EXPECT_FALSE(QFileInfo::exists(casePath));
}

TEST_F(LocalSceneFilesTest, DroppingTheStoreLetsRunningWritesFinish)
{
    QList<QUuid> ids;
    QList<QFuture<void>> writes;
    for (int i = 0; i < 24; ++i) {
        ids.append(QUuid::createUuid());
        writes.append(store->writeSceneData(ids.back(), QByteArray(20000, char('a' + i))));
    }
    const QJsonObject info = sampleCaseInfo();
    writes.append(store->writeCaseMetaData(info));
    std::weak_ptr<LMLocalFileCaseDataProvider> watched = store;
    store.reset();
    EXPECT_TRUE(watched.expired());
    for (QFuture<void> &write : writes)
        EXPECT_EQ(failureOf(write), QString());

    LMLocalFileCaseDataProvider reader(casePath);
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(reader.readSceneData(ids[i]).result(), QByteArray(20000, char('a' + i)));
    EXPECT_EQ(reader.readCaseMetaData().result(), info);
}

TEST_F(LocalSceneFilesTest, TwoStoresOnOneFolderNeverMixTheirWrites)
{
    // The gallery's short-lived store and the open case's store do not share a lock.
    LMLocalFileCaseDataProvider other(casePath);
    const QUuid sceneId = QUuid::createUuid();
    const QByteArray first(300000, 'f');
    const QByteArray second(200000, 's');
    const QJsonObject firstInfo = sampleCaseInfo(QStringLiteral("First"));
    const QJsonObject secondInfo = sampleCaseInfo(QStringLiteral("Second"));
    ASSERT_EQ(failureOf(store->writeCaseMetaData(firstInfo)), QString());
    QList<QFuture<void>> writes;
    for (int i = 0; i < 10; ++i) {
        writes.append(store->writeSceneData(sceneId, first));
        writes.append(other.writeSceneData(sceneId, second));
        writes.append(store->writeCaseMetaData(firstInfo));
        writes.append(other.writeCaseMetaData(secondInfo));
    }
    // A reader without any lock sees one whole version or the other at every moment.
    for (int i = 0; i < 20; ++i) {
        const QJsonObject read = LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath);
        EXPECT_TRUE(read == firstInfo || read == secondInfo);
    }
    for (QFuture<void> &write : writes)
        EXPECT_EQ(failureOf(write), QString());
    const QByteArray scene = store->readSceneData(sceneId).result();
    EXPECT_TRUE(scene == first || scene == second);
    const QJsonObject info = store->readCaseMetaData().result();
    EXPECT_TRUE(info == firstInfo || info == secondInfo);
    EXPECT_EQ(entries().size(), 2);
}
