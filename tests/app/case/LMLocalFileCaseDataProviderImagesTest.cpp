/*
 * Drives LMLocalFileCaseDataProvider through photos, thumbnails, processing images and texture
 * folders, and checks both the futures it returns and the files it leaves on disk. Most tests
 * write flat coloured quadrants through the store, read them back and compare size and top-left
 * colour, so a wrong turn, mirror or scale shows up as a wrong size or colour. failureOf turns a
 * returned future into text: empty for success, otherwise the error message, which the tests
 * compare with the path involved. Refused operations are followed by a check that the earlier
 * files still have their old content. The last fixture adds a second temporary folder outside the
 * case, so that anything done through a symbolic link can be seen there.
 */
#include "AnnouncedSizeImages.h"
#include "CaseStoreTestSupport.h"
#include "CutOffPhotos.h"
#include "LogRecorder.h"

#include "base/ImageDecoding.h"
#include "case/LMCaseCalibrationInfo.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace local_file_case_data_provider_images_test {

using CaseStoreTest::CaseFolderTest;
using CaseStoreTest::failureOf;

namespace {

const QString lmx = QStringLiteral("lmx");

// Four flat quadrants (red, green / blue, white) that survive JPEG and show every turn and mirror.
QImage quadrants(int width, int height)
{
    // A new QImage of this format has undefined pixels, so the four rectangles must cover it
    // completely. The right and lower ones take the remainder of the halving: a width of 5 gives 2
    // + 3, with no unpainted column.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::white);
    return image;
}

// The colour of the quadrant nearest the top-left corner, sampled well inside it.
QColor topLeft(const QImage &image)
{
    // An eighth of each side lies in the middle of the half-size quadrant: in a 64 x 48 image that
    // is pixel (8, 6) of a 32 x 24 quadrant, away from the edges where JPEG blends neighbouring
    // colours.
    return image.pixelColor(image.width() / 8, image.height() / 8);
}

// The tolerance of 40 per channel absorbs JPEG loss and scaling, yet cannot confuse two quadrants:
// red, green, blue and white differ from one another by 255 in at least one channel.
void expectColor(const QColor &actual, Qt::GlobalColor expected)
{
    const QColor wanted(expected);
    EXPECT_NEAR(actual.red(), wanted.red(), 40);
    EXPECT_NEAR(actual.green(), wanted.green(), 40);
    EXPECT_NEAR(actual.blue(), wanted.blue(), 40);
}

// The result is empty when the image cannot be encoded, because the return value of save is not
// looked at. Callers pass images made by quadrants.
QByteArray jpegBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// A JPEG with an EXIF block holding only the orientation tag (big-endian TIFF, one entry in IFD 0),
// placed right after the start-of-image marker.
QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    // The TIFF block is 26 bytes: an 8-byte header pointing to offset 8, a 2-byte entry count, one
    // 12-byte entry at offsets 10 to 21, and 4 zero bytes for "no further directory". In the
    // entry, tag 0112 is the orientation and type 0003 a 16-bit value.
    QByteArray tiff = QByteArray::fromHex("4D4D002A00000008"
                                          "0001"
                                          "011200030000000100000000"
                                          "00000000");
    // Tag, type and count take 2 + 2 + 4 bytes from offset 10, so the value starts at 18. A 16-bit
    // value sits in the first half of its 4-byte field, and the rest stays zero.
    qToBigEndian<quint16>(orientation, tiff.data() + 18);
    // The length 6 is given explicitly because the two zero bytes belong to the EXIF identifier;
    // without it the string would end after "Exif".
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment = QByteArray::fromHex("FFE10000") + payload;
    // A JPEG segment length counts its own two bytes but not the marker: 32 bytes of payload (6 +
    // 26) give 34. It overwrites the two zero bytes that follow FFE1.
    qToBigEndian<quint16>(quint16(payload.size() + 2), segment.data() + 2);
    QByteArray jpeg = jpegBytes(image);
    // The start-of-image marker takes the first two bytes, so offset 2 puts the EXIF segment ahead
    // of the segments the encoder wrote.
    jpeg.insert(2, segment);
    return jpeg;
}

} // namespace

// The case folder, its path and the open store come from CaseFolderTest; this class adds only the
// path of a stored photo.
class LocalCasePhotosTest : public CaseFolderTest
{
protected:
    QString photo(const QString &name) const { return file(QStringLiteral("requiredImages/") + name); }
};

