/*
 * Checks how the photos of a case become a scene: which layers and guides are built, in which
 * order and with which keys, and how stored calibration turns, places and scales them. Tests build
 * a scene from photo paths and a calibration object, then inspect the layers; some overwrite a
 * value and apply the calibration again to see whether it is replaced. The last test adds layers
 * for further photos, whose content depends on the photo's tag. Angles are in radians in the
 * scene, while the calibration stores degrees and quarter turns.
 */
#include "SceneBuilderTestSupport.h"

#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "primitives/ControlPointVersioned.h"
#include "scene/ElementType.h"
#include "scene/Scene.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"

#include <cmath>
#include <limits>
#include <numbers>

using namespace LibVellox;
using namespace SceneBuilderTest;

namespace {

constexpr double pi = std::numbers::pi;

// A new fixture is built for every test, so calibration values do not carry over between tests.
// They do carry over between the rows of a table, which is why the loops set what they depend on
// before building a scene.
class InitialSceneContentTest : public ::testing::Test
{
protected:
    HandleImages images;
    std::shared_ptr<LMCaseCalibrationInfo> calibration = std::make_shared<LMCaseCalibrationInfo>();
};

TEST_F(InitialSceneContentTest, InitialSceneHoldsThePhotosTheirLayersAndTheGuides)
{
    namespace ET = ElementType;
    struct Case
    {
        const char *name;
        QString frontal;
        QString retracted;
        std::vector<int> types;
        std::vector<int> keys;
    };
    // Types and keys are parallel lists in child order, and a key of 0 marks a child without one
    // of its own. The mask layer appears only with a frontal photo; the design and guides layers
    // are there even without photos.
    const Case cases[] = {
        { "both photos", frontalPath, retractedPath,
            { ET::Sprite, ET::Sprite, ET::MaskLayer, ET::DesignLayer, ET::GuidesLayer }, { 0, 0, 23, 0, 15 } },
        { "no retracted photo", frontalPath, {}, { ET::Sprite, ET::MaskLayer, ET::DesignLayer, ET::GuidesLayer },
            { 0, 23, 0, 15 } },
        { "no photo", {}, {}, { ET::DesignLayer, ET::GuidesLayer }, { 0, 15 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Scene> scene = makeInitialScene(calibration, c.frontal, c.retracted, true);
        ASSERT_EQ(scene->contentLayerCount(), 1);
        const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
        EXPECT_EQ(layer, scene->contentLayerAt(0));
        EXPECT_EQ(layer->tag(), 0);
        EXPECT_EQ(childTypes(*layer), c.types);
        EXPECT_EQ(childKeys(*layer), c.keys);
        EXPECT_EQ(bool(layer->primaryPhoto()), !c.frontal.isEmpty());
        EXPECT_EQ(bool(layer->secondaryPhoto()), !c.retracted.isEmpty());
        const auto guides = std::dynamic_pointer_cast<GuidesLayer>(layer->childByKey(ContentLayer::guidesLayerKey));
        ASSERT_TRUE(guides);
        // The three default guides are expected in the row without photos too, so they do not
        // depend on a photo.
        EXPECT_EQ(childKeys(*guides), (std::vector<int> { 4, 5, 7 }));
    }
}

TEST_F(InitialSceneContentTest, PhotosAreTiledUnselectableAndTheRetractedOneIsTransparent)
{
    const std::shared_ptr<Scene> scene = makeInitialScene(calibration, frontalPath, retractedPath, true);
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    const std::shared_ptr<Sprite> frontal = layer->primaryPhoto();
    const std::shared_ptr<Sprite> retracted = layer->secondaryPhoto();
    ASSERT_TRUE(frontal && retracted);

    EXPECT_EQ(frontal->photoTag(), 0);
    EXPECT_EQ(retracted->photoTag(), 1);
    EXPECT_EQ(frontal->color(), Sprite::opaqueWhiteColor);
    EXPECT_EQ(frontal->displayedColor(), Sprite::opaqueWhiteColor);
    // The alpha is zero as well, so the photo is invisible by colour alone. It stays active, as
    // the loop below checks, and code that shows it has to change the colour, not the active
    // state.
    EXPECT_EQ(retracted->color(), (Sprite::Color { 0, 0, 0, 0 }));
    EXPECT_EQ(retracted->displayedColor(), (Sprite::Color { 0, 0, 0, 0 }));
    for (const auto &photo : { frontal, retracted }) {
        EXPECT_FALSE(photo->isSelectable());
        EXPECT_TRUE(photo->isActive());
        ASSERT_TRUE(photo->textureSplit());
    }
    // Each photo's tiles load through a coordinator that carries that photo's own path; mixed up
    // paths would show the wrong picture.
    EXPECT_EQ(frontal->textureSplit()->coordinator()->photoPath(), frontalPath);
    EXPECT_EQ(retracted->textureSplit()->coordinator()->photoPath(), retractedPath);
}

TEST_F(InitialSceneContentTest, DefaultGuidesShowTheirOwnHandlesAndTheProportionGuideFollowsTheMidline)
{
    const std::shared_ptr<Scene> scene = makeInitialScene(calibration, frontalPath, retractedPath, true);
    const std::shared_ptr<GuidesLayer> guides = scene->activeContentLayer()->guidesLayer();
    const auto horizontal = std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::horizontalLineKey));
    const auto vertical = std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(GuidesLayer::midlineKey));
    const auto proportion
        = std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(GuidesLayer::proportionGuideKey));
    ASSERT_TRUE(horizontal && vertical && proportion);

    EXPECT_TRUE(horizontal->isHorizontal());
    // The horizontal line is created but switched off together with its handle, while the midline
    // starts switched on.
    EXPECT_FALSE(horizontal->isActive());
    EXPECT_FALSE(horizontal->handle()->isActive());
    EXPECT_EQ(horizontal->handle()->texture(), images.horizontal);
    EXPECT_FALSE(vertical->isHorizontal());
    EXPECT_TRUE(vertical->isActive());
    EXPECT_EQ(vertical->handle()->texture(), images.vertical);
    EXPECT_FALSE(horizontal->label());
    EXPECT_FALSE(vertical->label());

    // The link is the midline's id, so the proportion guide must be built after the midline
    // exists.
    EXPECT_EQ(proportion->midlineGuideId(), vertical->id());
    EXPECT_TRUE(proportion->isActive());
    EXPECT_EQ(proportion->startHandle()->texture(), images.curve);
    EXPECT_EQ(proportion->movementHandle()->texture(), images.move);
}

