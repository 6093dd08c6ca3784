/*
 * Runs the gallery model against real files: the gallery list, the case folders, the markers of
 * validated bundles, the backup folder and the older shared location. A test lays out the files it
 * needs, makes a model and then compares rows, files and log messages with what it expects.
 * Loading starts when the model is constructed, so files and log recorder must be in place before
 * that. The last two tests construct the model directly to act while its read is still pending.
 */
#include "GalleryTestSupport.h"
#include "LogRecorder.h"

#include "case/LMCaseStoreKey.h"
#include "models/CaseGalleryProxyModel.h"
#include "platform/BigAES.h"

#include <QDataStream>
#include <QDateTime>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <optional>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace case_gallery_storage_test {

using GalleryTest::galleryEntry;
using GalleryTest::GalleryFixture;
using GalleryTest::newCaseId;

namespace {

const QString lmx = QStringLiteral("lmx");

QByteArray json(const QJsonArray &cases)
{
    return QJsonDocument(cases).toJson();
}

// The helpers that take a file path expect a full one, such as metadataFile() and marker() return.
// The fixture's writeFile() and readFile() are used with names relative to the gallery root
// instead.
class CaseGalleryStorageTest : public GalleryFixture
{
protected:
    QString metadataFile(const QString &caseId) const { return path(caseId + QStringLiteral("/caseInfo.dat")); }
    // The marker lies outside the case folder, so a test can replace or rename the metadata file
    // while the marker stays as it was.
    QString marker(const QString &caseId) const
    {
        return path(QStringLiteral("cloud_cache/") + caseId + QStringLiteral("/sync/metadata_ok"));
    }

    // Builds the expected marker text independently of the model: name, size in bytes and
    // modification time in milliseconds, for example "caseInfo.dat:512:1700000000000". The file
    // information is fetched anew on each call, so the result describes the file as it is now.
    static QString signatureOf(const QString &filePath)
    {
        const QFileInfo file(filePath);
        return QStringLiteral("%1:%2:%3")
            .arg(file.fileName())
            .arg(file.size())
            .arg(file.lastModified().toMSecsSinceEpoch());
    }

