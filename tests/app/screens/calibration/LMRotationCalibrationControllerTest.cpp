// The face set-up page's controller: the photo angle, the landmarks drawn as contours, the contour opacity
// and the placement of the midline and the face guide lines.
#include "CalibrationTestSupport.h"

#include "base/PackedColor.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "guides/GuideLine.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "math/BoundingBox.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "scene/SceneView.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/calibration/LMRotationCalibrationController.h"
#include "strokes/Stroke.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <numbers>

using namespace CalibrationTest;
using LibVellox::GuideLine;
using LibVellox::GuidesLayer;

namespace {

constexpr float tolerance = 1e-4f;
constexpr double quarterTurn = std::numbers::pi / 2.0;

class RotationCalibrationTest : public CalibrationViewTest
{
protected:
    void TearDown() override
    {
        rotation.reset();
        CalibrationViewTest::TearDown();
    }

    // The page's controller bound to the case with these landmarks stored (none for an empty map).
    void make(const FacePoints &face)
    {
        if (!face.isEmpty())
            openCase->caseFile->setFrontalFaceData(toFaceData(face));
        rotation = std::make_unique<LMRotationCalibrationController>();
        bind(*rotation);
    }
    // As the page opens: the scene, then the appearance.
    void open(const FacePoints &face)
    {
        make(face);
        rotation->initSceneContent();
        rotation->viewDidAppear();
    }

    std::shared_ptr<LMCaseCalibrationInfo> calibration() const { return openCase->caseFile->calibrationInfo(); }
    // Where a guide line stands across its direction: x of a vertical line, y of a horizontal one.
    float guide(int key) const { return guideLine(shownScene(), key)->position(); }
    // A landmark of the test photo where the view shows it with the photo turned by the page's rotation.
    QPointF shown(const QPointF &photoPoint) const
    {
        const double angle = double(rotation->photoRotation()) * std::numbers::pi / 180.0;
        const QPointF p = photoPoint - QPointF(0.5 * ScreenTest::TestCase::photoWidth, 0.5 * ScreenTest::TestCase::photoHeight);
        return QPointF(p.x() * std::cos(angle) - p.y() * std::sin(angle), p.x() * std::sin(angle) + p.y() * std::cos(angle));
    }

