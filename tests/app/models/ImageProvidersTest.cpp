/*
 * Tests two image providers by writing small pictures of known colours to disk and asking for them
 * by address, so the colour of the answer tells which file or cache entry was used. One provider
 * serves the photos of registered open cases, the other the gallery's thumbnails from bundles,
 * copies and a cache. Answers fall into three kinds that must stay apart: a picture, the
 * placeholder and an empty image. Both providers are reached through instance(), so state outlives
 * a single test; cases are unregistered again and ids are freshly made.
 */
#include "GalleryTestSupport.h"

#include "case/LMAbstractCaseDataProvider.h"
#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "models/LMCaseThumbnailImageProvider.h"
#include "models/LMGalleryImageProvider.h"
#include "models/LMImageProviderSupport.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A solid picture written as JPEG, so the reader's colour says which file was read.
void writePicture(const QString &path, const QColor &colour, const QSize &size = QSize(16, 16))
{
    // Saving an image does not create folders, so the parent has to be made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(image.save(path, "JPG", 100));
}

// JPEG is lossy, so each channel may be off by up to 8: for a red of 255, a reading of 250 passes
// and 246 does not. A null image has no pixel to read and matches no colour.
bool hasColour(const QImage &image, const QColor &colour)
{
    if (image.isNull())
        return false;
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    return qAbs(centre.red() - colour.red()) <= 8 && qAbs(centre.green() - colour.green()) <= 8
        && qAbs(centre.blue() - colour.blue()) <= 8;
}

// An empty image is an answer of its own and must not pass as the placeholder, hence the check for
// null first.
bool isPlaceholder(const QImage &image)
{
    return !image.isNull() && image == LMImageProviderSupport::placeholder();
}

// One open case on the local store whose frontal thumbnail is red and retracted one blue, with a
// thumbnail file of a name no photo slot gives beside them.
class CaseThumbnailProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        auto store = std::make_shared<LMLocalFileCaseDataProvider>(temp.path() + QLatin1Char('/'));
        writePicture(store->localThumbnailPath(LMAbstractCaseDataProvider::photoFileName(RequiredFrontal)), Qt::red);
        writePicture(store->localThumbnailPath(LMAbstractCaseDataProvider::photoFileName(RequiredRetracted)), Qt::blue);
        // No test expects green, so an answer read from this file fails whichever colour was asked
        // for.
        writePicture(store->localThumbnailPath(QStringLiteral("notes.jpg")), Qt::green);
        caseFile = std::make_shared<LMCaseFile>(QUuid::createUuid());
        caseFile->setDataProvider(store);
        provider = LMCaseThumbnailImageProvider::instance();
        ASSERT_NE(provider, nullptr);
        provider->addCase(caseFile);
    }

    void TearDown() override
    {
        // The pointer is empty when a test has destroyed the case itself; that test then has to
        // unregister the id on its own.
        if (caseFile)
            provider->removeCase(caseFile->id());
    }

    // Passes an invalid QSize, which asks for no particular size.
    QImage request(const QString &id, QSize *size = nullptr) { return provider->requestImage(id, size, QSize()); }

    QTemporaryDir temp;
    std::shared_ptr<LMCaseFile> caseFile;
    // The shared instance, not owned by the fixture.
    LMCaseThumbnailImageProvider *provider = nullptr;
};

