/*
 * Checks how the proportion guide turns a half width, a length and a smile curve into seven
 * vertical lines, sixteen tooth boxes, a percentage label and handle positions. Most tests start
 * from a fixture whose guide is already laid out in a scene, then drag a handle or call a setter
 * and read back positions, signals and undo steps. A drag changes the sizes at once, while the
 * lines are brought up to date by UpdateGuideLines() or a frame, so tests lay out again before
 * they read lines. Up is negative y: a length of 200 ends at y = -200.
 */
#include "GuideTestSupport.h"

#include "guides/GuideLine.h"
#include "guides/ProportionGuide.h"
#include "guides/SmileCurveGuide.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "scene/ElementType.h"
#include "simulation/SVGTemplateParser.h"
#include "strokes/Stroke.h"
#include "undo/UndoStack.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

// The ends and the middle fix the parabola: a = -162 / 450² = -0.0008. The two inner points do not
// lie on it, since it passes x = 225 at -0.0008 * 225² = -40.5, so a layout has to move them.
const std::vector<Vector2> archPoints { { -450, -162 }, { -225, 0 }, { 0, 0 }, { 225, 0 }, { 450, -162 } };

// Writes the points straight into the path of an existing curve, so createSmileCurve() must have
// run. The caller runs UpdateGuideLines() afterwards to bring the lines, handles and boxes into
// step with the new points.
void setCurve(ProportionGuide &guide, const std::vector<Vector2> &points)
{
    // Held by reference: a copy would take the points and leave the guide's curve as it was.
    Path<Vector2> &path = guide.smileCurve()->m_path;
    for (std::uint32_t i = 0; i < points.size(); ++i)
        path.setPoint(i, points[i]);
}

} // namespace

// HalfWidth 300, GuideLength 200, base point (0, 0), no transforms, and a smile curve of coefficients
// (-0.0008, 0, 0), laid out once.
class ProportionGuideTest : public GuideSceneTest
{
protected:
    // The curve has to exist before setCurve() writes into it, and the layout comes last, so that
    // each test starts from lines and boxes computed from archPoints.
    void SetUp() override
    {
        GuideSceneTest::SetUp();
        guide = addProportionGuide();
        guide->createSmileCurve();
        setCurve(*guide, archPoints);
        guide->UpdateGuideLines();
    }

    // A drag of a handle as the handle reports it: start, then one step to the point.
    void drag(const std::shared_ptr<ControlPointVersioned> &handle, const Vector2 &to)
    {
        // The start has to come first, because the guide measures the drag against its state at
        // that moment, such as the ratio of length to width. The finish is left to the caller:
        // some tests look at the guide while the drag is still open, others end or cancel it
        // themselves.
        handle->notifyMoveStarted();
        handle->setPosition(to);
    }

    std::shared_ptr<ProportionGuide> guide;
};

TEST_F(ProportionGuideTest, NewGuideBeforeItsFirstLayout)
{
    // Built directly and not added to a layer, unlike the fixture's guide. The argument is 0 here,
    // where FollowsTheMidlineGuide passes the id of a midline.
    auto fresh = std::make_shared<ProportionGuide>(0u);
    fresh->createChildren(handleTexture(28, 28), handleTexture(20, 20));
    EXPECT_EQ(fresh->type(), ElementType::ProportionGuide);
    EXPECT_FALSE(fresh->isSelectable());
    EXPECT_EQ(fresh->m_brushColor, packColor(255, 255, 255, 0));
    ASSERT_EQ(fresh->lines().size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Until a layout runs, the lines stand at provisional places 100 apart and 100 long,
        // unrelated to the half width or the length.
        EXPECT_TRUE(near(fresh->lines()[i]->m_path[0], Vector2(100.0f * float(i), 0.0f)));
        EXPECT_TRUE(near(fresh->lines()[i]->m_path[1], Vector2(100.0f * float(i), 100.0f)));
    }
    // Also provisional: the same default sizes give 68% once they are laid out.
    EXPECT_EQ(fresh->label()->text(), "80%");
    EXPECT_FALSE(fresh->label()->isActive());
    EXPECT_FALSE(fresh->centralTopLine()->isActive());
    EXPECT_TRUE(fresh->acceptButton()->isActive());
    EXPECT_FALSE(fresh->acceptButton()->isPersistent());
    EXPECT_EQ(fresh->acceptButton()->stateTextures().value(0), QStringLiteral(":/Manip/acceptButtonNormal.png"));
    EXPECT_EQ(fresh->acceptButton()->stateTextures().value(1), QStringLiteral(":/Manip/acceptButtonPressed.png"));
    // The default length of 200 puts this handle above the base point, and the move handle hangs
    // 60 below it.
    EXPECT_TRUE(near(fresh->lengthHandlePosition(), Vector2(0, -200)));
    EXPECT_TRUE(near(fresh->moveHandlePosition(), Vector2(0, 60)));
    // The two textures passed to createChildren() differ in width so that this can tell which one
    // the move handle got: the second.
    EXPECT_EQ(fresh->movementHandle()->Width, 20u);
    // Out of a scene the layout does nothing.
    fresh->UpdateGuideLines();
    EXPECT_TRUE(fresh->sectionBounds().empty());
}

