// Sample cases: the signed manifest's verifier, and the import of a sample from the cloud file store
// (download with progress and cancel, a second import that supersedes the first, unpacking, the move
// into the gallery and the open), with hostile archives that must leave the user's files untouched.

#include "ArchiveImportTestSupport.h"
#include "CloudFutureTestSupport.h"
#include "FileTestSupport.h"
#include "LifecycleTestSupport.h"
#include "LogRecorder.h"
#include "SampleSigner.h"
#include "ZipTestSupport.h"

#include "case/LMCaseFile.h"
#include "case/LMCaseMetadata.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "cloudclient/TestApi.h"
#include "document/SampleCaseVerifier.h"
#include "models/CaseGalleryModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

namespace {

using testfiles::readFile;
using testfiles::writeFile;

using namespace lifecycletest;

// Store paths in these tests are relative to this folder: importing "smile.zip" fetches the object
// seeded as "lmx_sample_cases/smile.zip".
const QString sampleFolder = QStringLiteral("lmx_sample_cases/");

// Case information framed in a format newer than this program's: its read ends with an error.
QByteArray newerCaseInformation()
{
    return QByteArray::fromHex("a0b0c0d0"
                               "000003e7"
                               "00000020")
        + QByteArray(32, '\0');
}

// The name repeats the sample id, and there is no sha256; a test that wants the checksum compared
// adds that key itself. Lookups go by downloadURL.
QJsonObject sampleEntry(const QString &sampleId, const QString &downloadUrl)
{
    return { { QStringLiteral("sampleId"), sampleId }, { QStringLiteral("downloadURL"), downloadUrl },
        { QStringLiteral("name"), sampleId } };
}

// The helpers build on each other: makeCaseFolder writes a real case, publishSampleArchive zips
// and seeds it, publishEntries lists it in a signed manifest, and importAndWait drives the
// controller. A sample has to be both seeded and listed before its import can succeed.
class SampleCaseTest : public ArchiveImportTest
{
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        // A manifest cached by an earlier test would be adopted by loadCachedManifest(), while the
        // verifier test starts by expecting that nothing is cached.
        QDir(SampleCaseVerifier::manifestCacheDir()).removeRecursively();
        // The import tests check that no work folder is left behind, so those of an earlier run
        // must not be there to be counted.
        QDir(workRoot()).removeRecursively();
    }

    void TearDown() override
    {
        LifecycleTest::TearDown();
        QDir(SampleCaseVerifier::manifestCacheDir()).removeRecursively();
    }

    // A failed ASSERT here leaves only this helper, not the test that called it.
    void seed(const QString &path, const QByteArray &bytes)
    {
        ASSERT_EQ(lmcloud::TestApi::seedObject(app.get(), (sampleFolder + path).toStdString(), bytes), 0);
    }

    // Publishes the manifest with the signature (the signer's own when none is given).
    void publish(const QByteArray &manifest, const QByteArray &signature = QByteArray())
    {
        seed(QStringLiteral("samplesManifest.json"), manifest);
        // The test is isNull(), not isEmpty(): the default argument is null and gets the signer's
        // signature, while a signature of zero bytes that is not null is published just as it was
        // given.
        seed(QStringLiteral("samplesManifest.json.sig"), signature.isNull() ? signer.sign(manifest) : signature);
    }

    // Publishes a manifest of these entries and lets the controller's verifier adopt it.
    void publishEntries(const QJsonArray &entries)
    {
        publish(QJsonDocument(entries).toJson(QJsonDocument::Compact));
        // Publishing alone changes nothing in the controller. Its verifier has to fetch the
        // manifest before an import starts, or the path counts as unlisted and is refused.
        ASSERT_TRUE(refresh(*controller()->sampleVerifier()));
    }

    static bool refresh(SampleCaseVerifier &verifier)
    {
        const QFuture<bool> refreshed = verifier.refreshManifest();
        // The result is read only once the wait has succeeded, so a refresh that never ends counts
        // as a failed one.
        return cloudtest::waitFor(refreshed) && refreshed.result();
    }

