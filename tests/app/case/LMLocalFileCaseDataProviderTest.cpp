/*
 * Checks the file-based case store from two sides: through the futures and return values of
 * LMLocalFileCaseDataProvider, and through the bytes and file names that end up in the case
 * folder. Helpers build sample JSON and hand-made caseInfo.dat frames, so a test can place good,
 * damaged or foreign files and then see what the store makes of them. The tests share the store,
 * casePath and file helpers of CaseFolderTest, and calling SetUp() again inside a test starts the
 * next round in an empty folder. Failures are compared by exact message, and cases that read as
 * empty instead of failing are told apart by their log lines.
 */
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
#include <optional>

using CaseStoreTest::CaseFolderTest;
using CaseStoreTest::failureOf;
using CaseStoreTest::FileSizeLimit;

namespace {

const QString lmx = QStringLiteral("lmx");

// The two ids are random, so two calls give unequal objects even for the same first name. A test
// that compares a read with a write has to keep the object it wrote.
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

// The indented form matters: the round-trip test compares this text byte for byte with what the
// store enciphered, so a switch to compact output on one side alone would break it.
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
    // Three qint32 values make a header of 12 bytes: magic at offset 0, format mark 200 at 4,
    // payload length at 8. The length is written as given and need not match the payload, which
    // lets the damage test lie about it.
    stream << magic << qint32(200) << length;
    return bytes + payload;
}

QByteArray validFrame(const QJsonObject &object)
{
    // The length field counts the enciphered bytes, not the JSON text, so the envelope has to
    // exist before the header can be built.
    const QByteArray envelope = BigAES::Encrypt(indentedJson(object), caseStoreKey());
    return frame(qint32(0xA0B0C0D0), qint32(envelope.size()), envelope);
}

// 6 + 3000 + 4 = 3010 bytes that start with a zero and hold bytes that are not valid UTF-8.
// Treating the payload as a C string would cut it to nothing, and a detour through text would
// change it.
const QByteArray binaryPayload = QByteArray::fromHex("00ff00017f80") + QByteArray(3000, '\0') + "tail";

} // namespace

// Adds nothing to the base fixture; the separate type only gives the case information tests a
// suite name of their own.
class LocalCaseInformationTest : public CaseFolderTest
{
};

TEST_F(LocalCaseInformationTest, WritesTheFramedEncipheredJsonAndReadsItBack)
{
    const QJsonObject info = sampleCaseInfo();
    ASSERT_EQ(failureOf(store->writeCaseMetaData(info)), QString());

    const QByteArray bytes = readFile(QStringLiteral("caseInfo.dat"));
    // Has to stop the test on failure, because the length is read straight from memory at offsets
    // 8 to 11 below.
    ASSERT_GE(bytes.size(), 12);
    // The first four bytes are the magic, the next four the format mark: 0x000000C8 is 200.
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("A0B0C0D0000000C8"));
    const qint32 length = qFromBigEndian<qint32>(bytes.constData() + 8);
    EXPECT_EQ(length % 16, 0);
    // The file ends exactly where the envelope does; nothing may follow it.
    EXPECT_EQ(bytes.size(), 12 + length);
    EXPECT_EQ(BigAES::Decrypt(bytes.mid(12), caseStoreKey()), indentedJson(info));

    // There are two ways to read, a task on the store and a static call that needs only the folder
    // path. Both have to give the same object, so many tests below run the pair.
    EXPECT_EQ(store->readCaseMetaData().result(), info);
    EXPECT_EQ(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath), info);
    // Nothing but the file itself: no temporary file is left behind.
    EXPECT_EQ(entries(), QStringList { QStringLiteral("caseInfo.dat") });
}

TEST_F(LocalCaseInformationTest, ReplacingKeepsOnlyTheNewestAndLeavesThePlainFormAlone)
{
    // The plain file holds a different name, so a read that preferred it over caseInfo.dat would
    // not equal the second object. Writing leaves it in place; only a conversion during a read
    // removes it.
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
    // Both readers get the same signature so that one table can drive them. Each ignores the
    // argument it has no use for.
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
        // Needed in every round: a caseInfo.dat left by the round before would be read in
        // preference to the new plain file, and the comparison would fail on the random ids.
        SetUp();
        const QJsonObject info = sampleCaseInfo();
        writeFile(c.plainFile, indentedJson(info));
        EXPECT_EQ(c.read(casePath, *store), info);
        // The framed file has taken the place of the plain one, including the .temp variant, so
        // the second read below can only come from caseInfo.dat.
        EXPECT_EQ(entries(), QStringList { QStringLiteral("caseInfo.dat") });
        EXPECT_EQ(c.read(casePath, *store), info);
    }
}

