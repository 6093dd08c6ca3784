/*
 * Exercises the case gallery's list model against real files: a test writes a gallery file and
 * case bundles under a root folder, builds a model on them, acts on it, then checks roles, signals
 * and the file the model saves. The files must be in place before makeModel(), because rows are
 * read right after it returns. Saving runs in the background, so tests either wait for the
 * expected ids or destroy the model, which has to finish pending saves first. Several tests loop
 * over a table of cases, with SCOPED_TRACE naming the one that failed.
 */
#include "EventLoopWait.h"
#include "FileTestSupport.h"
#include "GalleryTestSupport.h"
#include "LogRecorder.h"

#include "models/LMGalleryImageProvider.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QUrl>

#include <memory>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace case_gallery_model_test {

using GalleryTest::galleryEntry;
using GalleryTest::GalleryFixture;
using GalleryTest::newCaseId;

namespace {

// Log category under which the tests count the messages the model writes through LogRecorder.
const QString lmx = QStringLiteral("lmx");

// An address of the "gallery" image provider for the case: image://gallery/<case-id text>/<time stamp>.
bool isGalleryPreviewOf(const QUrl &url, const QString &caseId)
{
    // The path starts with a slash, so section 0 is empty: in "/abc/17" section 1 is "abc" and
    // section 2 is "17". The last test takes everything from section 2 on, so a further segment
    // such as "17/x" fails to convert, gives 0 and is refused, as is a missing stamp.
    return url.scheme() == QStringLiteral("image") && url.host() == QStringLiteral("gallery")
        && url.path().section(QLatin1Char('/'), 1, 1) == caseId
        && url.path().section(QLatin1Char('/'), 2).toLongLong() > 0;
}

QList<int> rolesOf(const QSignalSpy &spy, int call)
{
    // Argument 2 of dataChanged is the list of changed roles. An empty list is Qt's way of saying
    // that any role may have changed. Callers check the signal count first, since at() needs a
    // valid call number.
    return spy.at(call).at(2).value<QList<int>>();
}

class CaseGalleryModelTest : public GalleryFixture
{
protected:
    // A gallery file listing the cases, each with a readable bundle.
    void listWithBundles(const QList<QJsonObject> &entries) const
    {
        // Entry order matters, because tests address rows by the position of their entry here.
        // Call this before makeModel().
        QJsonArray cases;
        for (const QJsonObject &entry : entries) {
            makeBundle(entry.value(QStringLiteral("id")).toString());
            cases.append(entry);
        }
        writeGallery(cases);
    }
};

} // namespace

TEST_F(CaseGalleryModelTest, FullNameJoinsTheNamesThatAreSet)
{
    struct Case
    {
        const char *name;
        QString first;
        QString last;
        QString expected;
    };
    // A separating space may appear just when both names are set: "Ada" and "Lovelace" give "Ada
    // Lovelace", while either one alone must come back without a leading or trailing space.
    const Case cases[] = {
        { "both", QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("Ada Lovelace") },
        { "first only", QStringLiteral("Ada"), QString(), QStringLiteral("Ada") },
        { "last only", QString(), QStringLiteral("Lovelace"), QStringLiteral("Lovelace") },
        { "neither", QString(), QString(), QString() },
    };
    auto model = makeModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows from earlier passes stay in the model, so the new row is looked up by its id and
        // not assumed to be row 0.
        const QUuid id = model->newCase();
        const QModelIndex row = model->indexOfCase(id);
        ASSERT_TRUE(model->setData(row, c.first, CaseGalleryModel::FirstNameRole));
        ASSERT_TRUE(model->setData(row, c.last, CaseGalleryModel::LastNameRole));
        EXPECT_EQ(row.data(CaseGalleryModel::FullNameRole).toString(), c.expected);
    }
}