    std::unique_ptr<LMRotationCalibrationController> rotation;
};

TEST_F(RotationCalibrationTest, TheAngleTurnsThePhotoByItsBaseOrientationAndTheDesignLayerAlone)
{
    for (const int quarterTurns : { 0, 1, 2, 3 }) {
        SCOPED_TRACE(quarterTurns);
        calibration()->setBaseOrientation(quarterTurns, openCase->photoPath(RequiredFrontal));
        open(levelFace());
        ASSERT_TRUE(primaryPhoto(shownScene()));
        // Level eyes and nothing stored: the photo starts upright.
        EXPECT_NEAR(rotation->photoRotation(), 0.0f, tolerance);

        QSignalSpy turned(rotation.get(), &LMRotationCalibrationController::rotationChanged);
        rotation->setPhotoAngle(2.0f);
        EXPECT_EQ(turned.count(), 1);
        EXPECT_NEAR(primaryPhoto(shownScene())->angle(), quarterTurns * quarterTurn + 0.0349066, tolerance);
        EXPECT_NEAR(designLayer(shownScene())->angle(), 0.0349066, tolerance);
        EXPECT_NEAR(rotation->photoRotation(), 2.0f, tolerance);

        rotation->setPhotoAngle(1.5f);
        rotation->stepUpAngle();
        EXPECT_NEAR(rotation->photoRotation(), 1.51f, tolerance);
        // The step down takes the same step the other way.
        rotation->setPhotoAngle(1.5f);
        rotation->stepDownAngle();
        EXPECT_NEAR(rotation->photoRotation(), 1.49f, tolerance);
        EXPECT_NEAR(designLayer(shownScene())->angle(), 1.49 * std::numbers::pi / 180.0, tolerance);
    }
}

TEST_F(RotationCalibrationTest, WithoutARenderItemTheControlsAreSilent)
{
    rotation = std::make_unique<LMRotationCalibrationController>();
    rotation->setAppController(QVariant::fromValue<QObject *>(&host));
    ScreenTest::SignalLog log(rotation.get());

    rotation->setPhotoAngle(10.0f);
    rotation->stepUpAngle();
    rotation->setMidlinePosX(40.0f);
    rotation->setFeatureStrokesOpacity(0.5f);
    rotation->doAutoCalibration();
    rotation->saveData();
    EXPECT_EQ(rotation->photoRotation(), 0.0f);
    EXPECT_EQ(rotation->featureStrokesOpacity(), 0.0f);
    EXPECT_TRUE(log.names.isEmpty()) << log.names.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(openCase->caseFile->isClean());
}

TEST_F(RotationCalibrationTest, WithoutAnOpenCaseNothingIsBuilt)
{
    host.documents->setActiveCaseFile(nullptr);
    const std::shared_ptr<LibVellox::Scene> before = shownScene();
    open(FacePoints());
    EXPECT_EQ(shownScene(), before);
    EXPECT_FALSE(rotation->wizardActive());
    EXPECT_TRUE(rotation->faceGuideLines().empty());
    rotation->saveData();
    rotation->viewWillDisappear();
}

TEST_F(RotationCalibrationTest, LandmarksAreDrawnAsContoursAndPlaceTheGuides)
{
    make(levelFace());
    ScreenTest::SignalLog log(rotation.get());
    rotation->initSceneContent();
    rotation->viewDidAppear();

    EXPECT_FALSE(rotation->wizardActive());
    EXPECT_EQ(log.count("computedAngleChanged"), 1);
    EXPECT_EQ(log.count("wizardActiveChanged"), 1);
    EXPECT_NEAR(rotation->photoRotation(), 0.0f, tolerance);

    // Every feature but the inner lip contour is a contour stroke in the design layer; eyes and lips closed.
    const auto &strokes = rotation->contourStrokes();
    EXPECT_EQ(strokes.keys(), (QList<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    const auto design = designLayer(shownScene());
    for (auto it = strokes.constBegin(); it != strokes.constEnd(); ++it) {
        SCOPED_TRACE(it.key());
        EXPECT_EQ(it.value()->parentElement(), design);
        EXPECT_EQ(it.value()->m_path.isClosed(), it.key() >= 5);
        EXPECT_EQ(it.value()->m_path.size(), uint(levelFace().value(it.key()).size()));
        EXPECT_EQ(it.value()->brushColor(), QColor(64, 224, 208, 255));
        EXPECT_EQ(it.value()->m_path[0],
            Vector2(float(centred(levelFace()[it.key()][0]).x()), float(centred(levelFace()[it.key()][0]).y())));
    }
    EXPECT_FLOAT_EQ(rotation->featureStrokesOpacity(), 1.0f);

    // Guides from the landmarks (centred frame): the left eye's first point, the right eye's fourth point,
    // the eyes' mean centre, the outer lips' first and middle points; the midline between the nose tip
    // (200) and the chin (212), not at the middle of the jaw's box.
    ASSERT_EQ(rotation->faceGuideLines().size(), 4u);
    for (const auto &line : rotation->faceGuideLines())
        EXPECT_TRUE(line->isActive());
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::LeftEyeGuide), 20.0f);
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::RightEyeGuide), -20.0f);
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::PupilsGuide), -40.5f);
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::LipCommissureGuide), 50.0f);
    EXPECT_FLOAT_EQ(guide(GuidesLayer::midlineKey), 6.0f);
    EXPECT_TRUE(waitForPixel(photoProbe, showsFrontalPhoto));
    screenshot(QStringLiteral("RotationCalibration_Landmarks"));
}