TEST_F(LocalCaseInformationTest, FailedConversionOfThePlainFormLeavesEveryFileAsItWas)
{
    struct Case
    {
        const char *name;
        QString plainFile;
        QByteArray plain;
        // Files can be written up to this size; 0: no limit.
        rlim_t sizeLimit = 0;
        // The plain form still reads as this (empty when it does not parse).
        QJsonObject readsAs;
    };
    const QJsonObject info = sampleCaseInfo();
    QJsonObject large = sampleCaseInfo();
    // 20000 characters push the text, and with it the envelope, past the 16384 bytes allowed in
    // the last two cases. The plain text is fine there; only writing its framed form fails.
    large.insert(QStringLiteral("notes"), QString(20000, QLatin1Char('n')));
    const Case cases[] = {
        { "text that does not parse", QStringLiteral("caseInfo.json"), "{\"firstName\": \"Ada\", trailing garbage", 0,
            {} },
        { "a list, not an object", QStringLiteral("caseInfo.json"), "[1, 2, 3]", 0, {} },
        { "pending plain file that does not parse", QStringLiteral("caseInfo.json.temp"), "{ not json", 0, {} },
        { "framed file cannot be written", QStringLiteral("caseInfo.json"), indentedJson(large), 16384, large },
        { "pending plain file, framed file cannot be written", QStringLiteral("caseInfo.json.temp"),
            indentedJson(large), 16384, large },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        writeFile(c.plainFile, c.plain);
        writeFile(QStringLiteral("scenesInfo.json"), "[]");
        writeFile(QStringLiteral("{00000000-0000-0000-0000-000000000001}.scene"), binaryPayload);
        // Taken after the unrelated scene files are in place, so the comparison also covers files
        // that the conversion has no business with.
        const QStringList before = entries();
        {
            // The limit is set after the plain file, itself larger than 16384 bytes, has been
            // written, and the scope ends it before the next round writes its own. The optional
            // stays empty for a size of 0, which here means no limit and not a limit of zero
            // bytes.
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit)
                limit.emplace(c.sizeLimit);
            // A conversion that cannot be stored still returns the parsed plain text, while text
            // that is not a JSON object reads as empty. The second reader then starts from
            // whatever the first one left, so both failures in a row must leave the folder
            // unchanged.
            EXPECT_EQ(store->readCaseMetaData().result(), c.readsAs);
            EXPECT_EQ(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath), c.readsAs);
        }
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(readFile(c.plainFile), c.plain);
        EXPECT_EQ(readFile(QStringLiteral("scenesInfo.json")), QByteArray("[]"));
        EXPECT_EQ(readFile(QStringLiteral("{00000000-0000-0000-0000-000000000001}.scene")), binaryPayload);
    }
    // Once the framed file can be written, the conversion goes through.
    SetUp();
    writeFile(QStringLiteral("caseInfo.json.temp"), indentedJson(info));
    EXPECT_EQ(store->readCaseMetaData().result(), info);
    EXPECT_EQ(entries(), QStringList { QStringLiteral("caseInfo.dat") });
}

TEST_F(LocalCaseInformationTest, AnInterruptedReplacementIsReadFromItsTemporaryFile)
{
    const QJsonObject info = sampleCaseInfo();
    // A complete frame under the temporary name with no caseInfo.dat beside it is the state
    // between writing the new file and renaming it. The order of preference shown here is
    // caseInfo.dat.temp before caseInfo.json.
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
    // The real envelope length, a multiple of 16, is the base for the wrong ones below. Each bad
    // length is chosen to break one rule: -16 is still a multiple of 16 and fails only by its
    // sign, length - 1 fails by its remainder, and length + 16 keeps the remainder but runs 16
    // bytes past the end. 0x7ffffff0 is positive and divisible by 16 too, so only a comparison
    // with the file size can reject it.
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
        // No new folder is needed in this loop, since every round replaces the same single file.
        writeFile(QStringLiteral("caseInfo.dat"), c.bytes);
        // The two-argument form of arg() fills both places in one pass, so a percent sign in the
        // folder path cannot be taken for a placeholder.
        const QString expected = QStringLiteral("Error reading metadata for case %1: Case information data corrupt: %2")
                                     .arg(casePath, file(QStringLiteral("caseInfo.dat")));
        LogRecorder log;
        EXPECT_TRUE(store->readCaseMetaData().result().isEmpty());
        EXPECT_TRUE(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath).isEmpty());
        // One line from each of the two readers. An empty result alone would not tell damage from
        // a folder without any case information.
        EXPECT_EQ(log.count(lmx, expected), 2);
    }
}

