// Importing photos into the open case: the steps and signals of an import, the photo stored upright and
// padded with its EXIF block made upright, the tile cache of the replaced photo, refusals, files that cannot
// be imported, and imports that overlap or end early.

#include "AnnouncedSizeImages.h"
#include "CutOffPhotos.h"
#include "EventLoopWait.h"
#include "PhotoTestSupport.h"

#include "case/CasePhotoEntry.h"
#include "case/CasePhotosModel.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "cloudclient/TestApi.h"
#include "scene/EngineValues.h"
#include "tiles/TextureCacheCoordinator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <QUrl>

#include <libexif/exif-data.h>

namespace lifecycletest::photoimport {
namespace {

// These texts are compared in full behind "photoReadFailed:", so a change to the wording in the
// controller has to be made here as well.
const QString sampleRefusal
    = QStringLiteral("Cannot change sample case photos.  Please start a new case to import your new patient images.");
const QString readOnlyRefusal
    = QStringLiteral("This case can no longer be changed. It may have been deleted on another device.");
const QString noSlotRefusal = QStringLiteral("This photo slot does not exist in the case.");
const QString unreadable
    = QStringLiteral("Error reading image file.  The file may be corrupt or has an unsupported format.");

// A missing file and an empty one both give an empty array. Tests that compare before and after
// first make sure that there was something to read.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The form in which photoImportStarted names its file, whether the import was given a plain path
// or a URL.
QString fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

QString description(const LMCaseFile &caseFile, int tag)
{
    const std::shared_ptr<CasePhotoEntry> entry = caseFile.photosModel()->photoOfTag(tag);
    return entry ? entry->description() : QStringLiteral("<no slot>");
}

// A slot that does not exist counts as not set, so a test that expects false does not tell the two
// apart.
bool isSet(const LMCaseFile &caseFile, int tag)
{
    const std::shared_ptr<CasePhotoEntry> entry = caseFile.photosModel()->photoOfTag(tag);
    return entry && entry->isSet();
}

// Channels within a tolerance: the photo went through JPEG twice.
::testing::AssertionResult hasColour(const QImage &image, const QPoint &at, QRgb expected)
{
    // A point outside has no pixel to read. Reporting it by its position shows at once that the
    // stored size is wrong, not the colour.
    if (!image.rect().contains(at))
        return ::testing::AssertionFailure() << "(" << at.x() << ", " << at.y() << ") is outside the image";
    const QRgb actual = image.pixel(at);
    // Each channel may be off by up to 28. Red, blue and the padding grey stay well apart: the
    // grey's red channel is 26 and pure red's is 255, a difference of 229.
    const int tolerance = 28;
    if (qAbs(qRed(actual) - qRed(expected)) > tolerance || qAbs(qGreen(actual) - qGreen(expected)) > tolerance
        || qAbs(qBlue(actual) - qBlue(expected)) > tolerance)
        return ::testing::AssertionFailure() << "(" << at.x() << ", " << at.y() << ") is rgb(" << qRed(actual) << ", "
                                             << qGreen(actual) << ", " << qBlue(actual) << ")";
    return ::testing::AssertionSuccess();
}

// The EXIF block's orientation; 0 when it has none, -1 when the block does not read.
int orientationOf(const QByteArray &block)
{
    ExifData *data = exif_data_new_from_data(
        reinterpret_cast<const unsigned char *>(block.constData()), static_cast<unsigned int>(block.size()));
    if (!data)
        return -1;
    int orientation = 0;
    // Goes through the directories until one yields an orientation other than 0. The entry belongs
    // to the data, so its value is read before exif_data_free. The byte order has to come from the
    // block: the bytes 01 00 are 1 in little-endian order but 256 in big-endian order.
    for (int ifd = EXIF_IFD_0; ifd < EXIF_IFD_COUNT && orientation == 0; ++ifd) {
        if (ExifEntry *entry = exif_content_get_entry(data->ifd[ifd], EXIF_TAG_ORIENTATION))
            orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
    }
    exif_data_free(data);
    return orientation;
}

// The test photos are red in their left half and blue in their right half, so a turn or a mirrored
// photo shows in which colour a probe finds. The grey is that of the bars added beside a portrait.
constexpr QRgb red = qRgb(255, 0, 0);
constexpr QRgb blue = qRgb(0, 0, 255);
constexpr QRgb padding = qRgb(26, 26, 26);

using PhotoImportTest = PhotoTest;

TEST_F(PhotoImportTest, AnImportRunsItsStepsInOrderAndNamesTheSlotAfterTheFile)
{
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    const QString path = writeJpeg(QStringLiteral("IMG_0001.jpg"), halvesImage(QSize(400, 300)));
    // Photos the user adds get tags from firstUserPhotoTag on, apart from the fixed slots. The
    // case needs such a slot before anything can be imported into it.
    const int userTag = caseFile->photosModel()->addPhoto();
    ASSERT_GE(userTag, firstUserPhotoTag);

    // "%1" is replaced by the slot's tag in the loop. photoImportComplete comes twice, before and
    // after photoImportDone, so a test that waits for the end of an import must not take the first
    // one for it.
    const QStringList standard { "photoImportStarted:" + fileUrl(path), "photoImportProgress:1/4",
        "photoImportProgress:2/4", "photoImportProgress:3/4", "photoImportProgress:4/4", "photoImportComplete",
        "photoImportDone:%1", "photoImportComplete" };
    struct Case
    {
        const char *name;
        int tag;
        QString argument;
        QStringList expected;
    };
    // Slots without landmarks take four steps. The frontal and retracted ones take five, with the
    // detection starting after the second step and the signal that the case now has this photo
    // coming after the third. That signal is expected because the slot was empty until then: each
    // slot is imported into once.
    const QList<Case> cases {
        { "occlusal slot, plain path", RequiredOcclusal, path, standard },
        { "12 o'clock slot, file URL text", Required12OClock, fileUrl(path), standard },
        { "a photo the user added", userTag, path, standard },
        // The frontal photo asks for its landmarks, which the back-end holds until the import has ended.
        { "frontal slot", RequiredFrontal, path,
            { "photoImportStarted:" + fileUrl(path), "photoImportProgress:1/5", "photoImportProgress:2/5",
                "featureDetecting:true", "photoImportProgress:3/5", "activeCaseHasMainPhotoChanged",
                "photoImportProgress:4/5", "photoImportProgress:5/5", "photoImportComplete", "photoImportDone:%1",
                "photoImportComplete" } },
        { "retracted slot", RequiredRetracted, path,
            { "photoImportStarted:" + fileUrl(path), "photoImportProgress:1/5", "photoImportProgress:2/5",
                "featureDetecting:true", "photoImportProgress:3/5", "activeCaseHasRetractedPhotoChanged",
                "photoImportProgress:4/5", "photoImportProgress:5/5", "photoImportComplete", "photoImportDone:%1",
                "photoImportComplete" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // While the answer is held back, no signal of the detection can slip in between those of
        // the import, and the exact comparison below stays repeatable.
        holdLandmarks();
        // The counter runs on through all the cases, so only the difference belongs to this one.
        const int callsBefore = landmarkCalls();
        PhotoEvents events(controller());
        ASSERT_TRUE(importAndWait(c.tag, c.argument));
        QStringList expected = c.expected;
        expected.replaceInStrings("%1", QString::number(c.tag));
        EXPECT_EVENTS(events.all(), expected);

        // Stored, thumbnailed, named after the file without its folder, set, and saved with all of it.
        EXPECT_TRUE(QFileInfo::exists(slotPath(c.tag)));
        EXPECT_EQ(description(*caseFile, c.tag), "IMG_0001.jpg");
        EXPECT_TRUE(isSet(*caseFile, c.tag));
        EXPECT_TRUE(controller()->isStandardPhotoSet(c.tag));
        // 400 x 300 is scaled to a longer side of 256: the factor is 0.64, and 300 x 0.64 gives
        // 192. The number of results is checked first because a future that ended without one has
        // nothing for result() to return.
        const QFuture<QImage> thumbnail = caseFile->thumbnailForRequiredImage(RequiredImageType(c.tag));
        ASSERT_TRUE(cloudtest::waitFor(thumbnail));
        ASSERT_EQ(thumbnail.resultCount(), 1);
        EXPECT_EQ(thumbnail.result().size(), QSize(256, 192));
        // Looks at the case as it was saved, not at the open object, which would show the new
        // description even if no save had been made.
        const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
        ASSERT_TRUE(stored);
        EXPECT_EQ(description(*stored, c.tag), "IMG_0001.jpg");
        EXPECT_TRUE(isSet(*stored, c.tag));

        // Counted only after the detection has ended, so that a second request for the same photo
        // would be included.
        const bool asksForLandmarks = c.tag == RequiredFrontal || c.tag == RequiredRetracted;
        releaseLandmarks();
        ASSERT_TRUE(waitUntilDetectionEnds());
        EXPECT_EQ(landmarkCalls() - callsBefore, asksForLandmarks ? 1 : 0);
    }
}

TEST_F(PhotoImportTest, APhotoIsStoredUprightAndAPortraitIsPaddedToASquare)
{
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    struct Probe
    {
        QPoint at;
        QRgb colour;
    };
    struct Case
    {
        const char *name;
        QSize pixels; // as written, left half red and right half blue
        int exifOrientation;
        QSize stored;
        QList<Probe> probes;
    };
    // A portrait of 300 x 400 becomes 400 x 400 with bars of (400 - 300) / 2 = 50 pixels. With
    // blocks of 8 pixels the edge at 50 lies in the block from 48 to 55, so 46 and 58 are on
    // either side of it. The edge at 350 lies in 344 to 351, and 340 and 354 avoid it in the same
    // way. Orientations 6 and 8 turn a landscape into a portrait, which is then padded;
    // orientation 3 turns it upside down and keeps its size.
    const QList<Case> cases {
        { "landscape: unchanged", QSize(400, 300), 0, QSize(400, 300),
            { { { 100, 150 }, red }, { { 300, 150 }, blue } } },
        { "square: unchanged", QSize(300, 300), 0, QSize(300, 300), { { { 60, 150 }, red }, { { 240, 150 }, blue } } },
        // Bars of 50 pixels: only whole blocks of the JPEG grid are probed.
        { "portrait: bars left and right", QSize(300, 400), 0, QSize(400, 400),
            { { { 20, 200 }, padding }, { { 46, 200 }, padding }, { { 58, 200 }, red }, { { 340, 200 }, blue },
                { { 354, 200 }, padding }, { { 380, 200 }, padding } } },
        // Orientation 6: the stored left edge is the photo's top.
        { "EXIF orientation 6", QSize(400, 300), 6, QSize(400, 400),
            { { { 200, 100 }, red }, { { 200, 300 }, blue }, { { 20, 200 }, padding }, { { 380, 200 }, padding } } },
        { "EXIF orientation 3", QSize(400, 300), 3, QSize(400, 300),
            { { { 100, 150 }, blue }, { { 300, 150 }, red } } },
        { "EXIF orientation 8", QSize(400, 300), 8, QSize(400, 400),
            { { { 200, 100 }, blue }, { { 200, 300 }, red }, { { 20, 200 }, padding } } },
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path
            = writeJpeg(QStringLiteral("photo%1.jpg").arg(++index), halvesImage(c.pixels), c.exifOrientation);
        ASSERT_FALSE(path.isEmpty());
        // The cases share one slot, so each import replaces the photo of the one before. Those
        // without EXIF come first, while no block has been written for this slot yet. A new one
        // without EXIF added at the end would also test that an old block is removed.
        ASSERT_TRUE(importAndWait(RequiredOcclusal, path));

        QImageReader reader(slotPath(RequiredOcclusal));
        // The photo is read the way a viewer that follows EXIF would show it. If an orientation
        // other than 1 were still in the file after its pixels had been turned, it would be turned
        // again, and the size or the probes would not match.
        reader.setAutoTransform(true);
        const QImage stored = reader.read();
        ASSERT_EQ(stored.size(), c.stored);
        for (const Probe &probe : c.probes)
            EXPECT_TRUE(hasColour(stored, probe.at, probe.colour));

        // The block beside the photo: libexif's header, little-endian, orientation 1. None without EXIF.
        const QByteArray exif = fileBytes(exifPath(RequiredOcclusal));
        if (c.exifOrientation == 0) {
            EXPECT_FALSE(QFileInfo::exists(exifPath(RequiredOcclusal)));
            continue;
        }
        // The length is given because the text contains zero bytes. Without it the array would end
        // after "Exif" and the byte order would not be compared at all.
        EXPECT_TRUE(exif.startsWith(QByteArray("Exif\0\0II*\0", 10))) << exif.left(10).toHex().toStdString();
        // The pixels are already upright, so the block has to say 1. With the old value of 6, a
        // program that follows it would turn the photo a second time.
        EXPECT_EQ(orientationOf(exif), 1);
    }
}

TEST_F(PhotoImportTest, AnImportDropsTheTileCacheOfTheReplacedPhotoOnly)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    struct EngineCache
    {
        // The initializer of previous runs before this body, although it is declared further down,
        // so it holds the path from before the change.
        explicit EngineCache(const QString &path) { LibVellox::setCachePath(path); }
        // Puts the path back even when an ASSERT leaves the test early. The object is made after
        // the temporary folder and so destroyed before it, and the engine does not keep a path to
        // a folder that is gone.
        ~EngineCache() { LibVellox::setCachePath(previous); }
        const QString previous = LibVellox::cachePath();
    } engineCache(cache.path());
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    // Asked for only after the cache path has been set, since the folders have to lie in the
    // temporary cache and not in the real one.
    const QString replaced = LibVellox::TextureCacheCoordinator::cacheFolderForPhoto(slotPath(RequiredOcclusal));
    const QString other = LibVellox::TextureCacheCoordinator::cacheFolderForPhoto(slotPath(Required12OClock));
    ASSERT_FALSE(replaced.isEmpty());
    // With the same folder for both slots, the two checks at the end would contradict each other.
    ASSERT_NE(replaced, other);
    for (const QString &folder : { replaced, other }) {
        ASSERT_TRUE(QDir().mkpath(folder));
        // An empty file is enough, as only its existence is checked. It is closed at the end of
        // each round, before the import tries to remove the folder.
        QFile tile(folder + QStringLiteral("/0_0_0.raw"));
        ASSERT_TRUE(tile.open(QIODevice::WriteOnly));
    }

    EXPECT_TRUE(importAndWait(RequiredOcclusal, writeJpeg(QStringLiteral("new.jpg"), halvesImage(QSize(64, 48)))));
    EXPECT_FALSE(QFileInfo::exists(replaced));
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/0_0_0.raw")));
}

TEST_F(PhotoImportTest, AFileThatCannotBeImportedIsRefusedAndChangesNothing)
{
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    // Orientation 6 gives the slot an EXIF block as well as a photo, so both files can be checked
    // for being left alone.
    const QString good = writeJpeg(QStringLiteral("good.jpg"), halvesImage(QSize(400, 300)), 6);
    ASSERT_TRUE(importAndWait(RequiredOcclusal, good));
    const QByteArray photoBefore = fileBytes(slotPath(RequiredOcclusal));
    const QByteArray exifBefore = fileBytes(exifPath(RequiredOcclusal));
    ASSERT_FALSE(exifBefore.isEmpty());
    const QByteArray goodBytes = fileBytes(good);

    struct Case
    {
        const char *name;
        QString path;
        QString message;
    };
    const QString incomplete = QStringLiteral("The photo file is incomplete: it ends before the whole photo. It may "
                                              "have been cut short while it was copied or downloaded.");
    // The limit applies to the size that would be stored. 30000 x 30000 is 900 million pixels and
    // too large as it is. 6000 x 16000 is only 96 million, but its padded square of 16000 x 16000
    // would have 256 million. The message still names the size of the photo itself.
    QList<Case> cases {
        { "a JPEG cut short", writeFile(QStringLiteral("cut.jpg"), goodBytes.left(goodBytes.size() * 2 / 3)),
            incomplete },
        { "a letter named like a photo", writeFile(QStringLiteral("letter.jpg"), "Dear patient, see you on Monday."),
            unreadable },
        { "an empty file", writeFile(QStringLiteral("empty.jpg"), QByteArray()), unreadable },
        { "a header announcing 30000 x 30000 pixels",
            writeFile(QStringLiteral("huge.jpg"), AnnouncedSizeImages::jpeg(QSize(30000, 30000))),
            QStringLiteral("The photo is too large to import (30000 × 30000 pixels). Photos of up to 100 million "
                           "pixels can be imported.") },
        { "a portrait whose square would pass the limit",
            writeFile(QStringLiteral("tall.jpg"), AnnouncedSizeImages::jpeg(QSize(6000, 16000))),
            QStringLiteral("The photo is too large to import (6000 × 16000 pixels). Photos of up to 100 million "
                           "pixels can be imported.") },
        { "a path where nothing is", files.filePath(QStringLiteral("nowhere.jpg")),
            QStringLiteral("The file \"nowhere.jpg\" could not be opened.") },
        { "a folder", files.path(),
            QStringLiteral("The file \"%1\" could not be opened.").arg(QFileInfo(files.path()).fileName()) },
        { "a web address", QStringLiteral("https://example.com/photo.jpg"),
            QStringLiteral("Only photo files on this computer can be imported.") },
    };
    // A camera's portrait cut short: the decoder would fill what is missing with grey.
    const QImage portrait = CutOffPhotos::portrait();
    ASSERT_FALSE(portrait.isNull()) << "install python3-skimage (scripts/install-deps.sh)";
    // The names are numbered so that each cut gets a file of its own. All the files are written
    // before the first import, and one name for all would leave just the last cut.
    int number = 0;
    for (const CutOffPhotos::Cut &cut : CutOffPhotos::cutsOf(portrait))
        cases.append({ cut.name, writeFile(QStringLiteral("cut%1.jpg").arg(++number), cut.bytes), incomplete });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PhotoEvents events(controller());
        EXPECT_FALSE(importAndWait(RequiredOcclusal, c.path));
        // Nothing follows the start but the message.
        ASSERT_EQ(events.all().size(), 2) << events.all().join(" | ").toStdString();
        EXPECT_TRUE(events.all().at(0).startsWith("photoImportStarted:"));
        EXPECT_EQ(events.failure(), c.message);
        // Compared after each refusal, so the scoped trace names the very file that did the
        // damage.
        EXPECT_EQ(fileBytes(slotPath(RequiredOcclusal)), photoBefore);
        EXPECT_EQ(fileBytes(exifPath(RequiredOcclusal)), exifBefore);
        EXPECT_EQ(description(*caseFile, RequiredOcclusal), "good.jpg");
    }
    // The next file imports with its steps counted from the start.
    PhotoEvents events(controller());
    // The good photo goes into the same slot again after all the refusals. Steps left over from a
    // failed import would show in the count or in the total, and a fifth step must not appear.
    EXPECT_TRUE(importAndWait(RequiredOcclusal, good));
    EXPECT_TRUE(events.contains("photoImportProgress:1/4"));
    EXPECT_TRUE(events.contains("photoImportProgress:4/4"));
    EXPECT_FALSE(events.contains("photoImportProgress:5/"));
}

TEST_F(PhotoImportTest, SampleAndReadOnlyCasesAndMissingSlotsRefuseEveryPhotoChange)
{
    const QString photo = writeJpeg(QStringLiteral("photo.jpg"), halvesImage(QSize(64, 48)));
    const QString sampleId = makeSampleCase(QStringLiteral("Ann"), QStringLiteral("Lee"));

    struct Action
    {
        const char *name;
        std::function<void(int tag)> run;
    };
    // Each action runs on each tag of a case, and a refusal has to be the only thing that happens.
    // The three cases with two tags give 8 combinations each, the one with four tags gives 16.
    const QList<Action> actions {
        { "import", [&](int tag) { controller()->importPhotoForActiveCase(tag, photo); } },
        { "turn back", [&](int tag) { controller()->rotatePhotoForActiveCase(tag, -1); } },
        { "turn forward", [&](int tag) { controller()->rotatePhotoForActiveCase(tag, 1); } },
        { "delete", [&](int tag) { controller()->deletePhotoForActiveCase(tag); } },
    };
    struct Case
    {
        const char *name;
        std::function<bool()> prepare;
        QList<int> tags;
        QString message; // empty: nothing is emitted
    };
    // The frontal photo is imported before the case becomes read-only, as it would be refused
    // afterwards. The tags without a slot include -1 and the one just below the first user photo,
    // the edges where a wrong range check would let them through.
    const QList<Case> cases {
        { "no case open",
            [&] {
                controller()->closeActiveCase();
                settle();
                return !controller()->hasActiveCase();
            },
            { RequiredFrontal, RequiredOcclusal }, QString() },
        { "a sample case", [&] { return openAndWait(sampleId) && controller()->hasActiveCase(); },
            { RequiredFrontal, RequiredOcclusal }, sampleRefusal },
        { "a read-only case",
            [&] {
                const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
                if (!caseFile || !importAndWait(RequiredFrontal, photo))
                    return false;
                caseFile->setReadOnly(true);
                return true;
            },
            { RequiredFrontal, RequiredOcclusal }, readOnlyRefusal },
        { "a tag that names no slot", [&] { return openNewCase() && importAndWait(RequiredFrontal, photo); },
            { -1, OptionalLeftBuccal, OptionalRightBuccal, firstUserPhotoTag - 1 }, noSlotRefusal },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.prepare());
        // The import made while preparing asks for landmarks. Its answer has to be in before the
        // counter and the files are noted, or it would look like something one of the actions did.
        ASSERT_TRUE(waitUntilDetectionEnds());
        const std::shared_ptr<LMCaseFile> caseFile = controller()->activeCaseFile();
        // Without an open case the folder stays empty, and the values noted here are not used: the
        // loop goes on to the next case before comparing them.
        const QString folder = caseFile ? QFileInfo(slotPath(RequiredFrontal)).absolutePath() : QString();
        const QStringList filesBefore = QDir(folder).entryList(QDir::Files);
        const QByteArray frontalBefore = fileBytes(slotPath(RequiredFrontal));
        const QString frontalDescription = caseFile ? description(*caseFile, RequiredFrontal) : QString();
        const int landmarkCallsBefore = landmarkCalls();
        for (const Action &action : actions) {
            for (const int tag : c.tags) {
                SCOPED_TRACE(std::string(action.name) + " " + std::to_string(tag));
                PhotoEvents events(controller());
                action.run(tag);
                // A refused action could still start something that reports later, so the signals
                // are compared after things have come to rest.
                settle();
                EXPECT_EVENTS(
                    events.all(), c.message.isEmpty() ? QStringList() : QStringList { "photoReadFailed:" + c.message });
            }
        }
        if (!caseFile)
            continue;
        // The frontal photo stands for the whole case. Even the tags that name no slot must not
        // reach it, for instance by falling back to the first one.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), filesBefore);
        EXPECT_EQ(fileBytes(slotPath(RequiredFrontal)), frontalBefore);
        EXPECT_EQ(caseFile->calibrationInfo()->baseOrientation(slotPath(RequiredFrontal)), 0);
        EXPECT_EQ(description(*caseFile, RequiredFrontal), frontalDescription);
        // A refusal must come before the landmark request, since a request would be sent for a
        // photo that never changed.
        EXPECT_EQ(landmarkCalls(), landmarkCallsBefore);
    }
}

// A landmark request under way when an import ends early: its answer is still saved with the case.
TEST_F(PhotoImportTest, AnImportThatEndsEarlyLeavesTheLandmarkAnswerToBeSaved)
{
    const QString frontal = writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300)));
    struct Case
    {
        const char *name;
        int tag;
        QString path;
    };
    // The first two fail because of their file, the last because of its slot: it is given the good
    // photo, so only the tag can be the reason for the refusal.
    const QList<Case> cases {
        { "an unreadable file", RequiredOcclusal, writeFile(QStringLiteral("bad.jpg"), "not a photo") },
        { "a file too large", RequiredOcclusal,
            writeFile(QStringLiteral("huge.jpg"), AnnouncedSizeImages::jpeg(QSize(30000, 30000))) },
        { "a slot that does not exist", OptionalLeftBuccal, frontal },
    };
    answerLandmarksWith(Reply::Face);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new case for each round, so that features saved in the round before cannot satisfy the
        // checks at the end.
        const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
        ASSERT_TRUE(caseFile);
        // Held back so that the request is surely still under way when the second import fails.
        // The check of isFeatureDetecting() confirms it before the test relies on it.
        holdLandmarks();
        ASSERT_TRUE(importAndWait(RequiredFrontal, frontal));
        ASSERT_TRUE(controller()->isFeatureDetecting());
        EXPECT_FALSE(importAndWait(c.tag, c.path));

        // The answer arrives only now, after the failed import has ended. A failed import that
        // dropped the request or kept the case from being saved would leave the features out of
        // the open case or out of the saved one.
        releaseLandmarks();
        ASSERT_TRUE(waitUntilDetectionEnds());
        settle();
        EXPECT_TRUE(caseFile->frontalFaceData().hasFeature(0));
        const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->frontalFaceData().hasFeature(0));
    }
}

