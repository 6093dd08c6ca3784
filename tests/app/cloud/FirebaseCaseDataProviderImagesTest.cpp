/*
 * Stores photos, thumbnails and processing images through the provider and follows each from the
 * case folder, through the outbox of waiting transfers, to the file store and the change records.
 * Files are compared byte for byte with the tests' own JPEG encoding, and records as pairs of
 * operation and path. Folder, store and records do not change at the same moment, so tests wait
 * for an empty outbox or a record count before they compare. Some tests hold the transfers back to
 * look at the state while an upload is still waiting.
 */
#include "EventLoopWait.h"
#include "ProviderTestSupport.h"

#include "case/LMCaseCalibrationInfo.h"
#include "cloudclient/TestApi.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace firebase_case_data_provider_images_test {

using namespace cloudtest;

namespace {

// Busy enough that its JPEG is larger than one transfer chunk, so a held upload stays in flight.
QImage testImage(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The remainders keep each channel between 0 and 255, and another seed gives another picture.
    // With seed 1, the pixel at x 10, y 2 is red 71, green 29, blue 21.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) % 256, (y * 13 + seed * 3) % 256, (x * y + seed) % 256));
    return image;
}

// The same image, quality and encoder give the same bytes, so the result can be compared with a
// stored file. The tests expect quality 85 for photos, 80 for thumbnails and 70 for processing
// images.
QByteArray jpeg(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

// A missing file gives an empty array, so comparing it with real image bytes fails without a
// separate check for existence.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Record = std::pair<std::string, std::string>; // operation, path

class ProviderImagesTest : public ProviderFixture
{
protected:
    // Drops the other fields of a change record and keeps the order, which the tests that look at
    // the last record need.
    std::vector<Record> records() const
    {
        std::vector<Record> result;
        for (const auto &change : changeRecords())
            result.emplace_back(change.Get("operation").string_value(), change.Get("path").string_value());
        return result;
    }

    // Waits for at least this many records and accepts more; tests that need an exact number
    // compare the list afterwards.
    bool waitForRecords(size_t count) const
    {
        return lmtest::waitFor([&] { return records().size() >= count; }, 30000);
    }
};

} // namespace

TEST_F(ProviderImagesTest, PhotosAndThumbnailsLandInTheCaseFolderAndTheFileStore)
{
    struct Row
    {
        RequiredImageType slot;
        QString photo;
        QString exif;
        QString thumbnail;
    };
    // One slot has a file name of its own, the other builds its name from the slot number, as in
    // user_photo_100.
    const std::vector<Row> rows {
        { RequiredImageType(0), QStringLiteral("requiredImages/RequiredFrontal.jpg"),
            QStringLiteral("requiredImages/RequiredFrontal.exf"), QStringLiteral("thumbnails/RequiredFrontal.jpg") },
        { RequiredImageType(100), QStringLiteral("requiredImages/user_photo_100.jpg"),
            QStringLiteral("requiredImages/user_photo_100.exf"), QStringLiteral("thumbnails/user_photo_100.jpg") },
    };
    auto provider = makeProvider();
    const QImage photo = testImage(64, 48, 1);
    const QImage thumbnail = testImage(32, 24, 2);
    // The length is needed because the text contains two zero bytes: 4 letters, 2 zeros and 2
    // letters make 8. Without it the array would end after "Exif".
    const QByteArray exif("Exif\0\0MM", 8);
    // Grows by three entries a row, because the records of earlier rows remain in the list.
    std::vector<Record> expected;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.photo.toStdString());
        ASSERT_TRUE(waitFor(provider->setCasePhoto(photo, exif, row.slot)));
        ASSERT_TRUE(waitFor(provider->setThumbnailForCasePhoto(thumbnail, row.slot)));
        EXPECT_EQ(provider->localCasePhotoPath(row.slot), casePath(row.photo));
        EXPECT_EQ(fileBytes(casePath(row.photo)), jpeg(photo, 85));
        EXPECT_EQ(fileBytes(casePath(row.exif)), exif);
        EXPECT_EQ(fileBytes(casePath(row.thumbnail)), jpeg(thumbnail, 80));
        ASSERT_TRUE(waitForEmptyOutbox());
        EXPECT_EQ(readObject(row.photo), jpeg(photo, 85));
        EXPECT_EQ(readObject(row.exif), exif);
        EXPECT_EQ(readObject(row.thumbnail), jpeg(thumbnail, 80));
        // Each slot's three files, in whatever order their records were made.
        ASSERT_TRUE(waitForRecords(expected.size() + 3));
        std::vector<Record> got = records();
        // Has to stop the test on a mismatch, because the loop below steps in threes and would run
        // past the end of a shorter list.
        ASSERT_EQ(got.size(), expected.size() + 3);
        // Sorts inside each group of three only, so the order between the rows is still checked.
        for (size_t first = 0; first < got.size(); first += 3)
            std::sort(got.begin() + qsizetype(first), got.begin() + qsizetype(first) + 3);
        // Added in sorted order to match the groups above: .exf comes before .jpg, and
        // requiredImages before thumbnails.
        expected.emplace_back("upload", row.exif.toStdString());
        expected.emplace_back("upload", row.photo.toStdString());
        expected.emplace_back("upload", row.thumbnail.toStdString());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(ProviderImagesTest, APhotoWithoutExifDropsTheBlockOfThePhotoItReplaces)
{
    const QString exifPath = QStringLiteral("requiredImages/RequiredFrontal.exf");
    auto provider = makeProvider();
    ASSERT_TRUE(waitFor(provider->setCasePhoto(testImage(16, 16, 1), "exif", RequiredImageType(0))));
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_EQ(readObject(exifPath), QByteArray("exif"));

    ASSERT_TRUE(waitFor(provider->setCasePhoto(testImage(16, 16, 2), QByteArray(), RequiredImageType(0))));
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_FALSE(QFileInfo::exists(casePath(exifPath)));
    int code = 0;
    // The call is made for its code alone; the local file is already known to be gone, and this
    // asks the store.
    readObject(exifPath, &code);
    EXPECT_EQ(code, 2);
    // Two uploads from the first photo with its block, then one upload and one deletion from the
    // second.
    ASSERT_TRUE(waitForRecords(4));
    // The new photo's upload and the block's deletion run side by side.
    const std::vector<Record> all = records();
    // Skips the first photo's two records, whose order does not matter here.
    std::vector<Record> latest(all.begin() + 2, all.end());
    std::sort(latest.begin(), latest.end());
    EXPECT_EQ(latest,
        std::vector<Record>(
            { { "delete", exifPath.toStdString() }, { "upload", "requiredImages/RequiredFrontal.jpg" } }));
}

TEST_F(ProviderImagesTest, RemovingAPhotoDeletesItsBlockPathEvenWithoutOne)
{
    auto provider = makeProvider();
    ASSERT_TRUE(waitFor(provider->setCasePhoto(testImage(16, 16, 1), QByteArray(), RequiredImageType(1))));
    // The upload has to be recorded before the photo is removed, so that both operations appear in
    // the list and in this order.
    ASSERT_TRUE(waitForRecords(1));
    ASSERT_TRUE(waitFor(provider->removeCasePhoto(RequiredImageType(1))));
    EXPECT_FALSE(QFileInfo::exists(casePath(QStringLiteral("requiredImages/RequiredRetracted.jpg"))));
    // The block's delete finds nothing to remove: it leaves no record, and its entry goes all the same.
    ASSERT_TRUE(waitForEmptyOutbox());
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    EXPECT_EQ(records(),
        std::vector<Record>({ { "upload", "requiredImages/RequiredRetracted.jpg" },
            { "delete", "requiredImages/RequiredRetracted.jpg" } }));
}

TEST_F(ProviderImagesTest, ASceneThumbnailFinishesBeforeItsUploadAPhotoThumbnailAfter)
{
    const QUuid sceneId = QUuid::createUuid();
    const QString scenePath = QStringLiteral("thumbnails/%1.jpg").arg(sceneId.toString(QUuid::WithBraces));
    auto provider = makeProvider();
    lmcloud::TestApi::holdTransfers(defaultApp.get(), true);
    // Finishes although no transfer can complete, so this future covers the local file only. The
    // entry counted below is the upload still waiting.
    ASSERT_TRUE(waitFor(provider->setThumbnailForScene(testImage(700, 700, 3), sceneId)));
    EXPECT_TRUE(QFileInfo::exists(casePath(scenePath)));
    ASSERT_EQ(outboxEntries().size(), 1);

    const QFuture<void> photoThumbnail
        = provider->setThumbnailForCasePhoto(testImage(700, 700, 4), RequiredImageType(0));
    ASSERT_TRUE(lmtest::waitFor([&] { return outboxEntries().size() == 2; }, 30000));
    // The entry is queued, but the photo thumbnail's future stays open until its upload is done,
    // unlike the scene's.
    EXPECT_FALSE(photoThumbnail.isFinished());
    EXPECT_TRUE(records().empty());

    lmcloud::TestApi::holdTransfers(defaultApp.get(), false);
    ASSERT_TRUE(waitFor(photoThumbnail));
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_EQ(readObject(scenePath), fileBytes(casePath(scenePath)));

    ASSERT_TRUE(waitFor(provider->deleteThumbnailForScene(sceneId)));
    EXPECT_FALSE(QFileInfo::exists(casePath(scenePath)));
    // Two uploads and then the deletion, which must come last.
    ASSERT_TRUE(waitForRecords(3));
    EXPECT_EQ(records().back(), Record("delete", scenePath.toStdString()));
}

TEST_F(ProviderImagesTest, APhotoSetTwiceWhileItsUploadWaitsIsSentAndRecordedOnce)
{
    auto provider = makeProvider();
    lmcloud::TestApi::holdTransfers(defaultApp.get(), true);
    const QFuture<void> first = provider->setCasePhoto(testImage(700, 700, 5), QByteArray(), RequiredImageType(2));
    // The second photo is set only when the first is known to wait in the outbox; otherwise the
    // two would not meet there.
    ASSERT_TRUE(lmtest::waitFor([&] { return outboxEntries().size() == 1; }, 30000));
    const QImage second = testImage(700, 700, 6);
    const QFuture<void> again = provider->setCasePhoto(second, QByteArray(), RequiredImageType(2));
    // Waits until the folder holds the second photo, so the entry count below is taken after both
    // calls have done their local part.
    ASSERT_TRUE(lmtest::waitFor(
        [&] { return fileBytes(provider->localCasePhotoPath(RequiredImageType(2))) == jpeg(second, 85); }, 30000));
    // Both photos go to the same path and share one entry. The upload then sends the second
    // photo's bytes, as the store shows after the release.
    EXPECT_EQ(outboxEntries().size(), 1);

    lmcloud::TestApi::holdTransfers(defaultApp.get(), false);
    ASSERT_TRUE(waitFor(first));
    ASSERT_TRUE(waitFor(again));
    ASSERT_TRUE(waitForEmptyOutbox());
    EXPECT_EQ(readObject(QStringLiteral("requiredImages/RequiredOcclusal.jpg")), jpeg(second, 85));
    // Gives a leftover send the chance to run, so that the single record below is final.
    ASSERT_TRUE(waitFor(provider->flushPendingWrites(600000)));
    EXPECT_EQ(records(), std::vector<Record>({ { "upload", "requiredImages/RequiredOcclusal.jpg" } }));
}

TEST_F(ProviderImagesTest, EdgeCasesOfStoringPhotos)
{
    auto provider = makeProvider();
    // A source file is stored byte for byte, whatever its format.
    const QString source = casePath(QStringLiteral("source.png"));
    ASSERT_TRUE(testImage(8, 8, 7).save(source, "PNG"));
    ASSERT_TRUE(waitFor(provider->setCasePhoto(source, RequiredImageType(3))));
    // The slot's file holds the PNG bytes unchanged; encoding them again as JPEG would make the
    // comparison fail.
    EXPECT_EQ(fileBytes(provider->localCasePhotoPath(RequiredImageType(3))), fileBytes(source));
    EXPECT_FALSE(QFileInfo::exists(casePath(QStringLiteral("requiredImages/Required12OClock.exf"))));

    // Nothing to store: a missing source, an image that encodes to nothing.
    ASSERT_TRUE(waitFor(provider->setCasePhoto(casePath(QStringLiteral("missing.jpg")), RequiredImageType(4))));
    // The Exif bytes are given, but without a stored photo they must not be written either. The
    // call still finishes without an error.
    ASSERT_TRUE(waitFor(provider->setCasePhoto(QImage(), "exif", RequiredImageType(5))));
    EXPECT_FALSE(QFileInfo::exists(provider->localCasePhotoPath(RequiredImageType(4))));
    EXPECT_FALSE(QFileInfo::exists(provider->localCasePhotoPath(RequiredImageType(5))));
    EXPECT_FALSE(QFileInfo::exists(casePath(QStringLiteral("requiredImages/OptionalRightProfile.exf"))));
}

TEST_F(ProviderImagesTest, ImagesAreReadFromTheCaseFolder)
{
    auto provider = makeProvider();
    ASSERT_TRUE(waitFor(provider->setCasePhoto(testImage(40, 30, 1), QByteArray(), RequiredImageType(0))));
    ASSERT_TRUE(waitFor(provider->setThumbnailForCasePhoto(testImage(40, 30, 2), RequiredImageType(0))));
    const QUuid sceneId = QUuid::createUuid();
    ASSERT_TRUE(waitFor(provider->setThumbnailForScene(testImage(20, 10, 3), sceneId)));

    struct Row
    {
        const char *name;
        QFuture<QImage> read;
        // A size that is not positive on the request side, as in QSize(-1, -1), means the image is
        // returned as stored.
        QSize size; // invalid: a null image
    };
    // All reads start while the table is built and are checked afterwards. An exact size ignores
    // the proportions, so 40 by 30 becomes 10 by 20. The calibrated variant keeps them: fitted
    // into 20 by 20, it becomes 20 by 15.
    const std::vector<Row> rows {
        { "photo", provider->casePhoto(RequiredImageType(0)), QSize(40, 30) },
        { "missing photo", provider->casePhoto(RequiredImageType(1)), QSize() },
        { "thumbnail as stored", provider->thumbnailForCasePhoto(RequiredImageType(0), QSize(-1, -1)), QSize(40, 30) },
        { "thumbnail at an exact size", provider->thumbnailForCasePhoto(RequiredImageType(0), QSize(10, 20)),
            QSize(10, 20) },
        { "scene thumbnail", provider->thumbnailForScene(sceneId, QSize(-1, -1)), QSize(20, 10) },
        { "missing scene thumbnail", provider->thumbnailForScene(QUuid::createUuid(), QSize(8, 8)), QSize() },
        { "calibrated, fitted",
            provider->thumbnailForCasePhoto(QStringLiteral("RequiredFrontal.jpg"), nullptr, QSize(20, 20)),
            QSize(20, 15) },
        { "calibrated, missing", provider->thumbnailForCasePhoto(QStringLiteral("none.jpg"), nullptr, QSize(20, 20)),
            QSize() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(waitFor(row.read));
        const QImage image = row.read.result();
        // A missing image is a null image in a finished future, not an error.
        EXPECT_EQ(image.isNull(), !row.size.isValid());
        if (row.size.isValid()) {
            EXPECT_EQ(image.size(), row.size);
        }
    }
    EXPECT_EQ(provider->localThumbnailPath(QStringLiteral("a.jpg")), casePath(QStringLiteral("thumbnails/a.jpg")));
}

TEST_F(ProviderImagesTest, ProcessingImagesAreTurnedReducedAndStored)
{
    struct Row
    {
        const char *name;
        RequiredImageType slot;
        QSize photo;
        int quarterTurns;
        bool withCalibration;
        QSize expected;
    };
    // The longer side is limited to 1200. Turned once, 4000 by 3000 becomes 3000 by 4000 and,
    // times 0.3, 900 by 1200. For 1201 by 800 the height comes to about 799.3 and is stored as
    // 799. An image of 1200 by 800 is left as it is.
    const std::vector<Row> rows {
        { "turned once, then reduced", RequiredImageType(0), QSize(4000, 3000), 1, true, QSize(900, 1200) },
        { "no calibration: never turned", RequiredImageType(1), QSize(4000, 3000), 1, false, QSize(1200, 900) },
        { "one pixel too wide", RequiredImageType(2), QSize(1201, 800), 0, true, QSize(1200, 799) },
        { "small enough already", RequiredImageType(3), QSize(1200, 800), 0, true, QSize(1200, 800) },
    };
    auto provider = makeProvider();
    auto calibration = std::make_shared<LMCaseCalibrationInfo>();
    size_t uploads = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QImage photo(row.photo, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QDir().mkpath(casePath(QStringLiteral("requiredImages")));
        ASSERT_TRUE(photo.save(provider->localCasePhotoPath(row.slot), "JPG"));
        // Set for every row, even the one that passes no calibration. That row shows that the turn
        // comes from the object handed in and not from the photo.
        calibration->setBaseOrientation(row.quarterTurns, provider->localCasePhotoPath(row.slot));
        const auto given = row.withCalibration ? calibration : std::shared_ptr<LMCaseCalibrationInfo>();

        const QFuture<QString> path = provider->getCVProcessingImagePath(row.slot, given);
        ASSERT_TRUE(waitFor(path));
        const QString relative
            = QStringLiteral("photoIntermediates/") + LMAbstractCaseDataProvider::photoFileName(row.slot);
        EXPECT_EQ(path.result(), casePath(relative));
        EXPECT_EQ(QImage(path.result()).size(), row.expected);
        // One more upload a row; the wait is needed because the path is returned independently of
        // the record.
        ASSERT_TRUE(waitForRecords(++uploads));
        EXPECT_EQ(records().back(), Record("upload", relative.toStdString()));

        // The stored file answers from now on.
        EXPECT_TRUE(provider->getCVProcessingImagePath(row.slot, given).isFinished());
        const QFuture<QImage> stored = provider->getCVProcessingImage(row.slot, given);
        ASSERT_TRUE(waitFor(stored));
        EXPECT_EQ(stored.result().size(), row.expected);
    }
    ASSERT_TRUE(waitForEmptyOutbox());
    // The repeated requests found the stored files, so there is one upload a row and no more.
    EXPECT_EQ(records().size(), rows.size());
}

TEST_F(ProviderImagesTest, ProcessingImagesOfMissingPhotosStoredImagesAndDeletions)
{
    auto provider = makeProvider();
    // No photo: a null image, the path of a file that does not exist, nothing stored.
    const QFuture<QImage> generated = provider->generateCVProcessingImage(RequiredImageType(4), nullptr);
    ASSERT_TRUE(waitFor(generated));
    EXPECT_TRUE(generated.result().isNull());
    const QFuture<QString> path = provider->getCVProcessingImagePath(RequiredImageType(4), nullptr);
    ASSERT_TRUE(waitFor(path));
    // The path is worked out from the slot alone, so a caller has to check that the file exists
    // before using it.
    EXPECT_EQ(path.result(), casePath(QStringLiteral("photoIntermediates/OptionalLeftProfile.jpg")));
    EXPECT_FALSE(QFileInfo::exists(path.result()));

    // A given image is stored at quality 70 and handed back.
    const QImage image = testImage(50, 40, 9);
    const QFuture<QImage> set = provider->setCVProcessingImage(image, RequiredImageType(0));
    ASSERT_TRUE(waitFor(set));
    EXPECT_EQ(set.result(), image);
    EXPECT_EQ(fileBytes(casePath(QStringLiteral("photoIntermediates/RequiredFrontal.jpg"))), jpeg(image, 70));
    // The upload must be on record before the deletion starts, or the order expected at the end
    // would not be certain.
    ASSERT_TRUE(waitForRecords(1));

    // The frontal slot's deletion takes its landmark picture along; that one never existed, so its
    // delete leaves no record.
    ASSERT_TRUE(waitFor(provider->deleteCVProcessingImage(RequiredImageType(0))));
    EXPECT_FALSE(QFileInfo::exists(casePath(QStringLiteral("photoIntermediates/RequiredFrontal.jpg"))));
    ASSERT_TRUE(waitForEmptyOutbox());
    ASSERT_TRUE(waitFor(provider->outboxSendsSettled()));
    EXPECT_EQ(records(),
        std::vector<Record>({ { "upload", "photoIntermediates/RequiredFrontal.jpg" },
            { "delete", "photoIntermediates/RequiredFrontal.jpg" } }));
}

} // namespace firebase_case_data_provider_images_test