TEST_F(LocalCaseInformationTest, InformationThisInstallationCannotReadIsAnErrorNeverAnEmptyCase)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString message;
    };
    const QString path = file(QStringLiteral("caseInfo.dat"));
    // A well-formed envelope under another 32-byte key: magic, mark and length all hold, so the
    // refusal can come only from deciphering it.
    const QByteArray foreign = BigAES::Encrypt(indentedJson(sampleCaseInfo()), QByteArray(32, 'z'));
    const QByteArray ours = BigAES::Encrypt(indentedJson(sampleCaseInfo()), caseStoreKey());
    // Unlike frame(), this takes the format mark from the caller and keeps magic and length
    // correct, so the mark is the one thing that varies.
    const auto framed = [](qint32 format, const QByteArray &envelope) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setByteOrder(QDataStream::BigEndian);
        stream << qint32(0xA0B0C0D0) << format << qint32(envelope.size());
        return bytes + envelope;
    };
    const Case cases[] = {
        { "another installation's key", framed(200, foreign),
            QStringLiteral("Case information cannot be read with this installation's key: ") + path },
        { "a newer format", framed(201, ours),
            QStringLiteral("Case information was saved by a newer version of Lumora: ") + path },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("caseInfo.dat"), c.bytes);
        QFuture<QJsonObject> read = store->readCaseMetaData();
        EXPECT_EQ(failureOf(read), c.message);
        // The message was compared above; waiting again rethrows the stored exception so that its
        // kind can be checked as well. An exception of another type would leave this block and
        // fail the test.
        try {
            read.waitForFinished();
        } catch (const LMCaseDataError &error) {
            EXPECT_EQ(error.kind(), LMCaseDataError::Kind::NotReadableHere);
        }
        // Starts with a marker text because the reader must set the parameter in every outcome: to
        // the message here, and to an empty string when the file is readable or merely damaged, as
        // checked further down.
        QString notReadableHere = QStringLiteral("unset");
        EXPECT_TRUE(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath, &notReadableHere).isEmpty());
        EXPECT_EQ(notReadableHere, c.message);
        // The file is kept exactly as it is, and a writer of the case information is refused nothing here:
        // the case stays unread, not replaced by an empty one.
        EXPECT_EQ(readFile(QStringLiteral("caseInfo.dat")), c.bytes);
        EXPECT_EQ(entries(), QStringList { QStringLiteral("caseInfo.dat") });
    }
    // A mark below the first format is no case file of any version: a case without readable information.
    for (const qint32 mark : { 0, 7, 199 }) {
        SCOPED_TRACE(mark);
        // With key and length correct, the mark decides alone: 199 reads as empty with a log line,
        // 200 is accepted, and 201 fails as newer.
        writeFile(QStringLiteral("caseInfo.dat"), framed(mark, ours));
        LogRecorder log;
        EXPECT_TRUE(store->readCaseMetaData().result().isEmpty());
        QString notReadableHere = QStringLiteral("unset");
        EXPECT_TRUE(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath, &notReadableHere).isEmpty());
        // Empty here means that the case really counts as one without information; a caller can
        // tell it from the refused files above only by this parameter.
        EXPECT_TRUE(notReadableHere.isEmpty());
        EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Case information is not a case file: ") + path), 2);
    }
    // A readable case says nothing of the kind.
    ASSERT_EQ(failureOf(store->writeCaseMetaData(sampleCaseInfo())), QString());
    QString notReadableHere = QStringLiteral("unset");
    EXPECT_FALSE(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath, &notReadableHere).isEmpty());
    EXPECT_TRUE(notReadableHere.isEmpty());
}