// An address is the case id, a kind, a slot number or file name, and a stamp that may be left out.
// Slot text that is no usable number falls back to slot 0, the red frontal photo, while an address
// of the wrong shape or with an unknown name gets the placeholder.
TEST_F(CaseThumbnailProviderTest, AnswersEachAddressForm)
{
    const QString id = caseFile->id();
    const QString encodedId = QString::fromLatin1(QUrl::toPercentEncoding(id));
    const QString retracted = LMAbstractCaseDataProvider::photoFileName(RequiredRetracted);
    enum Answer { Red, Blue, Placeholder };
    struct Case
    {
        const char *name;
        QString address;
        Answer answer;
    };
    // An encoded slash, %2F, keeps a path such as "../name" within one segment, so it arrives as a
    // file name and has to be refused as one.
    const Case cases[] = {
        { "slot 1", id + "/requiredPhoto/1/7", Blue },
        { "slot 0", id + "/requiredPhoto/0/7", Red },
        { "a word asks slot 0", id + "/requiredPhoto/blue/7", Red },
        { "a negative slot asks slot 0", id + "/requiredPhoto/-3/7", Red },
        { "a slot beyond 32 bits asks slot 0", id + "/requiredPhoto/99999999999/7", Red },
        { "photo file name", id + "/photos/" + retracted + "/7", Blue },
        { "percent-encoded case id", encodedId + "/requiredPhoto/1/7", Blue },
        { "no stamp", id + "/requiredPhoto/1", Blue },
        { "two segments", id + "/photos", Placeholder },
        { "unknown kind", id + "/scenes/1/7", Placeholder },
        { "unknown case", QUuid::createUuid().toString() + "/requiredPhoto/1/7", Placeholder },
        { "a file no slot names", id + "/photos/notes.jpg/7", Placeholder },
        { "a path out of the folder", id + "/photos/..%2F" + retracted + "/7", Placeholder },
        { "parent folder", id + "/photos/../7", Placeholder },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A size no picture can have, and not the default QSize either, so it shows whether the
        // provider wrote to it. Here it must, even for the placeholder.
        QSize size(-5, -5);
        const QImage image = request(c.address, &size);
        EXPECT_EQ(size, image.size());
        switch (c.answer) {
        case Red:
            EXPECT_TRUE(hasColour(image, Qt::red));
            break;
        case Blue:
            EXPECT_TRUE(hasColour(image, Qt::blue));
            break;
        case Placeholder:
            EXPECT_TRUE(isPlaceholder(image));
            break;
        }
    }
}

// Slot -1 means that no photo is chosen, unlike -3 above, which falls back to slot 0.
TEST_F(CaseThumbnailProviderTest, NoChosenPhotoIsAnEmptyImageWithTheSizeUntouched)
{
    QSize size(-5, -5);
    EXPECT_TRUE(request(caseFile->id() + "/requiredPhoto/-1/7", &size).isNull());
    EXPECT_EQ(size, QSize(-5, -5));
}

TEST_F(CaseThumbnailProviderTest, RemovedOrDestroyedCasesAnswerThePlaceholder)
{
    const QString address = caseFile->id() + "/requiredPhoto/1/7";
    ASSERT_TRUE(hasColour(request(address), Qt::blue));

    provider->removeCase(caseFile->id());
    EXPECT_TRUE(isPlaceholder(request(address)));

    provider->addCase(caseFile);
    ASSERT_TRUE(hasColour(request(address), Qt::blue));
    // The id is copied while the case still exists, since the pointer is empty after the reset.
    const QString id = caseFile->id();
    // Registering a case must not keep it alive: once the fixture drops it, the same address gives
    // the placeholder without a call to removeCase.
    caseFile.reset();
    EXPECT_TRUE(isPlaceholder(request(address)));
    // TearDown skips its own removal because caseFile is now empty, so the leftover registration
    // is removed here.
    provider->removeCase(id);
}

TEST_F(CaseThumbnailProviderTest, AnEmptyCasePointerRegistersNothing)
{
    provider->addCase(nullptr);
    EXPECT_TRUE(hasColour(request(caseFile->id() + "/requiredPhoto/0/7"), Qt::red));
}

using GalleryImageProviderTest = GalleryTest::GalleryFixture;

// QML hands the braces of a case id over percent-encoded, the form the cache keys take.
QString galleryAddress(const QString &caseId)
{
    // Encoding turns "{" into %7B and "}" into %7D and leaves the hyphens alone. The "/1" is the
    // second segment, without which the provider answers an empty image.
    return QString::fromLatin1(QUrl::toPercentEncoding(caseId)) + QStringLiteral("/1");
}

