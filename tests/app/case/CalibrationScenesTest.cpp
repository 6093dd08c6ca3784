/*
 * Checks the scenes built from a case's calibration data: the one for rotating the main photo and
 * the two for matching the frontal photo with the retracted one. Each test stores values in the
 * calibration, has a scene made from it, and then inspects the children of the scene's active
 * content layer. The order of those children is checked as well as their kinds. Rotations are
 * stored in degrees but read from the sprites in radians, so the expected angles are written as
 * fractions of pi.
 */
#include "SceneBuilderTestSupport.h"

#include "case/CalibrationScenes.h"

#include "guides/GuideLine.h"
#include "layers/GuidesLayer.h"
#include "measure/CalibrationLine.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"

#include <QJsonObject>

#include <numbers>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace calibration_scenes_test {

using namespace LibVellox;
using namespace SceneBuilderTest;

namespace {

constexpr double pi = std::numbers::pi;

// GoogleTest makes a new fixture for each test, so a calibration changed in one test does not
// reach the next. Within a test the rows of a table share it, and what one row sets is still there
// for the following one.
class CalibrationScenesTest : public ::testing::Test
{
protected:
    // The images that the handles of the guide lines and calibration lines are expected to show as
    // their textures.
    HandleImages images;
    std::shared_ptr<LMCaseCalibrationInfo> calibration = std::make_shared<LMCaseCalibrationInfo>();
};

// Null unless the active content layer has exactly one calibration line, so a missing line and a
// duplicate one both fail the caller's check.
std::shared_ptr<CalibrationLine> onlyCalibrationLine(const Scene &scene)
{
    const SceneElement::ChildList lines = scene.activeContentLayer()->childrenOfType(ElementType::CalibrationLine);
    return lines.size() == 1 ? std::dynamic_pointer_cast<CalibrationLine>(lines.front()) : nullptr;
}

// The vertical lines are placed relative to the midline, while the horizontal ones keep their own
// heights whatever the midline is.
TEST_F(CalibrationScenesTest, RotationSceneLaysOutTheFiveLabelledLines)
{
    struct Line
    {
        int key;
        const char *label;
        bool horizontal;
        Vector2 handle;
    };
    struct Case
    {
        const char *name;
        // Kept apart from the value because a midline never set is a case of its own: the first
        // row must not call the setter at all, not even with 0.
        bool setMidline;
        float midline;
        std::vector<Line> lines;
    };
    // The eye lines stand 200 to either side of the midline: at 0 they are at -200 and 200, at
    // 1000 they are at 800 and 1200. The unset row has to come first, since the calibration is
    // shared and would otherwise still hold 1000.
    const Case cases[] = {
        { "midline never set", false, 0,
            { { 5, "Midline", false, { 0, 0 } }, { 18, "Right Eye", false, { -200, 0 } },
                { 19, "Left Eye", false, { 200, 0 } }, { 20, "Lip Commissure", true, { 0, 800 } },
                { 21, "Pupils", true, { 0, 200 } } } },
        { "midline at 1000", true, 1000,
            { { 5, "Midline", false, { 1000, 0 } }, { 18, "Right Eye", false, { 800, 0 } },
                { 19, "Left Eye", false, { 1200, 0 } }, { 20, "Lip Commissure", true, { 0, 800 } },
                { 21, "Pupils", true, { 0, 200 } } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setMidline)
            calibration->setMidlineX(c.midline);
        const std::shared_ptr<Scene> scene = makeRotationCalibrationScene(calibration, frontalPath, true);
        const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
        EXPECT_EQ(childTypes(*layer),
            (std::vector<int> { ElementType::Sprite, ElementType::MaskLayer, ElementType::GuidesLayer }));
        // Keys identify children and do not follow their order: the mask layer, 23, comes before
        // the guides layer, 15.
        EXPECT_EQ(childKeys(*layer), (std::vector<int> { 0, 23, 15 }));
        EXPECT_EQ(layer->primaryPhoto()->photoTag(), 0);
        const std::shared_ptr<SceneElement> guides = layer->childByKey(ContentLayer::guidesLayerKey);
        ASSERT_TRUE(guides);
        // Stops the test on a wrong count, as the loop below indexes the children by the row's
        // lines.
        ASSERT_EQ(guides->childCount(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const Line &expected = c.lines[i];
            SCOPED_TRACE(expected.label);
            const auto line = std::dynamic_pointer_cast<GuideLine>(guides->children()[i]);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->key(), expected.key);
            EXPECT_EQ(line->isHorizontal(), expected.horizontal);
            EXPECT_EQ(line->handle()->position(), expected.handle);
            EXPECT_EQ(line->handle()->texture(), expected.horizontal ? images.horizontal : images.vertical);
            ASSERT_TRUE(line->label());
            EXPECT_EQ(line->label()->text(), expected.label);
        }
    }
}

TEST_F(CalibrationScenesTest, RotationSceneWithoutGuidesHoldsThePhotoAndItsMaskLayer)
{
    // Stored in degrees: -5 degrees is -5 * pi / 180, or -pi / 36, which is what the photo's angle
    // is compared with.
    calibration->setMainPhotoRotation(-5);
    const std::shared_ptr<Scene> scene = makeRotationCalibrationScene(calibration, frontalPath, false);
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    EXPECT_EQ(childTypes(*layer), (std::vector<int> { ElementType::Sprite, ElementType::MaskLayer }));
    EXPECT_NEAR(layer->primaryPhoto()->angle(), -pi / 36, angleTolerance);
}

// A match line with either end at the origin is taken as never set, and the scene then shows a
// default line from -100 to 100 on the horizontal axis.
TEST_F(CalibrationScenesTest, MatchLineAtTheOriginCountsAsUnset)
{
    struct Case
    {
        const char *name;
        QLineF stored;
        Vector2 start;
        Vector2 end;
    };
    // A default QLineF has both ends at the origin. In the last two rows only one end is there,
    // yet the whole line is replaced: the good point (60, 8) is dropped, not joined to a default
    // one. The coordinates are exact as floats, so they can be compared without a tolerance.
    const Case cases[] = {
        { "set", QLineF(-40.5, 12, 60, -8), { -40.5f, 12 }, { 60, -8 } },
        { "never set", QLineF(), { -100, 0 }, { 100, 0 } },
        { "first point at the origin", QLineF(0, 0, 60, 8), { -100, 0 }, { 100, 0 } },
        { "second point at the origin", QLineF(60, 8, 0, 0), { -100, 0 }, { 100, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both match lines get the same value so that one expectation serves both scenes; the next
        // test tells the two lines apart.
        calibration->secondaryMatchLine() = c.stored;
        calibration->primaryMatchLine() = c.stored;
        for (const std::shared_ptr<Scene> &scene : { makeSecondaryMatchScene(calibration, retractedPath),
                 makePrimaryMatchScene(calibration, frontalPath, retractedPath) }) {
            const std::shared_ptr<CalibrationLine> line = onlyCalibrationLine(*scene);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->startPoint(), c.start);
            EXPECT_EQ(line->endPoint(), c.end);
            ASSERT_TRUE(line->startHandle());
            EXPECT_EQ(line->startHandle()->texture(), images.curve);
        }
    }
}

// Uses a different line for each scene, so a scene that reads the other's line fails here.
TEST_F(CalibrationScenesTest, EachMatchSceneShowsItsOwnMatchLine)
{
    calibration->primaryMatchLine() = QLineF(1, 2, 3, 4);
    calibration->secondaryMatchLine() = QLineF(5, 6, 7, 8);
    EXPECT_EQ(onlyCalibrationLine(*makePrimaryMatchScene(calibration, frontalPath, retractedPath))->startPoint(),
        Vector2(1, 2));
    EXPECT_EQ(onlyCalibrationLine(*makeSecondaryMatchScene(calibration, retractedPath))->startPoint(), Vector2(5, 6));
}

// The secondary rotation, scale, position and anchor are all given values other than the defaults,
// so that any of them leaking into this scene would show. Only the base orientation may turn the
// photo: 1 stands for a quarter turn, pi / 2.
TEST_F(CalibrationScenesTest, SecondaryMatchSceneShowsTheRetractedPhotoByItsBaseOrientationOnly)
{
    calibration->setBaseOrientation(1, QStringLiteral("RequiredRetracted.jpg"));
    calibration->setSecondaryRotation(12);
    calibration->setSecondaryScale(1.7f);
    calibration->setSecondaryPos(QPointF(30, -20));
    calibration->setSecondaryAnchorPos(QPointF(5, 9));
    calibration->setScaleMeasure({ QLineF(0, 0, 200, 0), 20 }, 0);
    // Taken before the scene is made and compared at the end: building a scene must not alter the
    // calibration it reads.
    QJsonObject before;
    calibration->toJson(before);

    const std::shared_ptr<Scene> scene = makeSecondaryMatchScene(calibration, retractedPath);
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    EXPECT_EQ(childTypes(*layer), (std::vector<int> { ElementType::Sprite, ElementType::CalibrationLine }));
    // The single sprite is the secondary photo, so code working on this scene cannot count on a
    // primary one.
    EXPECT_FALSE(layer->primaryPhoto());
    const std::shared_ptr<Sprite> retracted = layer->secondaryPhoto();
    ASSERT_TRUE(retracted);
    EXPECT_EQ(retracted->photoTag(), 1);
    EXPECT_NEAR(retracted->angle(), pi / 2, angleTolerance);
    EXPECT_EQ(retracted->scale(), Vector2(1, 1));
    EXPECT_EQ(retracted->position(), Vector2(0, 0));
    EXPECT_EQ(retracted->anchor(), Vector2(0, 0));
    EXPECT_EQ(retracted->color(), Sprite::opaqueWhiteColor);
    EXPECT_FLOAT_EQ(scene->contentScaleFactor(), 0.1f);

    QJsonObject after;
    calibration->toJson(after);
    EXPECT_EQ(after, before);
}

// Here the stored placement does apply, on top of the base orientation: a quarter turn plus 90
// degrees makes the expected angle pi.
TEST_F(CalibrationScenesTest, PrimaryMatchScenePlacesBothPhotosAndHidesTheRetractedOne)
{
    calibration->setBaseOrientation(1, QStringLiteral("RequiredRetracted.jpg"));
    calibration->setSecondaryRotation(90);
    calibration->setSecondaryScale(0.5f);
    calibration->setSecondaryPos(QPointF(30, -20));

    const std::shared_ptr<Scene> scene = makePrimaryMatchScene(calibration, frontalPath, retractedPath);
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    EXPECT_EQ(childTypes(*layer),
        (std::vector<int> {
            ElementType::Sprite, ElementType::Sprite, ElementType::MaskLayer, ElementType::CalibrationLine }));
    EXPECT_EQ(layer->primaryPhoto()->photoTag(), 0);
    const std::shared_ptr<Sprite> retracted = layer->secondaryPhoto();
    EXPECT_EQ(retracted->photoTag(), 1);
    EXPECT_NEAR(retracted->angle(), pi, angleTolerance);
    EXPECT_EQ(retracted->scale(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(retracted->position(), Vector2(30, -20));
    // Hidden through a colour with zero alpha rather than left out: the sprite stays among the
    // layer's children with its placement in full.
    EXPECT_EQ(retracted->color(), (Sprite::Color { 0, 0, 0, 0 }));
}

} // namespace

} // namespace calibration_scenes_test
