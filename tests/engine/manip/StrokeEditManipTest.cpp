/*
 * Checks the manipulator that edits a polyline's points through handles, a move handle and two
 * buttons, and the undo steps this leaves behind. The fixture puts a stroke into the content layer
 * and a manipulator that knows it by element id into that layer's manipulator layer. Tests then
 * press, drag or click and compare three things: the stroke's points, the handle positions and the
 * undo stack. A macro on the stack counts one placeholder child more than its commands, so a child
 * count of 1 means a step that changed nothing. Tests that loop over cases call clear at the end
 * of each, because the scene and stack are shared by the whole test.
 */
#include "ManipulatorTestFixture.h"

#include "commands/AddPathPointCommand.h"
#include "commands/DeleteVertexCommand.h"
#include "commands/MoveVertexCommand.h"
#include "input/EngineEvent.h"
#include "layers/ContentLayer.h"
#include "manip/StrokeEditManip.h"
#include "primitives/ControlPointVersioned.h"
#include "primitives/ManipButton.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "strokes/Meshing.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <functional>
#include <vector>

using namespace LibVellox;

// One polyline stroke in the active content layer, edited by a manipulator in its manipulator layer
// that has been refreshed and updated once.
class StrokeEditManipTest : public ManipulatorTest
{
protected:
    // Builds the stroke and its manipulator in the order the manipulator depends on. The stroke
    // enters the scene first, since the manipulator gets just its id and has to find it there. The
    // configure callback runs before the refresh and update, so buttons it shows are laid out by
    // the time edit returns.
    void edit(const std::vector<Vector2> &points, const std::function<void(StrokeEditManip &)> &configure = {})
    {
        stroke = std::make_shared<Stroke>(Meshing::Polyline);
        for (const Vector2 &point : points)
            stroke->m_path.addPoint(point);
        scene->activeContentLayer()->addChild(stroke);
        std::shared_ptr<Texture2D> texture;
        manip = std::make_shared<StrokeEditManip>(stroke->elementId(), context, texture);
        // Calling an empty std::function throws, and the default argument is empty.
        if (configure)
            configure(*manip);
        scene->activeContentLayer()->manipLayer()->addChild(manip);
        manip->refreshHandles();
        manip->Update(panel, context.get());
    }

    // Undoes edit so that the next case starts with one stroke and an empty stack. The stack is
    // cleared last because taking out a manipulator in mid-drag closes its step, which then stays
    // on the stack.
    void clear()
    {
        scene->activeContentLayer()->manipLayer()->removeChild(manip);
        scene->activeContentLayer()->removeChild(stroke);
        stack().clear();
    }

    // Presses and releases without a move between; the position is read again for the release, so
    // the pointer is on the button even if the press moved it.
    void click(const std::shared_ptr<ManipButton> &button)
    {
        button->handleMouseInputEvent(mouse(InputKind::Press, button->position()), tools.get());
        button->handleMouseInputEvent(mouse(InputKind::Release, button->position()), tools.get());
    }

    // Handle positions in handle order, which the tests compare index by index with the stroke's
    // points.
    std::vector<Vector2> handlePositions() const
    {
        std::vector<Vector2> positions;
        for (const auto &handle : manip->handles())
            positions.push_back(handle->position());
        return positions;
    }

    std::shared_ptr<Stroke> stroke;
    std::shared_ptr<StrokeEditManip> manip;
};

// Clicking the symmetry button rewrites the points before the middle as mirror images of those
// after it, so the later half is the one kept. With the axis at x = 10, the last point (20, 1)
// gives the first point (20 - 20, 1) = (0, 1), and (13, 2) gives (7, 2).
TEST_F(StrokeEditManipTest, SymmetryMirrorsTheFirstHalfOntoTheSecondInOneStep)
{
    struct Case
    {
        const char *name;
        std::vector<Vector2> points;
        std::vector<Vector2> mirrored;
        // Points that get rewritten, one command each; the middle point of an odd count needs
        // none.
        std::size_t commands;
    };
    // The axis is the vertical through the bounds' centre, x = 10 in each case.
    const Case cases[] = {
        { "odd count, middle point stays", { { 0, 0 }, { 5, 3 }, { 9, 5 }, { 13, 2 }, { 20, 1 } },
            { { 0, 1 }, { 7, 2 }, { 9, 5 }, { 13, 2 }, { 20, 1 } }, 2 },
        { "even count", { { 0, 0 }, { 3, 1 }, { 14, 2 }, { 20, 4 } }, { { 0, 4 }, { 6, 2 }, { 14, 2 }, { 20, 4 } }, 2 },
        { "one point", { { 10, 5 } }, { { 10, 5 } }, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        edit(c.points, [](StrokeEditManip &m) { m.setSymmetryButtonShown(true); });
        manip->Update(panel, context.get());
        QSignalSpy pathChanges(stroke.get(), &Stroke::strokePathModified);

        click(manip->symmetryButton());
        expectPoints(pointsOf(*stroke), c.mirrored);
        expectPoints(handlePositions(), c.mirrored);
        // The step is pushed even for the single point, where it holds no command.
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().undoText(), L"Symmetry Enabled");
        // A macro's children start with a placeholder.
        EXPECT_EQ(stack().command(0)->childCount(), c.commands + 1);
        // Two rewritten points still announce one path change, and a step without commands
        // announces none.
        EXPECT_EQ(pathChanges.count(), c.commands ? 1 : 0);

        stack().undo();
        expectPoints(pointsOf(*stroke), c.points);
        clear();
    }
}

