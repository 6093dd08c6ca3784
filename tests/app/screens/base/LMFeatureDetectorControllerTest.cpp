// The face landmarks of the open case as a screen holds them: taken from the case, centred on the
// frontal photo as it is shown, checked for a full frontal face; the angle and midline derived from them.
#include "LogRecorder.h"

#include "case/FaceData.h"
#include "case/FeatureDetector.h"
#include "case/LMCaseFile.h"
#include "case/LMLocalFileCaseDataProvider.h"
#include "case/RequiredImageType.h"
#include "platform/LMExtensionManager.h"
#include "screens/base/LMFeatureDetectorController.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Feature = LMFeatureDetectorController::FeatureType;
const QString lmx = QStringLiteral("lmx");

// The points keep their order, so a position in the list is the index by which the controller
// looks a point up. An empty list makes a feature that is present but has no points, which is not
// the same as a missing one.
FaceData::Feature feature(int type, std::initializer_list<QPoint> points)
{
    FaceData::Feature made;
    made.setType(type);
    for (const QPoint &point : points)
        made.appendPoint(point);
    return made;
}

// A feature whose bounding rectangle is centred on the point.
FaceData::Feature around(int type, QPoint centre)
{
    // The offsets cancel out: a centre of (100, 50) gives the points (96, 48) and (104, 52).
    return feature(type, { centre - QPoint(4, 2), centre + QPoint(4, 2) });
}

// Features are keyed by type, so of two with the same type the later one wins. Without a second
// argument the face rectangle is null, which stands for no rectangle.
FaceData landmarks(const QList<FaceData::Feature> &features, const QRectF &face = QRectF())
{
    QMap<int, FaceData::Feature> map;
    for (const FaceData::Feature &f : features)
        map.insert(f.type(), f);
    FaceData data;
    data.setFeatures(map);
    data.setFaceRect(face);
    return data;
}

// The detector is a child object of the controller. Tests reach it this way to read its model path
// or to emit its signals by hand, without running a detection.
FeatureDetector *detectorOf(LMFeatureDetectorController &controller)
{
    return controller.findChild<FeatureDetector *>();
}

// The expected values fit atan2(first.y - second.y, second.x - first.x) in degrees, with y growing
// downwards. The second eye at (0, 0) and the first at (0, 100) give atan2(100, 0) = 90. When an
// eye is missing or has no points, the angle is 0.
TEST(LMFeatureDetectorControllerTest, TheAngleRunsFromTheSecondEyeToTheFirst)
{
    struct Case
    {
        const char *name;
        QList<FaceData::Feature> features;
        float angle;
    };
    const std::vector<Case> cases {
        { "level, the second eye on the right",
            { around(Feature::SecondEye, { 100, 50 }), around(Feature::FirstEye, { 0, 50 }) }, 0.0f },
        { "the second eye straight above",
            { around(Feature::SecondEye, { 0, 0 }), around(Feature::FirstEye, { 0, 100 }) }, 90.0f },
        { "the second eye straight below",
            { around(Feature::SecondEye, { 0, 100 }), around(Feature::FirstEye, { 0, 0 }) }, -90.0f },
        { "no first eye", { around(Feature::SecondEye, { 0, 100 }) }, 0.0f },
        { "a first eye without points", { around(Feature::SecondEye, { 0, 100 }), feature(Feature::FirstEye, {}) },
            0.0f },
        { "no landmarks", {}, 0.0f },
    };
    // One controller serves all cases, so setFaceData() has to replace what was held: "no first
    // eye" follows a case of -90 and must still give 0.
    LMFeatureDetectorController controller;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.setFaceData(landmarks(c.features));
        EXPECT_NEAR(controller.calculateAngle(), c.angle, 1e-4);
    }
}

// Truncation goes towards zero. A jaw from x = -40 to 15 has its centre at -12.5 and gives -12,
// where rounding down would give -13. From -15 to 40 the centre is 12.5 and gives 12, where
// rounding up would give 13.
TEST(LMFeatureDetectorControllerTest, TheMidlineIsTheJawsCentreTruncated)
{
    struct Case
    {
        const char *name;
        QList<FaceData::Feature> features;
        int midline;
    };
    const std::vector<Case> cases {
        { "centre at -12.5", { feature(Feature::JawLine, { { -40, 0 }, { 15, 10 } }) }, -12 },
        { "centre at 12.5", { feature(Feature::JawLine, { { -15, 0 }, { 40, 10 } }) }, 12 },
        { "no jaw", { around(Feature::FirstEye, { 30, 30 }) }, 0 },
        { "a jaw without points", { feature(Feature::JawLine, {}) }, 0 },
    };
    LMFeatureDetectorController controller;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.setFaceData(landmarks(c.features));
        EXPECT_EQ(controller.calculateMidLineX(), c.midline);
    }
}