    // A case folder as a sample archive holds it, written into folder under the case id's braced name.
    QString makeCaseFolder(const QString &folder, const QString &firstName, const QByteArray &photo = {})
    {
        const QUuid uuid = QUuid::createUuid();
        // The same braced text names the folder, the top entry of the archive and later the case's
        // folder in the gallery, so tests can compare it directly with LMCaseFile::id().
        const QString id = uuid.toString(QUuid::WithBraces);
        auto caseFile = std::make_shared<LMCaseFile>(uuid);
        // The provider has to be set before save(), since it decides where the case is written: in
        // the folder named after the id, where caseInfo.dat is then found.
        caseFile->setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(folder + '/' + id + '/'));
        caseFile->setFirstName(firstName);
        caseFile->setLastName(QStringLiteral("Sample"));
        EXPECT_TRUE(cloudtest::waitFor(caseFile->save(true)));
        if (!photo.isEmpty()) {
            EXPECT_TRUE(writeFile(folder + '/' + id + QStringLiteral("/extra.bin"), photo));
        }
        return id;
    }

    // A sample archive in the file store at path, holding one case folder (and a "_" folder); its case id.
    QString publishSampleArchive(const QString &path, const QString &firstName, const QByteArray &extra = {})
    {
        // This folder is deleted on return, so the zip's bytes are kept in the store and in
        // archives, not as a file.
        QTemporaryDir folder;
        const QString id = makeCaseFolder(folder.path(), firstName, extra);
        const QString zip = folder.filePath(QStringLiteral("sample.zip"));
        EXPECT_TRUE(ZipTest::writeFolder(zip, folder.filePath(id), id));
        // Kept so that a test can hash exactly the bytes that were seeded.
        archives.insert(path, readFile(zip));
        seed(path, archives.value(path));
        return id;
    }

    // Imports and waits for its outcome, and for the open that follows a success.
    void importAndWait(const QString &path, ControllerEvents &events)
    {
        controller()->importSampleCase(path);
        // A finished download is no outcome here: caseDownloadSucceeded is followed by the open,
        // which succeeds or fails on its own. The recorder has to be new or cleared, since an
        // outcome recorded earlier would end the wait at once.
        QTRY_VERIFY_WITH_TIMEOUT(events.contains("caseDownloadError") || events.contains("caseOpenedSuccessfully")
                || events.contains("caseLoadingFailed"),
            30000);
        settle();
    }

    SampleSigner signer;
    // Keyed by the path without the folder prefix, as given to publishSampleArchive.
    QHash<QString, QByteArray> archives;
};

// --- the verifier ---