    static void setModificationTime(const QString &filePath, const QDateTime &time)
    {
        // ReadWrite opens the file without truncating it, so only the time changes. A failed
        // ASSERT here leaves just this helper; the calling test goes on.
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    // A file that cannot be opened gives an empty array, the same as an empty file. Tests that
    // care about absence ask QFileInfo::exists() instead.
    static QByteArray contentAt(const QString &filePath)
    {
        QFile file(filePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(CaseGalleryStorageTest, LoadListsTheReadableCasesOfTheGalleryFile)
{
    struct Case
    {
        const char *name;
        // nullopt means the file is not written at all, while an empty array writes a file of zero
        // bytes. The two must differ: without a file the gallery is empty, but an empty file
        // counts as damaged and the rows are rebuilt.
        std::optional<QByteArray> file;
        std::optional<QByteArray> temporaryCopy;
        // Numbers of the ids that get a case folder, followed by the numbers expected as rows.
        // Where they differ, the case shows which of list and folders decides.
        QList<int> bundles;
        QList<int> rows;
        // Rows rebuilt from the bundle folders come in folder-name order.
        bool rebuilt = false;
        // Damaged files the model should set aside under a new name instead of overwriting them.
        int keptUnreadable = 0;
        // Counted apart from the files set aside: JSON that parses but holds no list is set aside
        // without a parse error.
        int parseErrors = 0;
        // Null skips the check. Only the duplicate-id case needs it, as both entries would give
        // the same row id and only the name tells which one won.
        const char *firstRowName = nullptr;
    };
    // Entries name the cases by number; the ids are made afresh for every case.
    const auto entry = [](int n) { return QStringLiteral("@%1").arg(n); };
    const auto files = [](std::initializer_list<QJsonValue> values) { return json(QJsonArray(values)); };
    // The text breaks off in the middle, so it cannot be parsed. It carries a person's name that
    // appears nowhere else, which lets the test search the log for leaked content.
    const QByteArray garbage = "[ { \"id\": \"@0\", \"firstName\": \"Zelda\", ";
    // Rows are rebuilt from the folders only when no readable list is left. With a damaged file
    // and a readable temporary copy listing case 1, folders 0 and 1 exist but only row 1 is
    // expected; if the copy is damaged too, the folders decide and both files are set aside.
    const Case cases[] = {
        { "duplicate id: the first wins",
            files({ galleryEntry(entry(0), QStringLiteral("First")), galleryEntry(entry(0), QStringLiteral("Second")),
                galleryEntry(QStringLiteral("@0-lower"), QStringLiteral("Third")) }),
            std::nullopt, { 0 }, { 0 }, false, 0, 0, "First" },
        { "missing or bad id",
            files({ QJsonObject { { QStringLiteral("firstName"), QStringLiteral("No id") } },
                galleryEntry(QStringLiteral("not-a-uuid")), QJsonObject { { QStringLiteral("id"), 42 } }, 7,
                galleryEntry(entry(1)) }),
            std::nullopt, { 1 }, { 1 } },
        { "listed without a folder", files({ galleryEntry(entry(0)), galleryEntry(entry(1)) }), std::nullopt, { 1 },
            { 1 } },
        { "folder not listed", files({ galleryEntry(entry(0)) }), std::nullopt, { 0, 1 }, { 0 } },
        { "no gallery file", std::nullopt, std::nullopt, { 0, 1 }, {} },
        { "only the temporary copy", std::nullopt, files({ galleryEntry(entry(1)), galleryEntry(entry(0)) }), { 0, 1 },
            { 1, 0 } },
        { "unparsable file", garbage, std::nullopt, { 0, 1, 2 }, { 0, 1, 2 }, true, 1, 1 },
        { "unparsable file, readable temporary copy", garbage, files({ galleryEntry(entry(1)) }), { 0, 1 }, { 1 },
            false, 1, 1 },
        { "unparsable file and temporary copy", garbage, QByteArray("]"), { 0 }, { 0 }, true, 2, 2 },
        { "empty file", QByteArray(), std::nullopt, { 0 }, { 0 }, true, 1, 1 },
        { "file without a list", QByteArray("{ \"id\": \"@0\" }"), std::nullopt, { 0 }, { 0 }, true, 1, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one root, so leftovers would leak into the next case. The folder is made
        // again because a missing root would make the model look for the older shared gallery.
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
        const QStringList ids = { newCaseId(), newCaseId(), newCaseId() };
        const auto withIds = [&](QByteArray text) {
            // Must run before the loop: "@0" is also the start of this placeholder, and replacing
            // it first would leave an id with "-lower" attached. The result is id 0 in upper case
            // and without braces, so the entry repeats the same id in another spelling.
            text.replace("@0-lower", ids[0].mid(1, 36).toUpper().toUtf8());
            for (int n = 0; n < ids.size(); ++n)
                text.replace(entry(n).toUtf8(), ids[n].toUtf8());
            return text;
        };
        if (c.file)
            writeFile(QStringLiteral("caseGallery.json"), withIds(*c.file));
        if (c.temporaryCopy)
            writeFile(QStringLiteral("caseGallery.json~"), withIds(*c.temporaryCopy));
        for (int n : c.bundles)
            makeBundle(ids[n], QStringLiteral("Case%1").arg(n));
        // Neither a stray folder nor a bundle without case information gives a row.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("notes"))));
        ASSERT_TRUE(QDir().mkpath(path(newCaseId())));
        // Recording has to begin before the model is made, since loading writes the messages
        // counted below.
        LogRecorder log;

        auto model = makeModel();

        QStringList expected;
        for (int n : c.rows)
            expected.append(ids[n]);
        // The ids are random, so the numbers 0, 1, 2 say nothing about folder order. Rows from a
        // list keep the list's order and must not be sorted here.
        if (c.rebuilt)
            std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rowIds(*model), expected);
        EXPECT_TRUE(model->isReady());
        if (c.firstRowName) {
            EXPECT_EQ(
                model->index(0, 0).data(CaseGalleryModel::FirstNameRole).toString(), QString::fromUtf8(c.firstRowName));
        }
        if (c.rebuilt) {
            // All the rebuilt cases have bundle 0. The damaged list cannot supply this name, so it
            // must have been read from the bundle itself.
            const QModelIndex row = model->indexOfCase(QUuid(ids[0]));
            EXPECT_EQ(row.data(CaseGalleryModel::FullNameRole).toString(), QStringLiteral("Case0 Lovelace"));
            EXPECT_EQ(row.data(CaseGalleryModel::StorageTypeRole).toInt(), int(LMCaseMetadata::Local));
            EXPECT_TRUE(row.data(CaseGalleryModel::IsAvailableLocallyRole).toBool());
        }
        // The pattern covers copies of both the gallery file and the temporary one, whose name has
        // a "~" after "json".
        const QStringList kept
            = QDir(root).entryList({ QStringLiteral("caseGallery.json*.unreadable-*") }, QDir::Files);
        EXPECT_EQ(kept.size(), c.keptUnreadable);
        for (const QString &name : kept) {
            // The dot after "json" picks copies of the gallery file and passes over those of the
            // temporary copy. Such a copy can exist only if the case wrote a gallery file, so
            // c.file has a value here. Its bytes must be unchanged, so nothing of the damaged list
            // is lost.
            if (name.startsWith(QStringLiteral("caseGallery.json."))) {
                EXPECT_EQ(readFile(name), withIds(*c.file));
            }
        }
        // Case names are personal data: a parse error may be logged, but not with the text that
        // failed to parse.
        for (const LogRecorder::Message &message : log.messages())
            EXPECT_FALSE(message.text.contains(QStringLiteral("Zelda"))) << message.text.toStdString();
        EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Error parsing JSON")), c.parseErrors);
    }
}

TEST_F(CaseGalleryStorageTest, ListedBundleThatFailsValidationKeepsItsRow)
{
    const QString caseId = newCaseId();
    writeGallery({ galleryEntry(caseId, QStringLiteral("Ada")) });
    // 64 equal bytes make a metadata file that exists but cannot be read, as opposed to a missing
    // one.
    writeFile(caseId + QStringLiteral("/caseInfo.dat"), QByteArray(64, 'x'));
    LogRecorder log;

    auto model = makeModel();

    // A damaged bundle must not cost the user the entry in the list. The failure is reported once,
    // and no marker may vouch for the file.
    EXPECT_EQ(rowIds(*model), QStringList { caseId });
    EXPECT_EQ(log.count(lmx, QStringLiteral("Local bundle for case %1 is unreadable").arg(caseId)), 1);
    EXPECT_FALSE(QFileInfo::exists(marker(caseId)));
}

TEST_F(CaseGalleryStorageTest, MarkerAnswersForTheFileItWasWrittenFor)
{
    const QString caseId = newCaseId();
    // The bundle is not in any gallery list, so the model gets no row for it and the first
    // explicit check below must do the reading.
    makeBundle(caseId);
    auto model = makeModel();
    // Starts with the opposite of the expected answer, so a call that leaves the output untouched
    // fails the test.
    bool fromMarker = true;

    EXPECT_TRUE(model->validateLocalBundle(caseId, &fromMarker));
    EXPECT_FALSE(fromMarker);
    EXPECT_EQ(contentAt(marker(caseId)), signatureOf(metadataFile(caseId)).toUtf8());
    EXPECT_TRUE(model->validateLocalBundle(caseId, &fromMarker));
    EXPECT_TRUE(fromMarker);

    // Same name, size and time: the marker answers and the content is not read at all.
    const QDateTime time = QFileInfo(metadataFile(caseId)).lastModified();
    const qint64 size = QFileInfo(metadataFile(caseId)).size();
    // The new content is unreadable, so a result of true can come only from the marker.
    writeFileAt(metadataFile(caseId), QByteArray(size, 'x'));
    setModificationTime(metadataFile(caseId), time);
    EXPECT_TRUE(model->validateLocalBundle(caseId, &fromMarker));
    EXPECT_TRUE(fromMarker);
}

TEST_F(CaseGalleryStorageTest, ChangedMetadataFileIsReadAgainAndMarkedAnew)
{
    struct Case
    {
        const char *name;
        bool newContent;
        // Milliseconds added to the original time: 0 restores it exactly, -86400000 sets it back
        // one day.
        qint64 timeShift;
    };
    const Case cases[] = {
        { "new size", true, 0 },
        { "new time", false, -86400000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString caseId = newCaseId();
        makeBundle(caseId, QStringLiteral("Ada"));
        auto model = makeModel();
        ASSERT_TRUE(model->validateLocalBundle(caseId));
        const QString before = QString::fromUtf8(contentAt(marker(caseId)));
        const QDateTime time = QFileInfo(metadataFile(caseId)).lastModified();
        // A first name of 100 letters in place of "Ada" makes the file larger.
        if (c.newContent)
            makeBundle(caseId, QString(100, QLatin1Char('A')));
        // Runs in both cases. After new content the shift of 0 undoes the time change made by
        // writing, so only the size differs from the marker; otherwise only the time does.
        setModificationTime(metadataFile(caseId), time.addMSecs(c.timeShift));
        bool fromMarker = true;

        EXPECT_TRUE(model->validateLocalBundle(caseId, &fromMarker));
        EXPECT_FALSE(fromMarker);
        const QString after = QString::fromUtf8(contentAt(marker(caseId)));
        // The old signature must be replaced after a good read, or each later check would read the
        // file again.
        EXPECT_NE(after, before);
        EXPECT_EQ(after, signatureOf(metadataFile(caseId)));
    }
}

TEST_F(CaseGalleryStorageTest, FailedReadLeavesTheMarkerAsItWas)
{
    const QString caseId = newCaseId();
    makeBundle(caseId);
    auto model = makeModel();
    ASSERT_TRUE(model->validateLocalBundle(caseId));
    const QByteArray before = contentAt(marker(caseId));
    // Content of another size no longer fits the marker's signature, so the model has to read the
    // file, and that read fails.
    writeFileAt(metadataFile(caseId), QByteArray(17, 'x'));
    bool fromMarker = true;

    EXPECT_FALSE(model->validateLocalBundle(caseId, &fromMarker));
    EXPECT_FALSE(fromMarker);
    // The old marker may stay because it still names the earlier size and time and so does not
    // answer for the damaged file.
    EXPECT_EQ(contentAt(marker(caseId)), before);
}

TEST_F(CaseGalleryStorageTest, BundleWithoutMetadataFileIsReadableOnlyAfterACloudPull)
{
    struct Case
    {
        const char *name;
        // Content of the synchroniser's file, nullopt for no file. A whole number from 0 up, with
        // white space around it allowed, shows that a pull took place; an empty file does not.
        std::optional<QByteArray> lastSequence;
        bool readable;
    };
    const Case cases[] = {
        { "no synchroniser marker", std::nullopt, false },
        { "sequence 0", QByteArray("0"), true },
        { "sequence with white space", QByteArray("  12\n"), true },
        { "negative sequence", QByteArray("-1"), false },
        { "no number", QByteArray("twelve"), false },
        { "empty marker", QByteArray(), false },
    };
    auto model = makeModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString caseId = newCaseId();
        // Any subfolder will do: the case folder has to exist while holding no metadata file.
        ASSERT_TRUE(QDir().mkpath(path(caseId + QStringLiteral("/thumbnails"))));
        if (c.lastSequence)
            writeFile(QStringLiteral("cloud_cache/") + caseId + QStringLiteral("/sync/last_seq"), *c.lastSequence);
        bool fromMarker = true;

        EXPECT_EQ(model->validateLocalBundle(caseId, &fromMarker), c.readable);
        // False even for the readable cases: the answer rests on the synchroniser's file, not on a
        // marker for a metadata file.
        EXPECT_FALSE(fromMarker);
    }
    // Without a case folder the answer is false as well. The second argument can be left out.
    EXPECT_FALSE(model->validateLocalBundle(newCaseId()));
}

TEST_F(CaseGalleryStorageTest, MetadataFileIsFoundUnderEveryNameTheCaseStoreReads)
{
    struct Case
    {
        const char *name;
        QString fileName;
        // True if the bundle's own file can be used under the other name; false if plain JSON has
        // to be written in its place.
        bool framed;
    };
    const Case cases[] = {
        { "pending framed file", QStringLiteral("caseInfo.dat.temp"), true },
        { "older plain file", QStringLiteral("caseInfo.json"), false },
        { "pending plain file", QStringLiteral("caseInfo.json.temp"), false },
    };
    auto model = makeModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString caseId = newCaseId();
        makeBundle(caseId);
        // Either way caseInfo.dat is gone afterwards. If it stayed, the model could read it and
        // the other name would go untested.
        if (c.framed) {
            ASSERT_TRUE(QFile::rename(metadataFile(caseId), path(caseId + QLatin1Char('/') + c.fileName)));
        } else {
            ASSERT_TRUE(QFile::remove(metadataFile(caseId)));
            writeFile(caseId + QLatin1Char('/') + c.fileName,
                QJsonDocument(galleryEntry(caseId, QStringLiteral("Ada"))).toJson());
        }

        EXPECT_TRUE(model->validateLocalBundle(caseId));
        // The marker signs the file the store left after reading (it turns plain files into framed ones).
        const QString signedFile = QFileInfo::exists(metadataFile(caseId))
            ? metadataFile(caseId)
            : path(caseId + QLatin1Char('/') + c.fileName);
        EXPECT_EQ(contentAt(marker(caseId)), signatureOf(signedFile).toUtf8());
        bool fromMarker = false;
        // The second check must find the same file that was signed, under whichever name it now
        // has, or the marker would not match.
        EXPECT_TRUE(model->validateLocalBundle(caseId, &fromMarker));
        EXPECT_TRUE(fromMarker);
    }
}

TEST_F(CaseGalleryStorageTest, MoveToBackupKeepsEveryOlderCopy)
{
    auto model = makeModel();
    // Nothing to move counts as success, and no empty backup folder is left behind for it.
    EXPECT_TRUE(model->moveBundleToBackup(newCaseId()));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("backup"))));