// The page's own fits (the scene shown, the landmarks placed) land at once on the whole photo: a camera
// still easing after the page appeared would move the photo under a person's first press.
TEST_F(RotationCalibrationTest, ThePagesOwnFitsLandAtOnceOnTheWholePhoto)
{
    open(levelFace());
    const LibVellox::SceneView &view = item->viewDrawContext()->renderPanel()->view;
    EXPECT_EQ(view.position, view.targetPosition);
    EXPECT_FLOAT_EQ(view.zoom, view.targetZoom);
    // The whole turned photo is in the view: its box's larger side against the view's.
    const BoundingBox photo = primaryPhoto(shownScene())->bounds();
    const float needed = std::max(2.0f * photo.offset.x / float(item->width()), 2.0f * photo.offset.y / float(item->height()))
        / item->contentScaleFactor();
    EXPECT_NEAR(view.zoom, needed, 1e-4f);
    EXPECT_NEAR(view.position.x, photo.center.x, 1e-3f);
    EXPECT_NEAR(view.position.y, photo.center.y, 1e-3f);
}

TEST_F(RotationCalibrationTest, TheContourOpacityActsOnTheContourStrokes)
{
    open(levelFace());
    const LibVellox::Sprite::Color photoColor = primaryPhoto(shownScene())->color();
    const struct
    {
        float opacity;
        int alpha;
    } cases[] = { { 0.0f, 0 }, { 0.5f, 127 }, { 0.9f, 229 }, { 1.0f, 255 }, { 1.5f, 255 }, { -0.5f, 0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opacity);
        QSignalSpy changed(rotation.get(), &LMRotationCalibrationController::featureStrokesOpacityChanged);
        rotation->setFeatureStrokesOpacity(c.opacity);
        EXPECT_EQ(changed.count(), 1);
        for (const auto &stroke : rotation->contourStrokes())
            EXPECT_EQ(stroke->brushColor(), QColor(64, 224, 208, c.alpha));
        EXPECT_FLOAT_EQ(rotation->featureStrokesOpacity(), float(c.alpha) / 255.0f);
    }
    EXPECT_EQ(primaryPhoto(shownScene())->color(), photoColor);
}

TEST_F(RotationCalibrationTest, TheStoredCalibrationLeadsOverTheLandmarks)
{
    calibration()->setMainPhotoRotation(3.0f);
    calibration()->setMidlineX(35.0f);
    calibration()->setExtraGuide(QStringLiteral("21"), 42.0f);
    open(levelFace());

    EXPECT_NEAR(rotation->photoRotation(), 3.0f, tolerance);
    EXPECT_FLOAT_EQ(guide(GuidesLayer::midlineKey), 35.0f);
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::PupilsGuide), 42.0f);
    // Lines without a stored position still follow the landmarks, as the turned photo shows them.
    EXPECT_NEAR(guide(LMRotationCalibrationController::LeftEyeGuide), shown(levelFace()[6].first()).x(), tolerance);
}