TEST_F(SampleCaseTest, TheVerifierAdoptsOnlyASignedArrayAndKeepsTheLastGoodOne)
{
    SampleCaseVerifier verifier;
    QSignalSpy ready(&verifier, &SampleCaseVerifier::manifestReady);
    // Nothing published, nothing cached: nothing adopted, no signal.
    EXPECT_FALSE(verifier.loadCachedManifest());
    EXPECT_FALSE(refresh(verifier));
    EXPECT_EQ(ready.count(), 0);
    EXPECT_TRUE(verifier.sampleIdForDownloadUrl(QStringLiteral("a.zip")).isEmpty());

    // Two entries share a.zip, and the first one wins. The number 7 is no object, yet it spoils
    // neither the entries before it nor b.zip after it. The lookup minds case, so A.zip finds
    // nothing.
    const QJsonArray entries { sampleEntry(QStringLiteral("first"), QStringLiteral("a.zip")),
        sampleEntry(QStringLiteral("second"), QStringLiteral("a.zip")), QJsonValue(7),
        sampleEntry(QStringLiteral("other"), QStringLiteral("b.zip")) };
    const QByteArray good = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    publish(good);
    ASSERT_TRUE(refresh(verifier));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(verifier.sampleIdForDownloadUrl(QStringLiteral("a.zip")), QStringLiteral("first"));
    EXPECT_EQ(verifier.sampleIdForDownloadUrl(QStringLiteral("b.zip")), QStringLiteral("other"));
    EXPECT_TRUE(verifier.sampleIdForDownloadUrl(QStringLiteral("A.zip")).isEmpty());
    const QDir cache(SampleCaseVerifier::manifestCacheDir());
    // The cache must hold the manifest byte for byte, because the signature covers the bytes and
    // not the parsed JSON; writing it out anew could break the match.
    EXPECT_EQ(readFile(cache.filePath(QStringLiteral("samplesManifest.json"))), good);
    // Comparing with a fresh signature works because Ed25519 is deterministic: the same key and
    // bytes give the same signature.
    EXPECT_EQ(readFile(cache.filePath(QStringLiteral("samplesManifest.json.sig"))), signer.sign(good));

    // RFC 8032, section 7.1, test 2: a genuine signature over one byte that is no JSON array.
    const QByteArray rfcKey = QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const QByteArray rfcSignature
        = QByteArray::fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                              "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    // replace() works in place, hence the copy. The text keeps its length and stays a valid array,
    // so only the signature check can refuse it.
    const QByteArray garbled = QByteArray(good).replace("first", "fir5t");
    struct Case
    {
        const char *name;
        QByteArray manifest;
        QByteArray signature;
        // refresh() returns false both for a bad signature and for signed content of the wrong
        // shape. The log line tells the two apart: true expects it, false expects that the
        // signature held and the content was refused.
        bool rejectedSignature;
    };
    // The first two rows sit on either side of the 64 bytes an Ed25519 signature has. The last two
    // carry genuine signatures, so they get past that check and fail on not being an array.
    const QList<Case> cases {
        { "a signature of 63 bytes", good, signer.sign(good).left(63), true },
        { "a signature of 65 bytes", good, signer.sign(good) + 'x', true },
        { "no signature", good, QByteArray(""), true },
        { "a manifest changed by one byte", garbled, signer.sign(good), true },
        { "a signed object, not an array", "{\"downloadURL\":\"a.zip\"}", signer.sign("{\"downloadURL\":\"a.zip\"}"),
            false },
        { "RFC 8032 test 2 with its key: signed, but no array", QByteArray::fromHex("72"), rfcSignature, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This row has to stay last: the loop does not set the key back, so a later row signed by
        // the signer would be checked against the wrong key.
        if (QByteArray(c.name).startsWith("RFC"))
            SampleManifestSignature::setPublicKeyForTesting(rfcKey);
        publish(c.manifest, c.signature);
        // A new recorder for each row counts only the messages of this refresh, not those of the
        // rows before.
        LogRecorder log;
        EXPECT_FALSE(refresh(verifier));
        EXPECT_EQ((log.count(QStringLiteral("lmx"), QStringLiteral("Sample manifest signature rejected")) > 0),
            c.rejectedSignature);
        // The one signal is that of the good manifest above. A refused refresh adds none and
        // leaves both the adopted entries and the cached file in place.
        EXPECT_EQ(ready.count(), 1);
        EXPECT_EQ(verifier.sampleIdForDownloadUrl(QStringLiteral("a.zip")), QStringLiteral("first"));
        EXPECT_EQ(readFile(cache.filePath(QStringLiteral("samplesManifest.json"))), good);
    }
}

TEST_F(SampleCaseTest, ACachedManifestIsAdoptedOnlyWhileItsSignatureHolds)
{
    const QByteArray good = QJsonDocument(QJsonArray { sampleEntry(QStringLiteral("smile"), QStringLiteral("s.zip")) })
                                .toJson(QJsonDocument::Compact);
    publish(good);
    {
        // This verifier only fills the cache. The next one starts with nothing in memory, so what
        // it answers can only have come from disk.
        SampleCaseVerifier first;
        ASSERT_TRUE(refresh(first));
    }
    SampleCaseVerifier verifier;
    QSignalSpy ready(&verifier, &SampleCaseVerifier::manifestReady);
    ASSERT_TRUE(verifier.loadCachedManifest());
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(verifier.sampleIdForDownloadUrl(QStringLiteral("s.zip")), QStringLiteral("smile"));

    const QDir cache(SampleCaseVerifier::manifestCacheDir());
    // Only the manifest file is changed, to another valid array of the same length; the signature
    // beside it stays, so the pair no longer matches.
    ASSERT_TRUE(
        writeFile(cache.filePath(QStringLiteral("samplesManifest.json")), QByteArray(good).replace("smile", "smirk")));
    LogRecorder log;
    // A cached pair that fails is treated more harshly than a failed refresh: both files are
    // deleted, and the entries this verifier had already adopted are dropped as well, without a
    // manifestReady signal.
    EXPECT_FALSE(verifier.loadCachedManifest());
    EXPECT_TRUE(
        (log.count(QStringLiteral("lmx"), QStringLiteral("Cached sample manifest signature failed; discarding")) > 0));
    EXPECT_FALSE(QFile::exists(cache.filePath(QStringLiteral("samplesManifest.json"))));
    EXPECT_FALSE(QFile::exists(cache.filePath(QStringLiteral("samplesManifest.json.sig"))));
    EXPECT_TRUE(verifier.manifest().isEmpty());
    EXPECT_EQ(ready.count(), 1);
    // A refresh brings it back.
    ASSERT_TRUE(refresh(verifier));
    // The store still holds the good pair, as only the cached copy was changed.
    EXPECT_EQ(verifier.sampleIdForDownloadUrl(QStringLiteral("s.zip")), QStringLiteral("smile"));
}

// --- the import ---

TEST_F(SampleCaseTest, ASampleIsDownloadedWithProgressUnpackedRegisteredAndOpened)
{
    // Larger than one transfer chunk, so that progress is reported between chunks.
    QByteArray noise(300000, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, 75000 words of four bytes. Random bytes
    // hardly compress, so the archive stays about as large as the noise; a run of zeros would
    // shrink to very little.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const QString id = publishSampleArchive(QStringLiteral("smile.zip"), QStringLiteral("Ada"), noise);
    // The checksum is that of the zip as stored, not of the files in it.
    const QByteArray sha
        = QCryptographicHash::hash(archives.value(QStringLiteral("smile.zip")), QCryptographicHash::Sha256);
    QJsonObject entry = sampleEntry(QStringLiteral("smile-1"), QStringLiteral("smile.zip"));
    entry.insert(QStringLiteral("sha256"), QString::fromLatin1(sha.toHex()));
    publishEntries({ entry });

    ControllerEvents events(controller());
    importAndWait(QStringLiteral("smile.zip"), events);

    const QStringList names = events.names();
    ASSERT_TRUE(events.contains("caseOpenedSuccessfully")) << events.all().join(' ').toStdString();
    EXPECT_EQ(names.first(), QStringLiteral("caseDownloadStarted"));
    // This check is needed for the next one: lastIndexOf gives -1 for a missing signal, which
    // would be less than any position found.
    EXPECT_TRUE(names.contains(QStringLiteral("caseDownloadProgress")));
    // The last progress comes before the success, so none is reported late. As progress was found
    // at 0 or later, this also proves that caseDownloadSucceeded is in the list at all.
    EXPECT_LT(names.lastIndexOf(QStringLiteral("caseDownloadProgress")),
        names.indexOf(QStringLiteral("caseDownloadSucceeded")));
    EXPECT_LT(names.indexOf(QStringLiteral("caseDownloadSucceeded")),
        names.indexOf(QStringLiteral("caseOpenedSuccessfully")));
    EXPECT_FALSE(controller()->isSampleDownloadActive());

    ASSERT_TRUE(controller()->activeCaseFile());
    EXPECT_EQ(controller()->activeCaseFile()->id(), id);
    EXPECT_TRUE(controller()->activeCaseFile()->isSampleCase());
    EXPECT_EQ(readFile(caseFolder(id) + QStringLiteral("/extra.bin")), noise);
    const QPointer<LMCaseMetadata> record = galleryRecord(id);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->isSampleCase());
    // The sample id comes from the manifest entry for this path; the archive was made without one.
    EXPECT_EQ(record->sampleId(), QStringLiteral("smile-1"));
    EXPECT_EQ(record->firstName(), QStringLiteral("Ada"));
    ASSERT_FALSE(session.activities.isEmpty());
    EXPECT_EQ(session.activities.last().value("event").toString(), QStringLiteral("sample_case_opened"));
    EXPECT_TRUE(workFolders().isEmpty());

    // A second import of the same sample replaces the folder, changes and all, and keeps one gallery row.
    controller()->closeActiveCase();
    settle();
    // The changed file is the marker: if the second import merged into the folder or skipped it,
    // "changed" would still be there instead of the noise.
    ASSERT_TRUE(writeFile(caseFolder(id) + QStringLiteral("/extra.bin"), "changed"));
    const int rows = controller()->galleryModel()->rowCount();
    // Without this the first import's caseOpenedSuccessfully would end the next wait before
    // anything had happened.
    events.clear();
    importAndWait(QStringLiteral("smile.zip"), events);
    ASSERT_TRUE(events.contains("caseOpenedSuccessfully")) << events.all().join(' ').toStdString();
    EXPECT_EQ(readFile(caseFolder(id) + QStringLiteral("/extra.bin")), noise);
    EXPECT_EQ(controller()->galleryModel()->rowCount(), rows);
    // No folder with ".replaced" in its name may stay in the gallery. QDir::Hidden is needed
    // because a name that begins with a dot would otherwise not be listed.
    EXPECT_TRUE(
        QDir(galleryRoot()).entryList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).filter(".replaced").isEmpty());
}

