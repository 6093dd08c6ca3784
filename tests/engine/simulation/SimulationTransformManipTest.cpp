/*
 * Drives the frame manipulator for simulation fills through its handles and checks the frame, the
 * fills' transforms, the undo stack and the stored fits. ManipScene builds a small scene with one
 * tooth and one fill, and either backs a fixture or is made afresh for a table row. A drag has a
 * fixed order: the grip reports the start, positions go to onControlPointMoved, and the grip
 * reports the finish, which closes one undo step. Between those calls the frame follows the
 * pointer; afterwards it is fitted to the tooth outline again, while the fill keeps its new
 * transform.
 */
#include "../math/MathPrinters.h"
#include "SimulationSceneSupport.h"

#include "gpu/Texture2D.h"
#include "primitives/ControlPointVersioned.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "simulation/SimulationTransformManip.h"
#include "undo/UndoCommand.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

const QString material = QStringLiteral(":/SimulationMaterials/LMX-Anteriores");

// A fill whose image carries an EXIF orientation, as a photo taken on its side would.
class OrientedFill : public SimulationComponent
{
public:
    OrientedFill(ElementId strokeId, int exifTag)
        : SimulationComponent(strokeId, SimulationtexTextureInfo())
    {
        // Set directly, so the orientation needs no image file: the record passed to the base is a
        // default one.
        m_exifTag = exifTag;
    }
};

// One tooth whose outline box is 25 x 33.33 around (50, 60), so that the fitted frame is 30 x 40
// (diagonal 50), with its fill, and a manipulator for the fill, added and initialised as the
// simulation tool does.
struct ManipScene
{
    ManipScene()
    {
        // The last argument holds half extents: 2 x 12.5 x 1.2 = 30 and 2 x 16.667 x 1.2 = 40 give
        // the fitted frame, from (35, 40) to (65, 80). Most expected numbers below rest on these
        // values.
        tooth = s.addTooth("11", Vector2(50.0f, 60.0f), Vector2(12.5f, 50.0f / 3.0f));
        tooth->setTemplateBasePath(material.toStdString());
        fill = SimulationScene::addFill(tooth);
        fill->setPosition(Vector2(50.0f, 60.0f));
        makeManip({ fill });
    }

    // Replaces manip, which handle, corner and drag then work on; an earlier manipulator is not
    // taken out of the scene. The targets need their place in the scene beforehand, and initialize
    // comes last, after which the frame can be read without an Update.
    void makeManip(std::list<std::shared_ptr<SimulationComponent>> targets)
    {
        manip = std::make_shared<SimulationTransformManip>(std::move(targets));
        s.scene->addElement(manip);
        manip->initialize();
    }

    // Takes 0 to 8: 0 to 3 are the corners, clockwise on screen from the frame's first corner, 4
    // to 7 the left, top, right and bottom edges, and 8 the move handle. Other numbers would index
    // past the scale handles unchecked.
    std::shared_ptr<ControlPointVersioned> handle(int userData) const
    {
        return userData == 8 ? manip->moveHandle() : manip->scaleHandles()[std::size_t(userData)];
    }

    // The path holds two opposite corners, 0 the smaller and 1 the larger coordinates. These are
    // not handle numbers: corner(1) is where handle 2 sits.
    Vector2 corner(int index) const { return manip->m_path[std::uint32_t(index)]; }
    Vector2 frameSize() const { return corner(1) - corner(0); }

    // Plays a whole drag, start to finish, so it leaves one undo step behind. The positions are
    // absolute scene points as the pointer would report them, not increments.
    void drag(int userData, const std::vector<Vector2> &positions)
    {
        const auto grip = handle(userData);
        grip->notifyMoveStarted();
        for (const Vector2 &p : positions)
            manip->onControlPointMoved(grip, p);
        grip->notifyMoveFinished();
    }

    // Declared first and so destroyed last, after the pointers below have let go of their
    // elements.
    SimulationScene s;
    std::shared_ptr<Stroke> tooth;
    std::shared_ptr<SimulationComponent> fill;
    std::shared_ptr<SimulationTransformManip> manip;
};

// Gives each TEST_F its own scene. ManipScene stays apart from the gtest base so that table tests
// can build one per row as a plain local.
class ManipTest : public ManipScene, public ::testing::Test
{
};

void expectNear(const Vector2 &actual, const Vector2 &expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

} // namespace

