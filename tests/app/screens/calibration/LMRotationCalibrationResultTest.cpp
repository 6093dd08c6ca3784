// What the face set-up page stores when it is left: the rotation, the midline and the face guides in the
// case's calibration (saved with the case and used by the design), and the contours merged into the
// page's landmarks.
#include "CalibrationTestSupport.h"

#include "case/InitialSceneContent.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "guides/GuideLine.h"
#include "layers/GuidesLayer.h"
#include "render/Sprite.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/calibration/LMRotationCalibrationController.h"
#include "strokes/Stroke.h"

#include <QQuaternion>

#include <numbers>

using namespace CalibrationTest;
using LibVellox::GuidesLayer;

namespace {

constexpr double pi = std::numbers::pi;

class CalibrationResultTest : public CalibrationViewTest
{
protected:
    void TearDown() override
    {
        rotation.reset();
        CalibrationViewTest::TearDown();
    }

    void open(const std::shared_ptr<LMCaseFile> &caseFile)
    {
        host.documents->setActiveCaseFile(caseFile);
        rotation = std::make_unique<LMRotationCalibrationController>();
        bind(*rotation);
        rotation->initSceneContent();
        rotation->viewDidAppear();
    }
    std::shared_ptr<LMCaseCalibrationInfo> calibration() const { return openCase->caseFile->calibrationInfo(); }
    float guide(int key) const { return guideLine(shownScene(), key)->position(); }

    std::unique_ptr<LMRotationCalibrationController> rotation;
};

TEST_F(CalibrationResultTest, TheRotationIsStoredInDegreesWithoutTheBaseOrientation)
{
    openCase->caseFile->setFrontalFaceData(toFaceData(levelFace()));
    const struct
    {
        int quarterTurns;
        double elementAngle;
        float degrees;
    } cases[] = { { 0, 0.0523599, 3.0f }, { 2, pi + 0.1, 5.729578f }, { 3, 1.5 * pi - 0.2, -11.459156f } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quarterTurns);
        calibration()->setBaseOrientation(c.quarterTurns, openCase->photoPath(RequiredFrontal));
        open(openCase->caseFile);
        primaryPhoto(shownScene())->setAngle(float(c.elementAngle));
        rotation->saveData();
        EXPECT_NEAR(calibration()->mainPhotoRotation(), c.degrees, 1e-4f);
    }
}

TEST_F(CalibrationResultTest, TheGuidesAreStoredSavedWithTheCaseAndUsedAgain)
{
    openCase->caseFile->setFrontalFaceData(toFaceData(levelFace()));
    ASSERT_TRUE(saveCase(*openCase->caseFile));
    open(openCase->caseFile);
    guideLine(shownScene(), LMRotationCalibrationController::LeftEyeGuide)->setHandlePosition(Vector2(123.5f, 40.0f));
    guideLine(shownScene(), LMRotationCalibrationController::PupilsGuide)->setHandlePosition(Vector2(0.0f, -80.0f));
    rotation->setMidlinePosX(77.0f);
    rotation->setPhotoAngle(4.0f);
    ASSERT_TRUE(openCase->caseFile->isClean());

    rotation->viewWillDisappear(); // as the page leaves: saveData, then the scene is unloaded
    EXPECT_FALSE(openCase->caseFile->isClean());
    const struct
    {
        const char *key;
        float value;
    } guides[] = { { "19", 123.5f }, { "18", -20.0f }, { "21", -80.0f }, { "20", 50.0f } };
    for (const auto &g : guides) {
        SCOPED_TRACE(g.key);
        const QVariant stored = calibration()->extraGuide(QLatin1String(g.key));
        EXPECT_EQ(stored.typeId(), QMetaType::Float);
        EXPECT_FLOAT_EQ(stored.toFloat(), g.value);
    }
    EXPECT_FLOAT_EQ(calibration()->midlineX(), 77.0f);
    EXPECT_NEAR(calibration()->mainPhotoRotation(), 4.0f, 1e-4f);

    // Saved with the case and read back from its folder.
    ASSERT_TRUE(saveCase(*openCase->caseFile));
    const std::shared_ptr<LMCaseFile> reloaded = reloadCase(*openCase->caseFile);
    const std::shared_ptr<LMCaseCalibrationInfo> stored = reloaded->calibrationInfo();
    EXPECT_NEAR(stored->mainPhotoRotation(), 4.0f, 1e-4f);
    EXPECT_TRUE(stored->isMidlineSet());
    EXPECT_FLOAT_EQ(stored->midlineX(), 77.0f);
    for (const auto &g : guides)
        EXPECT_FLOAT_EQ(stored->extraGuide(QLatin1String(g.key)).toFloat(), g.value) << g.key;

    // A design made from the stored calibration shows the frontal photo turned by it.
    const std::shared_ptr<LibVellox::Scene> design = makeInitialScene(
        stored, reloaded->localCasePhotoPath(RequiredFrontal), reloaded->localCasePhotoPath(RequiredRetracted), true);
    EXPECT_NEAR(primaryPhoto(design)->angle(), 4.0 * pi / 180.0, 1e-5);

    // Opening the page again takes the stored values over those from the landmarks.
    open(reloaded);
    EXPECT_NEAR(rotation->photoRotation(), 4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(guide(GuidesLayer::midlineKey), 77.0f);
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::LeftEyeGuide), 123.5f);
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::PupilsGuide), -80.0f);
}