TEST_F(LocalCaseInformationTest, FolderWithoutCaseInformationReadsAsEmpty)
{
    // The folder appears twice in different spelling: casePath as the store was given it, with its
    // trailing slash, and the absolute path, which QDir returns without one.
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
    // The old object stays well under the 4096 bytes allowed below, and the new one, with 20000
    // characters of notes, goes well over, so the failure strikes in the middle of writing and not
    // on opening.
    const QJsonObject old = sampleCaseInfo(QStringLiteral("Old"));
    ASSERT_EQ(failureOf(store->writeCaseMetaData(old)), QString());
    const QByteArray oldBytes = readFile(QStringLiteral("caseInfo.dat"));
    QJsonObject large = sampleCaseInfo(QStringLiteral("New"));
    large.insert(QStringLiteral("notes"), QString(20000, QLatin1Char('n')));
    {
        // Ends with the block, so the checks after it run without the limit.
        FileSizeLimit limit(4096);
        EXPECT_EQ(failureOf(store->writeCaseMetaData(large)),
            QStringLiteral("Cannot write case info file: ") + file(QStringLiteral("caseInfo.dat")));
    }
    // Bytes are compared as well as the parsed object, which shows that the old file was not
    // rewritten with equal contents. The list of entries shows that the partial new file was
    // cleared away.
    EXPECT_EQ(readFile(QStringLiteral("caseInfo.dat")), oldBytes);
    EXPECT_EQ(entries(), QStringList { QStringLiteral("caseInfo.dat") });
    EXPECT_EQ(store->readCaseMetaData().result(), old);
}

TEST_F(LocalCaseInformationTest, CaseInformationThatCannotBeOpenedForWritingFails)
{
    // A folder in the file's place: nothing can replace it.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("caseInfo.dat"))));
    // The message speaks of opening, whereas running out of room speaks of writing; the two stages
    // fail with different texts.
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
    // Scene payloads lie in the file exactly as passed in, without the header and encipherment
    // that caseInfo.dat has.
    EXPECT_EQ(readFile(braced + QStringLiteral(".scene")), binaryPayload);
    EXPECT_EQ(store->readSceneData(sceneId).result(), binaryPayload);
    EXPECT_EQ(store->readSceneDataJson(sceneId).result(), QByteArray("{\"json\": true}"));
    // The .json form is a second file beside the .scene file, under the same braced id. Writing
    // one leaves the other alone.
    EXPECT_EQ(entries(), (QStringList { braced + QStringLiteral(".json"), braced + QStringLiteral(".scene") }));
}

TEST_F(LocalSceneFilesTest, SceneListRoundTripsAndCounts)
{
    EXPECT_FALSE(store->hasSceneFile().result());
    const QJsonArray list { QJsonObject { { QStringLiteral("name"), QStringLiteral("Design") } } };
    ASSERT_EQ(failureOf(store->writeScenesMetaData(list)), QString());
    EXPECT_EQ(readFile(QStringLiteral("scenesInfo.json")), QJsonDocument(list).toJson(QJsonDocument::Indented));
    EXPECT_TRUE(store->hasSceneFile().result());
    // Created after the write, so the count of one covers this single read.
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
    // Both forms of a scene report the same message, with the id in braces and the folder but no
    // file extension.
    const QString noFile = QStringLiteral("Case bundle malformed: no file for scene %1 in %2")
                               .arg(missing.toString(QUuid::WithBraces), casePath);
    EXPECT_EQ(failureOf(store->readSceneData(missing)), noFile);
    EXPECT_EQ(failureOf(store->readSceneDataJson(missing)), noFile);

    // A folder where the payload should be cannot be opened: that must not read as an empty scene.
    const QUuid unreadable = QUuid::createUuid();
    const QString scenePath = file(unreadable.toString(QUuid::WithBraces) + QStringLiteral(".scene"));
    // Creates a folder with the payload's name. The path exists, so the store gets past the
    // missing-file case and fails on opening instead.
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
        // The list is a single string of 10000 characters, above the 4096 limit. No list existed
        // before, so after the failure there must be no scenesInfo.json at all, as the final check
        // of the entries confirms.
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
    // Deleting a scene that has no file is not an error: the future finishes normally with false.
    EXPECT_FALSE(store->deleteSceneData(sceneId).result());
    ASSERT_EQ(failureOf(store->writeSceneData(sceneId, "payload")), QString());
    ASSERT_EQ(failureOf(store->writeSceneDataJson(sceneId, "{}")), QString());
    EXPECT_TRUE(store->deleteSceneData(sceneId).result());
    // The JSON form outlives its payload; deleteSceneData touches only the .scene file.
    EXPECT_EQ(entries(), QStringList { braced + QStringLiteral(".json") });
}

