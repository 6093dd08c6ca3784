// The face contour wizard: its steps, the template contours scaled to the photo, accepting, skipping, and
// the landmarks and guides made from the contours at the end.
#include "CalibrationTestSupport.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "math/Matrix3x3.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "screens/calibration/LMRotationCalibrationController.h"
#include "strokes/Stroke.h"
#include "tools/ToolManager.h"

#include <QJsonArray>
#include <QPolygonF>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace CalibrationTest;
using LibVellox::GuidesLayer;
using LibVellox::Stroke;

namespace {

constexpr float wizardTolerance = 1e-3f;

class ContourWizardTest : public CalibrationViewTest
{
protected:
    void TearDown() override
    {
        rotation.reset();
        CalibrationViewTest::TearDown();
    }

    // Opens the page on a case without landmarks: the wizard starts at the jaw.
    void openWithoutLandmarks()
    {
        rotation = std::make_unique<LMRotationCalibrationController>();
        bind(*rotation);
        rotation->initSceneContent();
        rotation->viewDidAppear();
    }
    std::shared_ptr<Stroke> contour(int type) const { return rotation->contourStrokes().value(type); }
    // Moves a contour as the user's drag of its transform frame does.
    static void drag(Stroke &stroke, float dx, float dy)
    {
        stroke.moveBy(Vector2(dx, dy));
        stroke.updateTransform();
    }
    // A feature's point as the landmarks store it: the contour's path point moved with the contour.
    static QPoint landmarkOf(const Stroke &stroke, int index)
    {
        const Vector2 point = stroke.m_path[index] + stroke.position();
        return QPoint(int(std::lround(point.x)), int(std::lround(point.y)));
    }
    FaceData landmarks() const { return rotation->featureDetectorController()->faceData(); }
    // A landmark where the view shows it: on the photo turned by the page's rotation.
    QPointF shown(const QPointF &point) const
    {
        const double angle = double(rotation->photoRotation()) * std::numbers::pi / 180.0;
        return QPointF(point.x() * std::cos(angle) - point.y() * std::sin(angle),
            point.x() * std::sin(angle) + point.y() * std::cos(angle));
    }
    // The boxes of the eye and lip contours as each step starts them, the jaw's step accepted as it stands.
    struct FaceParts
    {
        QRectF rightEye;
        QRectF leftEye;
        QRectF lips;
    };
    FaceParts acceptUpToTheLips() const
    {
        FaceParts parts;
        rotation->requestNextWizardStep();
        parts.rightEye = boxOf(*contour(5));
        rotation->requestNextWizardStep();
        parts.leftEye = boxOf(*contour(6));
        rotation->requestNextWizardStep();
        parts.lips = boxOf(*contour(7));
        return parts;
    }
    // A contour's box, its path points moved with the contour.
    static QRectF boxOf(const Stroke &stroke)
    {
        QPolygonF outline;
        for (std::uint32_t i = 0; i < stroke.m_path.size(); ++i)
            outline << QPointF(stroke.m_path[i].x + stroke.position().x, stroke.m_path[i].y + stroke.position().y);
        return outline.boundingRect();
    }
    float guide(int key) const { return guideLine(shownScene(), key)->position(); }

    std::unique_ptr<LMRotationCalibrationController> rotation;
};

TEST_F(ContourWizardTest, TheStepsAreTheJawTheEyesAndTheLips)
{
    const struct
    {
        int type;
        bool canSkip;
        const char *text;
        int points;
    } rows[] = {
        { 0, true, "Define jaw contour", 17 },
        { 5, true, "Define right eye contour", 6 },
        { 6, true, "Define left eye contour", 6 },
        { 7, false, "Define outer lip contour", 12 },
    };
    const auto &steps = LMRotationCalibrationController::wizardSteps();
    ASSERT_EQ(steps.size(), 4);
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(steps[index].value(QStringLiteral("index")).toInt(), index);
        EXPECT_EQ(steps[index].value(QStringLiteral("type")).toInt(), rows[index].type);
        EXPECT_EQ(steps[index].value(QStringLiteral("canSkip")).toBool(), rows[index].canSkip);
        EXPECT_EQ(steps[index].value(QStringLiteral("text")).toString(), QLatin1String(rows[index].text));
        EXPECT_EQ(steps[index].value(QStringLiteral("points")).toArray().size(), rows[index].points);
    }