TEST_F(SampleCaseTest, ACancelOrASecondImportEndsTheDownloadUnderWayQuietly)
{
    QByteArray noise(300000, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    publishSampleArchive(QStringLiteral("first.zip"), QStringLiteral("First"), noise);
    const QString second = publishSampleArchive(QStringLiteral("second.zip"), QStringLiteral("Second"), noise);
    publishEntries({ sampleEntry(QStringLiteral("one"), QStringLiteral("first.zip")),
        sampleEntry(QStringLiteral("two"), QStringLiteral("second.zip")) });
    ControllerEvents events(controller());

    // Cancelled while held after its first chunk: no error, no further progress, its files go.
    lmcloud::TestApi::holdTransfers(app.get(), true);
    // The transfers are held before the import starts; otherwise the download could be over before
    // the cancel reaches it.
    controller()->importSampleCase(QStringLiteral("first.zip"));
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("caseDownloadProgress"), 30000);
    controller()->cancelDownload();
    EXPECT_FALSE(controller()->isSampleDownloadActive());
    // Cleared after the cancel and before the release, so whatever is recorded from here on would
    // be a late report of the cancelled download.
    events.clear();
    lmcloud::TestApi::holdTransfers(app.get(), false);
    // The download counts as inactive at once, but its files go later, so this has to be waited
    // for.
    QTRY_VERIFY_WITH_TIMEOUT(workFolders().isEmpty(), 30000);
    settle();
    EXPECT_EVENTS(events.all(), QStringList());

    // Superseded while held: the second import alone reports, and opens its own case.
    lmcloud::TestApi::holdTransfers(app.get(), true);
    controller()->importSampleCase(QStringLiteral("first.zip"));
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("caseDownloadProgress"), 30000);
    controller()->importSampleCase(QStringLiteral("second.zip"));
    events.clear();
    lmcloud::TestApi::holdTransfers(app.get(), false);
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("caseOpenedSuccessfully"), 30000);
    settle();
    // Both downloads were started and both could run on after the release; a count of two would
    // mean that the superseded one had reported as well.
    EXPECT_EQ(events.names().count(QStringLiteral("caseDownloadSucceeded")), 1);
    EXPECT_FALSE(events.contains("caseDownloadError"));
    EXPECT_EQ(controller()->activeCaseFile()->id(), second);
    EXPECT_EQ(galleryRecord(second)->sampleId(), QStringLiteral("two"));
    QTRY_VERIFY_WITH_TIMEOUT(workFolders().isEmpty(), 30000);
    // Only the second sample's folder is in the gallery: neither the cancelled nor the superseded
    // import of the first left one.
    EXPECT_EQ(QDir(galleryRoot()).entryList({ QStringLiteral("{*}") }, QDir::Dirs).size(), 1);
}