// A second import started from a signal of the first: the first ends there, and no report of its work ends
// an operation of the second.
TEST_F(PhotoImportTest, ASecondImportStartedDuringTheFirstEndsOnlyItself)
{
    // The two photos differ in shape, so the stored size at the end tells which one is in the
    // slot.
    const QString first = writeJpeg(QStringLiteral("first.jpg"), halvesImage(QSize(400, 300)));
    const QString second = writeJpeg(QStringLiteral("second.jpg"), halvesImage(QSize(300, 400)));
    struct Case
    {
        const char *name;
        // The first import's event that starts the second.
        QString trigger;
        bool firstIsDone;
    };
    // The first three triggers come before the first import is done, which is then cut off and
    // never reports photoImportDone. At photoImportComplete its work is finished, and its
    // photoImportDone still has to come although the second import starts in between.
    const QList<Case> cases {
        { "while its photo is stored", "photoImportProgress:3/5", false },
        { "once its photo is stored", "activeCaseHasMainPhotoChanged", false },
        { "while its thumbnail is made", "photoImportProgress:4/5", false },
        { "when it completes", "photoImportComplete", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
        ASSERT_TRUE(caseFile);
        PhotoEvents events(controller());
        // The connections below end with this object at the end of the round. Their lambdas refer
        // to local variables of the round and must not be called after it.
        QObject context;
        bool started = false;
        const auto startSecond = [&](const QString &event) {
            if (started || event != c.trigger)
                return;
            // Set before the import is started, because that call sends signals itself and comes
            // back into this lambda. The second import also sends photoImportComplete and would
            // otherwise start a third.
            started = true;
            controller()->importPhotoForActiveCase(Required12OClock, second);
        };
        QObject::connect(
            controller(), &LMCaseDocumentController::photoImportProgress, &context, [&](int step, int total) {
                // Builds the same text that the recorded events have. A total of 5 belongs only to
                // the first import, as the second one counts to 4.
                startSecond(QStringLiteral("photoImportProgress:%1/%2").arg(step).arg(total));
            });
        QObject::connect(controller(), &LMCaseDocumentController::activeCaseHasMainPhotoChanged, &context,
            [&] { startSecond(QStringLiteral("activeCaseHasMainPhotoChanged")); });
        QObject::connect(controller(), &LMCaseDocumentController::photoImportComplete, &context,
            [&] { startSecond(QStringLiteral("photoImportComplete")); });

        controller()->importPhotoForActiveCase(RequiredFrontal, first);
        // The slots' tags appear in the events: 3 is the one the second import fills, 0 the
        // frontal one. The wait is for the second import, as the first may never report its end.
        ASSERT_TRUE(lmtest::waitFor([&] { return events.contains("photoImportDone:3"); }, 60000));
        settle();
        ASSERT_TRUE(started);

        EXPECT_EQ(events.count("photoImportDone:3"), 1);
        EXPECT_EQ(events.count("photoImportDone:0"), c.firstIsDone ? 1 : 0);
        // The second import's steps, from its start: each once, in order, out of its own total.
        const QStringList all = events.all();
        QStringList secondSteps;
        // Collects the progress from the start of the second import on. A late step of the first,
        // such as 5/5, would be collected too and fail the comparison. If the second never
        // started, indexOf gives -1, the loop does not run and the empty list fails as well.
        for (qsizetype i = all.indexOf("photoImportStarted:" + fileUrl(second)); i >= 0 && i < all.size(); ++i) {
            if (all.at(i).startsWith("photoImportProgress:"))
                secondSteps.append(all.at(i));
        }
        EXPECT_EVENTS(secondSteps,
            QStringList({ "photoImportProgress:1/4", "photoImportProgress:2/4", "photoImportProgress:3/4",
                "photoImportProgress:4/4" }));
        EXPECT_EQ(description(*caseFile, Required12OClock), "second.jpg");
        EXPECT_TRUE(isSet(*caseFile, Required12OClock));
        // The second photo is a portrait padded to a square, and its thumbnail was made from it.
        EXPECT_EQ(QImage(slotPath(Required12OClock)).size(), QSize(400, 400));
        const QFuture<QImage> thumbnail = caseFile->thumbnailForRequiredImage(Required12OClock);
        ASSERT_TRUE(cloudtest::waitFor(thumbnail));
        ASSERT_EQ(thumbnail.resultCount(), 1);
        // 400 x 400 scales to 256 x 256. A thumbnail of the first photo would be 256 x 192.
        EXPECT_EQ(thumbnail.result().size(), QSize(256, 256));
        // The first import may have left a landmark request running. It has to end before the next
        // round opens another case.
        ASSERT_TRUE(waitUntilDetectionEnds());
    }
}

// The case is replaced while its import still stores the photo: the import ends without touching the case
// open now, and the photo stays with the case it was imported into.
TEST_F(PhotoImportTest, AnImportWhoseCaseWasReplacedLeavesTheOpenCaseAlone)
{
    const std::shared_ptr<LMCaseFile> first = openNewCase();
    ASSERT_TRUE(first);
    // Taken now, because slotPath() follows the open case and would name a file of the second one
    // later on.
    const QString firstPhoto = slotPath(RequiredOcclusal);
    // Keeps the import waiting at the storing of its photo, so that the case can be replaced at a
    // known point.
    lmcloud::TestApi::holdTransfers(app.get(), true);
    PhotoEvents events(controller());
    controller()->importPhotoForActiveCase(
        RequiredOcclusal, writeJpeg(QStringLiteral("first.jpg"), halvesImage(QSize(400, 300))));
    // Both checks come straight after the call. They make sure that the import has reached the
    // storing and has not finished, since the rest of the test would otherwise prove nothing.
    ASSERT_TRUE(events.contains("photoImportProgress:2/4"));
    ASSERT_FALSE(events.contains("photoImportDone"));

    const std::shared_ptr<LMCaseFile> second = openNewCase();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    // Noted before the held import goes on, so that any change it makes to the second case shows
    // as a later time.
    const QDateTime secondModified = second->lastModified();
    lmcloud::TestApi::holdTransfers(app.get(), false);
    // The second photoImportComplete comes after photoImportDone, so two of them mean that the
    // import has ended altogether.
    ASSERT_TRUE(lmtest::waitFor([&] { return events.count("photoImportComplete") >= 2; }, 60000));
    settle();

    // The import still reports its slot, 2, as done: its photo was stored, although in a case that
    // is no longer open.
    EXPECT_TRUE(events.contains("photoImportDone:2"));
    EXPECT_TRUE(QFileInfo::exists(firstPhoto));
    EXPECT_FALSE(controller()->isStandardPhotoSet(RequiredOcclusal));
    EXPECT_FALSE(isSet(*second, RequiredOcclusal));
    EXPECT_NE(description(*second, RequiredOcclusal), "first.jpg");
    EXPECT_EQ(second->lastModified(), secondModified);
    // A change made to the second case but not saved would leave the modified time alone in some
    // cases, so the case is also asked whether it has anything unsaved.
    EXPECT_TRUE(second->isClean());
}

} // namespace
} // namespace lifecycletest::photoimport