TEST_F(CalibrationResultTest, TheContoursAreMergedIntoTheLandmarks)
{
    FaceData detected = toFaceData(levelFace());
    detected.setFaceRect(QRectF(130, 70, 160, 190));
    detected.setHeadRotation(QQuaternion::fromEulerAngles(5, 10, 0));
    openCase->caseFile->setFrontalFaceData(detected);
    open(openCase->caseFile);
    // The user moves the jaw contour.
    const auto jaw = rotation->contourStrokes().value(0);
    jaw->moveBy(Vector2(5.0f, 0.0f));
    jaw->updateTransform();

    rotation->saveData();
    const FaceData merged = rotation->featureDetectorController()->faceData();
    EXPECT_EQ(merged.featureCount(), 9);
    EXPECT_TRUE(merged.hasFace());
    // From the contours, where the user left them ...
    EXPECT_EQ(merged.feature(0).points().first(), (centred(levelFace()[0].first()) + QPointF(5, 0)).toPoint());
    EXPECT_EQ(merged.feature(5).points().first(), centred(levelFace()[5].first()).toPoint());
    EXPECT_EQ(merged.feature(6).points().first(), centred(levelFace()[6].first()).toPoint());
    // ... the inner lips (never a contour), the face rectangle and the head rotation as detected.
    EXPECT_EQ(merged.feature(8).points().first(), centred(levelFace()[8].first()).toPoint());
    EXPECT_EQ(merged.faceRect(), QRectF(-70, -80, 160, 190));
    EXPECT_EQ(merged.headRotation(), detected.headRotation());
    // The case's own landmarks are not touched.
    EXPECT_EQ(openCase->caseFile->frontalFaceData().feature(0).points().first(), levelFace()[0].first());
}

TEST_F(CalibrationResultTest, WithoutTheCalibrationSceneNothingIsWritten)
{
    rotation = std::make_unique<LMRotationCalibrationController>();
    bind(*rotation);
    ASSERT_TRUE(saveCase(*openCase->caseFile));
    ASSERT_TRUE(openCase->caseFile->isClean());
    // The render item shows its own empty scene: no photo, no guides.
    rotation->saveData();
    EXPECT_TRUE(openCase->caseFile->isClean());
    EXPECT_FALSE(calibration()->isMidlineSet());
    EXPECT_FALSE(calibration()->hasMainPhotoRotation());
}

} // namespace