TEST_F(LocalSceneFilesTest, RemoteSideOperationsDoNothingLocally)
{
    const QUuid sceneId = QUuid::createUuid();
    ASSERT_EQ(failureOf(store->writeSceneData(sceneId, "payload")), QString());
    const QStringList before = entries();

    const QFuture<void> flushed = store->flushPendingWrites(0);
    const QFuture<void> written = store->writeActiveSceneId(QString());
    // Checked without waiting first: both futures must already be finished when the calls return,
    // so that code written for a remote store does not block on a local one.
    EXPECT_TRUE(flushed.isFinished());
    EXPECT_FALSE(flushed.isCanceled());
    EXPECT_TRUE(written.isFinished());
    EXPECT_FALSE(written.isCanceled());
    bool called = false;
    // The callbacks set a local variable by reference, so both listeners are stopped before the
    // test returns.
    store->startListeningToScene(sceneId, [&](const QUuid &, const QByteArray &) { called = true; });
    store->startListeningToVariations(
        {}, QString(), [&](const LMAbstractCaseDataProvider::VariationsSnapshot &) { called = true; });
    store->stopListeningToScene();
    store->stopListeningToVariations();
    store->stopSync();
    // Neither a null id nor the id of an existing scene may remove anything; the payload written
    // above is in the list compared at the end.
    store->removeLocalSceneFiles(QUuid());
    // Scenes of a local case are deleted with deleteSceneData only.
    store->removeLocalSceneFiles(sceneId);
    EXPECT_FALSE(called);
    EXPECT_EQ(entries(), before);
}

TEST_F(LocalSceneFilesTest, DeletedFolderFailsEveryFileOperation)
{
    ASSERT_TRUE(QDir(casePath).removeRecursively());
    // Operations that report through their future all give this one message, whatever file they
    // were after.
    const QString missing = QStringLiteral("Case bundle doesn't exist: ") + casePath;
    const QUuid sceneId = QUuid::createUuid();
    struct Case
    {
        const char *name;
        std::function<QString()> failure;
    };
    // The lambdas delay each call until the loop reaches it, so the trace name matches the
    // operation that is running. Reading the case information is not in the table because it logs
    // this message and gives an empty object instead of failing.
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
    // Counted before the static reader runs, so only the task's line is in the record.
    EXPECT_EQ(log.count(lmx, QStringLiteral("Error reading metadata for case %1: %2").arg(casePath, missing)), 1);
    EXPECT_TRUE(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath).isEmpty());
    EXPECT_FALSE(store->hasSceneFile().result());
    EXPECT_FALSE(store->deleteSceneData(sceneId).result());
    // None of the writes above may bring the deleted folder back.
    EXPECT_FALSE(QFileInfo::exists(casePath));
}

TEST_F(LocalSceneFilesTest, DroppingTheStoreLetsRunningWritesFinish)
{
    QList<QUuid> ids;
    QList<QFuture<void>> writes;
    for (int i = 0; i < 24; ++i) {
        ids.append(QUuid::createUuid());
        // Every file is filled with one letter, from 'a' for the first to 'x' for the 24th, so a
        // payload that ended up under another id would show when read back.
        writes.append(store->writeSceneData(ids.back(), QByteArray(20000, char('a' + i))));
    }
    const QJsonObject info = sampleCaseInfo();
    writes.append(store->writeCaseMetaData(info));
    // A weak pointer shows whether a queued write holds on to the store. It has to be expired
    // right after the reset, so the fixture's pointer was the last owner.
    std::weak_ptr<LMLocalFileCaseDataProvider> watched = store;
    store.reset();
    EXPECT_TRUE(watched.expired());
    // Collecting the results comes after the store is gone: all 25 writes must still succeed, with
    // none cancelled.
    for (QFuture<void> &write : writes)
        EXPECT_EQ(failureOf(write), QString());

    // A new store on the same folder reads the results from disk, independent of the one that was
    // dropped.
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
    // Different letters and lengths expose any mixture: the shorter payload written over the
    // longer one in place would leave 100000 'f' bytes at its end.
    const QByteArray first(300000, 'f');
    const QByteArray second(200000, 's');
    const QJsonObject firstInfo = sampleCaseInfo(QStringLiteral("First"));
    const QJsonObject secondInfo = sampleCaseInfo(QStringLiteral("Second"));
    // Has to finish before the race starts, so that the reading loop finds a complete caseInfo.dat
    // from its first pass.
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
        // Which version is seen is left open, since nothing orders the two stores against each
        // other. An empty object from a half-written file would match neither.
        EXPECT_TRUE(read == firstInfo || read == secondInfo);
    }
    // A write whose result is soon replaced by the other store still counts as a success; losing
    // the race is not an error.
    for (QFuture<void> &write : writes)
        EXPECT_EQ(failureOf(write), QString());
    const QByteArray scene = store->readSceneData(sceneId).result();
    EXPECT_TRUE(scene == first || scene == second);
    const QJsonObject info = store->readCaseMetaData().result();
    EXPECT_TRUE(info == firstInfo || info == secondInfo);
    // Just caseInfo.dat and one .scene file: forty competing writes leave no temporary file.
    EXPECT_EQ(entries().size(), 2);
}

