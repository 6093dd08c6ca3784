// The retracted-photo match page's controller: its two steps, the default lines, the retracted photo's
// placement from the two lines, its fading, and the lines and placement stored in the case.
#include "CalibrationTestSupport.h"

#include "case/InitialSceneContent.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "layers/ContentLayer.h"
#include "measure/CalibrationLine.h"
#include "render/Sprite.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "screens/calibration/LMRetractedMatchController.h"

#include <QLineF>
#include <QSignalSpy>

#include <cmath>
#include <numbers>

using namespace CalibrationTest;
using LibVellox::CalibrationLine;

namespace {

constexpr float matchTolerance = 1e-4f;

class RetractedMatchTest : public CalibrationViewTest
{
protected:
    void SetUp() override
    {
        CalibrationViewTest::SetUp();
        // The mouth the default lines run across comes from the stored landmarks.
        openCase->caseFile->setFrontalFaceData(toFaceData(levelFace()));
    }
    void TearDown() override
    {
        match.reset();
        CalibrationViewTest::TearDown();
    }

    // As the page opens, in step 0.
    void open()
    {
        match = std::make_unique<LMRetractedMatchController>();
        bind(*match);
        match->initSceneContent();
        match->viewDidAppear();
    }
    std::shared_ptr<CalibrationLine> line() const
    {
        const auto lines = shownLayer()->childrenOfType(LibVellox::ElementType::CalibrationLine);
        return lines.empty() ? nullptr : std::dynamic_pointer_cast<CalibrationLine>(lines.front());
    }
    // Drags the line's two end points, as the user does with its handles.
    void dragLine(const Vector2 &start, const Vector2 &end) const
    {
        const std::shared_ptr<CalibrationLine> shown = line();
        shown->onControlPointMoved(shown->startHandle(), start);
        shown->onControlPointMoved(shown->endHandle(), end);
    }
    std::shared_ptr<LMCaseCalibrationInfo> calibration() const { return openCase->caseFile->calibrationInfo(); }

    std::unique_ptr<LMRetractedMatchController> match;
};

void expectNear(const Vector2 &actual, const Vector2 &expected)
{
    EXPECT_NEAR(actual.x, expected.x, matchTolerance);
    EXPECT_NEAR(actual.y, expected.y, matchTolerance);
}

void expectNear(const QPointF &actual, const QPointF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), matchTolerance);
    EXPECT_NEAR(actual.y(), expected.y(), matchTolerance);
}

TEST_F(RetractedMatchTest, EachStepShowsItsPhotosAndANewStepRebuildsFirst)
{
    open();
    const std::shared_ptr<LibVellox::Scene> retractedScene = shownScene();
    EXPECT_FALSE(primaryPhoto(retractedScene));
    ASSERT_TRUE(secondaryPhoto(retractedScene));
    EXPECT_TRUE(line());

    QSignalSpy stepChanged(match.get(), &LMRetractedMatchController::stepChanged);
    match->setStep(0);
    EXPECT_EQ(stepChanged.count(), 0);
    EXPECT_EQ(shownScene(), retractedScene);

    std::shared_ptr<LibVellox::Scene> sceneAtSignal;
    QObject::connect(
        match.get(), &LMRetractedMatchController::stepChanged, match.get(), [&] { sceneAtSignal = shownScene(); });
    match->setStep(1);
    EXPECT_EQ(stepChanged.count(), 1);
    ASSERT_NE(sceneAtSignal, retractedScene);
    EXPECT_TRUE(primaryPhoto(sceneAtSignal));
    // The retracted photo lies over the frontal one, invisible and not selectable.
    const auto retracted = secondaryPhoto(sceneAtSignal);
    ASSERT_TRUE(retracted);
    EXPECT_EQ(retracted->color(), (LibVellox::Sprite::Color { 0, 0, 0, 0 }));
    EXPECT_FALSE(retracted->isSelectable());
    EXPECT_TRUE(match->canZoom());
}

TEST_F(RetractedMatchTest, WithoutAnOpenCaseNothingIsBuilt)
{
    host.documents->setActiveCaseFile(nullptr);
    const std::shared_ptr<LibVellox::Scene> before = shownScene();
    open();
    EXPECT_EQ(shownScene(), before);
    match->setStep(1);
    EXPECT_EQ(shownScene(), before);
    match->computeSecondaryPhotoTransform();
    match->setSecondaryPhotoAlpha(0.5);
    match->saveData();
    EXPECT_EQ(match->step(), 1);
}

