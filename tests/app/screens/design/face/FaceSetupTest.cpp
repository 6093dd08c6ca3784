// The design screen's face set-up in a real view: the midline and the proportion guide slid onto the
// case's landmarks, repeated set-ups, the guide's accept button and the upper outlines locked with it.
#include "../DesignTestSupport.h"

#include "LogRecorder.h"
#include "case/LMCaseCalibrationInfo.h"
#include "case/LMCaseFile.h"
#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "primitives/ManipButton.h"
#include "quick/RenderTask.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "screens/base/LMFeatureDetectorController.h"
#include "strokes/Stroke.h"

#include <QAbstractAnimation>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace LibVellox;
using namespace DesignTest;

namespace {

// A mouth outline of eight points, 200 wide and 60 high, whose points 2 and 6 lie at y 300 and 340.
const QList<QPoint> mouth { { 400, 310 }, { 450, 290 }, { 500, 300 }, { 550, 290 }, { 600, 310 }, { 550, 350 },
    { 500, 340 }, { 450, 340 } };
// With the midline at x 500 the rightmost point lies 40 away, and the width the first case below
// expects is 40 x 1.25 = 50.
const QList<QPoint> noseBase { { 470, 200 }, { 490, 205 }, { 500, 210 }, { 540, 205 } };

// Gives the tests a view of the set-up animations. The list holds QPointers, so an entry can
// outlast its animation; that is why listed and living set-ups are counted separately.
class FaceSetupController : public TestDesignController
{
public:
    int setupsAlive() const
    {
        // A QPointer turns null once its object is destroyed, so deleted animations still in the
        // list add 0 here, while setupsListed() counts them.
        int alive = 0;
        for (const QPointer<QAbstractAnimation> &group : faceSetup().setupAnimations())
            alive += group ? 1 : 0;
        return alive;
    }
    int setupsListed() const { return int(faceSetup().setupAnimations().size()); }
    QAbstractAnimation *lastSetup() const
    {
        // Null has two causes: no set-up has been listed yet, or the newest one has already been
        // deleted. Callers have to check the result.
        const QList<QPointer<QAbstractAnimation>> &setups = faceSetup().setupAnimations();
        return setups.isEmpty() ? nullptr : setups.last().data();
    }
};

} // namespace

// Runs the shared design view with a FaceSetupController in place of the fixture's usual
// controller. A test opens the screen, hands over a face, applies the set-up and waits for its
// animation before it reads the guides.
class FaceSetupTest : public DesignViewTest
{
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        // The base set-up comes first because this replaces the controller held in design. The new
        // object then needs its own application controller and render item before a test opens the
        // screen.
        design = std::make_unique<FaceSetupController>();
        design->setAppController(QVariant::fromValue<QObject *>(&appHost));
        design->setRenderItem(QVariant::fromValue<QObject *>(item));
    }
    // The cast is unchecked and relies on SetUp() having put a FaceSetupController into design. A
    // test that replaces design with another type must not call this.
    FaceSetupController *setup() const { return static_cast<FaceSetupController *>(design.get()); }

    std::shared_ptr<ProportionGuide> guide() const
    {
        // The layer tree is read under the scene lock, which ends on return. The shared pointer
        // handed out keeps the guide alive after that. The result is null without a guides layer
        // or when key 7 holds another kind of guide.
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<GuidesLayer> guides = shownLayer()->guidesLayer();
        return guides ? std::dynamic_pointer_cast<ProportionGuide>(guides->guideByKey(7)) : nullptr;
    }
    std::shared_ptr<GuideLine> midline() const
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<GuidesLayer> guides = shownLayer()->guidesLayer();
        return guides ? std::dynamic_pointer_cast<GuideLine>(guides->guideByKey(5)) : nullptr;
    }
    void setFace(const QMap<int, FaceData::Feature> &features)
    {
        // Replaces the detector's whole face, so features of an earlier call do not linger.
        // Nothing moves until applyFaceFeaturesSetup() is called.
        FaceData face;
        face.setFeatures(features);
        design->featureDetectorController()->setFaceData(face);
    }
    void waitForSetup() const
    {
        // The set-up is animated, so positions read before the group stops are values on the way.
        // A failed assertion leaves only this helper; the calling test carries on.
        QAbstractAnimation *group = setup()->lastSetup();
        ASSERT_TRUE(group);
        QTRY_COMPARE_WITH_TIMEOUT(group->state(), QAbstractAnimation::Stopped, 10000);
    }
};