// The guides placed from the landmarks stand on them as the view shows them: on the photo turned by the
// rotation the page settled on (stored or computed from the eyes), as the contours are.
TEST_F(RotationCalibrationTest, GuidesFromTheLandmarksStandOnThemOnTheTurnedPhoto)
{
    const struct
    {
        const char *name;
        float storedRotation; // NaN: none stored, the eyes give it
        int raiseLeftEye; // pixels the larger-x eye sits higher
    } cases[] = {
        { "level", NAN, 0 },
        { "turned by the eyes", NAN, 6 },
        { "turned by the stored rotation", -2.7f, 0 },
        { "stored against the eyes", 4.0f, 6 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases without a stored rotation come first: a case keeps one once stored.
        if (!std::isnan(c.storedRotation))
            calibration()->setMainPhotoRotation(c.storedRotation);
        FacePoints face = levelFace();
        for (QPoint &point : face[6])
            point.ry() -= c.raiseLeftEye;
        open(face);
        if (!std::isnan(c.storedRotation)) {
            ASSERT_NEAR(rotation->photoRotation(), c.storedRotation, tolerance);
        }

        EXPECT_NEAR(guide(LMRotationCalibrationController::LeftEyeGuide), shown(face[6][0]).x(), 1e-3);
        EXPECT_NEAR(guide(LMRotationCalibrationController::RightEyeGuide), shown(face[5][3]).x(), 1e-3);
        const FaceData landmarks = toFaceData(face);
        const double pupils = (shown(landmarks.feature(6).center()).y() + shown(landmarks.feature(5).center()).y()) / 2.0;
        EXPECT_NEAR(guide(LMRotationCalibrationController::PupilsGuide), pupils, 1e-3);
        const QList<QPoint> &lips = face[7];
        const double commissure = std::round((shown(lips.first()).y() + shown(lips.at(lips.size() / 2)).y()) / 2.0);
        EXPECT_NEAR(guide(LMRotationCalibrationController::LipCommissureGuide), commissure, 1e-3);
        // The face's centre line on the photo as turned: between the nose tip and the chin.
        EXPECT_NEAR(guide(GuidesLayer::midlineKey), (shown(face[3][3]).x() + shown(face[0][8]).x()) / 2.0, 1e-3);
    }
}

TEST_F(RotationCalibrationTest, TheComputedAngleLevelsTheEyes)
{
    FacePoints face = levelFace();
    // The larger-x eye 10 px higher.
    for (QPoint &point : face[6])
        point.ry() -= 10;
    open(face);
    const float expected = float(std::atan2(10.0, 70.0) * 180.0 / std::numbers::pi);
    EXPECT_NEAR(rotation->computedAngle(), expected, tolerance);
    EXPECT_NEAR(rotation->photoRotation(), expected, tolerance);
}

TEST_F(RotationCalibrationTest, TheLipCommissureLineFollowsTheMouthContours)
{
    const struct
    {
        const char *name;
        bool outer;
        bool inner;
        float y;
    } cases[] = {
        { "outer and inner: the outer", true, true, 50.0f },
        { "inner only", false, true, 52.0f },
        { "outer only, as after the wizard", true, false, 50.0f },
        { "neither", false, false, 0.0f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FacePoints face = levelFace();
        if (!c.outer)
            face.remove(7);
        if (!c.inner)
            face.remove(8);
        open(face);
        EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::LipCommissureGuide), c.y);
    }
}

TEST_F(RotationCalibrationTest, MissingLandmarkPointsAreSkipped)
{
    FacePoints face = levelFace();
    face[5] = face[5].mid(0, 3); // no fourth point
    face[3].clear();
    open(face);

    EXPECT_FALSE(rotation->contourStrokes().contains(3));
    EXPECT_TRUE(rotation->contourStrokes().contains(5));
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::RightEyeGuide), -200.0f);
    EXPECT_NEAR(guide(LMRotationCalibrationController::LeftEyeGuide), shown(face[6].first()).x(), tolerance);
}