TEST_F(CaseGalleryModelTest, RolesAnswerFromTheRecordAndTheTables)
{
    const QString caseId = newCaseId();
    QJsonObject entry = galleryEntry(caseId, QStringLiteral("Ada"), QStringLiteral("Lovelace"), LMCaseMetadata::Cloud);
    // Times are stored as decimal text holding milliseconds since the epoch. The checks below
    // expect the same numbers back from the roles as QDateTime values.
    entry.insert(QStringLiteral("created"), QStringLiteral("1600000000000"));
    entry.insert(QStringLiteral("lastOpened"), QStringLiteral("1700000000000"));
    entry.insert(QStringLiteral("lastSavedVersion"), QStringLiteral("2.1.0"));
    listWithBundles({ entry });
    auto model = makeModel();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex row = model->index(0, 0);

    EXPECT_EQ(row.data(CaseGalleryModel::IdRole).toUuid(), QUuid(caseId));
    // The bare number, where the entry was built with LMCaseMetadata::Cloud, pins the enum's
    // numeric value: renumbering the enum would fail here.
    EXPECT_EQ(row.data(CaseGalleryModel::StorageTypeRole).toInt(), 1);
    EXPECT_EQ(row.data(CaseGalleryModel::LastOpenedRole).toDateTime().toMSecsSinceEpoch(), 1700000000000);
    EXPECT_EQ(row.data(CaseGalleryModel::CreatedRole).toDateTime().toMSecsSinceEpoch(), 1600000000000);
    EXPECT_EQ(row.data(CaseGalleryModel::LastSavedVersionRole).toString(), QStringLiteral("2.1.0"));
    EXPECT_EQ(model->lastSavedVersion(QUuid(caseId)), QStringLiteral("2.1.0"));
    // An id without a row gives an empty string.
    EXPECT_EQ(model->lastSavedVersion(QUuid::createUuid()), QString());
    EXPECT_TRUE(row.data(CaseGalleryModel::IsAvailableLocallyRole).toBool());
    EXPECT_FALSE(row.data(CaseGalleryModel::IsSyncingRole).toBool());
    // An invalid QVariant also converts to an empty string, so the type is checked first: the tool
    // tip has to be a real, empty string, unlike DisplayRole below, which has no value.
    const QVariant toolTip = row.data(Qt::ToolTipRole);
    EXPECT_EQ(toolTip.typeId(), QMetaType::QString);
    EXPECT_TRUE(toolTip.toString().isEmpty());
    EXPECT_FALSE(row.data(Qt::DisplayRole).isValid());
    // A record read from the gallery file is not confirmed by the server until a listing says so.
    EXPECT_FALSE(row.data(CaseGalleryModel::ConfirmedInCloudRole).toBool());
    // toBool() is false for an invalid variant too. The type check shows that the role is really
    // answered, and the next line that the number right after it is not, so a role added there
    // means changing this test.
    EXPECT_EQ(row.data(CaseGalleryModel::ConfirmedInCloudRole).typeId(), QMetaType::Bool);
    EXPECT_FALSE(row.data(CaseGalleryModel::ConfirmedInCloudRole + 1).isValid());
    EXPECT_EQ(model->roleNames().value(CaseGalleryModel::ConfirmedInCloudRole), QByteArray("confirmedInCloud"));
    // CreatedRole answers in data() but has no name, so QML delegates cannot reach it by name.
    EXPECT_FALSE(model->roleNames().contains(CaseGalleryModel::CreatedRole));
    EXPECT_EQ(model->roleNames().value(Qt::ToolTipRole), QByteArray("toolTip"));
    EXPECT_EQ(model->roleNames().value(CaseGalleryModel::PreviewSourceRole), QByteArray("previewSource"));
    // The row's storage type is Cloud, yet the count stays 0: it must not simply follow the
    // storage type read from the file.
    EXPECT_EQ(model->cloudCount(), 0);

    // A case another part of the program names in any form of its id.
    model->setCaseLocallyDownloaded(QUuid(caseId).toString(QUuid::WithoutBraces).toUpper(), false);
    EXPECT_FALSE(row.data(CaseGalleryModel::IsAvailableLocallyRole).toBool());
}