// Follows one slot through its life: photo alone, photo with EXIF block, photo without it again,
// then removal while a second slot holds the same kinds of files.
TEST_F(LocalCasePhotosTest, PhotoAndExifBlockAreStoredBesideEachOther)
{
    const QImage image = quadrants(64, 48);
    ASSERT_EQ(failureOf(store->setCasePhoto(image, QByteArray(), RequiredFrontal)), QString());
    EXPECT_EQ(entries(QStringLiteral("requiredImages")), QStringList { QStringLiteral("RequiredFrontal.jpg") });

    // The 14 counts both zero bytes (4 + 2 + 8), so comparing with the .exf file also shows that
    // the block is not cut at its first zero.
    const QByteArray exif("Exif\0\0MM-block", 14);
    ASSERT_EQ(failureOf(store->setCasePhoto(image, exif, RequiredFrontal)), QString());
    EXPECT_EQ(readFile(QStringLiteral("requiredImages/RequiredFrontal.exf")), exif);
    const QImage stored = store->casePhoto(RequiredFrontal).result();
    EXPECT_EQ(stored.size(), QSize(64, 48));
    expectColor(topLeft(stored), Qt::red);
    EXPECT_TRUE(QFileInfo(photo(QStringLiteral("RequiredFrontal.jpg"))).permissions() & QFileDevice::WriteOwner);

    // A photo without EXIF bytes drops the block of the earlier one, which would describe it wrongly.
    ASSERT_EQ(failureOf(store->setCasePhoto(quadrants(32, 32), QByteArray(), RequiredFrontal)), QString());
    EXPECT_EQ(entries(QStringLiteral("requiredImages")), QStringList { QStringLiteral("RequiredFrontal.jpg") });

    // Removing the photo removes every copy made of it, and nothing of another slot.
    ASSERT_EQ(failureOf(store->setCasePhoto(quadrants(32, 32), exif, RequiredFrontal)), QString());
    ASSERT_EQ(failureOf(store->setCasePhoto(quadrants(32, 32), exif, RequiredRetracted)), QString());
    // Both slots get a thumbnail and a processing image, so that the removal below has derived
    // files to delete for one slot and derived files to spare for the other.
    for (const RequiredImageType slot : { RequiredFrontal, RequiredRetracted }) {
        ASSERT_EQ(failureOf(store->setThumbnailForCasePhoto(quadrants(16, 16), slot)), QString());
        ASSERT_FALSE(store->generateCVProcessingImage(slot, nullptr).result().isNull());
    }
    ASSERT_EQ(failureOf(store->removeCasePhoto(RequiredFrontal)), QString());
    const QStringList retracted { QStringLiteral("RequiredRetracted.exf"), QStringLiteral("RequiredRetracted.jpg") };
    EXPECT_EQ(entries(QStringLiteral("requiredImages")), retracted);
    EXPECT_EQ(entries(QStringLiteral("thumbnails")), QStringList { QStringLiteral("RequiredRetracted.jpg") });
    EXPECT_EQ(entries(QStringLiteral("photoIntermediates")), QStringList { QStringLiteral("RequiredRetracted.jpg") });
    EXPECT_TRUE(store->casePhoto(RequiredFrontal).result().isNull());
}

// Provokes a failure at three stages: encoding the image, writing the EXIF block and reading the
// source file. The files are compared only at the end, so no failed call may have changed what an
// earlier one left.
TEST_F(LocalCasePhotosTest, FailedReplacementKeepsTheOldPhotoAndReportsIt)
{
    const QByteArray oldExif("old exif");
    ASSERT_EQ(failureOf(store->setCasePhoto(quadrants(64, 48), oldExif, RequiredRetracted)), QString());
    const QByteArray oldPhoto = readFile(QStringLiteral("requiredImages/RequiredRetracted.jpg"));
    const QString photoPath = photo(QStringLiteral("RequiredRetracted.jpg"));

    // An image that cannot be encoded.
    EXPECT_EQ(failureOf(store->setCasePhoto(QImage(), "new exif", RequiredRetracted)),
        QStringLiteral("Cannot write photo file: ") + photoPath);
    // A folder where the EXIF block goes: the photo must not change without it.
    const QString exifPath = photo(QStringLiteral("user_photo_101.exf"));
    // A folder holding the name of the EXIF file makes writing that file fail. The photo stored
    // next has no EXIF bytes and still succeeds, which provides an old photo that the failing call
    // must leave alone.
    ASSERT_TRUE(QDir().mkpath(exifPath));
    ASSERT_EQ(
        failureOf(store->setCasePhoto(quadrants(8, 8), QByteArray(), static_cast<RequiredImageType>(101))), QString());
    const QByteArray oldUserPhoto = readFile(QStringLiteral("requiredImages/user_photo_101.jpg"));
    EXPECT_EQ(failureOf(store->setCasePhoto(quadrants(16, 16), "exif", static_cast<RequiredImageType>(101))),
        QStringLiteral("Cannot write file: ") + exifPath);
    // A source file that does not exist.
    const QString source = file(QStringLiteral("missing.jpg"));
    EXPECT_EQ(failureOf(store->setCasePhoto(source, RequiredRetracted)),
        QStringLiteral("Cannot copy from %1 to %2").arg(source, photoPath));

    EXPECT_EQ(readFile(QStringLiteral("requiredImages/RequiredRetracted.jpg")), oldPhoto);
    EXPECT_EQ(readFile(QStringLiteral("requiredImages/RequiredRetracted.exf")), oldExif);
    EXPECT_EQ(readFile(QStringLiteral("requiredImages/user_photo_101.jpg")), oldUserPhoto);
    // The full listing also shows that the failed calls left no temporary or half-written files.
    // The entry user_photo_101.exf is the folder made above, not a file.
    EXPECT_EQ(entries(QStringLiteral("requiredImages")),
        (QStringList { QStringLiteral("RequiredRetracted.exf"), QStringLiteral("RequiredRetracted.jpg"),
            QStringLiteral("user_photo_101.exf"), QStringLiteral("user_photo_101.jpg") }));
}

TEST_F(LocalCasePhotosTest, PhotoCopiedFromAFileIsByteForByte)
{
    // The 3 MiB of filler after the end of the JPEG is ignored by a decoder but would be lost if
    // the photo were encoded again, so equality proves a plain copy of the bytes. It also shows
    // that trailing data does not make a photo unreadable.
    const QByteArray original = jpegBytes(quadrants(40, 30)) + QByteArray(3 << 20, '\x5a');
    writeFile(QStringLiteral("import.jpg"), original);
    ASSERT_EQ(failureOf(store->setCasePhoto(file(QStringLiteral("import.jpg")), OptionalLeftProfile)), QString());
    EXPECT_EQ(readFile(QStringLiteral("requiredImages/OptionalLeftProfile.jpg")), original);
}