TEST_F(FaceSetupTest, TheGuideTakesItsWidthAndLengthFromTheFace)
{
    openDesignScreen();
    ASSERT_TRUE(guide());
    ASSERT_TRUE(midline());
    // Set before the set-up is applied, because the midline slides to this x and the guide's width
    // is measured from it.
    openCase->caseFile->calibrationInfo()->setMidlineX(500.0f);

    struct Case
    {
        const char *name;
        QMap<int, FaceData::Feature> features;
        float centralWidth;
        // Expected widths are 1.25 times the edge's distance from the midline: 40 gives 50 and 18
        // gives 22.5. The expected length is again 1.25 times the width: 62.5 and 28.125.
        float guideLength;
        float basePos;
    };
    // The mouth's points 2 and 6 at y 300 and 340, its outline 60 high: the incisors' edges a quarter of the
    // inner opening's height below its middle (320 + 15), or half the outer outline's height (320 + 30).
    const Case cases[] = {
        { "nose base and inner mouth",
            { { 4, faceFeature(4, noseBase) }, { 8, faceFeature(8, mouth) }, { 7, faceFeature(7, {}) } }, 50.0f,
            62.5f, 335.0f },
        // Without a nose base the edge lies at 200 x 0.6 x 0.5 x 0.3 = 18 from the midline.
        { "outer mouth only", { { 7, faceFeature(7, mouth) } }, 22.5f, 28.125f, 350.0f },
    };
    // Both cases run on the same open screen, so the second also shows that a new set-up
    // overwrites the width, length and base left by the first.
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        setFace(test.features);
        design->applyFaceFeaturesSetup();
        waitForSetup();
        EXPECT_NEAR(midline()->position(), 500.0f, 1e-3);
        EXPECT_NEAR(guide()->midlineBasePos(), test.basePos, 1e-3);
        EXPECT_NEAR(guide()->centralWidth(), test.centralWidth, 1e-3);
        EXPECT_NEAR(guide()->guideLengthValue(), test.guideLength, 1e-3);
    }
    ASSERT_TRUE(ScreenTest::saveScreenshot(grab(), QStringLiteral("FaceSetup_Guide")));
}

TEST_F(FaceSetupTest, WithoutLipsOnlyTheMidlineMoves)
{
    openDesignScreen();
    // A negative x checks that the midline takes a position left of the origin as it is.
    openCase->caseFile->calibrationInfo()->setMidlineX(-30.0f);
    // Read before the set-up, as these are the values the guide must still have afterwards.
    const float width = guide()->centralWidth();
    const float base = guide()->midlineBasePos();
    setFace({ { 4, faceFeature(4, noseBase) } });
    // Recording starts just before the set-up, so the count of 1 below covers this set-up alone.
    LogRecorder log;
    design->applyFaceFeaturesSetup();
    // A set-up without lips still lists an animation, the one for the midline; otherwise the wait
    // would fail on a null group.
    waitForSetup();
    EXPECT_EQ(log.count(QStringLiteral("lmx"),
                  QStringLiteral("No lip landmarks; skipping proportion-guide setup (non-full-face primary photo)")),
        1);
    EXPECT_NEAR(midline()->position(), -30.0f, 1e-3);
    EXPECT_FLOAT_EQ(guide()->centralWidth(), width);
    EXPECT_FLOAT_EQ(guide()->midlineBasePos(), base);
}

TEST_F(FaceSetupTest, OnlyTheFirstAcceptAfterASetUpFitsTheTeethsTextures)
{
    openDesignScreen();
    setFace({ { 8, faceFeature(8, mouth) } });
    design->applyFaceFeaturesSetup();
    waitForSetup();
    // Emits the guide's accept signal, draws two frames and counts the texture refits finished
    // meanwhile. Each call has its own spy, created before the signal, so the counts of two
    // accepts do not add up.
    const auto refitsAfterAccept = [&] {
        QSignalSpy tasks(item, &VelloxItem::renderTaskDone);
        emit guide()->accepted();
        grab();
        // Any task queued by the accept has run once a second frame is drawn.
        grab();
        QCoreApplication::processEvents();
        // The first argument of renderTaskDone is the finished task. Other kinds of task also
        // arrive here and are left out by type.
        return std::count_if(tasks.begin(), tasks.end(), [](const QList<QVariant> &done) {
            return done.first().value<RenderTask>().type() == int(RenderTask::RefitStrokeTexture);
        });
    };
    const auto first = refitsAfterAccept();
    EXPECT_GT(first, 0) << "the first accept fits every closed tooth";
    // Fewer is asked for, not zero, so a later accept may still refit some strokes as long as it
    // does not repeat the full round.
    EXPECT_LT(refitsAfterAccept(), first) << "later accepts do not fit them again";
}

