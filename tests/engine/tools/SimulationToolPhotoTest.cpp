/*
 * Checks how the simulation tool works with case photos: fills that take over a photo, outlines
 * turned into hidden fills, the smudge action and the mask over the photos. A photo reaches a
 * sprite or a fill as a tile split, and its path is read back through the split's coordinator. The
 * first fill that shows a photo decides which photo new fills get, while the placement can follow
 * a later fill. The expected anchors are computed here from the photo sprite's own anchor,
 * position and angle.
 */
#include "SimulationToolTestFixture.h"

#include "effects/Effect.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "render/Sprite.h"
#include "tiles/Texture2DSplit.h"
#include "tiles/TextureCacheCoordinator.h"
#include "tools/ToolContextAction.h"

#include <gtest/gtest.h>

#include <vector>

using namespace LibVellox;

namespace {

const QString primaryPath = QStringLiteral("/cases/photos/front.jpg");
const QString secondaryPath = QStringLiteral("/cases/photos/side.jpg");
const QString foreignPath = QStringLiteral("/elsewhere/other.jpg");

void showPhoto(Sprite &sprite, const QString &path)
{
    sprite.setTextureSplit(new Texture2DSplit(TextureCacheCoordinator::CacheCoordinator(path)));
}

// A sprite without tiles gives an empty string, so a comparison with a path fails cleanly instead
// of dereferencing null.
QString shownPhoto(const Sprite &sprite)
{
    return sprite.textureSplit() ? sprite.textureSplit()->coordinator()->photoPath() : QString();
}

} // namespace

class SimulationToolPhotoTest : public SimulationToolTest
{
protected:
    // A case photo placed in the scene, optionally tiled from a photo file.
    std::shared_ptr<Sprite> makePhoto(
        const QString &path, const Vector2 &anchor, const Vector2 &position, float angle) const
    {
        auto photo = std::make_shared<Sprite>();
        // An empty path leaves the sprite without tiles, which is enough for tests that need only
        // its placement or its mask.
        if (!path.isEmpty())
            showPhoto(*photo, path);
        photo->setAnchor(anchor);
        photo->setPosition(position);
        photo->setAngle(angle);
        return photo;
    }
};