TEST_F(LocalCasePhotosTest, RemovingFromACaseWithoutPhotosIsACancelledFuture)
{
    // The future is inspected directly, without waiting: it must already be finished when the call
    // returns. Cancelled means here that there was nothing to remove, and the photo folder is not
    // created by asking.
    const QFuture<void> removal = store->removeCasePhoto(RequiredFrontal);
    EXPECT_TRUE(removal.isFinished());
    EXPECT_TRUE(removal.isCanceled());
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("requiredImages"))));
}

TEST_F(LocalCasePhotosTest, PathsAreTheFolderPathWithTheirNames)
{
    // Joined inside the folder, whether its path ends with a separator or not.
    const QString withoutSeparator = file(QStringLiteral("plain"));
    // A second provider on a path without a trailing separator; the fixture's casePath ends with
    // one. Both must lead to names inside their folder.
    LMLocalFileCaseDataProvider plain(withoutSeparator);
    EXPECT_EQ(plain.localCasePhotoPath(RequiredFrontal),
        withoutSeparator + QStringLiteral("/requiredImages/RequiredFrontal.jpg"));
    EXPECT_EQ(plain.localThumbnailPath(QStringLiteral("RequiredFrontal.jpg")),
        withoutSeparator + QStringLiteral("/thumbnails/RequiredFrontal.jpg"));
    ASSERT_EQ(failureOf(plain.setCasePhoto(quadrants(8, 8), QByteArray(), RequiredFrontal)), QString());
    EXPECT_TRUE(QFileInfo(plain.localCasePhotoPath(RequiredFrontal)).isFile());
    // Appending the name without a separator would have made a sibling called
    // "plainrequiredImages" beside the intended folder.
    EXPECT_FALSE(QFileInfo::exists(withoutSeparator + QStringLiteral("requiredImages")));

    EXPECT_EQ(store->localCasePhotoPath(RequiredRetracted),
        casePath + QStringLiteral("requiredImages/RequiredRetracted.jpg"));
    // Values such as 104 have no named slot, and their number goes into the file name instead:
    // user_photo_104.jpg.
    EXPECT_EQ(store->localCasePhotoPath(static_cast<RequiredImageType>(104)),
        casePath + QStringLiteral("requiredImages/user_photo_104.jpg"));
    EXPECT_EQ(store->localThumbnailPath(QStringLiteral("RequiredFrontal.jpg")),
        casePath + QStringLiteral("thumbnails/RequiredFrontal.jpg"));
    // An empty name must not be joined to the folder, as the result would then be the path of the
    // thumbnails folder itself.
    EXPECT_TRUE(store->localThumbnailPath(QString()).isNull());
}