// The symmetry button exists only while shown: it is null before, the same object when shown
// twice, and null again once hidden. The test's own pointer keeps the removed button alive so that
// its missing parent can be checked.
TEST_F(StrokeEditManipTest, SymmetryButtonComesAndGoes)
{
    edit({ { 0, 0 }, { 20, 10 } });
    EXPECT_FALSE(manip->symmetryButton());
    manip->setSymmetryButtonShown(true);
    const std::shared_ptr<ManipButton> button = manip->symmetryButton();
    ASSERT_TRUE(button);
    manip->setSymmetryButtonShown(true);
    EXPECT_EQ(manip->symmetryButton(), button);
    manip->Update(panel, context.get());
    // Beside the move handle, at the stroke's smallest x.
    expectPoints({ button->position() }, { { 0, 90 } });
    manip->setSymmetryButtonShown(false);
    EXPECT_FALSE(manip->symmetryButton());
    EXPECT_EQ(button->parentElement(), nullptr);
}

// Three move events must end up as one undo step, however the press ends. A cancel keeps the
// points moved so far, just as a release does, and so does removing the manipulator while the
// press is held.
TEST_F(StrokeEditManipTest, APointDragIsOneStepWhicheverWayItEnds)
{
    using End = std::function<void(const std::shared_ptr<ControlPointVersioned> &, Vector2)>;
    struct Case
    {
        const char *name;
        End end;
    };
    const Case cases[] = {
        { "release",
            [this](const std::shared_ptr<ControlPointVersioned> &handle, Vector2 at) {
                handle->handleMouseInputEvent(mouse(InputKind::Release, at), tools.get());
            } },
        { "cancel",
            [this](const std::shared_ptr<ControlPointVersioned> &handle, Vector2 at) {
                handle->handleMouseInputEvent(mouse(InputKind::Cancel, at), tools.get());
            } },
        { "manipulator removed mid-drag",
            [this](const std::shared_ptr<ControlPointVersioned> &, Vector2) {
                // No release or cancel reaches the handle here, so the removal itself has to close
                // the open step.
                scene->activeContentLayer()->manipLayer()->removeChild(manip);
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        edit({ { 0, 0 }, { 10, 0 }, { 20, 5 } });
        const std::shared_ptr<ControlPointVersioned> handle = manip->handles()[1];
        const Vector2 at = dragWithoutRelease(handle, { { 2, 0 }, { 2, 0 }, { 1, 0 } });
        c.end(handle, at);
        expectPoints(pointsOf(*stroke), { { 0, 0 }, { 15, 0 }, { 20, 5 } });
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().undoText(), L"Move point");

        // The step is closed: a later command is a step of its own.
        stack().push(std::make_shared<MoveVertexCommand>(scene, stroke->elementId(), 0, Vector2(0, 1)));
        EXPECT_EQ(stack().count(), 2);
        stack().undo();
        // The first undo takes back the later command, the second the whole drag with its three
        // moves.
        stack().undo();
        expectPoints(pointsOf(*stroke), { { 0, 0 }, { 10, 0 }, { 20, 5 } });
        clear();
    }
}

TEST_F(StrokeEditManipTest, MoveHandleMovesTheStrokeAndKeepsItsRowAtEveryZoom)
{
    for (const float zoom : { 0.5f, 1.0f, 2.0f }) {
        SCOPED_TRACE(zoom);
        // Set before edit, whose update places the move handle for the zoom in force at that
        // moment.
        panel->view.zoom = zoom;
        edit({ { 0, 0 }, { 10, 20 }, { 20, 5 } }, [](StrokeEditManip &m) { m.setAcceptButtonShown(true); });
        // 40 logical pixels of content scale 2 past the largest y, at the centre x; the accept button
        // at the largest x.
        const float row = 40.0f * zoom * 2.0f;
        expectPoints({ manip->moveHandle()->position(), manip->acceptButton()->position() },
            { { 10, 20 + row }, { 20, 20 + row } });

        // The steps add up to (3, -4), so the point (10, 20) ends at (13, 16).
        drag(manip->moveHandle(), { { 1, -1 }, { 2, -3 } });
        expectPoints(scenePointsOf(*stroke), { { 3, -4 }, { 13, 16 }, { 23, 1 } });
        expectPoints(handlePositions(), scenePointsOf(*stroke));
        EXPECT_EQ(stack().count(), 1);
        // The update puts the handle back on its row, measured from the moved stroke: centre x 13
        // and largest y 16.
        manip->Update(panel, context.get());
        expectPoints({ manip->moveHandle()->position() }, { { 13, 16 + row } });

        stack().undo();
        expectPoints(scenePointsOf(*stroke), { { 0, 0 }, { 10, 20 }, { 20, 5 } });
        clear();
    }
}

// Adding, undoing and deleting points through the stack must rebuild the handles without a call to
// refreshHandles, since nothing here asks the manipulator for one.
TEST_F(StrokeEditManipTest, PathCommandsKeepTheHandlesOnThePoints)
{
    edit({ { 0, 0 }, { 10, 0 }, { 20, 5 } });
    const ElementId id = stroke->elementId();
    stack().push(std::make_shared<AddPathPointCommand>(scene, id, 1, Vector2(5, 5)));
    expectPoints(handlePositions(), { { 0, 0 }, { 5, 5 }, { 10, 0 }, { 20, 5 } });
    stack().undo();
    expectPoints(handlePositions(), { { 0, 0 }, { 10, 0 }, { 20, 5 } });
    stack().push(std::make_shared<DeleteVertexCommand>(scene, id, 0));
    expectPoints(handlePositions(), { { 10, 0 }, { 20, 5 } });
    // Each handle carries the index of its point, so deleting point 0 has to renumber the ones
    // that remain; a stale index would drag a different point.
    for (std::size_t i = 0; i < manip->handles().size(); ++i)
        EXPECT_EQ(manip->handles()[i]->userData, int(i));

    // A handle past the end of a path that shrank behind the manipulator's back moves nothing.
    const std::shared_ptr<ControlPointVersioned> last = manip->handles()[1];
    // Editing the path directly skips the commands, so the handle for index 1 outlives its point.
    stroke->m_path.clearPoints();
    stroke->m_path.addPoint({ 10, 0 });
    const int steps = stack().count();
    drag(last, { { 3, 3 } });
    expectPoints(pointsOf(*stroke), { { 10, 0 } });
    // The drag still opens and closes a step, which holds the placeholder alone.
    EXPECT_EQ(stack().command(stack().count() - 1)->childCount(), 1u);
    EXPECT_EQ(stack().count(), steps + 1);
}

// The accept button is there from the start but inactive, unlike the symmetry button, which is
// created when shown. Showing or hiding it is followed by an update before its state is checked,
// and one click emits accepted once.
TEST_F(StrokeEditManipTest, AcceptButton)
{
    struct Case
    {
        const char *name;
        bool orange;
        QString image;
    };
    const Case cases[] = {
        { "plain", false, QString::fromLatin1(ManipButton::defaultUncheckedTexture) },
        { "orange", true, QStringLiteral(":/Manip/manipButtonOrange.png") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        edit({ { 0, 0 }, { 20, 10 } }, [&c](StrokeEditManip &m) {
            if (c.orange)
                m.setOrangeAcceptButton();
        });
        const std::shared_ptr<ManipButton> button = manip->acceptButton();
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->isActive());
        EXPECT_EQ(button->uncheckedButtonTexture(), c.image);

        manip->setAcceptButtonShown(true);
        manip->Update(panel, context.get());
        EXPECT_TRUE(button->isActive());
        QSignalSpy accepted(manip.get(), &StrokeEditManip::accepted);
        click(button);
        EXPECT_EQ(accepted.count(), 1);

        manip->setAcceptButtonShown(false);
        manip->Update(panel, context.get());
        EXPECT_FALSE(button->isActive());
        clear();
    }
}

// An id that finds no stroke must leave the manipulator harmless: no handles, invalid bounds and a
// move handle resting at the origin.
TEST_F(StrokeEditManipTest, WithoutItsStrokeItDoesNothing)
{
    // The edited stroke is not in the scene.
    const auto absent = std::make_shared<Stroke>(Meshing::Polyline);
    absent->m_path.addPoint({ 0, 0 });
    absent->m_path.addPoint({ 20, 10 });
    std::shared_ptr<Texture2D> texture;
    manip = std::make_shared<StrokeEditManip>(absent->elementId(), context, texture);
    scene->activeContentLayer()->manipLayer()->addChild(manip);
    manip->setSymmetryButtonShown(true);

    manip->refreshHandles();
    manip->Update(panel, context.get());
    EXPECT_TRUE(manip->handles().empty());
    EXPECT_FALSE(manip->bounds().valid);
    // Unlike the one-point stroke, a missing stroke gets no step at all from the symmetry button.
    click(manip->symmetryButton());
    EXPECT_EQ(stack().count(), 0);
    ASSERT_TRUE(manip->moveHandle());
    expectPoints({ manip->moveHandle()->position() }, { { 0, 0 } });

    // A drag opens and closes its step around nothing.
    drag(manip->moveHandle(), { { 3, 0 } });
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().command(0)->childCount(), 1u);
    expectPoints(pointsOf(*absent), { { 0, 0 }, { 20, 10 } });
}