TEST_F(InitialSceneContentTest, WithoutGuidesTheGuidesLayerStaysEmpty)
{
    const std::shared_ptr<Scene> scene = makeInitialScene(calibration, frontalPath, retractedPath, false);
    const std::shared_ptr<GuidesLayer> guides = scene->activeContentLayer()->guidesLayer();
    // The layer itself has to exist even when no guides are wanted, so that code looking it up
    // still finds one to fill.
    ASSERT_TRUE(guides);
    EXPECT_EQ(guides->childCount(), 0u);
}

TEST_F(InitialSceneContentTest, ProportionGuideNeedsAMidline)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    auto guides = std::make_shared<GuidesLayer>();
    scene->activeContentLayer()->addChild(guides);
    // The layer holds no midline to follow, so nothing is added and the call returns normally.
    addProportionGuide(guides);
    EXPECT_EQ(guides->childCount(), 0u);
}

TEST_F(InitialSceneContentTest, PhotoAnglesAddTheStoredRotationToTheBaseOrientation)
{
    struct Case
    {
        const char *name;
        float mainRotation; // 1000: beyond a full turn, so not set
        int frontalQuarterTurns;
        float secondaryRotation;
        int retractedQuarterTurns;
        double frontalAngle;
        double retractedAngle;
    };
    // Each angle is the stored degrees plus quarter turns of pi / 2: 90 degrees and one turn give
    // pi / 2 + pi / 2 = pi. The sum is not wrapped: 30 degrees and three turns stay at pi / 6 + 3
    // pi / 2, about 5.24, and -45 degrees stays negative.
    const Case cases[] = {
        { "nothing stored", 1000, 0, 0, 0, 0, 0 },
        { "unset rotation, a quarter turn", 1000, 1, 0, 0, pi / 2, 0 },
        { "90 degrees and a quarter turn", 90, 1, 0, 0, pi, 0 },
        { "negative rotation", -45, 0, 0, 0, -pi / 4, 0 },
        { "secondary rotation and three quarter turns", 0, 0, 30, 3, 0, pi / 6 + 3 * pi / 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calibration->setMainPhotoRotation(c.mainRotation);
        // The orientation is stored under the photo's file name, whereas the rotations have one
        // setter for each of the two photos.
        calibration->setBaseOrientation(c.frontalQuarterTurns, QStringLiteral("RequiredFrontal.jpg"));
        calibration->setSecondaryRotation(c.secondaryRotation);
        calibration->setBaseOrientation(c.retractedQuarterTurns, QStringLiteral("RequiredRetracted.jpg"));
        const std::shared_ptr<Scene> scene = makeInitialScene(calibration, frontalPath, retractedPath, true);
        const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
        EXPECT_NEAR(layer->primaryPhoto()->angle(), c.frontalAngle, angleTolerance);
        EXPECT_NEAR(layer->secondaryPhoto()->angle(), c.retractedAngle, angleTolerance);
    }
}

TEST_F(InitialSceneContentTest, BaseOrientationIsReadFromThePhotoPathAfterRequiredImages)
{
    calibration->setBaseOrientation(2, QStringLiteral("RequiredFrontal.jpg"));
    struct Case
    {
        const char *name;
        QString path;
        double angle;
    };
    // The name looked up is what follows the last requiredImages folder. In the second row,
    // cutting at the first one would leave x/requiredImages/RequiredFrontal.jpg, which has no
    // entry, and the angle would be 0 instead of two quarter turns, pi. A photo without an entry
    // is not turned.
    const Case cases[] = {
        { "case folder", frontalPath, pi },
        { "folder name repeated", QStringLiteral("/requiredImages/x/requiredImages/RequiredFrontal.jpg"), pi },
        { "another photo", QStringLiteral("/cases/c1/requiredImages/RequiredOcclusal.jpg"), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<Scene> scene = makeInitialScene(calibration, c.path, {}, true);
        EXPECT_NEAR(scene->activeContentLayer()->primaryPhoto()->angle(), c.angle, angleTolerance);
    }
}

TEST_F(InitialSceneContentTest, SecondaryPhotoTakesItsStoredMatch)
{
    calibration->setBaseOrientation(1, QStringLiteral("RequiredRetracted.jpg"));
    calibration->setSecondaryScale(2.5f);
    calibration->setSecondaryAnchorPos(QPointF(10, 4));
    // A position unlike any stored one, so the first row can tell a photo left in place from one
    // moved to the origin.
    const Vector2 placed(7, -3);
    struct Case
    {
        const char *name;
        QPointF stored;
        Vector2 expected;
    };
    // Exactly (0, 0) means that no position is stored. The value 1e-13 is below the 1e-12 at which
    // Qt's fuzzy check for doubles sees zero, so such a check would wrongly drop it.
    const Case cases[] = {
        { "no position stored", QPointF(0, 0), placed },
        { "a small position", QPointF(1e-4, 0), Vector2(1e-4f, 0) },
        { "a position below fuzzy comparison", QPointF(0, 1e-13), Vector2(0, 1e-13f) },
        { "a position", QPointF(-120.5, 64), Vector2(-120.5f, 64) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calibration->setSecondaryPos(c.stored);
        const std::shared_ptr<Scene> scene = makeInitialScene(calibration, frontalPath, retractedPath, true);
        const std::shared_ptr<Sprite> retracted = scene->activeContentLayer()->secondaryPhoto();
        // Set after the scene is built, so only the call below can move the photo away from it.
        retracted->setPosition(placed);
        applyCalibrationToPhotos(*scene, calibration);
        EXPECT_FLOAT_EQ(retracted->position().x, c.expected.x);
        EXPECT_FLOAT_EQ(retracted->position().y, c.expected.y);
        EXPECT_FLOAT_EQ(retracted->scale().x, 2.5f);
        EXPECT_FLOAT_EQ(retracted->scale().y, 2.5f);
        // The stored anchor is in the upright photo's frame: turned back by the quarter turn.
        EXPECT_NEAR(retracted->anchor().x, 4, 1e-5);
        // The quarter turn takes (x, y) to (y, -x), so the stored (10, 4) becomes (4, -10).
        EXPECT_NEAR(retracted->anchor().y, -10, 1e-5);
    }
}

TEST_F(InitialSceneContentTest, ScaleMeasureSetsTheContentScaleOnlyWhenItMeansSomething)
{
    constexpr float before = 0.75f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char *name;
        QLineF segment;
        float distMM;
        float expected;
    };
    // The factor is millimetres per scene unit: 10 / 400 = 0.025, and the diagonal is 50 long, so
    // 5 / 50 = 0.1. A segment of almost no length, or a length that is zero, negative or not
    // finite, leaves the factor as it was.
    const Case cases[] = {
        { "400 units are 10 mm", QLineF(100, 100, 500, 100), 10, 0.025f },
        { "diagonal segment", QLineF(0, 0, 30, 40), 5, 0.1f },
        { "p1 equal to p2", QLineF(20, 20, 20, 20), 10, before },
        { "segment of 1e-6", QLineF(0, 0, 1e-6, 0), 10, before },
        { "no length stored", QLineF(0, 0, 400, 0), 0, before },
        { "negative length", QLineF(0, 0, 400, 0), -10, before },
        { "length no number", QLineF(0, 0, 400, 0), nan, before },
        { "infinite length", QLineF(0, 0, 400, 0), infinity, before },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calibration->setScaleMeasure({ c.segment, c.distMM }, 0);
        const std::shared_ptr<Scene> scene = makeInitialScene(calibration, frontalPath, {}, true);
        // Overwrites whatever building the scene has set, so a rejected measure shows as exactly
        // this value.
        scene->setContentScaleFactor(before);
        applyCalibrationToPhotos(*scene, calibration);
        EXPECT_FLOAT_EQ(scene->contentScaleFactor(), c.expected);
    }
}

TEST_F(InitialSceneContentTest, LipMaskLayerComesWithTheFrontalPhotoAndItsSpriteTurnsWithIt)
{
    calibration->setMainPhotoRotation(10);
    calibration->setBaseOrientation(1, QStringLiteral("RequiredFrontal.jpg"));
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    setScenePhotos(layer, frontalPath, {});
    auto mask = std::make_shared<MaskLayer>();
    layer->addKeyedChild(mask, ContentLayer::lipMaskLayerKey);
    layer->addChild(mask);
    auto maskSprite = std::make_shared<Sprite>();
    maskSprite->setKey(MaskLayer::maskSpriteKey);
    mask->addChild(maskSprite);

    applyCalibrationToPhotos(*scene, calibration);
    // The mask sprite gets the same sum as the frontal photo, 10 degrees as pi / 18 plus one
    // quarter turn, so the mask stays aligned with the picture.
    EXPECT_NEAR(maskSprite->angle(), pi / 18 + pi / 2, angleTolerance);
    // The mask was handed to the layer twice, with its key and as a plain child, yet it may be
    // listed only once.
    EXPECT_EQ(layer->childrenOfType(ElementType::MaskLayer).size(), 1u);

    // A retracted photo alone brings no mask layer, since the mask belongs to the frontal photo.
    const std::shared_ptr<Scene> retractedOnly = makeInitialScene(calibration, {}, retractedPath, true);
    EXPECT_FALSE(retractedOnly->activeContentLayer()->childByKey(ContentLayer::lipMaskLayerKey));
}

TEST_F(InitialSceneContentTest, CalibrationOfASceneWithoutContentLayersFails)
{
    Scene scene;
    // The calibration is applied to a content layer, so a caller has to add one first; a scene
    // without any gives an exception, not a silent return.
    EXPECT_THROW(applyCalibrationToPhotos(scene, calibration), std::out_of_range);
}

TEST_F(InitialSceneContentTest, FurtherPhotosGetTheirOwnLayer)
{
    namespace ET = ElementType;
    struct Case
    {
        int tag;
        std::vector<int> types;
        bool proportionGuideActive;
    };
    // The rows sit on both sides of each limit. Tags 0 and 1, which the frontal and retracted
    // photos carry, get the sprite alone; from 2 on the design and guides layers are added, and
    // from 100 on the proportion guide is there but switched off.
    const Case cases[] = {
        { 0, { ET::Sprite }, false },
        { 1, { ET::Sprite }, false },
        { 2, { ET::Sprite, ET::DesignLayer, ET::GuidesLayer }, true },
        { 99, { ET::Sprite, ET::DesignLayer, ET::GuidesLayer }, true },
        { 100, { ET::Sprite, ET::DesignLayer, ET::GuidesLayer }, false },
        { 123, { ET::Sprite, ET::DesignLayer, ET::GuidesLayer }, false },
    };
    // These values would turn the photo if they were applied to it, which gives the zero angle
    // expected below its meaning.
    calibration->setMainPhotoRotation(40);
    calibration->setBaseOrientation(1, QStringLiteral("photo.jpg"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const std::shared_ptr<Scene> scene = makeInitialScene(calibration, frontalPath, retractedPath, true);
        const std::shared_ptr<ContentLayer> first = scene->activeContentLayer();
        const std::shared_ptr<ContentLayer> layer
            = makeContentLayerForPhoto(scene, QStringLiteral("/cases/c1/photo.jpg"), c.tag);
        ASSERT_EQ(scene->contentLayerCount(), 2);
        EXPECT_EQ(scene->contentLayerAt(1), layer);
        // The new layer goes behind the existing one and does not become active; a caller that
        // wants to show it has to switch to it.
        EXPECT_EQ(scene->activeContentLayer(), first);
        EXPECT_EQ(layer->tag(), c.tag);
        EXPECT_EQ(childTypes(*layer), c.types);
        const std::shared_ptr<Sprite> photo = layer->primaryPhoto();
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->photoTag(), c.tag);
        // The photo is the primary one of its layer whatever its tag, even for tag 1, which marks
        // the secondary photo in the initial scene.
        EXPECT_FALSE(layer->secondaryPhoto());
        EXPECT_EQ(photo->angle(), 0.0f);
        EXPECT_EQ(photo->position(), Vector2(0, 0));
        // A layer with only the sprite has no guides to look at.
        if (c.types.size() == 1)
            continue;
        const auto guides = std::dynamic_pointer_cast<GuidesLayer>(layer->childByKey(ContentLayer::guidesLayerKey));
        ASSERT_TRUE(guides);
        // The guides layer has to be the last child, after the photo and the design layer.
        EXPECT_EQ(guides, layer->children().back());
        EXPECT_EQ(childKeys(*guides), (std::vector<int> { 4, 5, 7 }));
        EXPECT_EQ(guides->guideByKey(GuidesLayer::proportionGuideKey)->isActive(), c.proportionGuideActive);
        EXPECT_TRUE(guides->guideByKey(GuidesLayer::midlineKey)->isActive());
    }
}

} // namespace