TEST_F(ManipTest, IsAnUnstoredStrokeFramingTheOutlineWithNineHandles)
{
    EXPECT_EQ(manip->type(), ElementType::Stroke);
    EXPECT_FALSE(manip->isPersistent());
    EXPECT_EQ(manip->m_brushColor, packColor(0xFC, 0xC0, 0x90, 0xFF));
    EXPECT_FLOAT_EQ(manip->m_brushRadius, 2.0f);
    expectNear(corner(0), Vector2(35.0f, 40.0f), 1e-4f);
    expectNear(corner(1), Vector2(65.0f, 80.0f), 1e-4f);
    // Fatal, because the loop below indexes the handles and would run past the end if some were
    // missing.
    ASSERT_EQ(manip->childCount(), 9u);
    for (int i = 0; i <= 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(handle(i)->userData, i);
        EXPECT_EQ(handle(i)->parentElement(), manip);
        ASSERT_TRUE(handle(i)->texture());
        EXPECT_EQ(handle(i)->texture()->path,
            i == 8 ? QStringLiteral(":/Manip/mask_moveHandle.png") : QStringLiteral(":/Manip/mask_scale_cp.png"));
        EXPECT_EQ(handle(i)->texture()->width, 32);
    }
}

TEST_F(ManipTest, UpdateLaysTheHandlesOutAroundTheFrameAndTheMoveHandleBelowIt)
{
    auto panel = std::make_shared<RenderPanel>();
    // The move handle hangs 32 x zoom below the bottom edge, here 16 scene units, so it lands at y
    // = 80 + 16 = 96. A zoom other than 1 shows that the factor is applied.
    panel->view.zoom = 0.5f;
    manip->Update(panel, nullptr);
    const Vector2 expected[9] = { Vector2(35.0f, 40.0f), Vector2(65.0f, 40.0f), Vector2(65.0f, 80.0f),
        Vector2(35.0f, 80.0f), Vector2(35.0f, 60.0f), Vector2(50.0f, 40.0f), Vector2(65.0f, 60.0f),
        Vector2(50.0f, 80.0f), Vector2(50.0f, 80.0f + 32.0f * 0.5f) };
    for (int i = 0; i <= 8; ++i) {
        SCOPED_TRACE(i);
        expectNear(handle(i)->position(), expected[i], 1e-4f);
    }

    // A move step starts from where the move handle was laid out.
    s.scene->undoStack()->beginMacro(L"drag");
    // The step is sent without notifyMoveStarted, so the macro opened above takes the place of the
    // one a drag would open. The corner moves by the same (4, -2) as the handle.
    manip->onControlPointMoved(handle(8), expected[8] + Vector2(4.0f, -2.0f));
    expectNear(corner(0), Vector2(39.0f, 38.0f), 1e-4f);
}