    const QString caseId = newCaseId();
    const QString backup = QStringLiteral("backup/") + caseId;
    // The plain name and number 1 are both taken at the start. The first move has to put "oldest
    // copy" under .2, the next free number, and "First" under the plain name. The second then
    // shifts "First" to .3 and puts "Second" in its place.
    writeFile(backup + QStringLiteral("/stale.txt"), "oldest copy");
    writeFile(backup + QStringLiteral(".1/stale.txt"), "a copy kept before");
    for (const QByteArray &name : { QByteArray("First"), QByteArray("Second") }) {
        SCOPED_TRACE(name.toStdString());
        makeBundle(caseId, QString::fromLatin1(name));
        EXPECT_TRUE(model->moveBundleToBackup(caseId));
        // The bundle is moved and not copied, so the case folder must be gone. That also lets the
        // next round make a new bundle with the same id.
        EXPECT_FALSE(QFileInfo::exists(path(caseId)));
        EXPECT_EQ(LMLocalFileCaseDataProvider::readCaseMetaDataSync(path(backup))
                      .value(QStringLiteral("firstName"))
                      .toString(),
            QString::fromLatin1(name));
    }
    // The newest copy has the case's name; every older one is kept under the next free number.
    EXPECT_EQ(readFile(backup + QStringLiteral(".1/stale.txt")), QByteArray("a copy kept before"));
    EXPECT_EQ(readFile(backup + QStringLiteral(".2/stale.txt")), QByteArray("oldest copy"));
    EXPECT_EQ(LMLocalFileCaseDataProvider::readCaseMetaDataSync(path(backup + QStringLiteral(".3")))
                  .value(QStringLiteral("firstName"))
                  .toString(),
        QStringLiteral("First"));
}

TEST_F(CaseGalleryStorageTest, BundlesThisInstallationCannotReadAreNeitherReadableNorUnreadable)
{
    // Case information of another installation's key, and of a newer version's format.
    const auto framed = [](qint32 format, const QByteArray &key) {
        // The envelope is encrypted first because the header states its size. The file consists of
        // three big-endian 32-bit numbers, 12 bytes together, followed by the envelope.
        const QByteArray envelope = BigAES::Encrypt(R"({"firstName":"Ada"})", key);
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setByteOrder(QDataStream::BigEndian);
        stream << qint32(0xA0B0C0D0) << format << qint32(envelope.size());
        return bytes + envelope;
    };
    const QString otherKey = newCaseId();
    const QString newer = newCaseId();
    // Each file differs in one respect only: the first has a foreign key, the second has this
    // installation's own key but format 201 instead of 200.
    writeFile(otherKey + QStringLiteral("/caseInfo.dat"), framed(200, QByteArray(32, 'q')));
    writeFile(newer + QStringLiteral("/caseInfo.dat"), framed(201, caseStoreKey()));
    writeGallery({ galleryEntry(otherKey), galleryEntry(newer) });
    LogRecorder log;
    auto model = makeModel();

    for (const QString &caseId : { otherKey, newer }) {
        SCOPED_TRACE(caseId.toStdString());
        bool fromMarker = true;
        // A third result beside readable and unreadable, so that callers do not treat an intact
        // bundle as a damaged one.
        EXPECT_EQ(model->checkLocalBundle(caseId, &fromMarker), CaseGalleryModel::BundleCheck::NotReadableHere);
        EXPECT_FALSE(fromMarker);
        EXPECT_FALSE(QFileInfo::exists(marker(caseId)));
        // One message in total, over the loading of the gallery and the explicit check above.
        EXPECT_EQ(log.countContaining(lmx, caseId + QStringLiteral(" cannot be read by this installation")), 1);
        EXPECT_EQ(log.countContaining(lmx, caseId + QStringLiteral(" is unreadable")), 0);
    }
    // Their rows stay, with their bundles.
    EXPECT_EQ(rowIds(*model), (QStringList { otherKey, newer }));
}

TEST_F(CaseGalleryStorageTest, NewRootTakesOverTheOlderSharedGallery)
{
    const QString legacy = legacyLocation();
    ASSERT_FALSE(legacy.isEmpty());
    // If the older location lay inside the root, writing the files below would create the root and
    // prevent the takeover under test.
    ASSERT_FALSE(legacy.startsWith(root));
    const QStringList ids = { newCaseId(), newCaseId(), newCaseId() };
    const QByteArray listing = json({ galleryEntry(ids[0]), galleryEntry(ids[1]) });
    // The temporary copy holds an empty list, unlike the gallery file, so the checks can tell that
    // each was moved under its own name and that the gallery file supplied the rows.
    writeFileAt(legacy + QStringLiteral("/caseGallery.json"), listing);
    writeFileAt(legacy + QStringLiteral("/caseGallery.json~"), "[]");
    // Two listed bundles, and a third that exists only in the older backup folder and is in no
    // list.
    for (const QString &bundle : { legacy + QLatin1Char('/') + ids[0], legacy + QLatin1Char('/') + ids[1],
             legacy + QStringLiteral("/backup/") + ids[2] })
        makeBundleAt(bundle);
    ASSERT_TRUE(QDir().mkpath(legacy + QStringLiteral("/notes")));
    // The takeover depends on the root not existing yet, so nothing before this point may create
    // it.
    ASSERT_FALSE(QFileInfo::exists(root));

    auto model = makeModel();

    EXPECT_EQ(rowIds(*model), (QStringList { ids[0], ids[1] }));
    EXPECT_EQ(readFile(QStringLiteral("caseGallery.json")), listing);
    EXPECT_EQ(readFile(QStringLiteral("caseGallery.json~")), QByteArray("[]"));
    // A bundle from the older backup folder arrives directly in the root, not in a backup folder
    // there. It gets no row, since the list taken over does not name it.
    EXPECT_TRUE(QFileInfo::exists(path(ids[2] + QStringLiteral("/caseInfo.dat"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("backup"))));
    // The older location is the application data folder, which also keeps the user's case key (made there
    // when this process first needed it); the key is not part of the gallery and stays.
    QStringList left = QDir(legacy).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    left.removeAll(QStringLiteral("caseStore.key"));
    EXPECT_EQ(left, (QStringList { QStringLiteral("backup"), QStringLiteral("notes") }));
    // Emptied but not removed, while the unrelated "notes" folder stays where it was.
    EXPECT_TRUE(QDir(legacy + QStringLiteral("/backup")).isEmpty());
}

TEST_F(CaseGalleryStorageTest, ExistingRootLeavesTheOlderGalleryAlone)
{
    const QString legacy = legacyLocation();
    const QString caseId = newCaseId();
    writeFileAt(legacy + QStringLiteral("/caseGallery.json"), json({ galleryEntry(caseId) }));
    ASSERT_TRUE(QDir().mkpath(legacy + QLatin1Char('/') + caseId));
    // The mere existence of the root stops the takeover, even though it is empty here.
    ASSERT_TRUE(QDir().mkpath(root));

    auto model = makeModel();

    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(legacy + QStringLiteral("/caseGallery.json")));
    EXPECT_TRUE(QFileInfo::exists(legacy + QLatin1Char('/') + caseId));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("caseGallery.json"))));
}