// Each case folder next to a folder of outside files that links in the case folder lead to.
class CaseFolderLinksTest : public CaseFolderTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the links are made inside its case folder. The outside
        // folder belongs to the fixture object, so it stays the same when a test calls SetUp()
        // again.
        CaseFolderTest::SetUp();
        ASSERT_TRUE(m_outside.isValid());
    }

    // A file outside the case folder, readable by everybody, and a link at `name` in the case folder that
    // leads to it.
    QString linkOutside(const QString &name, const QByteArray &content)
    {
        // A random name keeps the targets of several rounds apart in the one shared outside
        // folder.
        const QString target = m_outside.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QFile out(target);
        // The checks in this function do not stop it, because the fatal GoogleTest forms cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        EXPECT_TRUE(QFile::setPermissions(target, outsidePermissions));
        QDir().mkpath(QFileInfo(file(name)).absolutePath());
        // The existing file comes first and the name of the link second.
        EXPECT_TRUE(QFile::link(target, file(name)));
        return target;
    }

    // The outside file is as it was, and the link still in place.
    void expectUntouched(const QString &name, const QString &target, const QByteArray &content) const
    {
        QFile in(target);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), content);
        // The mask drops the bits for the current user: a reported 0x4444 becomes 0x4044, which is
        // read for owner, group and others. A permission change made through the link would show
        // here.
        EXPECT_EQ(QFile::permissions(target) & QFile::Permissions(0x7077), outsidePermissions);
        // Replacing the link by a rename would leave the outside file intact, so its contents
        // alone prove too little; the link itself has to be there still.
        EXPECT_TRUE(QFileInfo(file(name)).isSymLink());
    }

    // Owner, group and other bits (Qt also reports the current user's, which repeat the owner's here).
    static constexpr QFile::Permissions outsidePermissions = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

private:
    QTemporaryDir m_outside;
};