TEST_F(CaseGalleryModelTest, SetDataWritesOnlyTheWritableRoles)
{
    struct Case
    {
        const char *name;
        int role;
        QVariant value;
        bool written;
    };
    const QDateTime opened = QDateTime::fromMSecsSinceEpoch(1650000000000);
    // The last column is the result expected from setData(). StorageTypeRole appears twice because
    // acceptance depends on the value as well as the role: 1 is taken, 7 is refused. The entries
    // run in order on one shared case, so what an earlier one wrote is still there for later ones.
    const Case cases[] = {
        { "sample flag", CaseGalleryModel::IsSampleCaseRole, true, true },
        { "first name", CaseGalleryModel::FirstNameRole, QStringLiteral("Grace"), true },
        { "last name", CaseGalleryModel::LastNameRole, QStringLiteral("Hopper"), true },
        { "thumbnail", CaseGalleryModel::ThumbnailRole, QStringLiteral("/x/thumb.jpg"), true },
        { "last opened", CaseGalleryModel::LastOpenedRole, opened, true },
        { "storage type", CaseGalleryModel::StorageTypeRole, 1, true },
        { "syncing", CaseGalleryModel::IsSyncingRole, true, true },
        { "tool tip", Qt::ToolTipRole, QStringLiteral("ignored"), true },
        { "storage type out of range", CaseGalleryModel::StorageTypeRole, 7, false },
        { "id", CaseGalleryModel::IdRole, QUuid::createUuid(), false },
        { "full name", CaseGalleryModel::FullNameRole, QStringLiteral("Grace Hopper"), false },
        { "saved version", CaseGalleryModel::LastSavedVersionRole, QStringLiteral("9"), false },
        { "locally available", CaseGalleryModel::IsAvailableLocallyRole, false, false },
        { "created", CaseGalleryModel::CreatedRole, opened, false },
        { "preview", CaseGalleryModel::PreviewSourceRole, QUrl(QStringLiteral("file:///x")), false },
        { "display", Qt::DisplayRole, QStringLiteral("x"), false },
    };
    auto model = makeModel();
    const QModelIndex row = model->indexOfCase(model->newCase());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the write, so that a refused value can be shown to have left the role
        // alone. For storage type 7 this is the 1 written a few entries earlier.
        const QVariant before = row.data(c.role);
        // A new spy for each entry keeps the counts below from including signals of earlier
        // writes.
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

        EXPECT_EQ(model->setData(row, c.value, c.role), c.written);
        if (!c.written) {
            EXPECT_EQ(changed.count(), 0);
            EXPECT_EQ(row.data(c.role), before);
            continue;
        }
        ASSERT_EQ(changed.count(), 1);
        // The list must hold the written role and nothing else. Announcing a derived role along
        // with it, such as FullNameRole when the first name changes, would fail here.
        EXPECT_EQ(rolesOf(changed, 0), QList<int> { c.role });
        // A tool tip write is accepted and announced like the others, but its text is not kept:
        // the role still reads as empty.
        if (c.role != Qt::ToolTipRole)
            EXPECT_EQ(row.data(c.role), c.value);
        else
            EXPECT_TRUE(row.data(c.role).toString().isEmpty());
    }
    EXPECT_FALSE(model->setData(QModelIndex(), QStringLiteral("x"), CaseGalleryModel::FirstNameRole));
}

TEST_F(CaseGalleryModelTest, NewCasesAreLocalAvailableAndSaved)
{
    auto model = makeModel();
    QSignalSpy counted(model.get(), &CaseGalleryModel::countChanged);
    const QUuid first = model->newCase();
    const QUuid second = model->newCase();

    EXPECT_NE(first, second);
    // One signal per added case, even when two are added back to back.
    EXPECT_EQ(counted.count(), 2);
    const QModelIndex row = model->indexOfCase(second);
    // New cases go to the end, so the second one is row 1.
    EXPECT_EQ(row.row(), 1);
    EXPECT_EQ(row.data(CaseGalleryModel::StorageTypeRole).toInt(), int(LMCaseMetadata::Local));
    EXPECT_TRUE(row.data(CaseGalleryModel::IsAvailableLocallyRole).toBool());
    EXPECT_TRUE(row.data(CaseGalleryModel::LastOpenedRole).toDateTime().isValid());
    // A case just created has no picture yet, so its preview falls back to the placeholder in the
    // application's resources instead of an image provider address.
    EXPECT_EQ(row.data(CaseGalleryModel::PreviewSourceRole).toUrl(),
        QUrl(QStringLiteral("qrc:/Gallery/galleryThumbnailPlaceholder.png")));
    // The second save was asked for while the first ran: the file ends with both rows.
    EXPECT_TRUE(waitForSavedIds({ first.toString(), second.toString() }));
}