TEST_F(SampleCaseTest, HostileOrBrokenArchivesAreRefusedAndLeaveTheUsersFilesUntouched)
{
    const QString userCase = makeCaseHere(QStringLiteral("Patient"));
    const QString sampleCase = makeSampleCase(QStringLiteral("Old"), QStringLiteral("Sample"));
    // This file is in no archive, so it would vanish if a failed import replaced the existing
    // sample's folder.
    ASSERT_TRUE(writeFile(caseFolder(sampleCase) + QStringLiteral("/mine.txt"), "the user's change"));
    const QString outside = QFileInfo(galleryRoot()).absolutePath() + QStringLiteral("/escaped.txt");
    // A file left by an earlier run would look like an escape in every row.
    QFile::remove(outside);

    QTemporaryDir folder;
    const QString caseId = makeCaseFolder(folder.path(), QStringLiteral("Bad"));
    // Genuine case information for the row that uses the user's own case id, so that the id is
    // what gets it refused and not unreadable data.
    const QByteArray caseInfo = readFile(folder.filePath(caseId) + QStringLiteral("/caseInfo.dat"));
    QTemporaryDir bare;
    struct Case
    {
        const char *name;
        QList<ZipTest::Entry> entries; // empty: the archive is not stored at all
        QString expectedError;
        bool listed = true;
    };
    const QString readError = QStringLiteral("Error reading sample case data");
    // In the first row "id/.." is the folder unpacked into and the second ".." its parent, so the
    // file would land outside. Mode 0120777 is octal for a symbolic link with all permissions, and
    // the entry's content is then the link's target. In the fourth row the top folder itself is
    // such a link, into the user's case, with a file to be written through it.
    const QList<Case> cases {
        { "zip-slip", { { caseId + "/" }, { caseId + "/../../escaped.txt", "x" } }, readError },
        { "absolute name", { { caseId + "/" }, { outside, "x" } }, readError },
        { "symbolic link entry", { { caseId + "/" }, { caseId + "/link", galleryRoot().toUtf8(), 0120777 } },
            readError },
        { "symbolically linked top folder",
            { { caseId, caseFolder(userCase).toUtf8(), 0120777 }, { caseId + "/evil.txt", "x" } }, readError },
        { "junk folder name", { { QStringLiteral("not-a-case/") }, { QStringLiteral("not-a-case/a.txt"), "x" } },
            readError },
        { "only files and underscore folders", { { QStringLiteral("_meta/") }, { QStringLiteral("top.txt"), "x" } },
            readError },
        { "the name of the user's own case", { { userCase + "/" }, { userCase + "/caseInfo.dat", caseInfo } },
            QStringLiteral("This sample case has the id of one of your own cases; your case was left as it is.") },
        { "a case folder that does not read, over an existing sample",
            { { sampleCase + "/" }, { sampleCase + "/caseInfo.dat", "{ not json" } },
            QStringLiteral("Error reading sample case metadata") },
        { "case information of a newer version over an existing sample (the load throws)",
            { { sampleCase + "/" }, { sampleCase + "/caseInfo.dat", newerCaseInformation() } },
            QStringLiteral("Error reading sample case metadata") },
        { "not in the manifest", { { caseId + "/" } },
            QStringLiteral("This sample case is not in the published list of sample cases."), false },
        { "no such object", {}, QStringLiteral("Error downloading sample case") },
    };
    QJsonArray entries;
    // The row's index ties it to its archive. Row 9 is stored as bad-9.zip but gets no entry here;
    // row 10 gets an entry, but no bad-10.zip is ever stored.
    for (int i = 0; i < cases.size(); ++i) {
        if (cases.at(i).listed)
            entries.append(sampleEntry(QStringLiteral("bad-%1").arg(i), QStringLiteral("bad-%1.zip").arg(i)));
    }
    publishEntries(entries);
    settle();
    // Taken once, after the controller has settled, and compared after every row, so a row that
    // changes something fails there and in the rows after it too.
    const QStringList before = caseFolderListing();
    const QByteArray userInfo = readFile(caseFolder(userCase) + QStringLiteral("/caseInfo.dat"));
    const int rows = controller()->galleryModel()->rowCount();

    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("bad-%1.zip").arg(i);
        if (!c.entries.isEmpty()) {
            const QString zip = bare.filePath(path);
            ASSERT_TRUE(ZipTest::write(zip, c.entries));
            seed(path, readFile(zip));
        }
        ControllerEvents events(controller());
        importAndWait(path, events);
        EXPECT_EQ(events.argument("caseDownloadError"), c.expectedError) << events.all().join(' ').toStdString();
        // Most of these archives download without trouble and are refused afterwards, so this
        // signal stands for more than a finished transfer: it must not come before the content has
        // been accepted.
        EXPECT_FALSE(events.contains("caseDownloadSucceeded"));
        EXPECT_FALSE(controller()->isSampleDownloadActive());
        EXPECT_EQ(caseFolderListing(), before);
        EXPECT_EQ(readFile(caseFolder(userCase) + QStringLiteral("/caseInfo.dat")), userInfo);
        EXPECT_EQ(readFile(caseFolder(sampleCase) + QStringLiteral("/mine.txt")), QByteArray("the user's change"));
        EXPECT_EQ(controller()->galleryModel()->rowCount(), rows);
        EXPECT_FALSE(QFile::exists(outside));
        EXPECT_TRUE(workFolders().isEmpty());
    }
}