TEST_F(ProportionGuideTest, LinesStartOnTheCurveAndEndAtTheLength)
{
    // The half width holds 2.19 central widths: 1 for the first tooth, 0.7 for the second and 0.49
    // for the third, each 0.7 of the one before. So 300 / 2.19 = 136.9863.
    EXPECT_NEAR(guide->centralWidth(), 136.9863f, 1e-4);
    struct Line
    {
        float x;
        float startY;
    };
    // The x values are 1, 1.7 and 2.19 central widths to each side of the middle. Each start lies
    // on the parabola: at x = 136.9863, y = -0.0008 * 136.9863² = -15.0122.
    const Line expected[] = { { -300, -72 }, { -232.8767f, -43.3853f }, { -136.9863f, -15.0122f }, { 0, 0 },
        { 136.9863f, -15.0122f }, { 232.8767f, -43.3853f }, { 300, -72 } };
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near(guide->lines()[i]->m_path[0], Vector2(expected[i].x, expected[i].startY)));
        EXPECT_TRUE(near(guide->lines()[i]->m_path[1], Vector2(expected[i].x, -200)));
    }
    EXPECT_TRUE(near(guide->startHandle()->position(), Vector2(-300, -72)));
    EXPECT_TRUE(near(guide->endHandle()->position(), Vector2(300, -72)));
    EXPECT_TRUE(near(guide->lengthHandlePosition(), Vector2(0, -200)));
    // The label is the central width over the length, 136.9863 / 200 = 68%. It sits in the middle
    // of the tooth left of the centre line, at half the central width and half the length.
    EXPECT_EQ(guide->label()->text(), "68%");
    EXPECT_TRUE(near(guide->label()->position(), Vector2(-68.4932f, -100)));
    EXPECT_TRUE(near(guide->centralTopLine()->m_path[0], Vector2(-136.9863f, -200)));

    // The ends and the middle keep their places, while the inner points move from y = 0 to -40.5,
    // onto the parabola through the other three.
    const Vector2 relaid[] = { { -450, -162 }, { -225, -40.5f }, { 0, 0 }, { 225, -40.5f }, { 450, -162 } };
    for (std::uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(near(guide->smileCurvePath()[i], relaid[i]));
    }
    EXPECT_TRUE(near(guide->smileCurveStartHandle()->position(), relaid[0]));
    EXPECT_TRUE(near(guide->smileCurveEndHandle()->position(), relaid[4]));
}