TEST_F(CaseGalleryModelTest, DeleteCaseRemovesTheBundleAndTheRowsThatAreNotCloudCopies)
{
    struct Case
    {
        const char *name;
        int index;
        bool removeFromCloud;
        QStringList remainingRows; // by entry number
        QList<int> removedBundles;
        bool warns;
    };
    // Entries 0 and 2 are local and entry 1 is a cloud case. Deleting 1 without removeFromCloud
    // drops its bundle but keeps its row, while for a local case the flag changes nothing. Index 3
    // is the first invalid one with three rows.
    const Case cases[] = {
        { "local case", 0, false, { "1", "2" }, { 0 }, false },
        { "local case, also from the cloud", 0, true, { "1", "2" }, { 0 }, false },
        { "cloud case kept as cloud-only", 1, false, { "0", "1", "2" }, { 1 }, false },
        { "cloud case removed everywhere", 1, true, { "0", "2" }, { 1 }, false },
        { "negative index", -1, false, { "0", "1", "2" }, {}, true },
        { "index past the end", 3, true, { "0", "1", "2" }, {}, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each pass from an empty root. The model of the previous pass was local to the
        // loop body and is already destroyed, so a late save of it cannot land in the new folder.
        QDir(root).removeRecursively();
        const QStringList ids = { newCaseId(), newCaseId(), newCaseId() };
        listWithBundles(
            { galleryEntry(ids[0]), galleryEntry(ids[1], {}, {}, LMCaseMetadata::Cloud), galleryEntry(ids[2]) });
        auto model = makeModel();
        ASSERT_EQ(model->rowCount(), 3);
        QSignalSpy deleted(model.get(), &CaseGalleryModel::caseDeleted);
        LogRecorder log;

        model->deleteCase(c.index, c.removeFromCloud);

        // Ids are new in each pass, so the table names rows by entry number and they are
        // translated here.
        QStringList expectedRows;
        for (const QString &entry : c.remainingRows)
            expectedRows.append(ids[entry.toInt()]);
        EXPECT_EQ(rowIds(*model), expectedRows);
        EXPECT_EQ(log.count(lmx, QStringLiteral("Error trying to delete invalid index")), c.warns ? 1 : 0);
        // Checks all three bundles, so a deletion that touched a neighbour's folder would show up
        // too.
        for (int n = 0; n < ids.size(); ++n)
            EXPECT_EQ(QFileInfo::exists(path(ids[n])), !c.removedBundles.contains(n)) << n;
        // An invalid index must have no effect beyond the log message: no signal, and rows and
        // bundles as before.
        if (c.removedBundles.isEmpty()) {
            EXPECT_EQ(deleted.count(), 0);
            continue;
        }
        const QString removed = ids[c.removedBundles.first()];
        ASSERT_EQ(deleted.count(), 1);
        EXPECT_EQ(deleted.at(0).at(0).toString(), removed);
        // Valid just for the cloud case kept as cloud-only. Its row stays but must stop claiming a
        // local copy, as the bundle is gone.
        const QModelIndex kept = model->indexOfCase(QUuid(removed));
        if (kept.isValid()) {
            EXPECT_FALSE(kept.data(CaseGalleryModel::IsAvailableLocallyRole).toBool());
        }
        // The saved file has to follow the rows, not the bundles: after entry 1 becomes
        // cloud-only, the file still lists all three ids.
        EXPECT_TRUE(waitForSavedIds(expectedRows));
    }
}

TEST_F(CaseGalleryModelTest, DeletingACaseRemovesTheCopiesOfItsPhotosOutsideItsBundle)
{
    // The first case is deleted and the second is the control: what belongs to it has to survive.
    const QStringList ids = { newCaseId(), newCaseId() };
    listWithBundles({ galleryEntry(ids[0]), galleryEntry(ids[1]) });
    auto model = makeModel();
    ASSERT_EQ(model->rowCount(), 2);
    // Each case's photo and processing image with the tiles the engine cut of them, its thumbnail where
    // earlier versions kept it, and its thumbnail in the image provider's memory.
    QImage thumbnail(8, 8, QImage::Format_RGB32);
    thumbnail.fill(Qt::red);
    // The test owns the provider it gets from instance(), with no QML engine here to take it over,
    // and deletes it at the end.
    std::unique_ptr<LMGalleryImageProvider> provider(LMGalleryImageProvider::instance());
    QStringList tileFolders[2];
    for (int n = 0; n < 2; ++n) {
        for (const QString &name : { QStringLiteral("requiredImages/RequiredFrontal.jpg"),
                 QStringLiteral("photoIntermediates/RequiredFrontal.jpg") }) {
            const QString photo = path(ids[n] + QLatin1Char('/') + name);
            const QString tiles = LibVellox::TextureCacheCoordinator::cacheFolderForPhoto(photo);
            // With an empty folder name the tile file below would be created relative to the
            // working directory.
            ASSERT_FALSE(tiles.isEmpty());
            for (const QString &file : { photo, QDir(tiles).filePath(QStringLiteral("0_0_0.raw")) })
                ASSERT_TRUE(testfiles::makeFileWithFolders(file));
            tileFolders[n].append(tiles);
        }
        // QImage::save() does not create missing folders, so the parent has to exist first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(CaseGalleryModel::legacyThumbnailPath(ids[n])).absolutePath()));
        // Blue on disk, red in memory: what the provider shows tells them apart.
        QImage older(8, 8, QImage::Format_RGB32);
        older.fill(Qt::blue);
        ASSERT_TRUE(older.save(CaseGalleryModel::legacyThumbnailPath(ids[n])));
        provider->insertThumbnail(ids[n], thumbnail);
    }
    // Asks for the image under "<case id>/1", the form used in preview addresses with 1 in the
    // place of the time stamp. Red means the in-memory thumbnail was served. Blue from disk or no
    // image at all both count as not shown.
    const auto providerShowsRed = [&](const QString &caseId) {
        QSize size;
        const QImage shown = provider->requestImage(caseId + QStringLiteral("/1"), &size, QSize());
        return !shown.isNull() && shown.pixelColor(0, 0) == QColor(Qt::red);
    };
    // Without this check, a provider that never served the red image would make the test after the
    // deletion pass for the wrong reason.
    ASSERT_TRUE(providerShowsRed(ids[0]));

    model->deleteCase(model->indexOfCase(QUuid(ids[0])).row(), false);

    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        // Case 0 must have lost its tile folders, its older thumbnail and its in-memory one; case
        // 1 must still have them.
        const bool kept = n == 1;
        for (const QString &tiles : tileFolders[n])
            EXPECT_EQ(QFileInfo::exists(tiles), kept);
        EXPECT_EQ(QFileInfo::exists(CaseGalleryModel::legacyThumbnailPath(ids[n])), kept);
        EXPECT_EQ(providerShowsRed(ids[n]), kept);
    }
}

