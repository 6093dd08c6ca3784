// Placing the occlusal photo on the design screen: the frontal photo as a faint reference while the
// photo is placed, and what accept, abort and leaving the screen bring back.
#include "DesignTestSupport.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/Layer.h"
#include "layers/MaskLayer.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "tools/SelectTransformTool.h"
#include "tools/ToolManager.h"

#include <QSignalSpy>
#include <QTest>

using namespace LibVellox;
using namespace DesignTest;

namespace {

constexpr Sprite::Color whitePhoto { 255, 255, 255, 255 };

} // namespace

// Each test drives the public calls of the design controller and then reads the frontal layer back
// from the scene, so the checks cover what is really shown and not only the controller's flags.
class PhotoPlacementTest : public DesignViewTest
{
protected:
    // The base set-up has to run first, and the wait for zero loads in flight lets a test start
    // from a settled scene, not one that a late load could still change.
    void SetUp() override
    {
        DesignViewTest::SetUp();
        openDesignScreen();
        WAIT_FOR(design->loadsInFlight() == 0);
    }

    // Looks the layer up afresh through the shown scene on each call, so it serves only while the
    // screen still holds that scene.
    std::shared_ptr<ContentLayer> frontal() const { return shownScene()->contentLayerByTag(RequiredFrontal); }

    // Shows the occlusal photo: its layer is made, and its placement starts.
    void showOcclusalPhoto()
    {
        design->setActivePhotoTag(RequiredOcclusal);
        ASSERT_TRUE(design->isLayerSetupActive());
        ASSERT_EQ(shownLayer()->tag(), RequiredOcclusal);
    }

    // Holds plain copies, so a state taken before placement can be compared with a later one after
    // the scene lock is gone.
    struct FrontalState
    {
        bool layerActive;
        Sprite::Color photo;
        Vector2 position;
        bool design;
        bool guides;
        bool measures;
    };

    // The lock is held until the returned values are copied. The tests call this before taking a
    // SceneLock of their own, not under one.
    FrontalState frontalState() const
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<ContentLayer> layer = frontal();
        // The values fill FrontalState by position, so this order has to match its fields; two
        // swapped bools would still compile.
        return { layer->isActive(), layer->primaryPhoto()->color(), layer->position(),
            layer->designLayers().front()->isActive(), layer->guidesLayer()->isActive(),
            layer->measuresLayer()->isActive() };
    }

    QList<QVariantMap> placementEvents() const { return analytics.events(QStringLiteral("Content Layer Setup")); }

    // As a fixture member it exists before SetUp runs, so it is in place while the screen opens.
    RecordedAnalytics analytics;
};