// Three cases tell the order of the search: one has only the bundle's red file, one only the blue
// copy, and one has both, where red shows that the bundle is read first.
TEST_F(GalleryImageProviderTest, ReadsTheBundleThumbnailThenTheGalleryCopy)
{
    LMGalleryImageProvider *provider = LMGalleryImageProvider::instance();
    const QString inBundle = QUuid::createUuid().toString();
    const QString copied = QUuid::createUuid().toString();
    const QString both = QUuid::createUuid().toString();
    writePicture(path(inBundle + "/thumbnails/RequiredFrontal.jpg"), Qt::red);
    writePicture(path("caseThumbnails/" + copied + ".jpg"), Qt::blue);
    writePicture(path(both + "/thumbnails/RequiredFrontal.jpg"), Qt::red);
    writePicture(path("caseThumbnails/" + both + ".jpg"), Qt::blue);

    QSize size;
    EXPECT_TRUE(hasColour(provider->requestImage(galleryAddress(inBundle), &size, QSize()), Qt::red));
    EXPECT_EQ(size, QSize(16, 16));
    EXPECT_TRUE(hasColour(provider->requestImage(galleryAddress(copied), nullptr, QSize()), Qt::blue));
    EXPECT_TRUE(hasColour(provider->requestImage(galleryAddress(both), nullptr, QSize()), Qt::red));
    const QImage missing = provider->requestImage(galleryAddress(QUuid::createUuid().toString()), &size, QSize());
    EXPECT_TRUE(isPlaceholder(missing));
    EXPECT_EQ(size, missing.size());
}

TEST_F(GalleryImageProviderTest, OtherSegmentCountsAnswerAnEmptyImage)
{
    const QString caseId = QUuid::createUuid().toString();
    // The picture exists, so an empty answer can only come from the number of segments: one,
    // three, or an empty address.
    writePicture(path(caseId + "/thumbnails/RequiredFrontal.jpg"), Qt::red);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(caseId));
    for (const QString &address : { encoded, encoded + "/1/2", QString() }) {
        SCOPED_TRACE(address.toStdString());
        QSize size(-5, -5);
        EXPECT_TRUE(LMGalleryImageProvider::instance()->requestImage(address, &size, QSize()).isNull());
        EXPECT_EQ(size, QSize(-5, -5));
    }
}

TEST_F(GalleryImageProviderTest, ReadsOnlyFoldersNamedByACaseId)
{
    // A picture where a folder path out of the root would lead.
    writePicture(QDir::cleanPath(path("../outside/thumbnails/RequiredFrontal.jpg")), Qt::red);
    // The file is really there, so "notes/1" is refused for its name and not for want of a
    // picture. Likewise "..%2Foutside" would lead from the root to the red picture written above.
    writePicture(path("caseThumbnails/notes.jpg"), Qt::red);
    const QString caseId = QUuid::createUuid().toString();
    for (const char *address : { "..%2Foutside/1", "..%2F..%2Fuser-1%2F..%2Foutside/1", "notes/1", "%2E%2E/1", "/1" }) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(isPlaceholder(LMGalleryImageProvider::instance()->requestImage(address, nullptr, QSize())));
    }
    // Unbraced ids name no bundle either: the gallery names its folders with braces.
    writePicture(path(QUuid(caseId).toString(QUuid::WithoutBraces) + "/thumbnails/RequiredFrontal.jpg"), Qt::red);
    EXPECT_TRUE(isPlaceholder(LMGalleryImageProvider::instance()->requestImage(
        QUuid(caseId).toString(QUuid::WithoutBraces) + "/1", nullptr, QSize())));
}

TEST_F(GalleryImageProviderTest, CachedThumbnailsBeatFilesUntilThirtyOthersArrive)
{
    LMGalleryImageProvider *provider = LMGalleryImageProvider::instance();
    const QString caseId = QUuid::createUuid().toString();
    writePicture(path(caseId + "/thumbnails/RequiredFrontal.jpg"), Qt::red);
    QImage cloud(8, 4, QImage::Format_RGB32);
    cloud.fill(Qt::blue);
    // The cached picture is blue and 8 by 4, the file red and 16 by 16, so both colour and size
    // tell them apart.
    provider->insertThumbnail(caseId, cloud);

    QSize size;
    // Compared pixel for pixel, which works because the cached image never went through JPEG.
    EXPECT_EQ(provider->requestImage(galleryAddress(caseId), &size, QSize()), cloud);
    EXPECT_EQ(size, QSize(8, 4));

    // With the first thumbnail these make 30, and it is still held. The 30 after that push it out
    // even if the request in between counted as a fresh use, and the answer comes from the file
    // again.
    for (int other = 0; other < 29; ++other)
        provider->insertThumbnail(QUuid::createUuid().toString(), cloud);
    EXPECT_EQ(provider->requestImage(galleryAddress(caseId), nullptr, QSize()), cloud);
    for (int other = 0; other < 30; ++other)
        provider->insertThumbnail(QUuid::createUuid().toString(), cloud);
    EXPECT_TRUE(hasColour(provider->requestImage(galleryAddress(caseId), nullptr, QSize()), Qt::red));
}