TEST_F(ProportionGuideTest, SixteenToothBoxesAndTheirTeeth)
{
    // The spy is made after the fixture's own layout, so the single signal belongs to the call
    // below.
    QSignalSpy sections(guide.get(), &ProportionGuide::sectionsChanged);
    guide->UpdateGuideLines();
    EXPECT_EQ(sections.count(), 1);

    const std::vector<BoundingBox> boxes = guide->sectionBounds();
    ASSERT_EQ(boxes.size(), 16u);
    // Boxes 5, 6 and 7 fill the gaps between neighbouring lines: box 6 runs from -232.8767 to
    // -136.9863, which gives centre -184.9315 and half width 47.9452. Further out the boxes keep
    // the half width of box 5 and step by that same 33.5616, so each overlaps half of the next.
    const float centres[] = { -434.2466f, -400.6849f, -367.1233f, -333.5616f, -300, -266.4384f, -184.9315f, -68.4932f };
    const float halfWidths[] = { 33.5616f, 33.5616f, 33.5616f, 33.5616f, 33.5616f, 33.5616f, 47.9452f, 68.4932f };
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(boxes[i].valid);
        EXPECT_TRUE(near(boxes[i].center, Vector2(centres[i], -100)));
        // The offset is the half size with its sign: centre -100 and offset -100 span the box from
        // y = 0 to y = -200.
        EXPECT_TRUE(near(boxes[i].offset, Vector2(halfWidths[i], -100)));
        // Mirrored on the other side.
        EXPECT_TRUE(near(boxes[15 - i].center, Vector2(-centres[i], -100)));
        EXPECT_TRUE(near(boxes[15 - i].offset, Vector2(halfWidths[i], -100)));
    }

    // Upper teeth by FDI number: quadrant 1 tooth t is box 8 - t, quadrant 2 tooth t is box 7 + t.
    struct Tooth
    {
        int fdi;
        float centre;
    };
    const Tooth teeth[] = { { 11, -68.4932f }, { 12, -184.9315f }, { 13, -266.4384f }, { 21, 68.4932f },
        { 22, 184.9315f }, { 23, 266.4384f } };
    for (const Tooth &tooth : teeth) {
        SCOPED_TRACE(tooth.fdi);
        // Tooth 13 splits into quadrant 1 and tooth 3, so it is box 8 - 3 = 5, centred at
        // -266.4384.
        const int t = tooth.fdi % 10;
        const int box = tooth.fdi / 10 == 1 ? 8 - t : 7 + t;
        EXPECT_NEAR(boxes[std::size_t(box)].center.x, tooth.centre, 1e-4);
    }
}

// Dragging an end handle keeps the ratio of length to half width that held at the start of the
// drag: 200 * 219 / 300 = 146. The central width becomes 219 / 2.19 = 100.
TEST_F(ProportionGuideTest, EndDragSetsTheWidthAndTheLengthFollows)
{
    QSignalSpy lengthChanged(guide.get(), &ProportionGuide::guideLengthChanged);
    drag(guide->endHandle(), Vector2(219, -72));
    EXPECT_DOUBLE_EQ(guide->halfWidth(), 219.0);
    EXPECT_NEAR(guide->centralWidth(), 100.0f, 1e-4);
    EXPECT_NEAR(guide->guideLengthValue(), 146.0f, 1e-3);
    EXPECT_NEAR(guide->lengthHandlePosition().y, -146.0f, 1e-3);
    EXPECT_EQ(lengthChanged.count(), 1);
    // The sizes and the length handle are already new, but the lines still wait for the next
    // layout.
    EXPECT_TRUE(guide->needsUpdate());
    EXPECT_TRUE(guide->isControlPointMoving());

    // The queued drag signals show the label and the top line while the drag lasts.
    QTRY_VERIFY(guide->label()->isActive());
    EXPECT_TRUE(guide->centralTopLine()->isActive());
    guide->endHandle()->notifyMoveFinished();
    // Hiding the label goes through the event loop as well, so a plain check right after the
    // finish could still see it active.
    QTRY_VERIFY(!guide->label()->isActive());
    EXPECT_FALSE(guide->centralTopLine()->isActive());
}

TEST_F(ProportionGuideTest, LengthDragAddsWhatTheHandleRose)
{
    // The handle rises from y = -200 to y = -230, and those 30 are added to the length of 200.
    drag(guide->lengthHandle(), Vector2(0, -230));
    EXPECT_NEAR(guide->guideLengthValue(), 230.0f, 1e-4);
    guide->UpdateGuideLines();
    EXPECT_TRUE(near(guide->lines()[3]->m_path[1], Vector2(0, -230)));
}