// Walks one placement through its whole life, and the spy counts add up along the way: finished
// goes from 0 to 1, while changed goes from 0 to 1 on start and to 2 on accept. A step added in
// between shifts the later numbers.
TEST_F(PhotoPlacementTest, StartAcceptAndAbortFollowTheMode)
{
    QSignalSpy started(design.get(), &LMViewControllerBase::contentLayerSetupStarted);
    QSignalSpy finished(design.get(), &LMViewControllerBase::contentLayerSetupFinished);
    QSignalSpy changed(design.get(), &LMViewControllerBase::isLayerSetupActiveChanged);

    // Leaving a mode that is off changes nothing: the frontal design and guides stay as they are.
    const FrontalState before = frontalState();
    // The design must be visible at the outset, or finding it hidden during placement and back
    // afterwards would prove nothing.
    ASSERT_TRUE(before.design);
    design->acceptContentLayerSetup();
    design->abortContentLayerSetup();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(frontalState().photo, before.photo);
    EXPECT_TRUE(frontalState().design);

    showOcclusalPhoto();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    {
        const FrontalState placing = frontalState();
        EXPECT_TRUE(placing.layerActive);
        // An alpha of 77 out of 255 is about 30 % opacity (0.3 × 255 = 76.5).
        EXPECT_EQ(placing.photo, (Sprite::Color { 255, 255, 255, 77 })) << "the frontal photo is a faint reference";
        float halfHeight = 0;
        {
            const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
            halfHeight = frontal()->primaryPhoto()->bounds().offset.y;
        }
        // The expected y follows from the photo's own bounds: with a y offset of 100, the layer
        // would sit at -140.
        EXPECT_FLOAT_EQ(placing.position.y, -40.0f - halfHeight);
        EXPECT_FALSE(placing.design);
        EXPECT_FALSE(placing.guides);
        EXPECT_FALSE(placing.measures);
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        // The frontal layer is expected at the last index while placing and at index 0 again after
        // accept or abort.
        EXPECT_EQ(shownScene()->contentLayerAt(shownScene()->contentLayerCount() - 1), frontal())
            << "the frontal layer lies behind the placed photo";
        // Stops the test unless exactly one item is selected, since front() on an empty selection
        // is undefined.
        ASSERT_EQ(shownScene()->selection().size(), 1u);
        EXPECT_EQ(shownScene()->selection().front(), shownLayer()->primaryPhoto());
    }
    const auto select
        = std::dynamic_pointer_cast<SelectTransformTool>(item->toolManager()->toolAt(ToolManager::SelectToolIndex));
    ASSERT_TRUE(select);
    EXPECT_TRUE(select->isLayerPlacementMode());
    design->zoomFitToView();
    EXPECT_TRUE(ScreenTest::saveScreenshot(grab(), QStringLiteral("PhotoPlacement_Occlusal")));
    ASSERT_EQ(placementEvents().size(), 1);
    EXPECT_EQ(placementEvents().front().value(QStringLiteral("PhotoTag")).toInt(), int(RequiredOcclusal));

    // Starting again while placing records nothing twice: the hidden overlays would stay hidden for good.
    design->startContentLayerSetup();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(placementEvents().size(), 1);

    // A photo switch is refused while placing.
    design->setActivePhotoTag(RequiredFrontal);
    EXPECT_EQ(shownLayer()->tag(), RequiredOcclusal);

    // The manipulator's accept button ends the mode, keeping the placement.
    emit select->transformAccepted();
    // Nothing waits between the signal and this check, so the mode has to end within the emit
    // itself.
    EXPECT_FALSE(design->isLayerSetupActive());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(select->isLayerPlacementMode());
    {
        const FrontalState accepted = frontalState();
        // Accept leaves the frontal layer inactive and its photo opaque black, whereas abort
        // leaves it active and white. The overlays' own flags are restored in both cases.
        EXPECT_FALSE(accepted.layerActive);
        EXPECT_EQ(accepted.photo, (Sprite::Color { 0, 0, 0, 255 }));
        EXPECT_FLOAT_EQ(accepted.position.y, 0.0f);
        EXPECT_TRUE(accepted.design) << "the frontal design shows again as before";
        EXPECT_EQ(accepted.guides, before.guides);
        EXPECT_EQ(accepted.measures, before.measures);
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        EXPECT_EQ(shownScene()->contentLayerAt(0), frontal());
        EXPECT_TRUE(shownScene()->selection().empty());
    }
    // The accept button is no longer connected, and a second accept does nothing.
    emit select->transformAccepted();
    design->acceptContentLayerSetup();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(PhotoPlacementTest, AbortShowsTheFrontalPhotoWithEveryOverlay)
{
    // Switching the guides off beforehand tells restoring apart from switching everything on:
    // after the abort the design is active but the guides are not.
    design->setGuidesLayerActive(false);
    showOcclusalPhoto();
    design->abortContentLayerSetup();
    EXPECT_FALSE(design->isLayerSetupActive());
    const FrontalState aborted = frontalState();
    EXPECT_TRUE(aborted.layerActive);
    EXPECT_EQ(aborted.photo, whitePhoto);
    EXPECT_FLOAT_EQ(aborted.position.y, 0.0f);
    EXPECT_TRUE(aborted.design);
    EXPECT_FALSE(aborted.guides) << "the guides keep what they showed before";
    const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
    EXPECT_TRUE(frontal()->lipMaskLayer()->isActive());
    EXPECT_EQ(shownScene()->contentLayerAt(0), frontal());
}

TEST_F(PhotoPlacementTest, LeavingTheScreenWhilePlacingPutsTheFrontalPhotoBack)
{
    showOcclusalPhoto();
    // Taken before leaving, because frontal() goes through the shown scene; the shared pointer
    // also keeps the layer alive for the checks below.
    const std::shared_ptr<ContentLayer> layer = frontal();
    QSignalSpy finished(design.get(), &LMViewControllerBase::contentLayerSetupFinished);
    design->viewWillDisappear();
    EXPECT_FALSE(design->isLayerSetupActive());
    EXPECT_EQ(finished.count(), 1);
    // The screen has let go of its scene; the frontal layer is as the abort left it.
    EXPECT_TRUE(layer->isActive());
    EXPECT_EQ(layer->primaryPhoto()->color(), whitePhoto);
    EXPECT_TRUE(layer->designLayers().front()->isActive());
}

TEST_F(PhotoPlacementTest, TheFrontalLipMaskComesBackAsItWasShown)
{
    // The helper's fatal failures would end only the helper, so the macro passes them on and stops
    // the test.
    ASSERT_NO_FATAL_FAILURE(drawLipMask(design.get()));
    struct LipMaskState
    {
        bool layer;
        bool shadow;
        Sprite::Color image;
    };
    const auto lipMaskState = [this] {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<MaskLayer> mask = frontal()->lipMaskLayer();
        return LipMaskState { mask->isActive(), mask->mouthShadow()->isActive(), mask->maskSprite()->color() };
    };
    constexpr Sprite::Color transparent { 0, 0, 0, 0 };
    // Accept gives the mask image back the colour it had, while abort makes it white whatever it
    // was. Only the last row therefore ends with a colour other than the one it began with.
    const struct Case
    {
        const char *name;
        Sprite::Color imageBefore;
        bool abort;
        Sprite::Color imageAfter;
    } cases[] = {
        { "shown, accepted", whitePhoto, false, whitePhoto },
        { "hidden, accepted", transparent, false, transparent },
        { "shown, aborted", whitePhoto, true, whitePhoto },
        { "hidden, aborted", transparent, true, whitePhoto },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A round may end with another photo shown, so the next one first returns to the frontal
        // photo.
        if (shownLayer()->tag() != RequiredFrontal)
            design->setActivePhotoTag(RequiredFrontal);
        {
            const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
            // The inner block releases the lock before the photo switch below runs.
            frontal()->lipMaskLayer()->maskSprite()->setColor(c.imageBefore, false);
        }
        design->setActivePhotoTag(RequiredOcclusal);
        // Where the switch alone does not begin a placement, it is started here, so that every
        // round reaches the mode.
        if (!design->isLayerSetupActive())
            design->startContentLayerSetup();
        ASSERT_TRUE(design->isLayerSetupActive());
        const LipMaskState placing = lipMaskState();
        EXPECT_FALSE(placing.layer) << "the lip mask is out of the way while placing";
        EXPECT_FALSE(placing.shadow);

        if (c.abort)
            design->abortContentLayerSetup();
        else
            design->acceptContentLayerSetup();
        const LipMaskState after = lipMaskState();
        // The layer and its shadow come back active even in the hidden rounds, because there the
        // hiding lies in the image's transparent colour and not in these flags.
        EXPECT_TRUE(after.layer);
        EXPECT_TRUE(after.shadow);
        EXPECT_EQ(after.image, c.imageAfter);
    }
}