// The larger of the two side ratios sets the scale. For 3000x600 and 200x150 these are 0.067 and
// 0.25, so 0.25 gives 750x150. For 1001x751 the width decides, and the height of about 150.05 is
// rounded up to 151. A ratio above 1, as 200 / 192, leaves the image as it is.
TEST(GalleryImageProviderSizeTest, ScalesDownToTheLeastSizeThatStillCoversTheRequest)
{
    struct Case {
        QSize image;
        QSize requested;
        QSize expected;
    };
    const Case cases[] = {
        { QSize(256, 192), QSize(200, 150), QSize(200, 150) }, // the card's own shape
        { QSize(256, 256), QSize(200, 150), QSize(200, 200) }, // square: the width sets it, the height is cropped
        { QSize(3000, 600), QSize(200, 150), QSize(750, 150) }, // wide: the height sets it
        { QSize(1001, 751), QSize(200, 150), QSize(200, 151) }, // rounded up, never short of the request
        { QSize(192, 256), QSize(200, 150), QSize(192, 256) }, // narrower than asked: never enlarged
        { QSize(1000, 500), QSize(200, 0), QSize(200, 100) },   // a side of 0 is left free
        { QSize(1000, 500), QSize(-1, 100), QSize(200, 100) },
        { QSize(1000, 500), QSize(), QSize(1000, 500) },        // nothing requested
        { QSize(1000, 500), QSize(0, 0), QSize(1000, 500) },
        { QSize(0, 0), QSize(200, 150), QSize(0, 0) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 for %3x%4")
                         .arg(c.image.width())
                         .arg(c.image.height())
                         .arg(c.requested.width())
                         .arg(c.requested.height())
                         .toStdString());
        EXPECT_EQ(LMGalleryImageProvider::coveringSize(c.image, c.requested), c.expected);
    }
}

TEST_F(GalleryImageProviderTest, AnswersARequestedSizeWithASmallerPictureAndItsOwnSize)
{
    LMGalleryImageProvider *provider = LMGalleryImageProvider::instance();
    const QString onDisk = QUuid::createUuid().toString();
    // The same 4:3 shape as the request below, so 100x75 is met exactly, with nothing left over to
    // crop.
    writePicture(path(onDisk + "/thumbnails/RequiredFrontal.jpg"), Qt::red, QSize(256, 192));
    const QString fromCloud = QUuid::createUuid().toString();
    QImage cloud(1200, 900, QImage::Format_RGB32);
    cloud.fill(Qt::blue);
    provider->insertThumbnail(fromCloud, cloud);

    QSize size;
    const QImage read = provider->requestImage(galleryAddress(onDisk), &size, QSize(100, 75));
    EXPECT_EQ(read.size(), QSize(100, 75));
    EXPECT_TRUE(hasColour(read, Qt::red));
    // The reported size is that of the picture before scaling, not of the image returned; the
    // cached thumbnail below follows the same rule with 1200x900.
    EXPECT_EQ(size, QSize(256, 192));
    const QImage cached = provider->requestImage(galleryAddress(fromCloud), &size, QSize(200, 150));
    EXPECT_EQ(cached.size(), QSize(200, 150));
    EXPECT_TRUE(hasColour(cached, Qt::blue));
    EXPECT_EQ(size, QSize(1200, 900));
    // The cache keeps the cloud's thumbnail whole for a request of another size.
    EXPECT_EQ(provider->requestImage(galleryAddress(fromCloud), nullptr, QSize()), cloud);
}

} // namespace