    // Not active: no step.
    LMRotationCalibrationController idle;
    EXPECT_FALSE(idle.wizardActive());
    EXPECT_TRUE(idle.currentWizardStep().isEmpty());
}

// Each step's contour starts where that part of a face lies: the jaw around the photo's middle, the eyes
// near its top (the right eye on the photo's left, as a frontal photo shows it), the lips in its lower
// third; every contour keeps the template's shape, scaled to the photo.
TEST_F(ContourWizardTest, WithoutLandmarksTheContoursStartWhereAFacesPartsLie)
{
    const struct
    {
        int width;
        int height;
    } photos[] = { { 3000, 2000 }, { 2000, 3000 }, { ScreenTest::TestCase::photoWidth, ScreenTest::TestCase::photoHeight } };
    for (const auto &photo : photos) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(photo.width).arg(photo.height).toStdString());
        // A case of its own: the engine keeps a photo's size by its path.
        openCase = std::make_unique<ScreenTest::TestCase>();
        host.documents->setActiveCaseFile(openCase->caseFile);
        if (photo.width != ScreenTest::TestCase::photoWidth)
            replacePhoto(RequiredFrontal, photo.width, photo.height);
        openWithoutLandmarks();

        ASSERT_TRUE(rotation->wizardActive());
        EXPECT_EQ(rotation->wizardStep(), 0);
        const QVariantMap step = rotation->currentWizardStep();
        EXPECT_EQ(step.value(QStringLiteral("type")).toInt(), 0);
        EXPECT_EQ(step.value(QStringLiteral("index")).toInt(), 0);
        EXPECT_EQ(step.value(QStringLiteral("text")).toString(), QStringLiteral("Define jaw contour"));
        EXPECT_TRUE(step.value(QStringLiteral("canSkip")).toBool());

        const std::shared_ptr<Stroke> jaw = contour(0);
        ASSERT_TRUE(jaw);
        EXPECT_EQ(jaw->parentElement(), designLayer(shownScene()));
        EXPECT_FALSE(jaw->m_path.isClosed());
        ASSERT_EQ(jaw->m_path.size(), 17u);
        // Selected in the selection tool's transform frame.
        EXPECT_EQ(item->toolManager()->activeToolIndex(), 0);
        EXPECT_EQ(shownScene()->selection(), LibVellox::Scene::ElementList { jaw });
        EXPECT_GT(shownLayer()->manipLayer()->childCount(), 0u);
        EXPECT_TRUE(jaw->isActive());

        // The table's jaw spans 2970 x 2515 of its 6000 x 4000 frame; the frame is fitted into the photo.
        const double scale = std::min(photo.width / 6000.0, photo.height / 4000.0);
        const QRectF jawBox = boxOf(*jaw);
        EXPECT_NEAR(jawBox.width(), 2970.0 * scale, 0.01 * jawBox.width());
        EXPECT_NEAR(jawBox.height(), 2515.0 * scale, 0.01 * jawBox.height());
        EXPECT_NEAR(jawBox.center().x(), 0.0, 1.0);
        EXPECT_NEAR(jawBox.center().y(), 0.0, 1.0);

        const auto [rightEye, leftEye, lips] = acceptUpToTheLips();
        const QRectF photoArea(-0.5 * photo.width, -0.5 * photo.height, photo.width, photo.height);
        for (const QRectF &part : { jawBox, rightEye, leftEye, lips })
            EXPECT_TRUE(photoArea.contains(part));
        for (const QRectF &part : { rightEye, leftEye, lips })
            EXPECT_TRUE(jawBox.contains(part.center()));
        EXPECT_LT(rightEye.right(), 0.0);
        EXPECT_GT(leftEye.left(), 0.0);
        EXPECT_NEAR(rightEye.center().y(), leftEye.center().y(), 1.0);
        EXPECT_LT(rightEye.bottom(), lips.top());
        EXPECT_NEAR(lips.center().x(), 0.0, 1.0);
        EXPECT_FALSE(lips.intersects(rightEye) || lips.intersects(leftEye));
    }
    EXPECT_TRUE(waitForPixel(photoProbe, showsFrontalPhoto));
    screenshot(QStringLiteral("ContourWizard_Lips"));
}