// The frame grows and shrinks around its centre, so pulling an edge out by 15 widens it by 30. The
// fill's factor is the new diagonal over the old one, applied to x for side edges, to y for top
// and bottom, and to both for corners.
TEST(SimulationTransformManipTest, EachHandleChangesTheFrameAndScalesTheFillByTheDiagonalsRatio)
{
    const auto diagonal = [](float w, float h) { return std::sqrt(w * w + h * h); };
    struct Case
    {
        const char *name;
        int userData;
        Vector2 position;
        Vector2 size; // the frame's size after the step
        Vector2 scale; // the fill's scale after the step
    };
    // Corner 0 worked through: the pointer (20, 40) lies (-30, -20) from the centre (50, 60).
    // Along the unit diagonal (-0.6, -0.8) that is 18 + 16 = 34 against a half diagonal of 25, so
    // the factor is 1.36 and the frame 30 x 1.36 by 40 x 1.36.
    const Case cases[] = {
        // Not (2, 1): the diagonals' ratio, 72.111 / 50.
        { "left edge out by 15", 4, Vector2(20.0f, 60.0f), Vector2(60.0f, 40.0f),
            Vector2(diagonal(60.0f, 40.0f) / 50.0f, 1.0f) },
        { "right edge out by 15", 6, Vector2(80.0f, 60.0f), Vector2(60.0f, 40.0f),
            Vector2(diagonal(60.0f, 40.0f) / 50.0f, 1.0f) },
        { "top edge in by 10", 5, Vector2(50.0f, 50.0f), Vector2(30.0f, 20.0f),
            Vector2(1.0f, diagonal(30.0f, 20.0f) / 50.0f) },
        { "bottom edge out by 5", 7, Vector2(50.0f, 85.0f), Vector2(30.0f, 50.0f),
            Vector2(1.0f, diagonal(30.0f, 50.0f) / 50.0f) },
        { "corner 2 along the diagonal", 2, Vector2(80.0f, 100.0f), Vector2(60.0f, 80.0f), Vector2(2.0f, 2.0f) },
        // Off the diagonal: the corner lands on the pointer's projection onto it.
        { "corner 0 off the diagonal", 0, Vector2(20.0f, 40.0f), Vector2(40.8f, 54.4f), Vector2(1.36f, 1.36f) },
        { "corner 1 off the diagonal", 1, Vector2(65.0f, 20.0f), Vector2(49.2f, 65.6f), Vector2(1.64f, 1.64f) },
        { "corner 3 inwards", 3, Vector2(41.0f, 72.0f), Vector2(18.0f, 24.0f), Vector2(0.6f, 0.6f) },
        { "move handle", 8, Vector2(0.0f, 0.0f), Vector2(30.0f, 40.0f), Vector2(1.0f, 1.0f) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each row keeps the start at 30 x 40 and the undo stack empty.
        ManipScene m;
        const Vector2 centre = (m.corner(0) + m.corner(1)) * 0.5f;
        const auto grip = m.handle(c.userData);
        grip->notifyMoveStarted();
        // No Update has laid the handles out here, so for the move handle the target (0, 0) has to
        // come out as a step of no length: the centre check below covers that row too.
        m.manip->onControlPointMoved(grip, c.position);
        // Read before the finish, which would fit the frame to the outline again and hide the
        // result of the step.
        expectNear(m.frameSize(), c.size, 1e-3f);
        expectNear((m.corner(0) + m.corner(1)) * 0.5f, centre, 1e-4f);
        expectNear(m.fill->scale(), c.scale, 1e-4f);
        grip->notifyMoveFinished();
        EXPECT_EQ(m.s.scene->undoStack()->count(), 1);
        EXPECT_EQ(m.s.scene->undoStack()->text(0), L"Fill Pinch/Pan");
    }
}

// Tags 6 and 8 are the quarter turns in EXIF, where the image's own x axis runs along the frame's
// height. The top edge therefore changes scale.x here, by sqrt(30² + 20²) / 50 = 0.721, where an
// upright fill changes scale.y.
TEST_F(ManipTest, AFillTurnedAQuarterScalesAlongItsOwnAxes)
{
    for (int exifTag : { 6, 8 }) {
        SCOPED_TRACE(exifTag);
        // The front child is the fill from the scene in the first round and the turned one from
        // the round before in the second, so the tooth holds one fill at a time.
        tooth->removeChild(tooth->children().front());
        auto turned = std::make_shared<OrientedFill>(tooth->id(), exifTag);
        turned->setInheritParentTransform(false);
        tooth->insertChildAt(turned, 0);
        makeManip({ turned });
        drag(5, { Vector2(50.0f, 50.0f) });
        expectNear(turned->scale(), Vector2(std::sqrt(30.0f * 30.0f + 20.0f * 20.0f) / 50.0f, 1.0f), 1e-4f);
    }
}

// The fit is kept in the fill's own stored transforms and in the simulation, under the material
// and the tooth's id. Both have to agree with what the fill shows after the finish.
TEST_F(ManipTest, ADragIsOneUndoStepThatStoresTheFitTwice)
{
    QSignalSpy started(manip.get(), &SimulationTransformManip::transformManipInteractionStarted);
    QSignalSpy finished(manip.get(), &SimulationTransformManip::transformManipInteractionFinished);
    const auto grip = handle(2);
    grip->notifyMoveStarted();
    EXPECT_EQ(started.count(), 1);
    // The frame and its grip are inactive between start and finish, and the finish turns both on
    // again.
    EXPECT_FALSE(manip->isActive());
    EXPECT_FALSE(grip->isActive());
    // The first step reaches 35 / 25 = 1.4 times the frame, the second 50 / 25 = 2 times. Measured
    // from the previous frame the second adds 2 / 1.4, so the product is 2; measured from the
    // start it would come to 2.8.
    manip->onControlPointMoved(grip, Vector2(71.0f, 88.0f));
    manip->onControlPointMoved(grip, Vector2(80.0f, 100.0f));
    // Each step measures against the frame the previous one left: the product is the whole ratio.
    expectNear(frameSize(), Vector2(60.0f, 80.0f), 1e-3f);
    grip->notifyMoveFinished();

    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(manip->isActive());
    EXPECT_TRUE(grip->isActive());
    expectNear(fill->scale(), Vector2(2.0f, 2.0f), 1e-4f);
    // The frame is back on the outline, enlarged by 1.2.
    expectNear(corner(0), Vector2(35.0f, 40.0f), 1e-4f);
    expectNear(corner(1), Vector2(65.0f, 80.0f), 1e-4f);

    ASSERT_EQ(fill->storedTransforms().count(fill->storedTransformKey()), 1u);
    expectNear(fill->storedTransforms().at(fill->storedTransformKey()).at(0), Vector2(2.0f, 2.0f), 1e-4f);
    const auto fit = s.simulation->storedComponentTransform(material, int(tooth->id()));
    ASSERT_TRUE(fit);
    expectNear(fit->scale, Vector2(2.0f, 2.0f), 1e-4f);
    EXPECT_EQ(fit->anchor, fill->anchor());
    EXPECT_EQ(fit->position, fill->position());

    ASSERT_EQ(s.scene->undoStack()->count(), 1);
    EXPECT_EQ(s.scene->undoStack()->text(0), L"Fill Pinch/Pan");
    s.scene->undoStack()->undo();
    // Undo has to bring back scale, anchor and position together, since the three make up one
    // placement.
    EXPECT_EQ(fill->scale(), Vector2(1.0f, 1.0f));
    EXPECT_EQ(fill->anchor(), Vector2(0.0f, 0.0f));
    EXPECT_EQ(fill->position(), Vector2(50.0f, 60.0f));
}

// A pan has to undo the fill's scale and angle to move it by the pointer's distance in the scene,
// which an unscaled, upright fill could not show.
TEST(SimulationTransformManipTest, TheMoveHandlePansTheTextureWithoutScalingIt)
{
    struct Case
    {
        const char *name;
        Vector2 scale;
        float angle;
    };
    const Case cases[] = { { "unequal scale", Vector2(2.0f, 0.5f), 0.0f }, { "turned", Vector2(1.5f, 1.5f), 0.3f } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManipScene m;
        // Lays the move handle out first, because a step is measured from its position.
        m.manip->Update(std::make_shared<RenderPanel>(), nullptr);
        m.fill->setScale(c.scale);
        m.fill->setAngle(c.angle);
        m.fill->updateTransform();
        // The image of the local origin is compared, so the check holds however the pan is split
        // between anchor and position.
        const Vector2 origin = m.fill->mapToScene(Vector2(0.0f, 0.0f));
        const Vector2 start = m.handle(8)->position();
        // The offsets are both taken from start, so the whole pan is (7, -3) and not the sum (12,
        // -6).
        m.drag(8, { start + Vector2(5.0f, -3.0f), start + Vector2(7.0f, -3.0f) });
        m.fill->updateTransform();
        expectNear(m.fill->mapToScene(Vector2(0.0f, 0.0f)), origin + Vector2(7.0f, -3.0f), 1e-3f);
        EXPECT_EQ(m.fill->scale(), c.scale);
        EXPECT_FLOAT_EQ(m.fill->angle(), c.angle);
        EXPECT_EQ(m.s.scene->undoStack()->count(), 1);
    }
}

TEST_F(ManipTest, ACancelledDragEndsLikeAFinishedOne)
{
    QSignalSpy finished(manip.get(), &SimulationTransformManip::transformManipInteractionFinished);
    const auto grip = handle(4);
    grip->notifyMoveStarted();
    manip->onControlPointMoved(grip, Vector2(20.0f, 60.0f));
    // Emitted in place of notifyMoveFinished; the cancel keeps the step on the undo stack instead
    // of rolling it back.
    emit grip->controlPointMoveCancelled();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(manip->isActive());
    expectNear(corner(0), Vector2(35.0f, 40.0f), 1e-4f);
    // The step is one closed undo entry; a stray finish afterwards does nothing more.
    ASSERT_EQ(s.scene->undoStack()->count(), 1);
    EXPECT_FALSE(s.scene->undoStack()->command(0)->isOpen());
    grip->notifyMoveFinished();
    EXPECT_EQ(finished.count(), 1);
}

// Several targets share one frame and one factor, and a single undo entry has to carry the
// placements of them both.
TEST_F(ManipTest, SeveralTargetsAreScaledAndMovedAsOneUndoStep)
{
    auto second = s.addTooth("21", Vector2(90.0f, 60.0f), Vector2(12.5f, 50.0f / 3.0f));
    auto secondFill = SimulationScene::addFill(second);
    secondFill->setPosition(Vector2(90.0f, 60.0f));
    makeManip({ fill, secondFill });
    // The union of both outlines' boxes, 65 x 33.33 around (70, 60), enlarged.
    expectNear(corner(0), Vector2(31.0f, 40.0f), 1e-4f);
    expectNear(corner(1), Vector2(109.0f, 80.0f), 1e-4f);

    struct Placement
    {
        Vector2 scale;
        Vector2 position;
        Vector2 anchor;
    };
    // Takes copies by value, so a snapshot stays as it was while later drags and undo steps change
    // the fills.
    const auto placements = [&] {
        std::vector<Placement> all;
        for (const auto &target : { fill, secondFill })
            all.push_back({ target->scale(), target->position(), target->anchor() });
        return all;
    };
    const auto expectPlacements = [&](const std::vector<Placement> &expected) {
        const std::vector<Placement> actual = placements();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            expectNear(actual.at(i).scale, expected.at(i).scale, 1e-4f);
            expectNear(actual.at(i).position, expected.at(i).position, 1e-4f);
            expectNear(actual.at(i).anchor, expected.at(i).anchor, 1e-4f);
        }
    };
    const std::vector<Placement> before = placements();
    // The right edge goes from 109 to 119, so the width grows by 20 from 78 to 98 and r is 105.85
    // / 87.66, about 1.21.
    drag(6, { Vector2(119.0f, 60.0f) });
    const float r = std::sqrt(98.0f * 98.0f + 40.0f * 40.0f) / std::sqrt(78.0f * 78.0f + 40.0f * 40.0f);
    for (const auto &target : { fill, secondFill })
        expectNear(target->scale(), Vector2(r, 1.0f), 1e-4f);
    const std::vector<Placement> scaled = placements();
    // The move handle pans both in a second drag.
    manip->Update(std::make_shared<RenderPanel>(), nullptr);
    const Vector2 grip = handle(8)->position();
    drag(8, { grip + Vector2(4.0f, -2.0f), grip + Vector2(6.0f, -2.0f) });
    const std::vector<Placement> moved = placements();
    // Without a visible change from the second drag, the undo comparisons below would pass without
    // proving anything.
    EXPECT_NE(moved.front().position.x, scaled.front().position.x);

    // Each drag is one step that takes both fills back, and forward again.
    UndoStack &history = *s.scene->undoStack();
    ASSERT_EQ(history.count(), 2);
    EXPECT_FALSE(history.isClean());
    history.undo();
    expectPlacements(scaled);
    history.undo();
    expectPlacements(before);
    history.redo();
    expectPlacements(scaled);
    history.redo();
    expectPlacements(moved);
}