// The file is read on a worker: the model starts empty, and its rows arrive later, in one insertion in the
// file's order before the rows made meanwhile, sorted at once in the view; a save waits for them.
TEST_F(CaseGalleryStorageTest, RowsOfAReadThatEndsLaterArriveInOrderBeforeTheRowsMadeMeanwhile)
{
    struct Case
    {
        const char *name;
        // What happens before the read's rows are in, given the file's ids; the id of a new row, if any.
        std::function<QString(CaseGalleryModel &, const QStringList &)> meanwhile;
        // The model's signals, in order.
        QStringList events;
        // The rows: 0 to 2 the file's cases, 3 the new row.
        QList<int> rows;
    };
    const Case cases[] = {
        { "nothing", [](CaseGalleryModel &, const QStringList &) { return QString(); }, { "inserted 0-2", "ready" },
            { 0, 1, 2 } },
        { "a new case",
            [](CaseGalleryModel &model, const QStringList &) { return model.newCase().toString(QUuid::WithBraces); },
            { "inserted 0-0", "inserted 0-2", "ready" }, { 0, 1, 2, 3 } },
        // The imported record keeps its row; the file's record of the case is dropped.
        { "an imported case the file lists too",
            [](CaseGalleryModel &model, const QStringList &ids) {
                // The imported record has the same time, 3000, as the file's entry, so the
                // expected view order is the same as in the other cases. Of the file's three rows
                // one is dropped, so the insertion is 0-1 and the imported row moves from 0 to 2,
                // giving the rows 0, 2, 1.
                model.addImportedCase(new LMCaseMetadata(
                    QVariantMap { { QStringLiteral("id"), ids.at(1) }, { QStringLiteral("lastOpened"), 3000 } },
                    &model));
                return QString();
            },
            { "inserted 0-0", "inserted 0-1", "ready" }, { 0, 2, 1 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Opened at 1, 3 and 2 seconds: the view shows the second, the third, the first.
        QStringList ids;
        QJsonArray entries;
        for (const qint64 opened : { 1000, 3000, 2000 }) {
            const QString caseId = newCaseId();
            QJsonObject entry = galleryEntry(caseId, QStringLiteral("Case"), QString::number(opened));
            entry.insert(QStringLiteral("lastOpened"), QString::number(opened));
            entries.append(entry);
            makeBundle(caseId);
            ids.append(caseId);
        }
        writeGallery(entries);
        // Constructed directly, because makeModel() gives the other tests a model that is already
        // loaded.
        auto model = std::make_unique<CaseGalleryModel>();
        new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal, model.get());
        // Attached while the model is still empty, so the proxy has to sort the rows as they
        // arrive.
        CaseGalleryProxyModel sorted(model.get());
        QStringList heard;
        QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
            heard << QStringLiteral("inserted %1-%2").arg(first).arg(last);
        });
        // A reset is recorded only to be caught: no expected list contains one, as the rows must
        // arrive by insertion.
        QObject::connect(model.get(), &QAbstractItemModel::modelReset, [&] { heard << QStringLiteral("reset"); });
        QObject::connect(model.get(), &CaseGalleryModel::isReadyChanged, [&] { heard << QStringLiteral("ready"); });

        // The read's rows come through the event loop: none are in yet.
        EXPECT_FALSE(model->isReady());
        EXPECT_EQ(model->rowCount(), 0);
        // Runs before the event loop gets a turn, so the change is certain to come ahead of the
        // file's rows.
        const QString made = c.meanwhile(*model, ids);
        ASSERT_TRUE(waitUntilReady(*model));

        EXPECT_EQ(heard, c.events);
        QStringList expected;
        for (const int row : c.rows)
            expected.append(row < 3 ? ids.at(row) : made);
        EXPECT_EQ(rowIds(*model), expected);
        for (const QString &caseId : ids) {
            EXPECT_TRUE(model->index(model->indexOfCase(QUuid(caseId)).row(), 0)
                            .data(CaseGalleryModel::IsAvailableLocallyRole)
                            .toBool());
        }
        QStringList shown;
        for (int row = 0; row < sorted.rowCount(); ++row)
            shown.append(sorted.index(row, 0).data(CaseGalleryModel::IdRole).toUuid().toString(QUuid::WithBraces));
        // Only the last three rows are compared. With a new case there are four, and the first one
        // shown, the new case, is skipped.
        EXPECT_EQ(shown.mid(shown.size() - 3), QStringList({ ids.at(1), ids.at(2), ids.at(0) }));
        // A new case is saved only once the file's rows are in, so the file keeps them.
        if (!made.isEmpty()) {
            // The saved list must have four ids in the model's order; a save made before the read
            // ended would hold only the new one.
            EXPECT_TRUE(waitForSavedIds(expected));
        }
    }
}

