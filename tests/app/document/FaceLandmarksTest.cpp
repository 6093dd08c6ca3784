// The landmarks of the frontal photo: the busy flag, the answer stored in the case and saved, answers that
// keep nothing, answers that arrive once another case is open, and the photo an open sends.

#include "EventLoopWait.h"
#include "PhotoTestSupport.h"

#include "case/FaceData.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "cloudclient/TestApi.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace lifecycletest::facelandmarks {
namespace {

using FaceLandmarksTest = PhotoTest;

constexpr int jawLine = 0;

TEST_F(FaceLandmarksTest, TheFrontalAnswerIsStoredInTheCaseAndSaved)
{
    const QString photo = writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300)));
    struct Case
    {
        const char *name;
        int tag;
        Reply reply;
        bool stored; // the frontal face data of the case
        bool hasJawLine;
    };
    const QList<Case> cases {
        { "a face", RequiredFrontal, Reply::Face, true, true },
        { "no face: stored as well", RequiredFrontal, Reply::NoFace, true, false },
        { "the function failed", RequiredFrontal, Reply::Failure, false, false },
        { "a face on the retracted photo", RequiredRetracted, Reply::Face, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
        ASSERT_TRUE(caseFile);
        answerLandmarksWith(c.reply);
        holdLandmarks();
        ASSERT_TRUE(importAndWait(c.tag, photo));
        EXPECT_TRUE(controller()->isFeatureDetecting());

        PhotoEvents events(controller());
        releaseLandmarks();
        ASSERT_TRUE(waitUntilDetectionEnds());
        settle();
        EXPECT_EVENTS(events.all(), QStringList { "featureDetecting:false" });
        EXPECT_EQ(!caseFile->frontalFaceData().isEmpty(), c.stored);
        EXPECT_EQ(caseFile->frontalFaceData().hasFeature(jawLine), c.hasJawLine);
        const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
        ASSERT_TRUE(stored);
        EXPECT_EQ(!stored->frontalFaceData().isEmpty(), c.stored);
        EXPECT_EQ(stored->frontalFaceData().hasFeature(jawLine), c.hasJawLine);
        if (c.hasJawLine) {
            EXPECT_EQ(stored->frontalFaceData().feature(jawLine).points(),
                caseFile->frontalFaceData().feature(jawLine).points());
        }
    }
}

// A second photo imported while the frontal one's landmarks are being detected is refused by the detector;
// the case stays detecting until the frontal answer comes, and that answer is stored.
TEST_F(FaceLandmarksTest, ARefusedSecondRequestLeavesTheCaseDetectingUntilTheFirstAnswers)
{
    const QString photo = writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300)));
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    answerLandmarksWith(Reply::Face);
    holdLandmarks();
    ASSERT_TRUE(importAndWait(RequiredFrontal, photo));
    ASSERT_TRUE(controller()->isFeatureDetecting());

    PhotoEvents events(controller());
    ASSERT_TRUE(importAndWait(RequiredRetracted, photo));
    settle();
    EXPECT_TRUE(controller()->isFeatureDetecting());
    EXPECT_FALSE(events.contains("featureDetecting:false"));

    releaseLandmarks();
    ASSERT_TRUE(waitUntilDetectionEnds());
    EXPECT_TRUE(caseFile->frontalFaceData().hasFeature(jawLine));
}

// An answer that comes while the import still stores its photo is saved by the import's own save.
TEST_F(FaceLandmarksTest, AnAnswerDuringTheImportIsSavedByTheImport)
{
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    answerLandmarksWith(Reply::Face);
    lmcloud::TestApi::holdTransfers(app.get(), true);
    PhotoEvents events(controller());
    controller()->importPhotoForActiveCase(
        RequiredFrontal, writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300))));
    ASSERT_TRUE(waitUntilDetectionEnds());
    QCoreApplication::processEvents();
    // Held in memory: the import has not reached its end, and nothing saved the case.
    EXPECT_FALSE(events.contains("photoImportDone"));
    EXPECT_TRUE(caseFile->frontalFaceData().hasFeature(jawLine));
    EXPECT_FALSE(caseFile->isClean());
    EXPECT_FALSE(caseFile->isSavingInProgress());

    lmcloud::TestApi::holdTransfers(app.get(), false);
    ASSERT_TRUE(lmtest::waitFor([&] { return events.contains("photoImportDone:0"); }, 60000));
    settle();
    const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->frontalFaceData().hasFeature(jawLine));
}

