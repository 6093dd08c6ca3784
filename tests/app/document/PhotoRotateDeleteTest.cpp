// Turning and deleting the open case's photos: the base orientation, the thumbnails and the slots, as the
// case holds them and as it saves them.

#include "EventLoopWait.h"
#include "FileTestSupport.h"
#include "PhotoTestSupport.h"

#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace lifecycletest::photorotatedelete {
namespace {

using PhotoRotateDeleteTest = PhotoTest;

QImage thumbnailOf(LMCaseFile &caseFile, int tag)
{
    const QFuture<QImage> thumbnail = caseFile.thumbnailForRequiredImage(RequiredImageType(tag));
    return cloudtest::waitFor(thumbnail) && thumbnail.resultCount() == 1 ? thumbnail.result() : QImage();
}

// Where the red half of the photo lies in a thumbnail: "left", "top", "right" or "bottom"; empty when the
// thumbnail shows neither.
QString redSide(const QImage &thumbnail)
{
    if (thumbnail.isNull())
        return QString();
    const int w = thumbnail.width();
    const int h = thumbnail.height();
    const auto isRed = [&](int x, int y) {
        const QRgb pixel = thumbnail.pixel(x, y);
        return qRed(pixel) > 180 && qBlue(pixel) < 80;
    };
    if (isRed(w / 4, h / 2) && !isRed(3 * w / 4, h / 2))
        return QStringLiteral("left");
    if (isRed(3 * w / 4, h / 2) && !isRed(w / 4, h / 2))
        return QStringLiteral("right");
    if (isRed(w / 2, h / 4) && !isRed(w / 2, 3 * h / 4))
        return QStringLiteral("top");
    if (isRed(w / 2, 3 * h / 4) && !isRed(w / 2, h / 4))
        return QStringLiteral("bottom");
    return QString();
}

TEST_F(PhotoRotateDeleteTest, TurningAPhotoTurnsItsThumbnailAndTheSavedCase)
{
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    ASSERT_TRUE(importAndWait(RequiredOcclusal, writeJpeg(QStringLiteral("jaw.jpg"), halvesImage(QSize(400, 300)))));
    const QString photo = slotPath(RequiredOcclusal);
    const qint64 photoSize = QFileInfo(photo).size();

    struct Case
    {
        const char *name;
        int direction;
        int turns; // quarter turns afterwards
        QString redSide;
    };
    const QList<Case> cases {
        { "back from 0 gives 3", -1, 3, "bottom" },
        { "forward from 3 gives 0", 1, 0, "left" },
        { "direction 0 turns forward", 0, 1, "top" },
        { "any positive direction turns one step", 5, 2, "right" },
        { "any negative direction turns one step back", -7, 1, "top" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy thumbnailChanged(caseFile.get(), &LMCaseFile::thumbnailChanged);
        controller()->rotatePhotoForActiveCase(RequiredOcclusal, c.direction);
        ASSERT_TRUE(lmtest::waitFor([&] { return !thumbnailChanged.isEmpty(); }, 30000));
        EXPECT_EQ(thumbnailChanged.at(0).at(0).toInt(), int(RequiredOcclusal));
        EXPECT_EQ(caseFile->calibrationInfo()->baseOrientation(photo), c.turns);

        // The thumbnail shows the photo turned; the photo file itself is as it was.
        const QImage thumbnail = thumbnailOf(*caseFile, RequiredOcclusal);
        EXPECT_EQ(thumbnail.size(), c.turns % 2 == 0 ? QSize(256, 192) : QSize(192, 256));
        EXPECT_EQ(redSide(thumbnail), c.redSide);
        EXPECT_EQ(QFileInfo(photo).size(), photoSize);

        // Saved with the case, and shown the same way by the case read again.
        ASSERT_TRUE(cloudtest::waitFor(caseFile->save(false)));
        settle();
        const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->calibrationInfo()->baseOrientation(photo), c.turns);
        const QImage storedThumbnail = thumbnailOf(*stored, RequiredOcclusal);
        EXPECT_EQ(storedThumbnail.size(), thumbnail.size());
        EXPECT_EQ(redSide(storedThumbnail), c.redSide);
    }
}

TEST_F(PhotoRotateDeleteTest, DeletingAPhotoEmptiesItsSlotInTheCaseAndTheSavedCase)
{
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    const QString file = writeJpeg(QStringLiteral("smile.jpg"), halvesImage(QSize(400, 300)), 6);
    const int userTag = caseFile->photosModel()->addPhoto();
    for (const int tag : { int(RequiredRetracted), int(RequiredOcclusal), userTag })
        ASSERT_TRUE(importAndWait(tag, file));
    ASSERT_TRUE(waitUntilDetectionEnds());
    ASSERT_TRUE(controller()->activeCaseHasRetractedPhoto());

    struct Case
    {
        const char *name;
        int tag;
        bool keepsRow; // a standard slot stays, unset; a user photo's row goes
        QStringList signalsAfter;
    };
    const QList<Case> cases {
        { "the retracted photo", RequiredRetracted, true, { "activeCaseHasRetractedPhotoChanged" } },
        { "a standard slot", RequiredOcclusal, true, {} },
        { "a photo the user added", userTag, false, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString photo = slotPath(c.tag);
        ASSERT_TRUE(QFileInfo::exists(photo));
        // The copies made of the photo: its thumbnail, a processing image and the tiles the view cut.
        const QDir folder = QFileInfo(photo).dir();
        const QString thumbnail = folder.filePath(QStringLiteral("../thumbnails/") + QFileInfo(photo).fileName());
        const QString processing
            = folder.filePath(QStringLiteral("../photoIntermediates/") + QFileInfo(photo).fileName());
        ASSERT_TRUE(QFileInfo::exists(thumbnail));
        const QString tiles = LibVellox::TextureCacheCoordinator::cacheFolderForPhoto(photo);
        ASSERT_FALSE(tiles.isEmpty());
        for (const QString &made : { processing, QDir(tiles).filePath(QStringLiteral("0_0_0.raw")) })
            ASSERT_TRUE(testfiles::makeFileWithFolders(made));
        PhotoEvents events(controller());
        controller()->deletePhotoForActiveCase(c.tag);
        // Once the removal has ended, the slot is read from the disk again and the tiles are gone: a user
        // photo's row goes before that, while the store's removal still runs.
        ASSERT_TRUE(lmtest::waitFor(
            [&] {
                const std::shared_ptr<CasePhotoEntry> entry = caseFile->photosModel()->photoOfTag(c.tag);
                return !QFileInfo::exists(photo) && (!entry || !entry->isSet()) && !QFileInfo::exists(tiles);
            },
            30000));
        settle();
        EXPECT_EVENTS(events.all(), c.signalsAfter);
        EXPECT_FALSE(QFileInfo::exists(exifPath(c.tag)));
        EXPECT_FALSE(QFileInfo::exists(thumbnail));
        EXPECT_FALSE(QFileInfo::exists(processing));
        // The tiles go once the store's removal has ended (its sends to the cloud included).
        EXPECT_TRUE(lmtest::waitFor([&] { return !QFileInfo::exists(tiles); }, 30000));
        EXPECT_FALSE(controller()->isStandardPhotoSet(c.tag));
        const std::shared_ptr<CasePhotoEntry> entry = caseFile->photosModel()->photoOfTag(c.tag);
        EXPECT_EQ(bool(entry), c.keepsRow);
        if (entry) {
            EXPECT_FALSE(entry->isSet());
            EXPECT_TRUE(entry->description().isEmpty());
        }

        ASSERT_TRUE(cloudtest::waitFor(caseFile->save(false)));
        settle();
        const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
        ASSERT_TRUE(stored);
        const std::shared_ptr<CasePhotoEntry> storedEntry = stored->photosModel()->photoOfTag(c.tag);
        EXPECT_EQ(bool(storedEntry), c.keepsRow);
        if (storedEntry) {
            EXPECT_FALSE(storedEntry->isSet());
        }
    }
    EXPECT_FALSE(controller()->activeCaseHasRetractedPhoto());
}

} // namespace
} // namespace lifecycletest::photorotatedelete