TEST(LMFeatureDetectorControllerTest, LandmarkPointsAreLookedUpWithinTheirFeature)
{
    LMFeatureDetectorController controller;
    // Three points make 0 to 2 the valid indices. The inner lips are present but empty, so even
    // index 0 is out of range for them.
    controller.setFaceData(
        landmarks({ feature(Feature::OuterLips, { { 1, 2 }, { 3, 4 }, { 5, 6 } }), feature(Feature::InnerLips, {}) }));
    struct Case
    {
        const char *name;
        int type;
        int index;
        std::optional<QPoint> point;
        // How often the message must appear. An index outside a feature that is there gets logged;
        // a feature that is absent gives no point and no message.
        int logged;
    };
    const std::vector<Case> cases {
        { "the first", Feature::OuterLips, 0, QPoint(1, 2), 0 },
        { "the last", Feature::OuterLips, 2, QPoint(5, 6), 0 },
        { "past the end", Feature::OuterLips, 3, std::nullopt, 1 },
        { "before the start", Feature::OuterLips, -1, std::nullopt, 1 },
        { "a feature without points", Feature::InnerLips, 0, std::nullopt, 1 },
        { "a feature that is not there", Feature::JawLine, 0, std::nullopt, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that the count covers a single lookup.
        LogRecorder log;
        EXPECT_EQ(controller.landmarkPoint(c.type, c.index), c.point);
        EXPECT_EQ(log.countContaining(lmx, QStringLiteral("skipping what needs it")), c.logged);
    }
}

// The model is chosen while the controller is being constructed, so each half of the test builds
// its own after the folder has been put in the right state.
TEST(LMFeatureDetectorControllerTest, TheFullLandmarkModelIsTakenWhenPresent)
{
    const QString folder = LMExtensionManager::extensionDataPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString full
        = QDir(folder).absoluteFilePath(QLatin1String(LMFeatureDetectorController::landmarkModelFileName));
    const QString mobile
        = QDir(folder).absoluteFilePath(QLatin1String(LMFeatureDetectorController::mobileLandmarkModelFileName));
    // The folder is not a temporary one, so a file left there by an earlier run would spoil the
    // first half.
    QFile::remove(full);
    {
        LMFeatureDetectorController controller;
        EXPECT_EQ(detectorOf(controller)->landmarkFilePath(), mobile);
    }
    // An empty file will do: the choice depends on the file being there and not on its content.
    QFile model(full);
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.close();
    {
        LMFeatureDetectorController controller;
        EXPECT_EQ(detectorOf(controller)->landmarkFilePath(), full);
    }
    // Removed again, so that controllers built by later tests do not find this empty file as their
    // model.
    QFile::remove(full);
}

TEST(LMFeatureDetectorControllerTest, ADetectorErrorIsLoggedAndSignalled)
{
    LogRecorder log;
    LMFeatureDetectorController controller;
    QSignalSpy failed(&controller, &LMFeatureDetectorController::featureDetectionFailed);
    // The signal is emitted by hand and handled during the emit, so the checks follow without a
    // wait.
    emit detectorOf(controller)->processingError(QStringLiteral("no face"));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(controller.processingImage());
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Failed to process image: no face")), 1);
}

TEST(LMFeatureDetectorControllerTest, TheCaseIsHeldWeaklyAndSetSilently)
{
    LMFeatureDetectorController controller;
    QSignalSpy changed(&controller, &LMFeatureDetectorController::activeCaseChanged);
    auto caseFile = std::make_unique<LMCaseFile>(QUuid::createUuid());
    // Goes through the property system by name, the way QML or other generic code would set it.
    controller.setProperty("activeCase", QVariant::fromValue(caseFile.get()));
    EXPECT_EQ(controller.activeCase().value<LMCaseFile *>(), caseFile.get());
    // A variant of another type clears the case instead of keeping the former one.
    controller.setActiveCase(QVariant::fromValue(QStringLiteral("not a case")));
    EXPECT_EQ(controller.activeCase().value<LMCaseFile *>(), nullptr);
    controller.setActiveCaseFile(caseFile.get());
    // The case dies while it is set. The controller must then report none, and processing must
    // return false instead of using the dead object.
    caseFile.reset();
    EXPECT_EQ(controller.activeCase().value<LMCaseFile *>(), nullptr);
    EXPECT_FALSE(controller.processActiveCase(true));
    // Neither the three ways of setting the case nor its destruction emits the signal, so code
    // that listens for it learns nothing of these changes.
    EXPECT_EQ(changed.count(), 0);
}

// A case whose frontal photo is 400 x 300 pixels; the landmarks are in its pixels.
class CaseLandmarksTest : public ::testing::Test
{
protected:
    // Both sides are even, so the centre (200, 150) is exact and can be subtracted from landmarks
    // without rounding.
    static constexpr int photoWidth = 400;
    static constexpr int photoHeight = 300;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        const QUuid id = QUuid::createUuid();
        caseFile = std::make_unique<LMCaseFile>(id);
        // The provider must be set before the photo is written, because writeFrontal() asks the
        // case for the photo's path. The folder is named after the id of the case, in braces.
        caseFile->setDataProvider(std::make_shared<LMLocalFileCaseDataProvider>(
            root.path() + QLatin1Char('/') + id.toString(QUuid::WithBraces) + QLatin1Char('/')));
        writeFrontal(photoWidth, photoHeight);
        controller.setActiveCaseFile(caseFile.get());
    }

    // An orientation of 0 leaves the JPEG without the tag; other values are written as the EXIF
    // orientation. An existing photo is overwritten. A failed ASSERT ends this helper but not its
    // caller.
    void writeFrontal(int width, int height, int orientation = 0)
    {
        const QString path = caseFile->localCasePhotoPath(RequiredFrontal);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QImage photo(width, height, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        ASSERT_TRUE(photo.save(path, "JPEG"));
        if (orientation == 0)
            return;
        // Needs exiftool on the search path. The option -n makes it take the orientation as a
        // number instead of a description, and -overwrite_original keeps it from leaving a backup
        // file beside the photo.
        QProcess exiftool;
        exiftool.start(QStringLiteral("exiftool"),
            { QStringLiteral("-n"), QStringLiteral("-Orientation=%1").arg(orientation),
                QStringLiteral("-overwrite_original"), path });
        // Also false when the program could not be started.
        ASSERT_TRUE(exiftool.waitForFinished(30000));
        ASSERT_EQ(exiftool.exitCode(), 0) << exiftool.readAllStandardError().toStdString();
    }

    // Eyes level in the upper half, the mouth below them, a face rectangle over most of the photo.
    static QList<FaceData::Feature> fullFace()
    {
        // The jaw runs from x = 120 to 280, so its centre is the middle of the photo at 200. The
        // first eye has to stay at the front of the list, as the full face check compares against
        // that entry.
        return { around(Feature::FirstEye, { 150, 100 }), around(Feature::SecondEye, { 250, 100 }),
            around(Feature::OuterLips, { 200, 200 }), feature(Feature::JawLine, { { 120, 150 }, { 280, 270 } }) };
    }

    QTemporaryDir root;
    std::unique_ptr<LMCaseFile> caseFile;
    LMFeatureDetectorController controller;
};

TEST_F(CaseLandmarksTest, TheCasesLandmarksAreCentredOnThePhotoAndAnnounced)
{
    caseFile->setFrontalFaceData(landmarks(fullFace(), QRectF(100, 40, 220, 250)));
    // The case already has landmarks, so both values of the argument must lead to the same result.
    for (const bool cacheOnly : { true, false }) {
        SCOPED_TRACE(cacheOnly);
        QStringList announced;
        QObject::connect(&controller, &LMFeatureDetectorController::featuresDataReady, &controller,
            [&] { announced << QStringLiteral("ready"); });
        QObject::connect(&controller, &LMFeatureDetectorController::featuresDataLoaded, &controller,
            [&] { announced << QStringLiteral("loaded"); });
        EXPECT_TRUE(controller.processActiveCase(cacheOnly));
        // Both signals come during the call, "ready" before "loaded"; no event loop runs in
        // between.
        EXPECT_EQ(announced, (QStringList { "ready", "loaded" }));
        // The lambdas refer to a list that lives for one pass of the loop. Left connected, they
        // would write to the dead list in the next pass.
        QObject::disconnect(&controller, nullptr, &controller, nullptr);

        EXPECT_TRUE(controller.hasFaceData());
        EXPECT_FALSE(controller.processingImage());
        const FaceData &held = controller.faceData();
        // The centre of the photo becomes the origin: (150, 100) less (200, 150) is (-50, -50).
        EXPECT_EQ(held.feature(Feature::FirstEye).center(), QPointF(150 - 200, 100 - 150));
        // The rectangle is moved by the same offset and keeps its size: its corner goes from (100,
        // 40) to (-100, -110).
        EXPECT_EQ(held.faceRect(), QRectF(100 - 200, 40 - 150, 220, 250));
        EXPECT_EQ(controller.calculateMidLineX(), 0);
        // The case keeps its own landmarks.
        EXPECT_EQ(caseFile->frontalFaceData().feature(Feature::FirstEye).center(), QPointF(150, 100));
    }
}

// Failing the check does not make processActiveCase() fail. It still returns true and the
// landmarks are held; what is left out are the two signals, and one message is logged instead.
TEST_F(CaseLandmarksTest, TheFullFaceCheck)
{
    struct Case
    {
        const char *name;
        QList<FaceData::Feature> features;
        QRectF face;
        bool fullFace;
    };
    // The mouth has to lie below the eyes, judged by the inner lips when there are no outer ones.
    // Eyes 9 pixels apart in a photo 400 wide are too close. The last two cases have the same
    // points: the small rectangle low in the photo makes the first fail, and without a rectangle
    // the second passes.
    const std::vector<Case> cases {
        { "a full face", fullFace(), QRectF(100, 40, 220, 250), true },
        { "the mouth above the eyes",
            { around(Feature::FirstEye, { 150, 100 }), around(Feature::SecondEye, { 250, 100 }),
                around(Feature::OuterLips, { 200, 60 }) },
            QRectF(100, 40, 220, 250), false },
        { "the inner lips above the eyes without outer lips",
            { around(Feature::FirstEye, { 150, 100 }), around(Feature::SecondEye, { 250, 100 }),
                around(Feature::InnerLips, { 200, 90 }) },
            QRectF(100, 40, 220, 250), false },
        { "the eyes too close",
            { around(Feature::FirstEye, { 198, 100 }), around(Feature::SecondEye, { 207, 100 }),
                around(Feature::OuterLips, { 200, 200 }) },
            QRectF(100, 40, 220, 250), false },
        { "a small face low in the photo",
            { around(Feature::FirstEye, { 180, 250 }), around(Feature::SecondEye, { 220, 250 }),
                around(Feature::OuterLips, { 200, 280 }) },
            QRectF(170, 230, 60, 60), false },
        { "low in the photo without a face rectangle",
            { around(Feature::FirstEye, { 180, 250 }), around(Feature::SecondEye, { 220, 250 }),
                around(Feature::OuterLips, { 200, 280 }) },
            QRectF(), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        caseFile->setFrontalFaceData(landmarks(c.features, c.face));
        QSignalSpy ready(&controller, &LMFeatureDetectorController::featuresDataReady);
        QSignalSpy loaded(&controller, &LMFeatureDetectorController::featuresDataLoaded);
        EXPECT_TRUE(controller.processActiveCase(false));
        EXPECT_EQ(ready.count(), c.fullFace ? 1 : 0);
        EXPECT_EQ(loaded.count(), c.fullFace ? 1 : 0);
        EXPECT_EQ(log.count(lmx, QStringLiteral("Not drawing face landmark strokes (failed full-face check)")),
            c.fullFace ? 0 : 1);
        // Held in the photo's centred frame all the same.
        EXPECT_EQ(controller.faceData().feature(Feature::FirstEye).center(),
            c.features.front().center() - QPointF(photoWidth / 2, photoHeight / 2));
    }
}

// Both eyes are required before anything is taken. Unlike a failed full face check, this makes the
// call return false and leaves the controller without landmarks.
TEST_F(CaseLandmarksTest, LandmarksWithoutBothEyesAreNotTaken)
{
    struct Case
    {
        const char *name;
        QList<FaceData::Feature> features;
    };
    const std::vector<Case> cases {
        { "none", {} },
        { "no first eye", { around(Feature::SecondEye, { 250, 100 }), around(Feature::OuterLips, { 200, 200 }) } },
        { "no second eye", { around(Feature::FirstEye, { 150, 100 }), around(Feature::OuterLips, { 200, 200 }) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        caseFile->setFrontalFaceData(landmarks(c.features));
        QSignalSpy ready(&controller, &LMFeatureDetectorController::featuresDataReady);
        EXPECT_FALSE(controller.processActiveCase(true));
        EXPECT_EQ(ready.count(), 0);
        EXPECT_FALSE(controller.hasFaceData());
    }
}

TEST_F(CaseLandmarksTest, APhotoTurnedByAQuarterSwapsItsSides)
{
    struct Case
    {
        const char *name;
        int orientation;
        QSize shown;
    };
    // EXIF orientations 1 and 3 keep width and height; 6 and 8 turn the picture by a quarter, so
    // the stored 400 x 300 is shown as 300 x 400.
    const std::vector<Case> cases {
        { "upright", 1, QSize(photoWidth, photoHeight) },
        { "upside down", 3, QSize(photoWidth, photoHeight) },
        { "a quarter turn", 6, QSize(photoHeight, photoWidth) },
        { "three quarter turns", 8, QSize(photoHeight, photoWidth) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFrontal(photoWidth, photoHeight, c.orientation);
        const QString path = caseFile->localCasePhotoPath(RequiredFrontal);
        EXPECT_EQ(LMFeatureDetectorController::displayedImageSize(path), c.shown);

        // The points fit inside both the upright and the turned photo, so the same landmarks serve
        // all four cases.
        caseFile->setFrontalFaceData(landmarks({ around(Feature::FirstEye, { 100, 120 }),
            around(Feature::SecondEye, { 200, 120 }), around(Feature::OuterLips, { 150, 250 }) }));
        EXPECT_TRUE(controller.processActiveCase(true));
        // Landmarks refer to the photo as shown. Upright, the eye goes to (100 - 200, 120 - 150) =
        // (-100, -30); after a quarter turn it goes to (100 - 150, 120 - 200) = (-50, -80).
        EXPECT_EQ(controller.faceData().feature(Feature::FirstEye).center(),
            QPointF(100 - c.shown.width() / 2, 120 - c.shown.height() / 2));
    }
}

TEST_F(CaseLandmarksTest, AnUnreadablePhotoFailsTheCheck)
{
    // SetUp() has already written the photo and set the case, so it is the missing file alone that
    // makes the difference here.
    ASSERT_TRUE(QFile::remove(caseFile->localCasePhotoPath(RequiredFrontal)));
    EXPECT_FALSE(
        LMFeatureDetectorController::displayedImageSize(caseFile->localCasePhotoPath(RequiredFrontal)).isValid());
    caseFile->setFrontalFaceData(landmarks(fullFace(), QRectF(100, 40, 220, 250)));
    QSignalSpy ready(&controller, &LMFeatureDetectorController::featuresDataReady);
    // Without a valid photo size the check cannot pass, so these landmarks, which pass it with the
    // photo in place, are held but not announced.
    EXPECT_TRUE(controller.processActiveCase(false));
    EXPECT_EQ(ready.count(), 0);
    EXPECT_TRUE(controller.hasFaceData());
}

TEST_F(CaseLandmarksTest, AResultOfTheDetectorIsTakenFromTheCase)
{
    caseFile->setFrontalFaceData(landmarks(fullFace()));
    QSignalSpy ready(&controller, &LMFeatureDetectorController::featuresDataReady);
    // The detector's result stands for the case's landmarks, which the controller takes and announces.
    emit detectorOf(controller)->featuresDataReady();
    EXPECT_EQ(ready.count(), 1);
    // (250, 100) less the photo's centre is (50, -50): landmarks that arrive this way are centred
    // just as in processActiveCase().
    EXPECT_EQ(controller.faceData().feature(Feature::SecondEye).center(), QPointF(250 - 200, 100 - 150));
}

} // namespace