// The eyes and the lips start beside the jaw as the user placed it, not where the template's jaw was.
TEST_F(ContourWizardTest, TheEyesAndTheLipsStartBesideTheJawAsPlaced)
{
    openWithoutLandmarks();
    const std::shared_ptr<Stroke> jaw = contour(0);
    ASSERT_TRUE(jaw);
    // Made half as large about its middle (the photo's centre), as the frame's handles do, then moved to the
    // right and down.
    const QPointF before = boxOf(*jaw).center();
    ASSERT_NEAR(before.x(), 0.0, 1.0);
    jaw->applyTransform(Matrix3x3::fromScale(Vector2(0.5f, 0.5f)));
    drag(*jaw, 70.0f, 40.0f);
    const QRectF jawBox = boxOf(*jaw);
    ASSERT_NEAR(jawBox.center().x(), before.x() + 70.0, 1.0);

    const auto [rightEye, leftEye, lips] = acceptUpToTheLips();
    for (const QRectF &part : { rightEye, leftEye, lips })
        EXPECT_TRUE(jawBox.contains(part.center()));
    EXPECT_LT(rightEye.right(), jawBox.center().x());
    EXPECT_GT(leftEye.left(), jawBox.center().x());
    EXPECT_LT(rightEye.bottom(), lips.top());
    EXPECT_NEAR(lips.center().x(), jawBox.center().x(), 1.0);
    // Sized with the jaw: the lips as wide beside it as the template's are beside its jaw (1245 to 2970).
    EXPECT_NEAR(lips.width() / jawBox.width(), 1245.0 / 2970.0, 0.02);
}

TEST_F(ContourWizardTest, AcceptingAStepLeavesItsContourAndShowsTheNext)
{
    openWithoutLandmarks();
    QSignalSpy stepChanged(rotation.get(), &LMRotationCalibrationController::currentWizardStepChanged);
    rotation->requestNextWizardStep();

    EXPECT_EQ(stepChanged.count(), 1);
    EXPECT_EQ(rotation->wizardStep(), 1);
    EXPECT_EQ(rotation->currentWizardStep().value(QStringLiteral("type")).toInt(), 5);
    EXPECT_EQ(rotation->currentWizardStep().value(QStringLiteral("index")).toInt(), 1);
    const std::shared_ptr<Stroke> jaw = contour(0);
    const std::shared_ptr<Stroke> eye = contour(5);
    ASSERT_TRUE(jaw && eye);
    EXPECT_FALSE(jaw->isActive());
    EXPECT_TRUE(eye->isActive());
    EXPECT_TRUE(eye->m_path.isClosed());
    EXPECT_EQ(shownScene()->selection(), LibVellox::Scene::ElementList { eye });
}

TEST_F(ContourWizardTest, SkippingAStepDropsItsContour)
{
    openWithoutLandmarks();
    rotation->requestNextWizardStep();
    const std::shared_ptr<Stroke> rightEye = contour(5);
    ASSERT_TRUE(rightEye);

    rotation->skipWizardStep();
    EXPECT_FALSE(rotation->contourStrokes().contains(5));
    EXPECT_FALSE(rightEye->parentElement());
    const auto &children = designLayer(shownScene())->children();
    EXPECT_EQ(std::find(children.begin(), children.end(), rightEye), children.end());
    EXPECT_EQ(rotation->wizardStep(), 2);
    EXPECT_EQ(rotation->currentWizardStep().value(QStringLiteral("type")).toInt(), 6);
}