// Landmarks that do not make a full face set nothing up from themselves: the person places the contours by
// hand, as on a photo without landmarks.
TEST_F(RotationCalibrationTest, LandmarksThatAreNoFullFaceLeadToTheContourWizard)
{
    struct Case
    {
        const char *name;
        int lipsShift;
        int faceShift;
        QRect faceRect;
    };
    const Case cases[] = {
        { "the mouth above the eyes", -150, 0, QRect() },
        // Eyes below 55 % of the 300-px photo's height, the face under 40 % of its width and height.
        { "a face small and low in the photo", 0, 60, QRect(140, 150, 145, 110) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FacePoints face = levelFace();
        for (auto it = face.begin(); it != face.end(); ++it) {
            for (QPoint &point : it.value())
                point.ry() += c.faceShift + (it.key() == 7 ? c.lipsShift : 0);
        }
        FaceData landmarks = toFaceData(face);
        landmarks.setFaceRect(c.faceRect);
        openCase->caseFile->setFrontalFaceData(landmarks);
        rotation = std::make_unique<LMRotationCalibrationController>();
        bind(*rotation);
        ScreenTest::SignalLog log(rotation.get());
        rotation->initSceneContent();

        // No landmark is drawn: the only contour is the wizard's first, the jaw, for the person to place.
        EXPECT_EQ(rotation->contourStrokes().keys(), QList<int> { LMFeatureDetectorController::JawLine });
        EXPECT_TRUE(rotation->wizardActive());
        EXPECT_EQ(rotation->currentWizardStep().value(QStringLiteral("index")).toInt(), 0);
        EXPECT_EQ(log.count("computedAngleChanged"), 0);
        for (const auto &line : rotation->faceGuideLines())
            EXPECT_FALSE(line->isActive());
        rotation.reset();
    }
}

TEST_F(RotationCalibrationTest, ASceneWithoutAFrontalPhotoIsSkipped)
{
    // A case with no folder has no photo paths: its calibration scene has no photo.
    const auto bare = std::make_shared<LMCaseFile>(QUuid::createUuid());
    host.documents->setActiveCaseFile(bare);
    open(FacePoints());
    ASSERT_TRUE(shownScene());
    EXPECT_FALSE(primaryPhoto(shownScene()));
    // No landmarks: the wizard starts, but has no photo to scale its contour to.
    EXPECT_TRUE(rotation->wizardActive());
    EXPECT_TRUE(rotation->contourStrokes().isEmpty());

    rotation->setPhotoAngle(5.0f);
    EXPECT_EQ(rotation->photoRotation(), 0.0f);
    EXPECT_NEAR(designLayer(shownScene())->angle(), 5.0 * std::numbers::pi / 180.0, tolerance);

    // The midline and guides are still stored; the rotation, which has no photo to come from, is not.
    rotation->setMidlinePosX(7.0f);
    rotation->saveData();
    EXPECT_FALSE(bare->calibrationInfo()->hasMainPhotoRotation());
    EXPECT_FLOAT_EQ(bare->calibrationInfo()->midlineX(), 7.0f);
    EXPECT_TRUE(bare->calibrationInfo()->extraGuide(QStringLiteral("19")).isValid());
}

TEST_F(RotationCalibrationTest, AnUnreadableFrontalPhotoDrawsNoLandmarks)
{
    ASSERT_TRUE(QFile::remove(openCase->photoPath(RequiredFrontal)));
    open(levelFace());
    // Landmarks cannot be checked against a photo of no size: none is drawn, and the wizard is offered.
    for (const int type : { LMFeatureDetectorController::FirstEye, LMFeatureDetectorController::SecondEye,
             LMFeatureDetectorController::OuterLips })
        EXPECT_FALSE(rotation->contourStrokes().contains(type)) << type;
    EXPECT_TRUE(rotation->wizardActive());
}

// A page opened while the document controller detects the frontal photo's landmarks waits until the
// detection has ended, then draws the case's landmarks, once.
TEST_F(RotationCalibrationTest, APageOpenedWhileLandmarksAreDetectedWaitsForTheDetection)
{
    make(levelFace());
    ScreenTest::SignalLog log(rotation.get());
    LMCaseDocumentController *documents = host.documents;
    QTemporaryDir folder;
    QImage photo(ScreenTest::TestCase::photoWidth, ScreenTest::TestCase::photoHeight, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QString path = folder.filePath(QStringLiteral("frontal.jpg"));
    ASSERT_TRUE(photo.save(path));

    bool opened = false;
    bool waited = false;
    QObject context;
    QObject::connect(documents, &LMCaseDocumentController::featureDetectingChanged, &context, [&] {
        if (opened || !documents->isFeatureDetecting())
            return;
        opened = true;
        rotation->initSceneContent();
        rotation->viewDidAppear();
        waited = rotation->contourStrokes().isEmpty() && log.count("computedAngleChanged") == 0;
    });
    // A retracted import asks for its landmarks and leaves the frontal photo's as they are (a frontal one
    // would drop them with its photo). Without a signed-in user the detector refuses the request at once,
    // which ends the detection within the call.
    for (int import = 0; import < 2; ++import) {
        SCOPED_TRACE(import);
        QSignalSpy done(documents, &LMCaseDocumentController::photoImportDone);
        documents->importPhotoForActiveCase(RequiredRetracted, path);
        ASSERT_TRUE(opened);
        EXPECT_TRUE(waited);
        EXPECT_FALSE(documents->isFeatureDetecting());
        EXPECT_EQ(rotation->contourStrokes().keys(), (QList<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
        // A later detection does not draw them again.
        EXPECT_EQ(log.count("computedAngleChanged"), 1);
        ASSERT_TRUE(done.wait(30000));
    }
}

} // namespace
