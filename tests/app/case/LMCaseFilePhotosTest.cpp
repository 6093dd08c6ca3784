/*
 * Tests the photo side of an open case: rendering and looking up thumbnails, storing, removing,
 * describing and exporting photos, and finding the teeth texture folder. The fixture binds a new
 * LMCaseFile to the provider of the shared test support and gives it the standard slots. A typical
 * test writes a photo file, calls the case, waits for the returned future or for the case's
 * signal, and then compares the slots, the files on disk, the log and the provider's counters. A
 * thumbnail update ends with the thumbnailChanged signal, so tests that look at the case
 * afterwards wait for that signal and not for the future alone.
 */
#include "CaseDocumentTestSupport.h"
#include "HeldThreadPool.h"
#include "LogRecorder.h"

#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/CpuPool.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace case_file_photos_test {

using CaseDocumentTest::waitFor;

namespace {

const QString lmx = QStringLiteral("lmx");

// An open case on the test provider with the four standard slots.
class LMCaseFilePhotosTest : public CaseDocumentTest::CaseDocumentTest
{
protected:
    void SetUp() override
    {
        CaseDocumentTest::SetUp();
        caseFile = std::make_unique<LMCaseFile>(QUuid::createUuid());
        caseFile->setDataProvider(provider);
        // Slots do not depend on the provider: CaseWithoutAProviderHasNoPhotos creates them on a
        // case that has none.
        caseFile->createDefaultPhotoSlots();
    }