TEST_F(ContourWizardTest, TheLastStepTurnsTheContoursIntoLandmarks)
{
    const struct
    {
        const char *name;
        float rightEyeDx; // where the user drags the right eye contour, and the left one the other way
    } cases[] = { { "eyes where they belong", -60.0f }, { "eye contours swapped", 60.0f } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        openWithoutLandmarks();
        rotation->requestNextWizardStep(); // the jaw as placed
        drag(*contour(5), c.rightEyeDx, -40.0f);
        rotation->requestNextWizardStep();
        drag(*contour(6), -c.rightEyeDx, -30.0f); // a little lower: the face is not level
        rotation->requestNextWizardStep();
        drag(*contour(7), 0.0f, 60.0f);
        const std::shared_ptr<Stroke> smallerXEye = c.rightEyeDx < 0 ? contour(5) : contour(6);
        const std::shared_ptr<Stroke> largerXEye = c.rightEyeDx < 0 ? contour(6) : contour(5);

        QSignalSpy activeChanged(rotation.get(), &LMRotationCalibrationController::wizardActiveChanged);
        rotation->requestNextWizardStep();
        EXPECT_FALSE(rotation->wizardActive());
        EXPECT_EQ(rotation->wizardStep(), -1);
        EXPECT_EQ(activeChanged.count(), 1);
        EXPECT_TRUE(rotation->currentWizardStep().isEmpty());

        // The contours are the landmarks, feature 6 being the eye at the larger x.
        const FaceData face = landmarks();
        EXPECT_EQ(face.featureCount(), 4);
        EXPECT_TRUE(face.hasFace());
        EXPECT_TRUE(face.faceRect().isNull());
        EXPECT_EQ(face.feature(0).points().first(), landmarkOf(*contour(0), 0));
        EXPECT_EQ(face.feature(5).points().first(), landmarkOf(*smallerXEye, 0));
        EXPECT_EQ(face.feature(6).points().first(), landmarkOf(*largerXEye, 0));
        EXPECT_EQ(face.feature(7).points().size(), 12);
        EXPECT_GT(face.feature(6).center().x(), face.feature(5).center().x());
        for (const auto &stroke : rotation->contourStrokes())
            EXPECT_TRUE(stroke->isActive());

        // The angle from the eyes, the midline in the middle of the jaw contour as the turned photo shows it,
        // the guides from the new landmarks.
        const double dy = face.feature(5).center().y() - face.feature(6).center().y();
        const double dx = face.feature(6).center().x() - face.feature(5).center().x();
        EXPECT_NEAR(rotation->photoRotation(), float(std::atan2(dy, dx) * 180.0 / std::numbers::pi), wizardTolerance);
        double jawLeft = qInf();
        double jawRight = -qInf();
        const QList<QPoint> jaw = face.feature(0).points();
        for (const QPoint &point : jaw) {
            jawLeft = std::min(jawLeft, shown(point).x());
            jawRight = std::max(jawRight, shown(point).x());
        }
        EXPECT_NEAR(guide(GuidesLayer::midlineKey), (jawLeft + jawRight) / 2.0, 1e-3);
        // The guides stand on the landmarks of the photo as it is turned now.
        EXPECT_NEAR(guide(LMRotationCalibrationController::LeftEyeGuide), shown(face.feature(6).points()[0]).x(), 1e-3);
        EXPECT_NEAR(guide(LMRotationCalibrationController::RightEyeGuide), shown(face.feature(5).points()[3]).x(), 1e-3);
        EXPECT_NEAR(guide(LMRotationCalibrationController::PupilsGuide),
            (shown(face.feature(5).center()).y() + shown(face.feature(6).center()).y()) / 2.0, 1e-3);
        for (const auto &line : rotation->faceGuideLines())
            EXPECT_TRUE(line->isActive());
        EXPECT_TRUE(shownScene()->selection().empty());
        EXPECT_EQ(shownLayer()->manipLayer()->childCount(), 0u);
    }
    EXPECT_TRUE(waitForPixel(photoProbe, showsFrontalPhoto));
    screenshot(QStringLiteral("ContourWizard_Finished"));
}