TEST_F(CaseGalleryModelTest, ImportedCaseOfAKnownIdUpdatesTheRowButKeepsItsStorageType)
{
    const QString known = newCaseId();
    listWithBundles({ galleryEntry(known, QStringLiteral("Old"), QStringLiteral("Name"), LMCaseMetadata::Cloud) });
    auto model = makeModel();
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // Parent of both records passed in below, so they are freed with it and not by the model.
    QObject owner;
    auto *update = new LMCaseMetadata(
        galleryEntry(known, QStringLiteral("New"), QStringLiteral("Name"), LMCaseMetadata::Local).toVariantMap(),
        &owner);

    model->addImportedCase(update);

    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex row = model->index(0, 0);
    EXPECT_EQ(row.data(CaseGalleryModel::FirstNameRole).toString(), QStringLiteral("New"));
    EXPECT_EQ(row.data(CaseGalleryModel::StorageTypeRole).toInt(), int(LMCaseMetadata::Cloud));
    // For a known id the model takes over the values but keeps its own record. The first name
    // becomes "New", while the storage type stays Cloud although the update says Local.
    EXPECT_NE(model->caseAt(0).data(), update);
    ASSERT_EQ(changed.count(), 1);
    // Several fields may change in one import, so the signal names no role and views refresh the
    // whole row. Writes through setData() name theirs.
    EXPECT_TRUE(rolesOf(changed, 0).isEmpty());

    const QString fresh = newCaseId();
    auto *imported = new LMCaseMetadata(galleryEntry(fresh, QStringLiteral("Grace")).toVariantMap(), &owner);
    model->addImportedCase(imported);

    ASSERT_EQ(model->rowCount(), 2);
    // For an unknown id the object passed in becomes the row's record itself, and it keeps its
    // parent. The caller must therefore keep that parent alive as long as the model uses the
    // record.
    EXPECT_EQ(model->caseAt(1).data(), imported);
    EXPECT_EQ(imported->parent(), &owner);
    EXPECT_TRUE(model->index(1, 0).data(CaseGalleryModel::IsAvailableLocallyRole).toBool());
    EXPECT_TRUE(isGalleryPreviewOf(model->index(1, 0).data(CaseGalleryModel::PreviewSourceRole).toUrl(), fresh));
    EXPECT_TRUE(waitForSavedIds({ known, fresh }));
    // The owner is declared after the model and would be destroyed first, taking the imported
    // record away while the model still lists it. Ending the model here avoids that order.
    model.reset();
}