TEST_F(FaceSetupTest, ANewSetUpReplacesTheOneBefore)
{
    openDesignScreen();
    setFace({ { 8, faceFeature(8, mouth) } });
    design->applyFaceFeaturesSetup();
    // Kept as a QPointer so that the test can see the animation being destroyed; a plain pointer
    // would dangle after the replacement.
    QPointer<QAbstractAnimation> first = setup()->lastSetup();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->state(), QAbstractAnimation::Running);
    design->applyFaceFeaturesSetup();
    // The old entry leaves the list at once, although its object may live until the event loop
    // runs. QTRY_VERIFY below runs that loop while it waits.
    EXPECT_EQ(setup()->setupsListed(), 1);
    QTRY_VERIFY(first.isNull()); // deleted later
    EXPECT_EQ(setup()->setupsAlive(), 1);
    waitForSetup();
    // A finished set-up stays until the next one.
    EXPECT_EQ(setup()->setupsAlive(), 1);
}

TEST_F(FaceSetupTest, TheUpperOutlinesFollowTheGuidesLock)
{
    openDesignScreen();
    // Builds a small three-point outline. An empty tag skips setToothTag(), so that case has a
    // stroke that was never tagged rather than one tagged with an empty string.
    const auto outline = [](const QString &tag, bool closed) {
        auto stroke = std::make_shared<Stroke>();
        stroke->initialize();
        for (const Vector2 &point : { Vector2(0, 0), Vector2(10, 0), Vector2(10, 10) })
            stroke->m_path.addPoint(point);
        stroke->m_path.setClosed(closed);
        if (!tag.isEmpty())
            stroke->setToothTag(tag);
        return stroke;
    };
    struct Case
    {
        QString tag;
        bool closed;
        bool follows;
    };
    // In the two-digit tooth notation 11 and 28 are upper teeth, 31 and 48 lower ones. Only
    // closed, tagged outlines that are not lower teeth follow the lock, and X1 counts among them;
    // an open 11 does not.
    const Case cases[] = {
        { QStringLiteral("11"), true, true },
        { QStringLiteral("28"), true, true },
        { QStringLiteral("X1"), true, true },
        { QStringLiteral("31"), true, false },
        { QStringLiteral("48"), true, false },
        { QString(), true, false },
        { QStringLiteral("11"), false, false },
    };
    std::vector<std::shared_ptr<Stroke>> strokes;
    {
        // The lock covers the exchange of the children and ends with the block, before the guide's
        // signal is emitted.
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<DesignLayer> layer = shownDesignLayer();
        // The loop walks a copy of the child list, because removeChild() changes the layer's own
        // list during the iteration.
        for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(layer->children()))
            layer->removeChild(child);
        for (const Case &test : cases) {
            strokes.push_back(outline(test.tag, test.closed));
            layer->addChild(strokes.back());
        }
    }
    QSignalSpy unlinked(design.get(), &LMViewControllerBase::guideUnlinkedChanged);
    // The signal is emitted by hand, so this checks the controller's answer to it and not the
    // guide's own locking.
    emit guide()->lockedChanged(true);
    EXPECT_EQ(unlinked.size(), 1);
    // A locked outline (without an active fill) can no longer be selected.
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        SCOPED_TRACE(cases[i].tag.toStdString() + (cases[i].closed ? " closed" : " open"));
        EXPECT_EQ(strokes[i]->isSelectable(), !cases[i].follows);
    }
    // Unlocking hands the outlines back to the design layers, which then apply their own lock rule.
    QSignalSpy layers(design.get(), &LMViewControllerBase::designLayersActiveChanged);
    emit guide()->lockedChanged(false);
    // The spy has been counting since the lock, so 2 means one further signal for the unlock.
    EXPECT_EQ(unlinked.size(), 2);
    EXPECT_EQ(layers.size(), 1);
    EXPECT_TRUE(design->designLayersActive());
}

TEST_F(FaceSetupTest, TheAcceptButtonIsShownOnRequest)
{
    openDesignScreen();
    const std::shared_ptr<ProportionGuide> proportion = guide();
    ASSERT_TRUE(proportion && proportion->acceptButton());
    // Switched off first, so that the active button below can only come from the request.
    proportion->setAcceptButtonActive(false);
    design->showProportionGuideAccept();
    EXPECT_TRUE(proportion->acceptButton()->isActive());
}