// A model destroyed before its read ended still writes the save asked for meanwhile with the file's rows;
// without one the file stays as it was.
TEST_F(CaseGalleryStorageTest, DestroyedBeforeItsReadEndsTheModelLosesNoRowOfTheFile)
{
    for (const bool makeCase : { false, true }) {
        SCOPED_TRACE(makeCase ? "a new case" : "nothing");
        const QStringList ids = { newCaseId(), newCaseId() };
        for (const QString &caseId : ids)
            makeBundle(caseId);
        writeGallery({ galleryEntry(ids.at(0)), galleryEntry(ids.at(1)) });
        const QByteArray before = readFile(QStringLiteral("caseGallery.json"));

        auto model = std::make_unique<CaseGalleryModel>();
        // If the read had already ended, the rest would prove nothing about a pending one.
        ASSERT_FALSE(model->isReady());
        const QString made = makeCase ? model->newCase().toString(QUuid::WithBraces) : QString();
        // No event loop runs between construction and this point, so the model itself has to
        // finish the read and any save before it is gone.
        model.reset();

        if (makeCase) {
            // The file's ids come first and the new one last, as when the read ends in the normal
            // way.
            EXPECT_EQ(savedIds(), ids + QStringList { made });
        } else {
            // Compares bytes and not ids, so even a rewrite with the same cases in another layout
            // would fail.
            EXPECT_EQ(readFile(QStringLiteral("caseGallery.json")), before);
        }
    }
}

} // namespace case_gallery_storage_test