TEST_F(CaseGalleryModelTest, OpeningAndNewThumbnailsNotifyTheirRow)
{
    const QString caseId = newCaseId();
    QJsonObject entry = galleryEntry(caseId);
    // One second after the epoch, so the present time is certain to be later once the case is
    // marked as opened.
    entry.insert(QStringLiteral("lastOpened"), QStringLiteral("1000"));
    listWithBundles({ entry });
    auto model = makeModel();
    const QModelIndex row = model->index(0, 0);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

    model->markCaseOpened(QUuid(caseId));
    // An unknown id must be ignored silently. The count of 1 below covers both calls.
    model->markCaseOpened(QUuid::createUuid());

    EXPECT_GT(row.data(CaseGalleryModel::LastOpenedRole).toDateTime().toMSecsSinceEpoch(), 1000);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(rolesOf(changed, 0).isEmpty());

    const QUrl before = row.data(CaseGalleryModel::PreviewSourceRole).toUrl();
    // The new address differs by its time stamp: let the clock pass the old one.
    const qint64 stamp = before.path().section(QLatin1Char('/'), -1).toLongLong();
    ASSERT_TRUE(lmtest::waitFor([stamp] { return QDateTime::currentMSecsSinceEpoch() > stamp; }));
    model->updateCaseThumbnailUrl(caseId);
    model->updateCaseThumbnailUrl(newCaseId());

    const QUrl after = row.data(CaseGalleryModel::PreviewSourceRole).toUrl();
    EXPECT_NE(after, before);
    EXPECT_TRUE(isGalleryPreviewOf(before, caseId));
    EXPECT_TRUE(isGalleryPreviewOf(after, caseId));
    // One signal from opening and one from the new thumbnail; the call with an unknown id adds
    // none. The thumbnail's signal names its role, where opening names none.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(rolesOf(changed, 1), QList<int> { CaseGalleryModel::PreviewSourceRole });
}

TEST_F(CaseGalleryModelTest, DestructionWritesTheSaveAskedForWhileOneRan)
{
    auto model = makeModel();
    // Braced initializers run left to right, so the list is in creation order. The calls follow
    // each other with no wait, so later saves are asked for while an earlier one may still be
    // running.
    const QStringList ids = { model->newCase().toString(), model->newCase().toString(), model->newCase().toString() };
    model.reset();

    // Read with no waiting: the destructor must not return before the last state, with all three
    // ids, is on disk. The name ending in "~" must not be left beside the finished file.
    EXPECT_EQ(savedIds(), ids);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("caseGallery.json~"))));
}