// The file keeps the size it was given and shrinking happens while reading, so one stored
// thumbnail serves requests of different sizes.
TEST_F(LocalCasePhotosTest, ThumbnailsAreReadNoLargerThanAsked)
{
    struct Case
    {
        const char *name;
        QSize stored;
        // The invalid size (-1, -1) asks for the default bound of 256 x 256: 1024 x 768 is divided
        // by 4 to give 256 x 192. With 300 x 600 in 200 x 200 the height decides, 200 / 600, and
        // the width follows as 100.
        QSize maxSize;
        QSize read;
    };
    const Case cases[] = {
        { "default size", QSize(1024, 768), QSize(-1, -1), QSize(256, 192) },
        { "never enlarged", QSize(400, 300), QSize(512, 512), QSize(400, 300) },
        { "limited by height", QSize(300, 600), QSize(200, 200), QSize(100, 200) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(failureOf(store->setThumbnailForCasePhoto(
                      quadrants(c.stored.width(), c.stored.height()), OptionalRightProfile)),
            QString());
        EXPECT_EQ(QImage(file(QStringLiteral("thumbnails/OptionalRightProfile.jpg"))).size(), c.stored);
        EXPECT_EQ(store->thumbnailForCasePhoto(OptionalRightProfile, c.maxSize).result().size(), c.read);
        // Asking by file name must give the same result as asking by slot.
        EXPECT_EQ(store->thumbnailForCasePhoto(QStringLiteral("OptionalRightProfile.jpg"), c.maxSize).result().size(),
            c.read);
    }
}

// The calibration holds orientations by photo file name, so the name set here has to match the
// name asked for.
TEST_F(LocalCasePhotosTest, ThumbnailWithCalibrationIsTurnedByTheBaseOrientation)
{
    ASSERT_EQ(failureOf(store->setThumbnailForCasePhoto(quadrants(400, 300), RequiredFrontal)), QString());
    auto calibration = std::make_shared<LMCaseCalibrationInfo>();
    calibration->setBaseOrientation(1, QStringLiteral("RequiredFrontal.jpg"));
    const QImage turned
        = store->thumbnailForCasePhoto(QStringLiteral("RequiredFrontal.jpg"), calibration, QSize(-1, -1)).result();
    // 400 x 300 shrinks to 256 x 192 and one clockwise quarter turn swaps the sides. That turn
    // brings the bottom-left quadrant to the top left, hence blue.
    EXPECT_EQ(turned.size(), QSize(192, 256));
    expectColor(topLeft(turned), Qt::blue);
    // Without a calibration the same file comes back unturned, which also shows that the turn
    // above was applied to the result and not to the stored thumbnail.
    const QImage upright
        = store->thumbnailForCasePhoto(QStringLiteral("RequiredFrontal.jpg"), nullptr, QSize(-1, -1)).result();
    EXPECT_EQ(upright.size(), QSize(256, 192));
    expectColor(topLeft(upright), Qt::red);
}

TEST_F(LocalCasePhotosTest, SceneThumbnailsAreStoredReadAndDeleted)
{
    // Scene thumbnails share the folder with photo thumbnails and are named by the scene's id,
    // braces included.
    const QUuid sceneId = QUuid::createUuid();
    const QString path = file(QStringLiteral("thumbnails/%1.jpg").arg(sceneId.toString(QUuid::WithBraces)));
    {
        LogRecorder log;
        EXPECT_TRUE(store->thumbnailForScene(sceneId, QSize(-1, -1)).result().isNull());
        // A missing thumbnail is reported as a null image plus one log line; the future itself
        // still delivers a result.
        EXPECT_EQ(log.count(lmx, QStringLiteral("Cannot read image data from ") + path), 1);
    }
    ASSERT_EQ(failureOf(store->setThumbnailForScene(quadrants(300, 200), sceneId)), QString());
    EXPECT_EQ(store->thumbnailForScene(sceneId, QSize(150, 150)).result().size(), QSize(150, 100));
    // Storing again for the same scene replaces the file: 30 x 20 is now read back, unenlarged,
    // instead of the earlier 300 x 200.
    ASSERT_EQ(failureOf(store->setThumbnailForScene(quadrants(30, 20), sceneId)), QString());
    EXPECT_EQ(store->thumbnailForScene(sceneId, QSize(-1, -1)).result().size(), QSize(30, 20));
    ASSERT_EQ(failureOf(store->deleteThumbnailForScene(sceneId)), QString());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(entries(QStringLiteral("thumbnails")).isEmpty());
}

TEST_F(LocalCasePhotosTest, ProcessingImagesFitTwelveHundredPixelsAndStandUpright)
{
    struct Case
    {
        const char *name;
        QSize photo;
        // Counted in clockwise quarter turns: 1 brings the blue bottom-left quadrant to the top
        // left, 2 the white bottom-right one.
        int baseOrientation;
        // The longer side becomes 1200 in either direction: 4000 x 3000 is multiplied by 0.3 and
        // 600 x 800 by 1.5. An odd number of quarter turns then swaps the sides, so 1200 x 900
        // becomes 900 x 1200.
        QSize processed;
        Qt::GlobalColor topLeftColor;
    };
    const Case cases[] = {
        { "landscape", QSize(4000, 3000), 0, QSize(1200, 900), Qt::red },
        { "small portrait is enlarged", QSize(600, 800), 0, QSize(900, 1200), Qt::red },
        { "one quarter turn", QSize(4000, 3000), 1, QSize(900, 1200), Qt::blue },
        { "half a turn", QSize(600, 800), 2, QSize(900, 1200), Qt::white },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every round reuses the same slot, so generateCVProcessingImage must make a new image
        // over that of the round before; keeping the old one would give the wrong size or colour.
        ASSERT_EQ(failureOf(store->setCasePhoto(quadrants(c.photo.width(), c.photo.height()), {}, RequiredOcclusal)),
            QString());
        auto calibration = std::make_shared<LMCaseCalibrationInfo>();
        calibration->setBaseOrientation(c.baseOrientation, QStringLiteral("RequiredOcclusal.jpg"));
        const QImage made = store->generateCVProcessingImage(RequiredOcclusal, calibration).result();
        EXPECT_EQ(made.size(), c.processed);
        expectColor(topLeft(made), c.topLeftColor);
        // The returned image and the file are checked separately, because later readers get the
        // file.
        const QImage stored(file(QStringLiteral("photoIntermediates/RequiredOcclusal.jpg")));
        EXPECT_EQ(stored.size(), c.processed);
        expectColor(topLeft(stored), c.topLeftColor);
    }
}

TEST_F(LocalCasePhotosTest, ProcessingImageIsMadeOnlyWhenMissing)
{
    const QString target = file(QStringLiteral("photoIntermediates/Required12OClock.jpg"));
    {
        LogRecorder log;
        // The path is answered even when there is no photo to make the image from, so a returned
        // path is no proof that the file exists.
        EXPECT_EQ(store->getCVProcessingImagePath(Required12OClock, nullptr).result(), target);
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(store->getCVProcessingImage(Required12OClock, nullptr).result().isNull());
        // Two messages, one from each of the two calls above: both try to make the missing image
        // and fail at reading the photo.
        EXPECT_EQ(log.countContaining(lmx,
                      QStringLiteral("Error reading image file ") + store->localCasePhotoPath(Required12OClock)
                          + QStringLiteral(".  ")),
            2);
    }
    ASSERT_EQ(failureOf(store->setCasePhoto(quadrants(2400, 1200), {}, Required12OClock)), QString());
    EXPECT_EQ(store->getCVProcessingImagePath(Required12OClock, nullptr).result(), target);
    EXPECT_EQ(QImage(target).size(), QSize(1200, 600));

    // An existing processing image is answered as it is, whatever the photo is now.
    ASSERT_EQ(failureOf(store->setCasePhoto(quadrants(100, 400), {}, Required12OClock)), QString());
    // The new 100 x 400 photo would give 300 x 1200, so 1200 x 600 can only be the image made from
    // the earlier photo. Code that changes a photo has to delete the processing image to get a
    // fresh one.
    EXPECT_EQ(store->getCVProcessingImage(Required12OClock, nullptr).result().size(), QSize(1200, 600));
    ASSERT_EQ(failureOf(store->deleteCVProcessingImage(Required12OClock)), QString());
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(store->getCVProcessingImage(Required12OClock, nullptr).result().size(), QSize(300, 1200));
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST_F(LocalCasePhotosTest, StoredProcessingImageIsScaledToFit)
{
    const QString target = file(QStringLiteral("photoIntermediates/RequiredFrontal.jpg"));
    // The image is scaled on its way in and the scaled one is returned: 2400 x 1000 is halved, and
    // 300 x 200 below is multiplied by 4.
    EXPECT_EQ(store->setCVProcessingImage(quadrants(2400, 1000), RequiredFrontal).result().size(), QSize(1200, 500));
    EXPECT_EQ(QImage(target).size(), QSize(1200, 500));
    EXPECT_EQ(store->setCVProcessingImage(quadrants(300, 200), RequiredFrontal).result().size(), QSize(1200, 800));

    LogRecorder log;
    // A null image cannot be written. The caller gets a null image and one log line, and the 1200
    // x 800 file stored just before stays in place.
    EXPECT_TRUE(store->setCVProcessingImage(QImage(), RequiredFrontal).result().isNull());
    EXPECT_EQ(log.count(lmx, QStringLiteral("Error writing image file ") + target), 1);
    EXPECT_EQ(QImage(target).size(), QSize(1200, 800));
}

TEST_F(LocalCasePhotosTest, TeethTextureFoldersAreMadeOnRequest)
{
    const QUuid id = QUuid::createUuid();
    const QString idFolder
        = QDir(casePath).absoluteFilePath(QStringLiteral("teethTextures/") + id.toString(QUuid::WithBraces));
    EXPECT_EQ(store->teethTextureLocalPath(id).result(), idFolder);
    EXPECT_TRUE(QFileInfo(idFolder).isDir());
    // With a number and a name, the answer is the path of a JPEG, of which only the folder "3" is
    // made; writing the file is left to the caller.
    EXPECT_EQ(
        store->teethTextureLocalPath(id, 3, QStringLiteral("A2")).result(), idFolder + QStringLiteral("/3/A2.jpg"));
    EXPECT_TRUE(QFileInfo(idFolder + QStringLiteral("/3")).isDir());

    // Once the case folder is gone the texture folders cannot be provided, and an empty path says
    // so. Callers need to check for it before building a file name on the result.
    ASSERT_TRUE(QDir(casePath).removeRecursively());
    EXPECT_TRUE(store->teethTextureLocalPath(id).result().isEmpty());
    EXPECT_TRUE(store->teethTextureLocalPath(id, 1, QStringLiteral("B1")).result().isEmpty());
}

// The stored pixels are the same 64 x 32 quadrants in every case; only the EXIF tag differs.
// Values 5 to 8 include a quarter turn and so swap the sides, while 2, 4, 5 and 7 include a
// mirror. For example, 6 turns clockwise and shows blue at the top left, 8 turns the other way and
// shows green.
TEST(LocalCaseImageReadTest, OrientedReadFollowsTheExifOrientation)
{
    struct Case
    {
        // EXIF defines 1 to 8. The 9 in the table stands for an undefined value, which must leave
        // the image as it is stored.
        quint16 orientation;
        QSize size;
        Qt::GlobalColor topLeftColor;
    };
    const Case cases[] = {
        { 1, QSize(64, 32), Qt::red },
        { 2, QSize(64, 32), Qt::green },
        { 3, QSize(64, 32), Qt::white },
        { 4, QSize(64, 32), Qt::blue },
        { 5, QSize(32, 64), Qt::red },
        { 6, QSize(32, 64), Qt::blue },
        { 7, QSize(32, 64), Qt::white },
        { 8, QSize(32, 64), Qt::green },
        { 9, QSize(64, 32), Qt::red },
    };
    QTemporaryDir folder;
    const QImage image = quadrants(64, 32);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        // The upper-case suffix checks that JPEG names are recognised whatever their case.
        const QString path = folder.filePath(QStringLiteral("photo%1.JPG").arg(c.orientation));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(jpegWithOrientation(image, c.orientation));
        out.close();
        const QImage oriented = LMLocalFileCaseDataProvider::readOrientedImage(path, QSize(-1, -1));
        EXPECT_EQ(oriented.size(), c.size);
        expectColor(topLeft(oriented), c.topLeftColor);
        // The plain read leaves the pixels as stored.
        expectColor(topLeft(LMLocalFileCaseDataProvider::readScaledImage(path, QSize(-1, -1))), Qt::red);
    }
    // Only JPEG names are searched for EXIF data.
    const QString renamed = folder.filePath(QStringLiteral("photo.png"));
    // The content still carries orientation 6, which would show blue. Red therefore proves that
    // the name decides whether the tag is looked for, while the pixels are decoded although the
    // suffix does not match them.
    ASSERT_TRUE(QFile::copy(folder.filePath(QStringLiteral("photo6.JPG")), renamed));
    expectColor(topLeft(LMLocalFileCaseDataProvider::readOrientedImage(renamed, QSize(-1, -1))), Qt::red);
}

TEST(LocalCaseImageReadTest, UnreadablePathsGiveNullImages)
{
    QTemporaryDir folder;
    const QString notAnImage = folder.filePath(QStringLiteral("notes.jpg"));
    QFile out(notAnImage);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not an image");
    out.close();
    LogRecorder log;
    // An empty path, a file that is not an image and a missing file are treated alike: a null
    // image from either reader and one log line each, hence the count of 2 per path.
    for (const QString &path : { QString(), notAnImage, folder.filePath(QStringLiteral("missing.jpg")) }) {
        SCOPED_TRACE(qPrintable(path));
        EXPECT_TRUE(LMLocalFileCaseDataProvider::readScaledImage(path, QSize(-1, -1)).isNull());
        EXPECT_TRUE(LMLocalFileCaseDataProvider::readOrientedImage(path, QSize(-1, -1)).isNull());
        EXPECT_EQ(log.count(lmx, QStringLiteral("Cannot read image data from ") + path), 2);
    }
}

// A photo file is decoded before it takes the place of the old one. Each bad source is tried
// against the same stored photo, whose bytes and EXIF block must survive the whole list.
TEST_F(LocalCasePhotosTest, PhotoIsReplacedOnlyByOneThatDecodes)
{
    const QByteArray oldExif("old exif");
    ASSERT_EQ(failureOf(store->setCasePhoto(quadrants(64, 48), oldExif, RequiredFrontal)), QString());
    const QByteArray oldPhoto = readFile(QStringLiteral("requiredImages/RequiredFrontal.jpg"));
    const QByteArray jpeg = jpegBytes(quadrants(64, 48));
    struct Case
    {
        const char *name;
        QByteArray source;
    };
    // The first 20 bytes of a JPEG end before its image data. The 16000 x 16000 one fails for the
    // size it announces, 256 million pixels. The table is a vector because the cut-off photos are
    // appended below.
    std::vector<Case> cases = {
        { "empty file", QByteArray() },
        { "text", QByteArray("not a photo at all") },
        { "only the start of a JPEG", jpeg.left(20) },
        { "a JPEG announcing 16000 x 16000", AnnouncedSizeImages::jpeg(QSize(16000, 16000)) },
    };
    // Photos cut short decode, grey where the bytes are missing, without an error.
    const QImage portrait = CutOffPhotos::portrait();
    ASSERT_FALSE(portrait.isNull()) << "install python3-skimage (scripts/install-deps.sh)";
    for (const CutOffPhotos::Cut &cut : CutOffPhotos::cutsOf(portrait))
        cases.push_back({ cut.name, cut.bytes });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("import.jpg"), c.source);
        const QString source = file(QStringLiteral("import.jpg"));
        // The call in the streamed message runs only when the expectation fails, so a passing
        // round imports the source once. Only the start of the text is compared, since a reason
        // may follow the path.
        EXPECT_TRUE(failureOf(store->setCasePhoto(source, RequiredFrontal))
                        .startsWith(QStringLiteral("Photo cannot be read: ") + source))
            << failureOf(store->setCasePhoto(source, RequiredFrontal)).toStdString();
        EXPECT_EQ(readFile(QStringLiteral("requiredImages/RequiredFrontal.jpg")), oldPhoto);
        EXPECT_EQ(readFile(QStringLiteral("requiredImages/RequiredFrontal.exf")), oldExif);
        // Decoding the photo through the store as well shows that it is still usable after the
        // refusal.
        expectColor(topLeft(store->casePhoto(RequiredFrontal).result()), Qt::red);
    }
    // A photo that decodes replaces it.
    writeFile(QStringLiteral("import.jpg"), jpeg);
    ASSERT_EQ(failureOf(store->setCasePhoto(file(QStringLiteral("import.jpg")), RequiredFrontal)), QString());
    EXPECT_EQ(readFile(QStringLiteral("requiredImages/RequiredFrontal.jpg")), jpeg);
}