TEST_F(ProportionGuideTest, EndDragWithoutALengthToFollowLeavesTheLength)
{
    // The length handle on the base line: the ratio at the drag's start is not finite.
    guide->lengthHandle()->setPositionIfMoved(Vector2(0, 0));
    QSignalSpy lengthChanged(guide.get(), &ProportionGuide::guideLengthChanged);
    drag(guide->startHandle(), Vector2(-250, -72));
    EXPECT_DOUBLE_EQ(guide->halfWidth(), 250.0);
    // With no finite ratio to apply, the length keeps its value and no change is signalled, while
    // the width still follows the drag.
    EXPECT_FLOAT_EQ(guide->guideLengthValue(), 200.0f);
    EXPECT_EQ(lengthChanged.count(), 0);
    for (const Vector2 &p : { guide->lengthHandlePosition(), guide->moveHandlePosition() })
        EXPECT_TRUE(p.isFinite());
}

// The height of a curve end is held between twice the length above the base and one length below
// it, here -400 to 200. Both ends take the held height and stay mirrored in x, whichever of them
// was dragged. The cases run on one guide, each starting from the curve the last one left.
TEST_F(ProportionGuideTest, CurveEndsStayWithinTheirRangeAndShareOneHeight)
{
    struct Case
    {
        const char *name;
        bool startEnd;
        float draggedY;
        float expectedY;
    };
    const Case cases[] = {
        { "start, within", true, -100, -100 },
        { "start, below the length", true, 500, 200 },
        { "end, above twice the length", false, -900, -400 },
        { "end, within", false, 50, 50 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy curveChanged(guide.get(), &ProportionGuide::smileCurveChanged);
        const auto handle = c.startEnd ? guide->smileCurveStartHandle() : guide->smileCurveEndHandle();
        // The step of 30 in x checks the mirroring: the other end has to move by as much in the
        // opposite direction.
        drag(handle, Vector2(handle->position().x + 30, c.draggedY));
        EXPECT_EQ(curveChanged.count(), 1);
        // The handle itself is put back to the held height, not just the path point under it.
        EXPECT_FLOAT_EQ(handle->position().y, c.expectedY);
        const Path<Vector2> path = guide->smileCurvePath();
        EXPECT_FLOAT_EQ(path[0].y, c.expectedY);
        EXPECT_FLOAT_EQ(path[4].y, c.expectedY);
        EXPECT_FLOAT_EQ(path[0].x, -path[4].x);
        // The inner points lie on the new parabola.
        const CurveCoefficients curve = guide->smileCurveCoefficients();
        EXPECT_NEAR(path[1].y, curve.valueAt(path[1].x), 1e-3);
        EXPECT_NEAR(path[3].y, curve.valueAt(path[3].x), 1e-3);
    }
}

TEST_F(ProportionGuideTest, HidingLocksOnceAndUnlinksTheStrokes)
{
    QSignalSpy activeChanged(guide.get(), &SceneElement::activeChanged);
    QSignalSpy lockedChanged(guide.get(), &ProportionGuide::lockedChanged);
    // One call turns the guide and its handles inactive, locks it and drops the link to the
    // strokes.
    guide->hide();
    EXPECT_FALSE(guide->isActive());
    EXPECT_TRUE(guide->isLocked());
    ASSERT_EQ(activeChanged.count(), 1);
    EXPECT_FALSE(activeChanged.front().front().toBool());
    ASSERT_EQ(lockedChanged.count(), 1);
    EXPECT_FALSE(guide->isLinkedToStrokes());
    for (const std::shared_ptr<SceneElement> &child : { std::shared_ptr<SceneElement>(guide->startHandle()),
             std::shared_ptr<SceneElement>(guide->lengthHandle()), std::shared_ptr<SceneElement>(guide->acceptButton()),
             std::shared_ptr<SceneElement>(guide->smileCurveEndHandle()) })
        EXPECT_FALSE(child->isActive());

    // A second hide finds the guide already inactive and must not signal again.
    guide->hide();
    EXPECT_EQ(activeChanged.count(), 1);

    guide->show();
    EXPECT_FALSE(guide->isLocked());
    EXPECT_TRUE(guide->startHandle()->isActive());
    // Unlocking does not link the strokes again.
    EXPECT_FALSE(guide->isLinkedToStrokes());
}

// wait() blocks the test's thread, so nothing queued to that thread can run before the check. The
// lock therefore has to be set within hide() itself, on the loader's thread.
TEST_F(ProportionGuideTest, AGuideHiddenOnALoadersThreadIsLockedWhenTheLoaderReturns)
{
    std::unique_ptr<QThread> loader(QThread::create([&] { guide->hide(); }));
    loader->start();
    ASSERT_TRUE(loader->wait(30000));
    EXPECT_TRUE(guide->isLocked());
}

TEST_F(ProportionGuideTest, SettersOfWidthAndLength)
{
    guide->setCentralWidth(136.9863f);
    // The inverse of the layout's division: 136.9863 * 2.19 = 300.
    EXPECT_NEAR(guide->halfWidth(), 300.0f, 1e-3);
    QSignalSpy lengthChanged(guide.get(), &ProportionGuide::guideLengthChanged);
    // The sign is dropped: -150 gives a length of 150, with the handle at y = -150.
    guide->setGuideLength(-150.0f);
    EXPECT_FLOAT_EQ(guide->guideLengthValue(), 150.0f);
    EXPECT_NEAR(guide->lengthHandlePosition().y, -150.0f, 1e-4);
    EXPECT_EQ(lengthChanged.count(), 1);

    // Only the two end handles are put back on the path.
    const Vector2 length = guide->lengthHandlePosition();
    guide->syncControlPoint(2);
    EXPECT_TRUE(near(guide->lengthHandlePosition(), length));
}

TEST_F(ProportionGuideTest, FlatAndIgnoredCurves)
{
    // A guide that is not interactive switches its curve off and draws flat lines from one length
    // below the base to one length above it, leaving the end handles where they were.
    guide->setInteractive(false);
    const Vector2 startHandle = guide->startHandle()->position();
    guide->UpdateGuideLines();
    EXPECT_FALSE(guide->smileCurve()->isActive());
    EXPECT_TRUE(near(guide->startHandle()->position(), startHandle));
    for (const auto &line : guide->lines()) {
        EXPECT_FLOAT_EQ(line->m_path[0].y, 200.0f);
        EXPECT_FLOAT_EQ(line->m_path[1].y, -200.0f);
    }

    guide->setInteractive(true);
    guide->setIgnoreSmileCurve(true);
    guide->UpdateGuideLines();
    for (const auto &line : guide->lines()) {
        // When the curve is ignored, the lines run far past the scene in both directions, and the
        // length handle goes to their far end.
        EXPECT_FLOAT_EQ(line->m_path[0].y, -99999.0f);
        EXPECT_FLOAT_EQ(line->m_path[1].y, 99999.0f);
    }
    EXPECT_FLOAT_EQ(guide->lengthHandlePosition().y, 99999.0f);
    // The boxes are still measured by the guide length and not by the long lines: half of 200
    // gives -100.
    EXPECT_NEAR(guide->sectionBounds()[7].center.y, -100.0f, 1e-4);
}

// Sizes that would lead to a division by zero or to values that are not numbers must still give
// finite lines and boxes.
TEST_F(ProportionGuideTest, DegenerateSizesLayOutFiniteGeometry)
{
    struct Case
    {
        const char *name;
        float halfWidth;
        float guideLength;
        const char *label;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // With no length the division uses 1 instead: 136.9863 / 1 shows as 13699%. A width that is
    // not a number counts as 0, and a ratio that is not finite leaves the label empty.
    const Case cases[] = {
        { "no width", 0.0f, 200.0f, "0%" },
        { "no length", 300.0f, 0.0f, "13699%" },
        { "width not a number", std::nanf(""), 200.0f, "0%" },
        { "infinite width", infinity, 200.0f, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        guide->setHalfWidth(c.halfWidth);
        guide->setGuideLengthValue(c.guideLength);
        guide->UpdateGuideLines();
        EXPECT_EQ(guide->label()->text(), c.label);
        // With an infinite width only the label is checked.
        if (std::isinf(c.halfWidth))
            continue;
        for (const auto &line : guide->lines()) {
            EXPECT_TRUE(line->m_path[0].isFinite());
            EXPECT_TRUE(line->m_path[1].isFinite());
        }
        for (const BoundingBox &box : guide->sectionBounds()) {
            EXPECT_TRUE(box.center.isFinite());
            EXPECT_TRUE(box.offset.isFinite());
        }
    }
}

// The cases share one guide and one history, so each starts from the placement the last one left.
// That is why the placement, the boxes and the step count are read afresh at the top of the loop.
TEST_F(ProportionGuideTest, EachHandleDragIsOneUndoStepOfTheGuidesPlacement)
{
    struct Case
    {
        const char *name;
        // A pointer to the getter, so that the table can name a handle; the handle itself is
        // fetched from the guide when its case runs.
        std::shared_ptr<ControlPointVersioned> (ProportionGuide::*handle)() const;
        Vector2 by;
        bool cancelled;
    };
    const Case cases[] = {
        { "end handle: the width", &ProportionGuide::endHandle, Vector2(-40, 0), false },
        { "length handle", &ProportionGuide::lengthHandle, Vector2(0, -30), false },
        { "move handle: the base point and the teeth with it", &ProportionGuide::movementHandle, Vector2(0, 25), false },
        { "curve end handle", &ProportionGuide::smileCurveEndHandle, Vector2(0, -20), false },
        { "a cancelled drag keeps what it moved", &ProportionGuide::startHandle, Vector2(30, 0), true },
    };
    UndoStack &history = *scene->undoStack();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProportionGuide::Placement before = guide->placement();
        const std::vector<BoundingBox> sectionsBefore = guide->sectionBounds();
        const int steps = history.count();
        const std::shared_ptr<ControlPointVersioned> handle = ((*guide).*c.handle)();
        ASSERT_TRUE(handle);
        drag(handle, handle->position() + c.by);
        if (c.cancelled)
            emit handle->controlPointMoveCancelled();
        else
            handle->notifyMoveFinished();
        // The layout has to run before the state after the drag is recorded, since the curve
        // points and boxes compared later are its results.
        guide->UpdateGuideLines();
        const ProportionGuide::Placement after = guide->placement();
        // A drag without effect would make the undo checks below pass for nothing.
        ASSERT_FALSE(after == before) << "the drag changed nothing";
        const std::vector<BoundingBox> sectionsAfter = guide->sectionBounds();
        ASSERT_EQ(history.count(), steps + 1);

        // What the drag set; what the layout derives from it (the handles' places) follows.
        const auto expectPlacement = [&](const ProportionGuide::Placement &expected) {
            const ProportionGuide::Placement now = guide->placement();
            EXPECT_DOUBLE_EQ(now.halfWidth, expected.halfWidth);
            EXPECT_DOUBLE_EQ(now.guideLength, expected.guideLength);
            EXPECT_TRUE(near(now.midlineBase, expected.midlineBase));
            ASSERT_EQ(now.smileCurve.size(), expected.smileCurve.size());
            for (std::size_t i = 0; i < now.smileCurve.size(); ++i)
                EXPECT_TRUE(near(now.smileCurve[i], expected.smileCurve[i], 0.01f));
        };
        // Made after the drag and its layout, so it counts the signals of the undo alone.
        QSignalSpy sections(guide.get(), &ProportionGuide::sectionsChanged);
        history.undo();
        expectPlacement(before);
        // No layout is requested here: the undo itself has to bring the boxes back.
        ASSERT_EQ(guide->sectionBounds().size(), sectionsBefore.size());
        for (std::size_t i = 0; i < sectionsBefore.size(); ++i)
            EXPECT_TRUE(near(guide->sectionBounds()[i].center, sectionsBefore[i].center));
        EXPECT_GT(sections.count(), 0) << "the teeth that follow the guide are told";
        history.redo();
        expectPlacement(after);
        for (std::size_t i = 0; i < sectionsAfter.size(); ++i)
            EXPECT_TRUE(near(guide->sectionBounds()[i].center, sectionsAfter[i].center));
    }
    // A press and release that moves nothing is no step.
    const int steps = history.count();
    guide->endHandle()->notifyMoveStarted();
    guide->endHandle()->notifyMoveFinished();
    EXPECT_EQ(history.count(), steps);
}

TEST_F(ProportionGuideTest, FollowsTheMidlineGuide)
{
    const auto midline = addMidline();
    auto follower = std::make_shared<ProportionGuide>(midline->id());
    follower->createChildren(handleTexture(28, 28), handleTexture(28, 28));
    layer->addElement(follower);
    midline->setHandlePosition(Vector2(40, 0));
    // The midline has moved, but the follower takes its new x when the frame is run.
    frame();
    EXPECT_FLOAT_EQ(follower->midlineBasePoint().x, 40.0f);
    EXPECT_FLOAT_EQ(follower->moveHandlePosition().x, 40.0f);
    // The test never calls createSmileCurve() on the follower; it has a curve once it has been in
    // a scene for a frame.
    EXPECT_TRUE(follower->hasSmileCurve());

    // The move handle stays on the midline and moves the base point up and down.
    drag(follower->movementHandle(), Vector2(90, 160));
    // The x of 90 is dropped in favour of the midline's 40. The base point lies 60 above the
    // handle, so y = 160 gives 100.
    EXPECT_TRUE(near(follower->moveHandlePosition(), Vector2(40, 160)));
    EXPECT_TRUE(near(follower->midlineBasePoint(), Vector2(40, 100)));
}

TEST(ProportionGuideCurveTest, TemplateScaledToTheHalfWidth)
{
    QFile file(QStringLiteral(":/SmileCurveGuide.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    SVGTemplateParser parser;
    BoundingBox document;
    const auto shapes = parser.parse(QString::fromUtf8(file.readAll()), document);
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_TRUE(near(document.offset, Vector2(144, 72)));
    // The five path points in the template's own units, centred on 0 and 144 wide.
    const Vector2 onCurve[] = { { -72, -8.8f }, { -50.9f, 3.7f }, { 0, 8.9f }, { 50.9f, 3.6f }, { 72, -8.9f } };
    ASSERT_EQ(shapes.front()->m_path.size(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(near(shapes.front()->m_path[i], onCurve[i]));

    // Out of a scene the curve keeps the template's shape, scaled to HalfWidth 300.
    auto guide = std::make_shared<ProportionGuide>(0u);
    guide->createChildren(handleTexture(28, 28), handleTexture(28, 28));
    guide->createSmileCurve();
    const auto first = guide->smileCurve();
    // Creating the curve again keeps the existing object, so edits to its points and pointers to
    // it survive a second call.
    guide->createSmileCurve();
    EXPECT_EQ(guide->smileCurve(), first);
    EXPECT_EQ(first->type(), ElementType::SmileCurveGuide);
    EXPECT_FALSE(first->isSelectable());
    // The scale is 300 / 144 = 2.0833, and the scaled half size of the document, (300, 150), is
    // then taken off. The first point gives x = -72 * 2.0833 - 300 = -450 and y = -8.8 * 2.0833 -
    // 150 = -168.33.
    const Vector2 scaled[]
        = { { -450, -168.33f }, { -406.04f, -142.29f }, { -300, -131.46f }, { -193.96f, -142.5f }, { -150, -168.54f } };
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(near(guide->smileCurvePath()[i], scaled[i], 0.01f));
    EXPECT_EQ(guide->smileCurveStartHandle()->userData, 4);
    EXPECT_EQ(guide->smileCurveEndHandle()->userData, 5);
    EXPECT_TRUE(near(guide->smileCurveStartHandle()->position(), scaled[0], 0.01f));
}

TEST_F(ProportionGuideTest, CurveBuiltInASceneIsLaidOutSymmetric)
{
    // The curve's points lie relative to the base point: wherever the base lies when the curve is built
    // (a guide placed on a face before its first layout), the curve has the same shape.
    const Vector2 bases[] = { { 0, 0 }, { -238, -804 } };
    for (const Vector2 &base : bases) {
        SCOPED_TRACE(base.y);
        auto fresh = addProportionGuide();
        fresh->setMidlineBasePoint(base);
        QSignalSpy sections(fresh.get(), &ProportionGuide::sectionsChanged);
        fresh->createSmileCurve();
        // Building the curve does not signal sectionsChanged, although the boxes are there
        // afterwards.
        EXPECT_EQ(sections.count(), 0);
        // In a scene the template's shape gives way to a parabola through the base point. The ends
        // keep -168.33, and the points halfway out get a quarter of it, -42.08.
        const Vector2 laidOut[]
            = { { -450, -168.33f }, { -225, -42.08f }, { 0, 0 }, { 225, -42.08f }, { 450, -168.33f } };
        for (std::uint32_t i = 0; i < 5; ++i)
            EXPECT_TRUE(near(fresh->smileCurvePath()[i], laidOut[i], 0.01f));
        EXPECT_TRUE(near(fresh->smileCurve()->position(), base, 0.01f));
        EXPECT_EQ(fresh->sectionBounds().size(), 16u);
    }
}

TEST_F(ProportionGuideTest, AGuideMadeNarrowerOrWiderBendsItsCurveInProportion)
{
    // The curve of the fixture sags 162 at 1.5 half widths (450) from the base; a guide placed on a small or
    // a large photo keeps that sag in proportion to its width, and its lines start on the curve so bent.
    const float ratios[] = { 0.05f, 0.5f, 2.0f, 7.5f };
    // The ratios refer to the fixture's width and not to the previous pass, but the curve is bent
    // anew from the shape the previous pass left, so the proportion has to survive the whole
    // chain.
    for (const float ratio : ratios) {
        SCOPED_TRACE(ratio);
        guide->setCentralWidth(136.9863f * ratio);
        guide->UpdateGuideLines();
        const float h = 300.0f * ratio;
        EXPECT_NEAR(guide->halfWidth(), h, 1e-3f * h);
        EXPECT_TRUE(near(guide->smileCurvePath()[0], Vector2(-1.5f * h, -162.0f * ratio), 1e-3f * h));
        EXPECT_TRUE(near(guide->smileCurvePath()[4], Vector2(1.5f * h, -162.0f * ratio), 1e-3f * h));
        EXPECT_TRUE(near(guide->lines().front()->m_path[0], Vector2(-h, -72.0f * ratio), 1e-3f * h));
        // Width and sag both grow by the ratio, so the coefficient shrinks by it: at ratio 2 the
        // end lies at (900, -324), and -324 / 900² = -0.0004.
        EXPECT_NEAR(guide->smileCurveCoefficients().a, -0.0008f / ratio, 1e-3f * 0.0008f / ratio);
    }
}

TEST_F(ProportionGuideTest, TheAcceptButtonStaysClearOfTheHandlesAtAnyZoom)
{
    // Beyond the smile curve's end handle (at 1.5 half widths) by half a half width, or by 40 points on
    // screen when the guide shows so small that half a half width would let a handle cover the button.
    struct Case
    {
        const char *name;
        float zoom;
        float expectedGap;
    };
    // The gap is the larger of 150 and 40 * zoom * content scale factor. At zoom 0.5 the second is
    // 40 * 0.5 * 2 = 40, so 150 holds; at zoom 5 it is 400 and takes over.
    const Case cases[] = {
        { "a guide shown large", 0.5f, 150.0f },
        { "a guide shown small", 5.0f, 40.0f * 5.0f * 2.0f },
    };
    guide->setAcceptButtonActive(true);
    context->contentScaleFactor = 2.0f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SceneView view = panel->view;
        view.setZoom(c.zoom, false);
        panel->setViewBounds(view);
        frame();
        const Vector2 button = guide->acceptButton()->position();
        EXPECT_TRUE(near(button, Vector2(450.0f + c.expectedGap, 0.0f), 0.01f));
        const Vector2 curveEnd = guide->smileCurveEndHandle()->position();
        // The button lies on the base line and the curve's end above it, so the true distance is
        // larger than the gap in x. The 0.01 allows for rounding.
        EXPECT_GE(Vector2::distance(button, curveEnd), 40.0f * c.zoom * 2.0f - 0.01f);
    }
}