    static QImage photo(int width, int height)
    {
        // A new QImage holds uninitialised pixels, so the fill is what makes the content the same
        // on each run.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }

    // Renders a slot's thumbnail and waits for the whole update, the case's bookkeeping included.
    QImage updatedThumbnail(RequiredImageType type, const QSize &size)
    {
        // The spy has to exist before the update starts. Its wait() only succeeds on a signal that
        // arrives while it waits, so this also relies on the case sending the signal from the
        // event loop and not from within the call.
        QSignalSpy done(caseFile.get(), &LMCaseFile::thumbnailChanged);
        QFuture<QImage> thumbnail = caseFile->updateThumbnailForRequiredImage(type, size);
        EXPECT_TRUE(done.wait(30000));
        EXPECT_TRUE(thumbnail.isFinished());
        // result() must not be called on a future that ended without a value. A cancelled or
        // failed update therefore comes out as a null image, which hides the error; tests that
        // need the error keep the future themselves.
        return thumbnail.isCanceled() || thumbnail.resultCount() == 0 ? QImage() : thumbnail.result();
    }

    // The slot is used without a null check, so the tag must belong to an existing slot.
    bool slotIsSet(int tag) const { return caseFile->photosModel()->photoOfTag(tag)->isSet(); }

    std::unique_ptr<LMCaseFile> caseFile;
};

} // namespace

TEST_F(LMCaseFilePhotosTest, ThumbnailsAreRenderedWithinTheirBoundAndTurnedUpright)
{
    struct Case
    {
        const char *name;
        QSize photo;
        QSize bound;
        // Counts quarter turns: 1 swaps width and height, 2 keeps them.
        int orientation;
        QSize thumbnail;
    };
    // A bound of -1 by -1 asks for the default, 256 on the longer side. For 4000x3000 the factor
    // is 256/4000 = 0.064, and 3000 * 0.064 = 192. A quarter turn then gives 192x256. A 200x100
    // photo already fits and keeps its size.
    const Case cases[] = {
        { "default bound", { 4000, 3000 }, { -1, -1 }, 0, { 256, 192 } },
        { "asked bound", { 4000, 3000 }, { 100, 100 }, 0, { 100, 75 } },
        { "never enlarged", { 200, 100 }, { -1, -1 }, 0, { 200, 100 } },
        { "a quarter turn", { 4000, 3000 }, { -1, -1 }, 1, { 192, 256 } },
        { "half a turn", { 400, 300 }, { -1, -1 }, 2, { 256, 192 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writePhoto(RequiredRetracted, photo(c.photo.width(), c.photo.height()));
        // The orientation is kept by file name and has to be set before the update, which turns
        // the image while rendering.
        caseFile->calibrationInfo()->setBaseOrientation(c.orientation, "RequiredRetracted.jpg");
        const QImage thumbnail = updatedThumbnail(RequiredRetracted, c.bound);
        EXPECT_EQ(thumbnail.size(), c.thumbnail);
        EXPECT_TRUE(QFile::exists(provider->localThumbnailPath("RequiredRetracted.jpg"))) << "stored";
    }
}

TEST_F(LMCaseFilePhotosTest, ThumbnailRequestsShareOneProviderCall)
{
    writePhoto(RequiredFrontal, photo(400, 300));
    QFuture<QImage> first = caseFile->thumbnailForPhoto("RequiredFrontal.jpg", QSize(64, 64));
    QFuture<QImage> second = caseFile->thumbnailForPhoto("RequiredFrontal.jpg", QSize(300, 300));
    QFuture<QImage> bySlot = caseFile->thumbnailForRequiredImage(RequiredFrontal, QSize(32, 32));
    QFuture<QImage> bySlotUnsized = caseFile->thumbnailForRequiredImage(RequiredFrontal);
    // Counted before anything is waited for: the first request has reached the provider by the
    // time it returns, and the other three, by name or by slot, join its entry.
    EXPECT_EQ(provider->thumbnailReads, 1);
    ASSERT_TRUE(waitFor(bySlotUnsized));
    // The first request decides the size of what every later one gets.
    EXPECT_EQ(second.result().size(), first.result().size());
    EXPECT_EQ(bySlot.result().size(), first.result().size());
}

TEST_F(LMCaseFilePhotosTest, FinishedUpdateLeavesAFinishedThumbnailAndMarksTheCaseChanged)
{
    writePhoto(RequiredOcclusal, photo(800, 600));
    // An unset slot has a row only while unset photos are not skipped, and without a row there
    // would be no dataChanged to count.
    caseFile->photosModel()->setSkipUnsetPhotos(false);
    QSignalSpy thumbnailChanges(caseFile.get(), &LMCaseFile::thumbnailChanged);
    QSignalSpy rowChanges(caseFile->photosModel().get(), &QAbstractItemModel::dataChanged);
    const QImage rendered = updatedThumbnail(RequiredOcclusal, QSize(-1, -1));
    ASSERT_EQ(rendered.size(), QSize(256, 192));
    EXPECT_EQ(thumbnailChanges.count(), 1);
    EXPECT_EQ(thumbnailChanges.at(0).at(0).toInt(), int(RequiredOcclusal));
    EXPECT_EQ(rowChanges.count(), 1) << "the slot's row is read again";
    EXPECT_FALSE(caseFile->isClean());

    QFuture<QImage> cached = caseFile->thumbnailForRequiredImage(RequiredOcclusal);
    EXPECT_TRUE(cached.isFinished());
    EXPECT_EQ(cached.result(), rendered);
    // The update renders from the photo file and puts the finished image into the slot's entry, so
    // neither it nor the later request reads a stored thumbnail.
    EXPECT_EQ(provider->thumbnailReads, 0);
}

TEST_F(LMCaseFilePhotosTest, UnreadablePhotoGivesANullThumbnailAndDropsTheEntry)
{
    LogRecorder log;
    writeFile("requiredImages/Required12OClock.jpg", "not a picture");
    // Leaves an entry behind, which is all this request is for. If the failed update kept that
    // entry, the last request would be answered from it and the count would stay at 1.
    caseFile->thumbnailForRequiredImage(Required12OClock);
    ASSERT_EQ(provider->thumbnailReads, 1);

    EXPECT_TRUE(updatedThumbnail(Required12OClock, QSize(-1, -1)).isNull());
    EXPECT_EQ(log.count(lmx, "Cannot read image data from " + caseFile->localCasePhotoPath(Required12OClock)), 1);
    EXPECT_EQ(log.count(lmx, "Thumbnail image data is null"), 1);
    EXPECT_FALSE(QFile::exists(provider->localThumbnailPath("Required12OClock.jpg"))) << "nothing stored";
    caseFile->thumbnailForRequiredImage(Required12OClock);
    EXPECT_EQ(provider->thumbnailReads, 2) << "the entry was dropped";
}

TEST_F(LMCaseFilePhotosTest, FailedThumbnailWriteReachesTheCallerAndStillRefreshesTheSlot)
{
    provider->failThumbnailWrite = true;
    writePhoto(RequiredFrontal, photo(400, 300));
    // The update is started here and not through updatedThumbnail(), which would turn the failure
    // into a null image and lose its message.
    QSignalSpy done(caseFile.get(), &LMCaseFile::thumbnailChanged);
    QFuture<QImage> thumbnail = caseFile->updateThumbnailForRequiredImage(RequiredFrontal, QSize(-1, -1));
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(CaseStoreTest::failureOf(thumbnail), "Cannot write thumbnail: test");
    caseFile->thumbnailForRequiredImage(RequiredFrontal);
    EXPECT_EQ(provider->thumbnailReads, 1) << "no entry was kept";
}

TEST_F(LMCaseFilePhotosTest, CaseDeletedDuringAnUpdateStoresNothing)
{
    writePhoto(RequiredFrontal, photo(400, 300));
    // Every worker of the pool is kept busy, so the render waits until the case is gone.
    HeldThreadPool held(cpuPool());
    // With even one free thread the render could finish before the case is deleted, and the test
    // would prove nothing.
    ASSERT_TRUE(held.holdsEveryThread());
    QFuture<QImage> thumbnail = caseFile->updateThumbnailForRequiredImage(RequiredFrontal, QSize(-1, -1));
    // The case must go before the pool is released. The local future outlives it and has to end as
    // cancelled; one that never finished would leave its callers waiting.
    caseFile.reset();
    held.release();
    ASSERT_TRUE(waitFor(thumbnail));
    EXPECT_TRUE(thumbnail.isCanceled());
    EXPECT_FALSE(QFile::exists(provider->localThumbnailPath("RequiredFrontal.jpg")));
}

TEST_F(LMCaseFilePhotosTest, OnlyPlainFileNamesAreLookedUp)
{
    // A thumbnail of that name does exist, so the null results below come from refusing the names
    // and not from an empty folder.
    writeFile("thumbnails/RequiredFrontal.jpg", jpeg(photo(10, 10)));
    // Parent steps, subfolders, backslashes, dots, an empty name and an absolute path are all
    // refused. The name with an embedded null character would read as plain "RequiredFrontal.jpg"
    // to an interface that stops at the null.
    const QString names[] = { "../RequiredFrontal.jpg", "thumbnails/RequiredFrontal.jpg", "..\\caseInfo.dat", "..", ".",
        "", QStringLiteral("RequiredFrontal.jpg") + QChar::Null + "x", "/etc/passwd" };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFuture<QImage> thumbnail = caseFile->thumbnailForPhoto(name);
        // A refused name is answered at once with a null image, not with a failed future.
        ASSERT_TRUE(thumbnail.isFinished());
        EXPECT_TRUE(thumbnail.result().isNull());
    }
    EXPECT_EQ(provider->thumbnailReads, 0);
}

TEST_F(LMCaseFilePhotosTest, RemovingAPhotoDropsAUserSlotAndKeepsAStandardOne)
{
    const int userTag = caseFile->photosModel()->addPhoto();
    writePhoto(RequiredImageType(userTag), photo(20, 20));
    writePhoto(RequiredRetracted, photo(20, 20));
    struct Case
    {
        const char *name;
        int tag;
        size_t slotsAfter;
    };
    // The order matters. The added slot makes five; removing the user photo leaves four, and
    // removing the standard photo deletes only its file, so four remain.
    const Case cases[] = {
        { "user photo", userTag, 4 },
        { "standard slot", RequiredRetracted, 4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy changes(caseFile.get(), &LMCaseFile::lastModifiedChanged);
        QFuture<void> removed = caseFile->removeCasePhoto(RequiredImageType(c.tag));
        ASSERT_TRUE(waitFor(removed));
        EXPECT_EQ(caseFile->photosModel()->photos().size(), c.slotsAfter);
        EXPECT_FALSE(caseFile->isClean());
        EXPECT_EQ(changes.count(), 1);
        EXPECT_FALSE(QFile::exists(caseFile->localCasePhotoPath(RequiredImageType(c.tag))));
    }
    // A tag without a slot gives row -1, while the emptied standard slot keeps its place.
    EXPECT_EQ(caseFile->photosModel()->rowOfTag(userTag), -1);
    EXPECT_EQ(caseFile->photosModel()->rowOfTag(RequiredRetracted), 1);
}

TEST_F(LMCaseFilePhotosTest, StoringAPhotoLeavesTheCaseCleanUntilItsStateIsRefreshed)
{
    QFuture<void> stored = caseFile->setCasePhoto(photo(40, 30), QByteArray(), RequiredOcclusal);
    ASSERT_TRUE(waitFor(stored));
    // setCasePhoto() only stores the file. The slot's state and the case's unsaved mark follow
    // with refreshPhotoSetState(), which callers have to call once the photo is stored.
    EXPECT_TRUE(caseFile->isClean());
    EXPECT_FALSE(slotIsSet(RequiredOcclusal));

    // Unset photos are skipped, so the slot comes into the model's view: the case still marks itself.
    ASSERT_TRUE(caseFile->photosModel()->skipUnsetPhotos());
    QSignalSpy changes(caseFile.get(), &LMCaseFile::lastModifiedChanged);
    caseFile->refreshPhotoSetState(RequiredOcclusal);
    EXPECT_TRUE(slotIsSet(RequiredOcclusal));
    EXPECT_EQ(caseFile->photosModel()->count(), 1);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(caseFile->isClean());

    // And when it leaves the view again.
    ASSERT_TRUE(waitFor(caseFile->removeCasePhoto(RequiredOcclusal)));
    // Removing the photo has already announced a change of its own, so the spy is emptied to count
    // the refresh alone.
    changes.clear();
    caseFile->refreshPhotoSetState(RequiredOcclusal);
    EXPECT_FALSE(slotIsSet(RequiredOcclusal));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(LMCaseFilePhotosTest, DescriptionReachesTheSlot)
{
    QSignalSpy changes(caseFile.get(), &LMCaseFile::lastModifiedChanged);
    caseFile->setPhotoDescription(RequiredFrontal, "IMG_0042.jpg");
    EXPECT_EQ(caseFile->photosModel()->photoOfTag(RequiredFrontal)->description(), "IMG_0042.jpg");
    EXPECT_EQ(changes.count(), 1);
    // An unknown tag is ignored without a signal, so the count stays at 1.
    caseFile->setPhotoDescription(42, "no such slot");
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(LMCaseFilePhotosTest, CaseWithoutAProviderHasNoPhotos)
{
    LMCaseFile alone(QUuid::createUuid());
    alone.createDefaultPhotoSlots();
    EXPECT_EQ(alone.localCasePhotoPath(RequiredFrontal), "");
    EXPECT_TRUE(alone.thumbnailForRequiredImage(RequiredFrontal).result().isNull());
    EXPECT_EQ(alone.teethTextureLocalPath(QUuid::createUuid().toString()), "");
    // Calls that return a value directly answer with an empty one, while those that return a
    // future without a value fail with this message, so the caller can tell that nothing was
    // stored, removed or exported.
    const QString failure = QStringLiteral("Case has no data provider: ") + alone.id();
    EXPECT_EQ(CaseStoreTest::failureOf(alone.setCasePhoto(photo(4, 4), QByteArray(), RequiredFrontal)), failure);
    EXPECT_EQ(CaseStoreTest::failureOf(alone.removeCasePhoto(RequiredFrontal)), failure);
    EXPECT_EQ(CaseStoreTest::failureOf(alone.exportPhotos("/nonexistent")), failure);
    alone.refreshPhotoSetState(RequiredFrontal);
    EXPECT_FALSE(alone.photosModel()->photoOfTag(RequiredFrontal)->isSet());
}

TEST_F(LMCaseFilePhotosTest, ExportCopiesThePhotosAndKeepsExistingFiles)
{
    writePhoto(RequiredFrontal, photo(20, 20));
    writePhoto(RequiredRetracted, photo(30, 20));
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    QFile existing(target.filePath("RequiredFrontal.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // These bytes are no picture, so an overwritten file would show at once.
    existing.write("kept");
    existing.close();

    ASSERT_TRUE(waitFor(caseFile->exportPhotos(target.path())));
    // entryList() sorts by name, which fixes the expected order. The slots without a photo add no
    // file.
    EXPECT_EQ(
        QDir(target.path()).entryList(QDir::Files), (QStringList { "RequiredFrontal.jpg", "RequiredRetracted.jpg" }));
    QFile kept(target.filePath("RequiredFrontal.jpg"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");
    EXPECT_EQ(QImage(target.filePath("RequiredRetracted.jpg")).size(), QSize(30, 20));
}

TEST_F(LMCaseFilePhotosTest, TeethTexturePathWaitsForTheProvider)
{
    const QString sceneId = QUuid::createUuid().toString();
    const QString path = caseFile->teethTextureLocalPath(sceneId);
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isDir());

    LogRecorder log;
    provider->failTeethTexturePath = true;
    // The same scene is asked for again, so a path that worked earlier does not cover up a later
    // failure. The caller gets an empty path and the reason goes to the log.
    EXPECT_EQ(caseFile->teethTextureLocalPath(sceneId), "");
    EXPECT_EQ(log.count(lmx, "teethTextureLocalPath failed: \"LMCaseDataError: Cannot make folder: test\""), 1);
}

} // namespace case_file_photos_test