// Without stored lines each step's line starts across the teeth: over the middle half of the retracted
// photo (a close-up of the teeth, its frame its own) in step 0, from one corner of the frontal photo's lips
// to the other in step 1.
TEST_F(RetractedMatchTest, WithoutStoredLinesTheLineRunsAcrossTheTeeth)
{
    const float halfWidth = 0.5f * float(ScreenTest::TestCase::photoWidth);
    const struct
    {
        const char *name;
        bool lipLandmarks;
        int step;
        float frontalRotation; // degrees, stored by the face set-up
        Vector2 start;
        Vector2 end;
    } cases[] = {
        { "retracted photo", true, 0, 0.0f, Vector2(-0.5f * halfWidth, 0.0f), Vector2(0.5f * halfWidth, 0.0f) },
        // The level face's outer lips span x 170 to 230 and y 190 to 215 of the photo.
        { "frontal photo, across the lips", true, 1, 0.0f, Vector2(-30.0f, 52.5f), Vector2(30.0f, 52.5f) },
        // Without lips: the mouth area the face rectangle gives, across its middle.
        { "frontal photo without lips", false, 1, 0.0f, Vector2(-100.0f, 50.0f), Vector2(100.0f, 50.0f) },
        // The lips where the turned photo shows them.
        { "frontal photo turned a quarter", true, 1, 90.0f, Vector2(-52.5f, -30.0f), Vector2(-52.5f, 30.0f) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FacePoints face = levelFace();
        if (!c.lipLandmarks) {
            face.remove(7);
            face.remove(8);
        }
        FaceData landmarks = toFaceData(face);
        landmarks.setFaceRect(QRectF(100, 150, 200, 100)); // (-100, 0) to (100, 100) in the centred frame
        openCase->caseFile->setFrontalFaceData(landmarks);
        calibration()->setMainPhotoRotation(c.frontalRotation);
        open();
        match->setStep(c.step);
        expectNear(line()->startPoint(), c.start);
        expectNear(line()->endPoint(), c.end);
    }
}

TEST_F(RetractedMatchTest, TheFrontalLinePlacesTheRetractedPhoto)
{
    const double degrees = std::numbers::pi / 180.0;
    const auto along = [&](QPointF from, double angleDegrees, double length) {
        return QLineF(
            from, from + length * QPointF(std::cos(angleDegrees * degrees), std::sin(angleDegrees * degrees)));
    };
    const struct
    {
        const char *name;
        QLineF retracted;
        QLineF frontal;
        int quarterTurns;
        float rotationDegrees;
        float scale;
    } cases[] = {
        { "the same line", QLineF(-50, 10, 50, 10), QLineF(-50, 10, 50, 10), 0, 0.0f, 1.0f },
        { "twice as long, turned a quarter", QLineF(-50, 10, 50, 10), QLineF(20, -100, 20, 100), 0, 90.0f, 2.0f },
        { "350 degrees apart", along(QPointF(100, 50), -175, 100), along(QPointF(10, 10), 175, 100), 0, -10.0f, 1.0f },
        { "retracted photo on its side", QLineF(-50, 10, 50, 10), QLineF(-50, 10, 50, 10), 1, 0.0f, 1.0f },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        calibration()->secondaryMatchLine() = c.retracted;
        calibration()->setBaseOrientation(c.quarterTurns, openCase->photoPath(RequiredRetracted));
        open();
        match->setStep(1);
        ASSERT_TRUE(saveCase(*openCase->caseFile));
        dragLine(Vector2(float(c.frontal.x1()), float(c.frontal.y1())),
            Vector2(float(c.frontal.x2()), float(c.frontal.y2())));

        const float base = float(c.quarterTurns * std::numbers::pi / 2.0);
        const float rotation = float(c.rotationDegrees * degrees);
        const QPointF referenceCentre = c.retracted.center();
        const QPointF mid = c.frontal.center();
        const auto retracted = secondaryPhoto(shownScene());
        EXPECT_NEAR(retracted->angle(), base + rotation, matchTolerance);
        EXPECT_NEAR(retracted->scale().x, c.scale, matchTolerance);
        expectNear(retracted->position(), Vector2(float(mid.x()), float(mid.y())));
        expectNear(retracted->anchor(), Vector2(float(referenceCentre.x()), float(referenceCentre.y())).rotated(-base));

        EXPECT_NEAR(calibration()->secondaryRotation(), c.rotationDegrees, 1e-3f);
        EXPECT_NEAR(calibration()->secondaryScale(), c.scale, matchTolerance);
        expectNear(calibration()->secondaryAnchorPos(), referenceCentre);
        expectNear(calibration()->secondaryPos(), mid);
        // The placement is due for the case's next save.
        EXPECT_FALSE(openCase->caseFile->isClean());
    }
}

TEST_F(RetractedMatchTest, TheSliderFadesTheRetractedPhotoOverTheFrontalOne)
{
    open();
    match->setStep(1);
    // Only the alpha fades: the photo's colour stays white, so that it is not weighed twice.
    const struct
    {
        QVariant alpha;
        std::uint8_t value;
    } cases[] = { { 0.0, 0 }, { 0.5, 127 }, { 1.0, 255 }, { QStringLiteral("0.25"), 63 }, { 1.5, 255 }, { -0.2, 0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.alpha.toString().toStdString());
        match->setSecondaryPhotoAlpha(c.alpha);
        EXPECT_EQ(secondaryPhoto(shownScene())->color(), (LibVellox::Sprite::Color { 255, 255, 255, c.value }));
    }
    // On screen: the frontal photo alone, the retracted one alone, and at half the mean of the two.
    match->setSecondaryPhotoAlpha(0.0);
    ASSERT_TRUE(waitForPixel(photoProbe, showsFrontalPhoto));
    const QColor frontal = grab().pixelColor(photoProbe);
    match->setSecondaryPhotoAlpha(1.0);
    ASSERT_TRUE(waitForPixel(photoProbe, [](const QColor &seen) { return !showsFrontalPhoto(seen); }));
    QColor retracted;
    ASSERT_TRUE(waitForPixel(photoProbe, [&](const QColor &seen) {
        const bool settled = seen == retracted;
        retracted = seen;
        return settled;
    }));
    match->setSecondaryPhotoAlpha(0.5);
    const auto mean = [&](int a, int b) { return (a + b) / 2; };
    const QColor expected(mean(frontal.red(), retracted.red()), mean(frontal.green(), retracted.green()),
        mean(frontal.blue(), retracted.blue()));
    constexpr int levels = 4;
    EXPECT_TRUE(waitForPixel(photoProbe, [&](const QColor &seen) {
        return std::abs(seen.red() - expected.red()) <= levels && std::abs(seen.green() - expected.green()) <= levels
            && std::abs(seen.blue() - expected.blue()) <= levels;
    })) << "seen " << grab().pixelColor(photoProbe).name().toStdString() << ", mean of "
        << frontal.name().toStdString() << " and " << retracted.name().toStdString();
    screenshot(QStringLiteral("RetractedMatch_Overlay"));
}

TEST_F(RetractedMatchTest, EachStepStoresItsLineAndTheCaseSavesThemForTheDesign)
{
    ASSERT_TRUE(saveCase(*openCase->caseFile));
    open();
    dragLine(Vector2(-40.0f, 20.0f), Vector2(40.0f, 20.0f));
    match->saveData(); // the step-0 accept button
    EXPECT_EQ(calibration()->secondaryMatchLine(), QLineF(-40, 20, 40, 20));
    EXPECT_FALSE(openCase->caseFile->isClean());

    match->setStep(1);
    EXPECT_FLOAT_EQ(match->matchLineLength(), 80.0f);
    dragLine(Vector2(-80.0f, 30.0f), Vector2(80.0f, 30.0f));
    ASSERT_TRUE(saveCase(*openCase->caseFile));
    match->viewWillDisappear(); // leaving in step 1 stores the frontal line
    EXPECT_EQ(calibration()->primaryMatchLine(), QLineF(-80, 30, 80, 30));
    EXPECT_FALSE(openCase->caseFile->isClean());

    ASSERT_TRUE(saveCase(*openCase->caseFile));
    const std::shared_ptr<LMCaseFile> reloaded = reloadCase(*openCase->caseFile);
    const std::shared_ptr<LMCaseCalibrationInfo> stored = reloaded->calibrationInfo();
    EXPECT_EQ(stored->secondaryMatchLine(), QLineF(-40, 20, 40, 20));
    EXPECT_EQ(stored->primaryMatchLine(), QLineF(-80, 30, 80, 30));
    EXPECT_FLOAT_EQ(stored->secondaryScale(), 2.0f);
    EXPECT_EQ(stored->secondaryPos(), QPointF(0, 30));
    EXPECT_EQ(stored->secondaryAnchorPos(), QPointF(0, 20));

    // The design places the retracted photo by the stored match.
    const std::shared_ptr<LibVellox::Scene> design = makeInitialScene(
        stored, reloaded->localCasePhotoPath(RequiredFrontal), reloaded->localCasePhotoPath(RequiredRetracted), true);
    const auto retracted = secondaryPhoto(design);
    ASSERT_TRUE(retracted);
    EXPECT_FLOAT_EQ(retracted->scale().x, 2.0f);
    expectNear(retracted->position(), Vector2(0.0f, 30.0f));
    EXPECT_NEAR(retracted->angle(), 0.0f, matchTolerance);
}

TEST_F(RetractedMatchTest, AReferenceOfNoLengthPlacesNothing)
{
    // Before the reference is measured there is none.
    match = std::make_unique<LMRetractedMatchController>();
    bind(*match);
    match->computeSecondaryPhotoTransform();
    EXPECT_FLOAT_EQ(calibration()->secondaryScale(), 1.0f);

    calibration()->secondaryMatchLine() = QLineF(5, 5, 5, 5);
    open();
    match->setStep(1);
    ASSERT_TRUE(saveCase(*openCase->caseFile));
    const Vector2 scaleBefore = secondaryPhoto(shownScene())->scale();
    dragLine(Vector2(-30.0f, 0.0f), Vector2(30.0f, 0.0f));

    EXPECT_EQ(secondaryPhoto(shownScene())->scale(), scaleBefore);
    EXPECT_TRUE(std::isfinite(calibration()->secondaryScale()));
    EXPECT_FLOAT_EQ(calibration()->secondaryScale(), 1.0f);
    EXPECT_TRUE(openCase->caseFile->isClean());
}

} // namespace