TEST_F(LocalCasePhotosTest, PhotosAnnouncingMoreThanThePixelLimitAreNotDecoded)
{
    // Whatever process-wide decode limit another part of the program has set.
    QImageReader::setAllocationLimit(1024);
    // At 4 bytes a pixel this image needs 1,024,000,000 bytes, about 977 MiB, which the limit of
    // 1024 set above would let through. Null results below therefore depend on the provider's own
    // limit being in force.
    const QByteArray huge = AnnouncedSizeImages::jpeg(QSize(16000, 16000));
    // The files are put in place directly, because importing such a photo with setCasePhoto is
    // refused.
    writeFile(QStringLiteral("requiredImages/RequiredFrontal.jpg"), huge);
    writeFile(QStringLiteral("thumbnails/RequiredFrontal.jpg"), huge);
    const QUuid sceneId = QUuid::createUuid();
    writeFile(QStringLiteral("thumbnails/") + sceneId.toString(QUuid::WithBraces) + QStringLiteral(".jpg"), huge);
    EXPECT_TRUE(store->thumbnailForCasePhoto(RequiredFrontal, QSize(-1, -1)).result().isNull());
    EXPECT_TRUE(store->thumbnailForScene(sceneId, QSize(256, 256)).result().isNull());
    EXPECT_TRUE(store->casePhoto(RequiredFrontal).result().isNull());
    EXPECT_TRUE(store->generateCVProcessingImage(RequiredFrontal, nullptr).result().isNull());
    EXPECT_TRUE(
        LMLocalFileCaseDataProvider::readOrientedImage(photo(QStringLiteral("RequiredFrontal.jpg")), QSize(-1, -1))
            .isNull());
    // QImageReader keeps one limit for the whole process. Reading images has put the program's own
    // value back in place of the 1024.
    EXPECT_EQ(QImageReader::allocationLimit(), LibVellox::imageAllocationLimitMb);

    // Within the limit, a thumbnail of a photo that announces more than it holds is still made.
    writeFile(QStringLiteral("thumbnails/RequiredFrontal.jpg"), AnnouncedSizeImages::jpeg(QSize(8000, 6000)));
    EXPECT_EQ(store->thumbnailForCasePhoto(RequiredFrontal, QSize(-1, -1)).result().size(), QSize(256, 192));
}