// The answer belongs to the case it was asked for: once that case is no longer open it is dropped, and a
// case open meanwhile keeps its own face data.
TEST_F(FaceLandmarksTest, AnAnswerAfterTheCaseChangedStaysWithItsOwnCase)
{
    const QString photo = writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300)));
    struct Case
    {
        const char *name;
        // Leaves the case the answer was asked for; true when it is open again afterwards.
        std::function<bool(const QString &askedFor)> change;
    };
    const QList<Case> cases {
        { "another case was made", [&](const QString &) { return !openNewCase(); } },
        { "the case was closed",
            [&](const QString &) {
                controller()->closeActiveCase();
                settle();
                return false;
            } },
        { "the case was opened again",
            [&](const QString &askedFor) {
                controller()->closeActiveCase();
                settle();
                // Its open asks for landmarks too; the detector refuses while the first request runs.
                return openAndWait(askedFor);
            } },
    };
    answerLandmarksWith(Reply::Face);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<LMCaseFile> asked = openNewCase();
        ASSERT_TRUE(asked);
        const QString askedFor = asked->id();
        holdLandmarks();
        ASSERT_TRUE(importAndWait(RequiredFrontal, photo));
        const bool openAgain = c.change(askedFor);
        const std::shared_ptr<LMCaseFile> openNow = controller()->activeCaseFile();

        releaseLandmarks();
        ASSERT_TRUE(waitUntilDetectionEnds());
        // The refused request of the open cleared the flag already; the first one answers on its own time.
        if (openAgain) {
            ASSERT_TRUE(lmtest::waitFor([&] { return openNow->frontalFaceData().hasFeature(jawLine); }, 60000));
        }
        settle();
        if (openNow) {
            EXPECT_EQ(openNow->frontalFaceData().hasFeature(jawLine), openAgain);
            const std::shared_ptr<LMCaseFile> stored = storedCase(openNow->id());
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->frontalFaceData().hasFeature(jawLine), openAgain);
        }
        if (!openAgain) {
            const std::shared_ptr<LMCaseFile> stored = storedCase(askedFor);
            ASSERT_TRUE(stored);
            EXPECT_TRUE(stored->frontalFaceData().isEmpty());
        }
    }
}

// A frontal photo replaced while its request runs: the answer for the old photo is dropped and the new
// photo is asked for.
TEST_F(FaceLandmarksTest, AnAnswerIsStoredOnlyForThePhotoItWasAskedFor)
{
    const QString first = writeJpeg(QStringLiteral("first.jpg"), halvesImage(QSize(400, 300)));
    QImage greenImage(QSize(400, 300), QImage::Format_RGB32);
    greenImage.fill(Qt::green);
    const QString second = writeJpeg(QStringLiteral("second.jpg"), greenImage);
    struct Case
    {
        const char *name;
        bool replaced; // the frontal photo is imported again while the first request runs
    };
    const QList<Case> cases {
        { "the frontal photo imported again", true },
        { "a single frontal photo", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
        ASSERT_TRUE(caseFile);
        const int callsBefore = landmarkCalls();
        // The first photo's answer says there is no face, the second one's shows one.
        answerLandmarksWith(Reply::NoFace);
        holdLandmarks();
        ASSERT_TRUE(importAndWait(RequiredFrontal, first));
        ASSERT_TRUE(lmtest::waitFor([&] { return landmarkCalls() == callsBefore + 1; }, 60000));
        answerLandmarksWith(Reply::Face);
        if (c.replaced) {
            ASSERT_TRUE(importAndWait(RequiredFrontal, second));
        }
        releaseLandmarks();
        ASSERT_TRUE(lmtest::waitFor([&] { return landmarkCalls() == callsBefore + (c.replaced ? 2 : 1); }, 60000));
        ASSERT_TRUE(waitUntilDetectionEnds());
        settle();
        if (c.replaced) {
            const QImage sent = lastLandmarkPhoto();
            ASSERT_FALSE(sent.isNull());
            EXPECT_EQ(QColor(sent.pixel(sent.width() / 4, sent.height() / 2)).green(), 255);
        }
        ASSERT_FALSE(caseFile->frontalFaceData().isEmpty());
        EXPECT_EQ(caseFile->frontalFaceData().hasFeature(jawLine), c.replaced);
        const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->frontalFaceData().hasFeature(jawLine), c.replaced);
    }
}