TEST_F(CaseGalleryModelTest, SavesGoToTheRootTheModelWasBuiltForAfterTheNextUserSignsIn)
{
    // A sign-out followed at once by the next sign-in: the next user's root is set while the old model
    // still waits for its deletion, with a save running and another asked for.
    auto model = makeModel();
    const QStringList ids = { model->newCase().toString(), model->newCase().toString(), model->newCase().toString() };
    const QString nextRoot = root + QStringLiteral("-next");
    // The root is set through a static function, so it changes underneath the living model. A save
    // that looked it up at write time would put the first user's three cases into the next user's
    // gallery.
    CaseGalleryModel::setRootPath(nextRoot);
    model.reset();

    EXPECT_EQ(savedIds(), ids);
    EXPECT_FALSE(QFileInfo::exists(nextRoot + QStringLiteral("/caseGallery.json")));
    EXPECT_FALSE(QFileInfo::exists(nextRoot + QStringLiteral("/caseGallery.json~")));
}

TEST_F(CaseGalleryModelTest, FailedSaveIsReportedAndTheNextSaveWritesAgain)
{
    auto model = makeModel();
    // Removed after the model was built, so that its next save has no folder to open a file in.
    ASSERT_TRUE(QDir(root).removeRecursively());
    LogRecorder log;

    const QUuid first = model->newCase();
    // The failure has to be seen before the folder is put back. Recreating it earlier could let
    // the first save succeed, and the message would never come.
    ASSERT_TRUE(lmtest::waitFor([&] { return log.count(lmx, QStringLiteral("Couldn't open save file.")) == 1; }));
    ASSERT_TRUE(QDir().mkpath(root));
    const QUuid second = model->newCase();

    // A save writes the full list, so the case whose own save failed reaches the file with the
    // second one.
    EXPECT_TRUE(waitForSavedIds({ first.toString(), second.toString() }));
}

TEST_F(CaseGalleryModelTest, MissingPhotoThumbnailsAreRegeneratedAfterTheLoad)
{
    const QString caseId = newCaseId();
    listWithBundles({ galleryEntry(caseId) });
    // The photo's 3:2 shape determines the size checked below: scaled to a width of 256, the
    // height is 400 * 256 / 600 = 170.67, about 171. The tolerance of 1 allows for rounding and
    // scaling differences.
    QImage photo(600, 400, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    for (const QString &name : { QStringLiteral("RequiredFrontal.jpg"), QStringLiteral("RequiredOcclusal.jpg") }) {
        QDir().mkpath(path(caseId + QStringLiteral("/requiredImages")));
        ASSERT_TRUE(photo.save(path(caseId + QStringLiteral("/requiredImages/") + name)));
    }
    // Cleaned here and in the wait below, so that paths differing just in form, such as a doubled
    // slash, still compare equal.
    const QString thumbnail = QDir::cleanPath(path(caseId + QStringLiteral("/thumbnails/RequiredFrontal.jpg")));

    // The photos must be on disk by now, because the search for missing thumbnails follows the
    // load.
    auto model = makeModel();
    const QModelIndex row = model->index(0, 0);

    ASSERT_TRUE(lmtest::waitFor(
        [&] { return QDir::cleanPath(row.data(CaseGalleryModel::ThumbnailRole).toString()) == thumbnail; }, 20000));
    // The occlusal thumbnail gets no wait of its own, so the row may take its new thumbnail path
    // only once both files are written. A file that is missing or unreadable loads as a null image
    // of size 0 and fails the size checks.
    for (const QString &made : { thumbnail, path(caseId + QStringLiteral("/thumbnails/RequiredOcclusal.jpg")) }) {
        SCOPED_TRACE(made.toStdString());
        const QSize size = QImage(made).size();
        EXPECT_NEAR(size.width(), 256, 1);
        EXPECT_NEAR(size.height(), 171, 1);
    }
    // This view has no photo in the bundle, so no thumbnail may be made up for it.
    EXPECT_FALSE(QFileInfo::exists(path(caseId + QStringLiteral("/thumbnails/RequiredRetracted.jpg"))));
}

} // namespace case_gallery_model_test