TEST_F(CaseFolderLinksTest, WritesThroughALinkAreRefusedAndTheOutsideFileStays)
{
    const QUuid sceneId = QUuid::createUuid();
    const QString scene = sceneId.toString(QUuid::WithBraces);
    struct Case
    {
        const char *name;
        QString file;
        // Takes the store as an argument so that the call uses the one current after the round's
        // SetUp().
        std::function<QFuture<void>(LMLocalFileCaseDataProvider &)> write;
    };
    const Case cases[] = {
        { "case information", QStringLiteral("caseInfo.dat"),
            [](LMLocalFileCaseDataProvider &s) { return s.writeCaseMetaData(sampleCaseInfo()); } },
        { "scene payload", scene + QStringLiteral(".scene"),
            [sceneId](LMLocalFileCaseDataProvider &s) { return s.writeSceneData(sceneId, binaryPayload); } },
        { "scene JSON", scene + QStringLiteral(".json"),
            [sceneId](LMLocalFileCaseDataProvider &s) { return s.writeSceneDataJson(sceneId, "{}"); } },
        { "scene list", QStringLiteral("scenesInfo.json"),
            [](LMLocalFileCaseDataProvider &s) { return s.writeScenesMetaData(QJsonArray { 1 }); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const QByteArray content = "outside, not the case's";
        const QString target = linkOutside(c.file, content);
        // The message names the link inside the case folder, not the file it leads to.
        EXPECT_EQ(failureOf(c.write(*store)), QStringLiteral("Case bundle holds a symbolic link: ") + file(c.file));
        expectUntouched(c.file, target, content);
    }
}

TEST_F(CaseFolderLinksTest, ReadsThroughALinkAreRefused)
{
    // Outside files that the store would read as the case's own.
    QTemporaryDir other;
    // A second store produces a frame that would be readable in this case too, since key and
    // format are right. A refusal below can then only be due to the link.
    LMLocalFileCaseDataProvider otherStore(other.path() + QLatin1Char('/'));
    const QJsonObject info = sampleCaseInfo();
    ASSERT_EQ(failureOf(otherStore.writeCaseMetaData(info)), QString());
    QFile framed(other.filePath(QStringLiteral("caseInfo.dat")));
    ASSERT_TRUE(framed.open(QIODevice::ReadOnly));
    const QByteArray framedInfo = framed.readAll();
    const QUuid sceneId = QUuid::createUuid();
    const QString scene = sceneId.toString(QUuid::WithBraces);

    {
        // The link is reported, as a linked scene's is: the case is no empty one.
        const QString target = linkOutside(QStringLiteral("caseInfo.dat"), framedInfo);
        const QString linkError
            = QStringLiteral("Case bundle holds a symbolic link: ") + file(QStringLiteral("caseInfo.dat"));
        EXPECT_EQ(failureOf(store->readCaseMetaData()), linkError);
        // The static reader cannot fail a future, so it returns an empty object and reports the
        // link through this parameter, the same channel as for files it cannot decipher.
        QString notReadableHere;
        EXPECT_TRUE(LMLocalFileCaseDataProvider::readCaseMetaDataSync(casePath, &notReadableHere).isEmpty());
        EXPECT_EQ(notReadableHere, linkError);
        expectUntouched(QStringLiteral("caseInfo.dat"), target, framedInfo);
    }
    {
        SetUp();
        // The plain form is not converted either: no framed file appears.
        const QByteArray plain = indentedJson(info);
        const QString target = linkOutside(QStringLiteral("caseInfo.json"), plain);
        EXPECT_EQ(failureOf(store->readCaseMetaData()),
            QStringLiteral("Case bundle holds a symbolic link: ") + file(QStringLiteral("caseInfo.json")));
        expectUntouched(QStringLiteral("caseInfo.json"), target, plain);
        EXPECT_EQ(entries(), QStringList { QStringLiteral("caseInfo.json") });
    }
    {
        SetUp();
        const QString target = linkOutside(scene + QStringLiteral(".scene"), binaryPayload);
        EXPECT_EQ(failureOf(store->readSceneData(sceneId)),
            QStringLiteral("Case bundle holds a symbolic link: ") + file(scene + QStringLiteral(".scene")));
        // Deleting does not remove the link either; it reports false and leaves both ends in
        // place.
        EXPECT_FALSE(store->deleteSceneData(sceneId).result());
        expectUntouched(scene + QStringLiteral(".scene"), target, binaryPayload);
    }
    {
        SetUp();
        // The target is a valid list, so following the link would give a result and not a parse
        // error.
        const QString target = linkOutside(QStringLiteral("scenesInfo.json"), "[1, 2]");
        EXPECT_EQ(failureOf(store->readSceneMetaData()),
            QStringLiteral("Case bundle holds a symbolic link: ") + file(QStringLiteral("scenesInfo.json")));
        expectUntouched(QStringLiteral("scenesInfo.json"), target, "[1, 2]");
    }
}

TEST_F(CaseFolderLinksTest, ACaseFolderThatIsALinkIsRefused)
{
    QTemporaryDir elsewhere;
    // Relies on casePath ending in a slash: "/tmp/a/case/" becomes "/tmp/a/linked", a neighbour of
    // the case folder.
    const QString linked = QDir::cleanPath(casePath + QStringLiteral("../linked"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), linked));
    // On POSIX systems a path that ends in a slash resolves to the folder behind the link, so the
    // link shows only when the path is examined without it.
    LMLocalFileCaseDataProvider linkedStore(linked + QLatin1Char('/'));
    EXPECT_EQ(failureOf(linkedStore.writeCaseMetaData(sampleCaseInfo())),
        QStringLiteral("Case bundle holds a symbolic link: ") + linked + QStringLiteral("/caseInfo.dat"));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}