// The face set-up stands on the frontal photo it was made on: a photo that replaces it, or its deletion,
// takes the landmarks, the rotation, the midline, the face guides and the quarter turns with it, even
// when the new photo's landmarks never come; the scale and the other photos' turns stay.
TEST_F(FaceLandmarksTest, ANewOrDeletedFrontalPhotoDropsTheSetUpOfTheOneBefore)
{
    const QString face = writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300)));
    const QString other = writeJpeg(QStringLiteral("other.jpg"), halvesImage(QSize(300, 400)));
    struct Case
    {
        const char *name;
        bool deleted; // else replaced by a photo whose landmarks fail
    };
    const QList<Case> cases {
        { "another photo whose landmarks fail", false },
        { "the photo deleted", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
        ASSERT_TRUE(caseFile);
        answerLandmarksWith(Reply::Face);
        ASSERT_TRUE(importAndWait(RequiredFrontal, face));
        ASSERT_TRUE(waitUntilDetectionEnds());
        ASSERT_TRUE(caseFile->frontalFaceData().hasFeature(jawLine));
        const QString frontal = slotPath(RequiredFrontal);
        const QString retracted = slotPath(RequiredRetracted);
        LMCaseCalibrationInfo &calibration = *caseFile->calibrationInfo();
        calibration.setMainPhotoRotation(4.5f);
        calibration.setMidlineX(-12.0f);
        calibration.setExtraGuide(QStringLiteral("21"), QVariant::fromValue(30.0f));
        calibration.setBaseOrientation(1, frontal);
        calibration.setBaseOrientation(2, retracted);
        calibration.setScaleMeasure({ QLineF(10, 10, 110, 10), 8.5f }, 0);
        caseFile->markCalibrationChanged();

        if (c.deleted) {
            controller()->deletePhotoForActiveCase(RequiredFrontal);
            ASSERT_TRUE(lmtest::waitFor([&] { return !QFileInfo::exists(frontal); }, 30000));
        } else {
            answerLandmarksWith(Reply::Failure);
            ASSERT_TRUE(importAndWait(RequiredFrontal, other));
            ASSERT_TRUE(waitUntilDetectionEnds());
        }
        ASSERT_TRUE(cloudtest::waitFor(caseFile->save(false)));
        settle();
        const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
        ASSERT_TRUE(stored);
        for (const LMCaseFile *held : { caseFile.get(), stored.get() }) {
            SCOPED_TRACE(held == caseFile.get() ? "open" : "saved");
            const LMCaseCalibrationInfo &after = *held->calibrationInfo();
            EXPECT_TRUE(held->frontalFaceData().isEmpty());
            EXPECT_FALSE(after.hasMainPhotoRotation());
            EXPECT_FALSE(after.isMidlineSet());
            EXPECT_FALSE(after.extraGuide(QStringLiteral("21")).isValid());
            EXPECT_EQ(after.baseOrientation(frontal), 0);
            EXPECT_EQ(after.baseOrientation(retracted), 2);
            EXPECT_TRUE(after.isCalibrationSet());
            EXPECT_FLOAT_EQ(after.scaleMeasure(0).distMM, 8.5f);
        }
    }
}

TEST_F(FaceLandmarksTest, AReadOnlyCaseKeepsTheAnswerInMemoryOnly)
{
    const std::shared_ptr<LMCaseFile> caseFile = openNewCase();
    ASSERT_TRUE(caseFile);
    answerLandmarksWith(Reply::Face);
    holdLandmarks();
    ASSERT_TRUE(importAndWait(RequiredFrontal, writeJpeg(QStringLiteral("face.jpg"), halvesImage(QSize(400, 300)))));
    caseFile->setReadOnly(true);
    releaseLandmarks();
    ASSERT_TRUE(waitUntilDetectionEnds());
    settle();
    EXPECT_TRUE(caseFile->frontalFaceData().hasFeature(jawLine));
    const std::shared_ptr<LMCaseFile> stored = storedCase(caseFile->id());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->frontalFaceData().isEmpty());
}