// The stray fill's stroke id belongs to no tooth, so the frame has no outline to fit and its
// diagonal is zero. A ratio of diagonals would then divide by zero, so the scale handles have to
// leave the fill as it is.
TEST_F(ManipTest, AFrameWithoutToothStrokesStaysAPointAndOnlyTheMoveHandleActs)
{
    auto stray = std::make_shared<SimulationComponent>(4000000000u, SimulationtexTextureInfo());
    stray->setScale(Vector2(1.0f, 1.0f));
    s.content->addChild(stray);
    makeManip({ stray });
    EXPECT_EQ(corner(0), Vector2(0.0f, 0.0f));
    EXPECT_EQ(corner(1), Vector2(0.0f, 0.0f));
    // Two corners, a side edge and the bottom edge cover the uniform, the x and the y branch of
    // scaling.
    for (int userData : { 0, 2, 4, 7 }) {
        SCOPED_TRACE(userData);
        drag(userData, { Vector2(10.0f, 10.0f) });
        EXPECT_EQ(stray->scale(), Vector2(1.0f, 1.0f));
        EXPECT_TRUE(corner(0).isFinite());
    }
    drag(8, { Vector2(3.0f, 4.0f) });
    EXPECT_TRUE(stray->scale().isFinite());
    EXPECT_EQ(stray->scale(), Vector2(1.0f, 1.0f));
}