TEST_F(SampleCaseTest, AGalleryOnAnotherVolumeFailsWithTheWriteError)
{
    struct stat shm;
    struct stat data;
    // The folder has to exist, or stat() on it fails and the test is skipped for the wrong reason.
    QDir().mkpath(workRoot());
    // Equal device numbers mean one file system, where a move from the work folder into the
    // gallery would simply work and there would be no failure to see.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(workRoot()).constData(), &data) != 0
        || shm.st_dev == data.st_dev)
        GTEST_SKIP() << "no second volume at /dev/shm";
    const QString id = publishSampleArchive(QStringLiteral("smile.zip"), QStringLiteral("Ada"));
    publishEntries({ sampleEntry(QStringLiteral("smile-1"), QStringLiteral("smile.zip")) });
    QTemporaryDir otherVolume(QStringLiteral("/dev/shm/lumora-gallery-XXXXXX"));
    ASSERT_TRUE(otherVolume.isValid());
    const QString previous = CaseGalleryModel::rootPath();
    // Set only now, after the sample is published, so that just the import meets the other volume:
    // a rename cannot cross from one file system to another.
    CaseGalleryModel::setRootPath(otherVolume.path());

    ControllerEvents events(controller());
    importAndWait(QStringLiteral("smile.zip"), events);
    // The root path is static and shared with the other tests, so it is put back before the
    // checks.
    CaseGalleryModel::setRootPath(previous);

    EXPECT_EQ(events.argument("caseDownloadError"), QStringLiteral("Error writing sample case data"));
    // The failed move must leave nothing behind on the other volume, not even a part of the case
    // folder.
    EXPECT_TRUE(ZipTest::listing(otherVolume.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(caseFolder(id)));
    EXPECT_TRUE(workFolders().isEmpty());
}

} // namespace