// Opening a case without face data sends its frontal photo upright, its longer side at most the sent
// limit, and the answer comes back in the pixels of the whole upright photo.
TEST_F(FaceLandmarksTest, TheOpenSendsTheFrontalPhotoUprightAtTheSentSize)
{
    enum class Red { Left, Right, Top, Bottom };
    struct Case
    {
        const char *name;
        QSize stored;
        int exifOrientation;
        QSize sent;
        Red red; // where the stored left half is in the photo that was sent
        QList<QPoint> jawLine; // the reply's (10, 20) and (30, 40) in the whole upright photo
    };
    const QList<Case> cases {
        { "landscape", QSize(3000, 2000), 0, QSize(1200, 800), Red::Left, { QPoint(25, 50), QPoint(75, 100) } },
        { "turned a quarter forward", QSize(3000, 2000), 6, QSize(800, 1200), Red::Top,
            { QPoint(25, 50), QPoint(75, 100) } },
        { "turned a quarter back", QSize(3000, 2000), 8, QSize(800, 1200), Red::Bottom,
            { QPoint(25, 50), QPoint(75, 100) } },
        { "upside down", QSize(3000, 2000), 3, QSize(1200, 800), Red::Right, { QPoint(25, 50), QPoint(75, 100) } },
        { "small enough to be sent whole", QSize(600, 400), 6, QSize(400, 600), Red::Top,
            { QPoint(10, 20), QPoint(30, 40) } },
    };
    answerLandmarksWith(Reply::Face);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = makeSampleCase(QStringLiteral("Ann"), QStringLiteral("Lee"));
        const QString frontal
            = LMLocalFileCaseDataProvider(caseFolder(id) + QLatin1Char('/')).localCasePhotoPath(RequiredFrontal);
        const QString written = writeJpeg(QStringLiteral("frontal.jpg"), halvesImage(c.stored), c.exifOrientation);
        ASSERT_FALSE(written.isEmpty());
        ASSERT_TRUE(QFile::remove(frontal));
        ASSERT_TRUE(QFile::copy(written, frontal));
        ASSERT_TRUE(QFile::remove(written));

        ASSERT_TRUE(openAndWait(id));
        const std::shared_ptr<LMCaseFile> opened = controller()->activeCaseFile();
        ASSERT_TRUE(opened);
        ASSERT_TRUE(lmtest::waitFor([&] { return opened->frontalFaceData().hasFeature(jawLine); }, 60000));
        EXPECT_EQ(opened->frontalFaceData().feature(jawLine).points(), c.jawLine);

        const QImage sent = lastLandmarkPhoto();
        ASSERT_EQ(sent.size(), c.sent);
        const auto isRed = [&](double x, double y) {
            const QRgb pixel = sent.pixel(int(x * sent.width()), int(y * sent.height()));
            return qRed(pixel) > 200 && qBlue(pixel) < 60;
        };
        EXPECT_EQ(isRed(0.25, 0.5), c.red == Red::Left);
        EXPECT_EQ(isRed(0.75, 0.5), c.red == Red::Right);
        EXPECT_EQ(isRed(0.5, 0.25), c.red == Red::Top);
        EXPECT_EQ(isRed(0.5, 0.75), c.red == Red::Bottom);

        ASSERT_TRUE(waitUntilDetectionEnds());
        controller()->closeActiveCase();
        settle();
    }
}

// A frontal photo whose header names a format but whose pixels cannot be decoded is reported once the
// decode failed; nothing is sent.
TEST_F(FaceLandmarksTest, AFrontalPhotoThatCannotBeDecodedIsReportedAndNotSent)
{
    const QString id = makeSampleCase(QStringLiteral("Ann"), QStringLiteral("Lee"));
    const QString frontal
        = LMLocalFileCaseDataProvider(caseFolder(id) + QLatin1Char('/')).localCasePhotoPath(RequiredFrontal);
    QFile file(frontal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("\xFF\xD8\xFF\xE0 not the rest of a photo"));
    file.close();

    PhotoEvents events(controller());
    ASSERT_TRUE(openAndWait(id));
    ASSERT_TRUE(lmtest::waitFor([&] { return events.contains("photoReadFailed"); }, 60000));
    ASSERT_TRUE(waitUntilDetectionEnds());
    settle();
    EXPECT_EQ(events.failure(), "Error reading image file.  The file may be corrupt or has an unsupported format.");
    EXPECT_EQ(events.count("photoReadFailed:" + events.failure()), 1);
    EXPECT_EQ(landmarkCalls(), 0);
    ASSERT_TRUE(controller()->activeCaseFile());
    EXPECT_TRUE(controller()->activeCaseFile()->frontalFaceData().isEmpty());
}

} // namespace
} // namespace lifecycletest::facelandmarks