TEST_F(ContourWizardTest, SkippingEveryOptionalStepLeavesTheLipContourAlone)
{
    openWithoutLandmarks();
    rotation->skipWizardStep();
    rotation->skipWizardStep();
    rotation->skipWizardStep();
    const std::shared_ptr<Stroke> lips = contour(7);
    ASSERT_TRUE(lips);
    // The mouth lies off the photo's middle: the user drags the contour onto it.
    drag(*lips, -90.0f, 40.0f);
    const QRectF placed = boxOf(*lips);
    rotation->requestNextWizardStep();

    const FaceData face = landmarks();
    ASSERT_EQ(face.featureCount(), 1);
    ASSERT_TRUE(face.hasFeature(7));
    EXPECT_EQ(rotation->photoRotation(), 0.0f);
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::LeftEyeGuide), 200.0f);
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::RightEyeGuide), -200.0f);
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::PupilsGuide), -500.0f);
    // The lip contour alone places the commissure line: its first and middle points.
    const QList<QPoint> points = face.feature(7).points();
    EXPECT_FLOAT_EQ(guide(LMRotationCalibrationController::LipCommissureGuide),
        float(std::round((points[0].y() + points[6].y()) / 2.0)));
    // The midline runs through the placed mouth, not through the view's middle.
    EXPECT_NEAR(guide(GuidesLayer::midlineKey), placed.center().x(), 1.0);

    // Leaving the page puts the placed contour into the case, in the photo's pixels as detected landmarks
    // are stored, so that the design finds the mouth.
    openCase->caseFile->setFrontalFaceData(FaceData());
    rotation->saveData();
    const FaceData stored = openCase->caseFile->frontalFaceData();
    ASSERT_TRUE(stored.hasFeature(7));
    EXPECT_EQ(stored.featureCount(), 1);
    const QSize photo = LMFeatureDetectorController::displayedImageSize(
        openCase->caseFile->localCasePhotoPath(RequiredFrontal));
    ASSERT_TRUE(photo.isValid());
    const QRectF inCase = stored.feature(7).boundingRect();
    EXPECT_NEAR(inCase.center().x(), placed.center().x() + photo.width() / 2.0, 1.0);
    EXPECT_NEAR(inCase.center().y(), placed.center().y() + photo.height() / 2.0, 1.0);
}

TEST_F(ContourWizardTest, AFailedDetectionStartsTheWizard)
{
    rotation = std::make_unique<LMRotationCalibrationController>();
    bind(*rotation);
    openCase->caseFile->setFrontalFaceData(toFaceData(levelFace()));
    rotation->initSceneContent();
    ASSERT_FALSE(rotation->wizardActive());

    emit rotation->featureDetectorController()->featureDetectionFailed();
    EXPECT_TRUE(rotation->wizardActive());
    EXPECT_EQ(rotation->wizardStep(), 0);
}

TEST_F(ContourWizardTest, ASkipOutsideTheWizardKeepsTheLandmarkContours)
{
    rotation = std::make_unique<LMRotationCalibrationController>();
    bind(*rotation);
    openCase->caseFile->setFrontalFaceData(toFaceData(levelFace()));
    rotation->initSceneContent();
    const std::shared_ptr<Stroke> landmarkJaw = contour(0);
    ASSERT_TRUE(landmarkJaw);

    rotation->skipWizardStep();
    EXPECT_EQ(rotation->wizardStep(), 0);
    EXPECT_EQ(landmarkJaw->parentElement(), designLayer(shownScene()));
    EXPECT_NE(contour(0), landmarkJaw);
}

} // namespace