TEST_F(FaceSetupTest, APhotosThumbnailIsRenewedOnceItsTilesAreReady)
{
    openDesignScreen();
    waitForSaves();
    const auto byName = std::make_shared<Sprite>();
    // A connection by signature text is resolved at run time and is false when a name or argument
    // does not match, hence the assertion. The second sprite connects through QMetaMethod, so the
    // slot has to work with both ways.
    ASSERT_TRUE(QObject::connect(
        byName.get(), SIGNAL(loadingFinished(int)), design.get(), SLOT(refreshThumbnailForPhoto(int))));
    const auto byMethod = std::make_shared<Sprite>();
    const QMetaMethod slot
        = design->metaObject()->method(design->metaObject()->indexOfSlot("refreshThumbnailForPhoto(int)"));
    ASSERT_TRUE(
        QObject::connect(byMethod.get(), QMetaMethod::fromSignal(&Sprite::loadingFinished), design.get(), slot));
    LogRecorder log;
    for (const auto &photo : { byName, byMethod }) {
        // Each sprite reports twice but is logged once, so four signals give two lines. Both name
        // the same photo, which shows that the limit belongs to the sending sprite and not to the
        // photo.
        emit photo->loadingFinished(RequiredFrontal);
        emit photo->loadingFinished(RequiredFrontal);
    }
    EXPECT_EQ(log.count(QStringLiteral("lmx"), QStringLiteral("Done generating tiles for image:  0")), 2);
}

TEST_F(FaceSetupTest, AGuideLinkedToTheTeethRefitsTheFrontalOutlinesWhenItChanges)
{
    openDesignScreen();
    const std::shared_ptr<ProportionGuide> proportion = guide();
    ASSERT_TRUE(proportion);
    struct Case
    {
        const char *name;
        bool linked;
        int layerTag;
        // A slot to invoke by name, or null to emit the guide's sectionsChanged() instead.
        const char *slot;
        bool refitted;
    };
    const Case cases[] = {
        { "unlinked", false, 0, "updateProportionGuide()", false },
        { "linked on another photo", true, 1, "updateProportionGuide()", false },
        { "linked on the frontal photo", true, 0, "updateProportionGuide()", true },
        { "linked, forced", true, 0, "forceUpdateProportionGuide()", true },
        { "linked, sections changed", true, 0, nullptr, true },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A central incisor far outside the guide.
        auto tooth = std::make_shared<Stroke>();
        // Each case gets a new tooth, as a refit changes the old one. Its box has the centre
        // (1005, 1006) and the half extents (5, 6).
        tooth->initialize();
        for (const Vector2 &point :
            { Vector2(1000, 1000), Vector2(1010, 1000), Vector2(1010, 1012), Vector2(1000, 1012) })
            tooth->m_path.addPoint(point);
        tooth->m_path.setClosed(true);
        tooth->setToothTag(QStringLiteral("11"));
        {
            const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
            const std::shared_ptr<DesignLayer> layer = shownDesignLayer();
            for (const std::shared_ptr<SceneElement> &child : SceneElement::ChildList(layer->children()))
                layer->removeChild(child);
            layer->addChild(tooth);
            // The layer's tag tells which photo is shown; 0 is the frontal one. With tag 1 the
            // same linked guide must leave the tooth alone.
            shownLayer()->setTag(test.layerTag);
            proportion->setLinkedToStrokes(test.linked);
        }
        const BoundingBox before = tooth->m_path.aabb();
        // invokeMethod() takes the bare name, so the closing "()" is cut off. It returns false for
        // an unknown method, which keeps a renamed slot from passing as "not refitted".
        if (test.slot)
            ASSERT_TRUE(QMetaObject::invokeMethod(design.get(), QByteArray(test.slot).chopped(2).constData()));
        else
            emit proportion->sectionsChanged();
        // Makes the box be worked out again from the points, so the comparison does not rest on a
        // stored box from before the refit.
        tooth->m_path.markDirty();
        const BoundingBox after = tooth->m_path.aabb();
        // A refit may change the path's points or move the whole element, so the box and the
        // position are both compared. A new stroke starts at (0, 0).
        const bool moved = !Vector2::almostEqual(before.center, after.center)
            || !Vector2::almostEqual(before.offset, after.offset)
            || !Vector2::almostEqual(tooth->position(), Vector2(0, 0));
        EXPECT_EQ(moved, test.refitted);
    }
    {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        shownLayer()->setTag(0);
        proportion->setLinkedToStrokes(true);
    }

    // Accepting the guide locks the guides.
    emit proportion->accepted();
    EXPECT_TRUE(design->guidesLayerLocked());
}