// The name becomes part of a path, so it is checked before anything is joined. The rule covers
// ASCII only: the accented letter is refused, and so are dots, spaces, separators of either kind
// and an embedded zero character.
TEST_F(LocalCasePhotosTest, TeethTextureNamesAreLettersDigitsUnderscoresAndHyphens)
{
    const QUuid id = QUuid::createUuid();
    const QString idFolder
        = QDir(casePath).absoluteFilePath(QStringLiteral("teethTextures/") + id.toString(QUuid::WithBraces));
    struct Case
    {
        QString name;
        bool accepted;
    };
    // From teethTextures/{id}/3, four steps up lead past the case folder, so "../../../../escape"
    // would name a file beside it. The length 5 keeps the zero character inside its string.
    const Case cases[] = {
        { QStringLiteral("A2"), true },
        { QStringLiteral("shade_B1-light"), true },
        { QStringLiteral("../../../../escape"), false },
        { QStringLiteral("a/b"), false },
        { QStringLiteral("a\\b"), false },
        { QStringLiteral(".hidden"), false },
        { QStringLiteral("two words"), false },
        { QString::fromLatin1("nul\0x", 5), false },
        { QStringLiteral("\u00e9clat"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = store->teethTextureLocalPath(id, 3, c.name).result();
        // A refused name gives an empty path, the same answer as for a folder that cannot be made.
        EXPECT_EQ(path, c.accepted ? idFolder + QStringLiteral("/3/") + c.name + QStringLiteral(".jpg") : QString());
        // The static check must agree with the path function, so callers can test a name
        // beforehand.
        EXPECT_EQ(LMAbstractCaseDataProvider::isTeethTextureName(c.name), c.accepted);
    }
    // Nothing was made for a refused name outside the texture folders.
    EXPECT_EQ(entries(), QStringList { QStringLiteral("teethTextures") });
}

// Links in the case folder that lead to outside files and folders.
class LocalCasePhotoLinksTest : public LocalCasePhotosTest
{
protected:
    void SetUp() override
    {
        LocalCasePhotosTest::SetUp();
        ASSERT_TRUE(m_outside.isValid());
    }

    QString outside(const QString &name) const { return m_outside.filePath(name); }

    // An outside file, readable by everybody only, with `content`.
    QString outsideFile(const QString &name, const QByteArray &content) const
    {
        // Each call needs a new name: an earlier file of the same name is read-only, and an
        // ordinary user could not open it for writing again.
        const QString path = outside(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        // Google Test allows ASSERT macros only in functions returning void, so this one, which
        // returns the path, uses EXPECT.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        // Write permission is taken away only after the content is written. The unusual
        // permissions then serve as a mark: code that follows a link and makes the file writable
        // is noticed by expectOutsideFile.
        EXPECT_TRUE(QFile::setPermissions(path, readOnly));
        return path;
    }

    void link(const QString &target, const QString &name) const
    {
        // Only the parent of the link is made. The name itself must still be free, because
        // QFile::link does not replace an existing entry; links therefore have to be set before
        // the store creates the folder or file.
        QDir().mkpath(QFileInfo(file(name)).absolutePath());
        ASSERT_TRUE(QFile::link(target, file(name)));
    }

    void expectOutsideFile(const QString &path, const QByteArray &content) const
    {
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), content);
        // The mask 0x7077 keeps the owner, group and other digits and drops the current user's at
        // 0x0700. Read-only for everybody then compares as 0x4044.
        EXPECT_EQ(QFile::permissions(path) & QFile::Permissions(0x7077), readOnly);
    }

    // Owner, group and other bits (Qt also reports the current user's, which repeat the owner's here).
    static constexpr QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

private:
    QTemporaryDir m_outside;
};

TEST_F(LocalCasePhotoLinksTest, PhotoFilesThatAreLinksAreNeverReadWrittenOrChanged)
{
    const QByteArray content = jpegBytes(quadrants(32, 32));
    const QString target = outsideFile(QStringLiteral("elsewhere.jpg"), content);
    link(target, QStringLiteral("requiredImages/RequiredFrontal.jpg"));
    // This slot has a link only at its EXIF name, so that the refusal cannot come from the photo
    // path.
    link(outsideFile(QStringLiteral("elsewhere.exf"), "exif"), QStringLiteral("requiredImages/RequiredRetracted.exf"));
    const QString refused = QStringLiteral("Case bundle holds a symbolic link: ");
    // A valid photo as the source makes sure that the import below is refused for its destination
    // and not for its content.
    writeFile(QStringLiteral("import.jpg"), jpegBytes(quadrants(16, 16)));

    EXPECT_EQ(failureOf(store->setCasePhoto(quadrants(8, 8), "exif", RequiredFrontal)),
        refused + photo(QStringLiteral("RequiredFrontal.jpg")));
    EXPECT_EQ(failureOf(store->setCasePhoto(file(QStringLiteral("import.jpg")), RequiredFrontal)),
        refused + photo(QStringLiteral("RequiredFrontal.jpg")));
    // Both destinations are checked before either is written: the EXIF link stops the call, and
    // the last line of the test finds no RequiredRetracted.jpg.
    EXPECT_EQ(failureOf(store->setCasePhoto(quadrants(8, 8), "exif", RequiredRetracted)),
        refused + photo(QStringLiteral("RequiredRetracted.exf")));
    // Removal is refused too, although deleting a link would not touch its target; the link is
    // still there afterwards.
    EXPECT_EQ(
        failureOf(store->removeCasePhoto(RequiredFrontal)), refused + photo(QStringLiteral("RequiredFrontal.jpg")));
    EXPECT_TRUE(store->casePhoto(RequiredFrontal).result().isNull());
    EXPECT_TRUE(store->generateCVProcessingImage(RequiredFrontal, nullptr).result().isNull());
    // The static reader has no case folder to go by and still answers a link with a null image.
    EXPECT_TRUE(
        LMLocalFileCaseDataProvider::readScaledImage(photo(QStringLiteral("RequiredFrontal.jpg")), QSize(-1, -1))
            .isNull());

    expectOutsideFile(target, content);
    expectOutsideFile(outside(QStringLiteral("elsewhere.exf")), "exif");
    EXPECT_TRUE(QFileInfo(photo(QStringLiteral("RequiredFrontal.jpg"))).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(photo(QStringLiteral("RequiredRetracted.jpg"))));
}

TEST_F(LocalCasePhotoLinksTest, FoldersThatAreLinksAreNeverEntered)
{
    struct Case
    {
        const char *name;
        // The folder name inside the case that is replaced by a link; `use` then makes the calls
        // that would work in that folder.
        QString folder;
        std::function<void(LMLocalFileCaseDataProvider &)> use;
    };
    const QUuid sceneId = QUuid::createUuid();
    const Case cases[] = {
        { "photos", QStringLiteral("requiredImages"),
            [](LMLocalFileCaseDataProvider &s) {
                EXPECT_FALSE(failureOf(s.setCasePhoto(quadrants(8, 8), "exif", RequiredFrontal)).isEmpty());
                EXPECT_FALSE(failureOf(s.removeCasePhoto(RequiredRetracted)).isEmpty());
                EXPECT_TRUE(s.casePhoto(RequiredRetracted).result().isNull());
            } },
        { "thumbnails", QStringLiteral("thumbnails"),
            [sceneId](LMLocalFileCaseDataProvider &s) {
                // These results are only waited for. Whether the calls had an effect is judged by
                // the outside folder, which must be unchanged.
                s.setThumbnailForScene(quadrants(8, 8), sceneId).waitForFinished();
                s.setThumbnailForCasePhoto(quadrants(8, 8), RequiredFrontal).waitForFinished();
                EXPECT_TRUE(s.thumbnailForCasePhoto(RequiredRetracted, QSize(-1, -1)).result().isNull());
                s.deleteThumbnailForScene(sceneId).waitForFinished();
            } },
        { "processing images", QStringLiteral("photoIntermediates"),
            [](LMLocalFileCaseDataProvider &s) {
                EXPECT_TRUE(s.setCVProcessingImage(quadrants(8, 8), RequiredFrontal).result().isNull());
                EXPECT_TRUE(s.getCVProcessingImage(RequiredRetracted, nullptr).result().isNull());
                s.deleteCVProcessingImage(RequiredRetracted).waitForFinished();
            } },
        { "teeth textures", QStringLiteral("teethTextures"),
            [sceneId](LMLocalFileCaseDataProvider &s) {
                // The scene's id serves as the texture id here. Following the link would make a
                // folder of that name outside, which the listing below would show.
                EXPECT_TRUE(s.teethTextureLocalPath(sceneId).result().isEmpty());
                EXPECT_TRUE(s.teethTextureLocalPath(sceneId, 1, QStringLiteral("A1")).result().isEmpty());
            } },
    };
    const QByteArray content = jpegBytes(quadrants(32, 32));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs again for each case in addition to the framework's own call. The outside folder is
        // a member and stays the same throughout, so each case gets a subfolder of its own named
        // after it.
        SetUp();
        // The outside folder holds what the case folder would hold, so reads and removals have targets.
        const QString folderName = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'));
        const QString folder = outside(folderName);
        const QStringList names
            = { QStringLiteral("RequiredRetracted.jpg"), sceneId.toString(QUuid::WithBraces) + QStringLiteral(".jpg") };
        // RequiredRetracted and the scene have files to read or delete, while RequiredFrontal has
        // none, so a write for it through the link would appear as an additional entry.
        for (const QString &name : names)
            outsideFile(folderName + QLatin1Char('/') + name, content);
        // The owner may write here, so an unchanged folder shows that the link was not followed,
        // and not merely that the file system denied access.
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        link(folder, c.folder);

        c.use(*store);

        // Hidden entries are listed as well, to catch temporary files. In name order "R" comes
        // before the opening brace of the id, so the expected list has the photo first.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
            (QStringList { QStringLiteral("RequiredRetracted.jpg"),
                sceneId.toString(QUuid::WithBraces) + QStringLiteral(".jpg") }));
        for (const QString &name : names)
            expectOutsideFile(folder + QLatin1Char('/') + name, content);
    }
}

} // namespace local_file_case_data_provider_images_test
