/*
 * Checks how activating a photo layer treats its guides: depending on the layer's tag, its midline
 * and proportion guide take over the frontal guides' values and become locked, or stay as they
 * were made. Guides have to be in the layer before setActiveContentLayer, because the carry-over
 * is expected to be done when that call returns.
 */
#include "GuideTestSupport.h"

#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "primitives/ControlPointVersioned.h"

#include <memory>

using namespace LibVellox;

namespace {

// Shares ownership of the guides with the layer, so a test can still inspect one after removing it
// from there.
struct PhotoGuides
{
    std::shared_ptr<ContentLayer> layer;
    std::shared_ptr<GuideLine> midline;
    std::shared_ptr<ProportionGuide> guide;
};

} // namespace

class GuideCarryOverTest : public GuideSceneTest
{
protected:
    // Another photo's layer with its own guides in its guides layer.
    PhotoGuides addPhotoLayer(int tag)
    {
        scene->addContentLayer();
        PhotoGuides photo;
        photo.layer = scene->contentLayerAt(scene->contentLayerCount() - 1);
        photo.layer->setTag(tag);
        photo.layer->ensureStackingOrder();
        const auto photoGuides = photo.layer->guidesLayer();
        photo.midline = std::make_shared<GuideLine>(GuideLine::vertical);
        photo.midline->createHandle(handleTexture(28, 28));
        photoGuides->addGuide(photo.midline, GuidesLayer::midlineKey);
        // The guide refers to its midline by id, so the midline is made first, and each photo's
        // guide is tied to its own.
        photo.guide = std::make_shared<ProportionGuide>(photo.midline->id());
        photo.guide->createChildren(handleTexture(28, 28), handleTexture(28, 28));
        photoGuides->addGuide(photo.guide, GuidesLayer::proportionGuideKey);
        return photo;
    }
};

TEST_F(GuideCarryOverTest, OcclusalAndTwelveOClockPhotosTakeTheFrontalGuides)
{
    const auto midline = addMidline();
    midline->setHandlePosition(Vector2(123, 4));
    const auto frontal = addProportionGuide(midline->id());
    // Differs from the 300 a new guide starts with, so a carried value can be told from an
    // untouched one.
    frontal->setHalfWidth(250);
    frontal->setGuideLengthValue(180);
    frontal->setMidlineBasePoint(Vector2(5, 10));

    struct Case
    {
        int tag;
        bool carried;
    };
    // The tag 1 layer is active, with its midline at 0, when tag 2 is activated; getting 123 there
    // shows that the values don't come from the previously active layer.
    for (const Case c : { Case { 1, false }, Case { 2, true }, Case { 3, true } }) {
        SCOPED_TRACE(c.tag);
        const PhotoGuides photo = addPhotoLayer(c.tag);
        scene->setActiveContentLayer(photo.layer);
        EXPECT_TRUE(photo.layer->isActive());
        EXPECT_EQ(photo.midline->isLocked(), c.carried);
        EXPECT_EQ(photo.guide->isLocked(), c.carried);
        if (!c.carried) {
            EXPECT_TRUE(near(photo.midline->handle()->position(), Vector2(0, 0)));
            EXPECT_FLOAT_EQ(photo.guide->halfWidth(), 300.0f);
            continue;
        }
        EXPECT_TRUE(near(photo.midline->handle()->position(), Vector2(123, 4)));
        EXPECT_FLOAT_EQ(photo.guide->halfWidth(), 250.0f);
        EXPECT_FLOAT_EQ(photo.guide->guideLengthValue(), 180.0f);
        EXPECT_FLOAT_EQ(photo.guide->midlineBasePoint().y, 10.0f);
        // Laid out at once, on the carried midline.
        EXPECT_TRUE(near(photo.guide->m_path[0], Vector2(123 - 250, 10)));
        // The midline's x plus or minus the half width gives ends at -127 and 373; the height 10
        // is the base point's y, while its x of 5 plays no part.
        EXPECT_TRUE(near(photo.guide->m_path[1], Vector2(123 + 250, 10)));
        EXPECT_EQ(photo.guide->sectionBounds().size(), 16u);
    }
}

TEST_F(GuideCarryOverTest, MissingGuidesAreSkipped)
{
    // The frontal layer has no proportion guide; the photo layer no midline.
    addMidline()->setHandlePosition(Vector2(50, 0));
    PhotoGuides photo = addPhotoLayer(2);
    // Tag 2 would normally carry both guides. Now each pair lacks one side, so neither photo guide
    // may be locked.
    photo.layer->guidesLayer()->removeChild(photo.midline);
    scene->setActiveContentLayer(photo.layer);
    EXPECT_FALSE(photo.guide->isLocked());
    EXPECT_FALSE(photo.midline->isLocked());
}