TEST_F(SimulationToolPhotoTest, OnceAFillShowsThePhotoNewFillsDoToo)
{
    // Both photos have an anchor, a position and an angle other than zero, and none in common, so
    // a fill placed by the wrong photo or without the rotation does not match.
    const std::shared_ptr<Sprite> primary = makePhoto(primaryPath, { 5.0f, -3.0f }, { 10.0f, 20.0f }, 0.3f);
    const std::shared_ptr<Sprite> secondary = makePhoto(secondaryPath, { -4.0f, 2.0f }, { -8.0f, 6.0f }, -0.2f);
    content->setPrimaryPhoto(primary);
    content->setSecondaryPhoto(secondary);

    struct Case
    {
        const char *name;
        std::vector<QString> shown; // the photos of the fills there already, in child order
        std::shared_ptr<Sprite> placedLike; // empty: no case photo matches
    };
    // In the third case the two roles split: the fills show the primary photo, then the secondary,
    // and a new fill takes the first one's photo but the last one's placement.
    const Case cases[] = {
        { "the primary photo", { primaryPath }, primary },
        { "the secondary photo", { secondaryPath }, secondary },
        { "the later fill places", { primaryPath, secondaryPath }, secondary },
        { "a photo of no case sprite", { foreignPath }, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearDesign();
        // As long as no fill shows a photo, a new fill does not take one either, and the path is
        // empty.
        const std::shared_ptr<Stroke> templated = addStroke("12", true, emptySpace);
        tool->addSimulationComponent(content->tag(), templated);
        EXPECT_FALSE(tool->hasTexturedTeeth());
        EXPECT_TRUE(tool->fillPhotoPath().isEmpty());
        float x = -200.0f;
        for (const QString &path : c.shown) {
            const std::shared_ptr<Stroke> stroke = addStroke("11", true, Vector2(x += 40.0f, -150.0f));
            tool->addSimulationComponent(content->tag(), stroke);
            // The photo is put on after the fill is made, because from the second fill on the tool
            // has already given it the first photo.
            showPhoto(*fillOf(stroke), path);
        }
        ASSERT_TRUE(tool->hasTexturedTeeth());
        EXPECT_EQ(tool->fillPhotoPath(), c.shown.front());

        const std::shared_ptr<Stroke> stroke = addStroke("21", true, rightTooth);
        tool->addSimulationComponent(content->tag(), stroke);
        const std::shared_ptr<SimulationComponent> fill = fillOf(stroke);
        ASSERT_TRUE(fill);
        EXPECT_EQ(shownPhoto(*fill), c.shown.front());
        // The photo comes from the tile split, so none of the four plain textures may be set
        // beside it.
        EXPECT_FALSE(fill->texture());
        EXPECT_FALSE(fill->whitenedTexture());
        EXPECT_FALSE(fill->highlightsTexture());
        EXPECT_FALSE(fill->whitenedHighlightsTexture());
        EXPECT_TRUE(std::dynamic_pointer_cast<EffectWhitening>(fill->effect()));
        EXPECT_FLOAT_EQ(fill->scale().x, 1.2f);
        EXPECT_FLOAT_EQ(fill->scale().y, 1.2f);

        // The fill sits on its tooth and maps the photo as the photo sprite does.
        const Vector2 photoAnchor = c.placedLike ? c.placedLike->anchor() : Vector2(0.0f, 0.0f);
        const Vector2 photoPosition = c.placedLike ? c.placedLike->position() : Vector2(0.0f, 0.0f);
        const float photoAngle = c.placedLike ? c.placedLike->angle() : 0.0f;
        const SimulationTool::PhotoPlacement placement = tool->photoPlacementForFills();
        EXPECT_FLOAT_EQ(placement.angle, photoAngle);
        EXPECT_FLOAT_EQ(fill->angle(), photoAngle);
        EXPECT_NEAR(fill->position().x, rightTooth.x, 1e-3f);
        EXPECT_NEAR(fill->position().y, rightTooth.y, 1e-3f);
        // Finds the point of the photo that lies under the tooth: the offset from the photo's
        // position is turned back by its angle and added to its anchor. For the secondary photo
        // that is (-4, 2) plus (rightTooth - (-8, 6)) turned by 0.2.
        const Vector2 anchor = photoAnchor + (rightTooth - photoPosition).rotated(-photoAngle);
        EXPECT_NEAR(fill->anchor().x, anchor.x, 1e-3f);
        EXPECT_NEAR(fill->anchor().y, anchor.y, 1e-3f);
    }
}

TEST_F(SimulationToolPhotoTest, ProcessingTheOutlinesMakesHiddenFills)
{
    tool->setTeethTexturePath(QStringLiteral("/cases/teeth"));
    // An outline drawn back to within a unit of its start.
    const std::shared_ptr<Stroke> nearlyClosed = addStroke("11", false, leftTooth);
    nearlyClosed->m_path.addPoint(leftTooth - toothHalf + Vector2(0.5f, 0.0f));
    // Its ends are not brought together, so processing must leave it open and without a fill.
    const std::shared_ptr<Stroke> open = addStroke("12", false, emptySpace);
    const std::shared_ptr<Stroke> untagged = addStroke("", true, Vector2(0.0f, -120.0f));
    const std::shared_ptr<Stroke> withFill = addStroke("21", true, rightTooth);
    // Gives this outline a fill beforehand; processing has to keep that same object and not add a
    // second one.
    tool->addSimulationComponent(content->tag(), withFill);
    const std::shared_ptr<SimulationComponent> ownFill = fillOf(withFill);
    const std::shared_ptr<GuidesLayer> guides = content->guidesLayer();
    // Puts another layer behind the guides. Without it the guides could be last already, and the
    // check after processing would prove nothing.
    content->addChild(std::make_shared<Layer>());
    ASSERT_NE(content->children().back(), guides);

    tool->processStrokesIntoSimulationTeeth();
    EXPECT_TRUE(tool->isActivated());
    EXPECT_EQ(content->children().back(), guides);
    EXPECT_TRUE(nearlyClosed->m_path.isClosed());
    EXPECT_FALSE(open->m_path.isClosed());
    EXPECT_EQ(fillCount(open), 0);
    EXPECT_EQ(fillOf(withFill), ownFill);

    struct Expected
    {
        const char *name;
        std::shared_ptr<Stroke> stroke;
        const char *record;
    };
    const QString contentTag = QString::number(content->tag());
    const Expected expected[] = {
        { "nearly closed", nearlyClosed, "11.jpg" },
        { "untagged", untagged, "0.jpg" },
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(fillCount(e.stroke), 1);
        EXPECT_FALSE(fillOf(e.stroke)->isActive());
        // The path is built from the texture folder, the content's tag and the stroke's tag, so
        // "11" ends in 11.jpg; an outline with an empty tag ends in 0.jpg.
        EXPECT_EQ(QString::fromStdString(fillOf(e.stroke)->textureInfo().TexturePath),
            QStringLiteral("/cases/teeth/") + contentTag + '/' + QLatin1String(e.record));
    }
    EXPECT_EQ(fillCount(withFill), 1);
    // Processing hides the fill that existed before as well, not just the new ones.
    EXPECT_FALSE(ownFill->isActive());
}

TEST_F(SimulationToolPhotoTest, TheSmudgeBrushStartsAndStopsWithoutAModeChange)
{
    addStroke("11", true);
    ASSERT_TRUE(activate());
    const std::shared_ptr<ToolContextAction> smudge = tool->contextActions().at(SimulationTool::SmudgeAction);
    // Starting the smudge toggles its action but must leave the tool in FillsMode, and so must
    // stopping it.
    tool->startSmudge();
    EXPECT_TRUE(smudge->isToggled());
    EXPECT_EQ(tool->toolMode(), SimulationTool::FillsMode);
    tool->stopSmudge();
    EXPECT_FALSE(smudge->isToggled());
    EXPECT_EQ(tool->toolMode(), SimulationTool::FillsMode);
}

TEST_F(SimulationToolPhotoTest, TheToolReadsAndMasksTheCasePhotos)
{
    // No photo is set yet: the angle reads as zero, and showing the mask has nothing to work on.
    EXPECT_FLOAT_EQ(tool->primaryPhotoAngle(), 0.0f);
    tool->setPhotoMaskShown(true);

    const Sprite::Color dimmed { 100, 100, 100, 128 };
    // The single photo has to come first, because nothing in the loop takes a secondary photo away
    // again.
    for (const bool withSecondary : { false, true }) {
        SCOPED_TRACE(withSecondary ? "two photos" : "one photo");
        const std::shared_ptr<Sprite> primary = makePhoto(QString(), {}, {}, 0.25f);
        // Gives the primary photo a path fill of its own, so that the size of 2 below shows the
        // mask being added behind it rather than replacing it.
        primary->addPathFill(Path<Vector2>(), nullptr);
        content->setPrimaryPhoto(primary);
        std::vector<std::shared_ptr<Sprite>> photos { primary };
        if (withSecondary) {
            photos.push_back(makePhoto(QString(), {}, {}, -0.5f));
            content->setSecondaryPhoto(photos.back());
        }
        EXPECT_FLOAT_EQ(tool->primaryPhotoAngle(), 0.25f);

        tool->setPhotoMaskShown(true);
        EXPECT_EQ(primary->pathFills().size(), 2u);
        for (const std::shared_ptr<Sprite> &photo : photos) {
            ASSERT_FALSE(photo->pathFills().empty());
            EXPECT_EQ(photo->pathFills().back()->path.size(), 0u);
            EXPECT_FALSE(photo->pathFills().back()->texture);
            EXPECT_EQ(photo->outerMaskColor(), dimmed);
        }
        tool->setPhotoMaskShown(false);
        for (const std::shared_ptr<Sprite> &photo : photos) {
            // Hiding the mask empties the whole list, including the fill the primary photo had
            // before, and puts the outer colour back to opaque white.
            EXPECT_TRUE(photo->pathFills().empty());
            EXPECT_EQ(photo->outerMaskColor(), Sprite::opaqueWhiteColor);
        }
    }
}
