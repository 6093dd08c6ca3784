/*
 * Exercises the annotation tool on a scene: numbering, placing, moving, rewording and deleting
 * annotations, their undo steps, and when they are shown. Most input goes through send; where the
 * return value matters, the tool's touch handlers are called directly. A frame has to be drawn
 * before a press that should pick something up, because drawing is what tells an annotation
 * whether it is shown. Elements added straight to the scene leave no undo step, so step counts
 * reflect only what the tool did.
 */
#include "ToolTestFixture.h"

#include "gpu/TextureRegistry.h"
#include "measure/AnnotationText.h"
#include "measure/CommentPin.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "tools/AnnotationTool.h"
#include "tools/ToolContextAction.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace LibVellox;

// The view's own annotation tool, with a solid 12-unit pin image under the pin group. Presses reach it
// as they reach any tool, through the manager, after a frame that drew the annotations.
class AnnotationToolTest : public ToolTest
{
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // Pins the tool places take their image from this registry entry, which the numbering test
        // compares by identity.
        TextureRegistry::getInstance().registerTexture(solidTexture(Qt::red, 12, 12), CommentPin::imageGroup, 0);
        // The cast gives null if the manager holds another kind of tool at this index, and the
        // assertion then ends the setup.
        tool = std::dynamic_pointer_cast<AnnotationTool>(tools->toolAt(ToolManager::AnnotateToolIndex));
        ASSERT_TRUE(tool);
    }

    void TearDown() override
    {
        // The manager is missing if the base setup stopped early. Leaving the tool also resets the
        // global pin counter, so no number carries over into the next test.
        if (tools)
            tools->clearActiveTool();
        ToolTest::TearDown();
    }

    std::shared_ptr<CommentPin> addPin(int number, const Vector2 &position)
    {
        auto pin = std::make_shared<CommentPin>(number);
        pin->setTexture(solidTexture(Qt::red, 12, 12));
        pin->anchorToTopCenter();
        pin->setPosition(position);
        scene->addElement(pin);
        return pin;
    }

    // Matches derived types too, so asking for Sprite can return sprites that are no annotations.
    // The result is a separate list that shares ownership, which lets callers remove elements from
    // the scene while looping over it.
    template<class T> std::vector<std::shared_ptr<T>> annotations() const
    {
        std::vector<std::shared_ptr<T>> found;
        for (const auto &child : scene->activeContentLayerChildren()) {
            if (auto annotation = std::dynamic_pointer_cast<T>(child))
                found.push_back(annotation);
        }
        return found;
    }

    void activate() { ASSERT_TRUE(tools->setActiveTool(ToolManager::AnnotateToolIndex)); }

    // One frame of the view: the annotations learn whether they are drawn.
    void frame() { scene->Update(context.get(), panel); }

    // A press, moves to each point and a release at the last, by mouse or by one finger.
    void drag(bool byMouse, const std::vector<Vector2> &points)
    {
        // Drawn here so that the press meets up-to-date annotations. The list needs at least one
        // point; with exactly one, the drag is a plain click or tap without moves.
        frame();
        if (byMouse) {
            send(mouse(InputKind::Press, points.front()));
            for (std::size_t i = 1; i < points.size(); ++i)
                send(mouse(InputKind::Move, points[i]));
            send(mouse(InputKind::Release, points.back()));
        } else {
            send(touch({ touchPoint(1, InputKind::Press, points.front()) }));
            for (std::size_t i = 1; i < points.size(); ++i)
                send(touch({ touchPoint(1, InputKind::Move, points[i]) }));
            send(touch({ touchPoint(1, InputKind::Release, points.back()) }));
        }
    }

    // Where an annotation's image is drawn: centred on its position less its scaled anchor.
    static Vector2 drawnCentre(const Sprite &annotation)
    {
        // Applies the x scale to both axes, so it holds only for evenly scaled annotations.
        return annotation.position() - annotation.anchor() * annotation.scale().x;
    }

    void removeAnnotations()
    {
        for (const auto &annotation : annotations<Sprite>()) {
            // The type check spares other sprites in the layer.
            if (annotation->type() == ElementType::CommentPin || annotation->type() == ElementType::AnnotationText)
                scene->removeElement(annotation);
        }
    }

    bool deleteEnabled() { return tool->contextActions().at(AnnotationTool::DeleteAction)->isEnabled(); }

    std::shared_ptr<AnnotationTool> tool;
};

TEST_F(AnnotationToolTest, NumbersContinueAfterTheHighestPinAndDeactivationResets)
{
    struct Case
    {
        const char *name;
        std::vector<int> present;
        int next;
    };
    const Case cases[] = {
        { "pins 2 and 5", { 2, 5 }, 6 },
        { "pins 5 and 2", { 5, 2 }, 6 },
        { "no pins", {}, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Also takes away the pin the previous case placed, which would otherwise raise the next
        // number.
        for (const auto &pin : annotations<CommentPin>())
            scene->removeElement(pin);
        float x = -30;
        // Puts pins at x = -15 and 0, y = -30, well away from the press at (20, 40), which must
        // place a new pin and not pick one up.
        for (const int number : c.present)
            addPin(number, Vector2(x += 15, -30));
        activate();
        EXPECT_TRUE(context->annotationsShown);
        for (const auto &pin : annotations<CommentPin>())
            EXPECT_TRUE(pin->isActive());

        frame();
        send(touch({ touchPoint(1, InputKind::Press, Vector2(20, 40)) }));
        ASSERT_TRUE(tool->currentPin());
        // A pin keeps its number in its user data; the global counter must agree with it.
        EXPECT_EQ(tool->currentPin()->userData(), c.next);
        EXPECT_EQ(commentPinCounter, c.next);
        EXPECT_EQ(tool->currentPin()->position(), Vector2(20, 40));
        EXPECT_TRUE(tool->currentPin()->isActive());
        EXPECT_EQ(tool->currentPin()->texture(), TextureRegistry::getInstance().getTexture(CommentPin::imageGroup, 0));
        EXPECT_EQ(annotations<CommentPin>().size(), c.present.size() + 1);
        send(touch({ touchPoint(1, InputKind::Release, Vector2(20, 40)) }));
        // The release ends the hold, so there is no current pin, but the pin stays chosen and its
        // number can still be asked for.
        EXPECT_FALSE(tool->currentPin());
        EXPECT_EQ(tool->chosenPinNumber(), c.next);

        // Leaving the tool resets the counter, hides and deactivates the pins and drops the
        // choice, yet the pins stay in the scene.
        ASSERT_TRUE(tools->clearActiveTool());
        EXPECT_EQ(commentPinCounter, 0);
        EXPECT_FALSE(context->annotationsShown);
        EXPECT_FALSE(tool->chosenAnnotation());
        for (const auto &pin : annotations<CommentPin>())
            EXPECT_FALSE(pin->isActive());
    }
}

// By mouse and by touch alike: a press on empty canvas places one undoable annotation of the tool's
// mode; a press on it picks it up, a drag moves it by the pointer's way (no jump to the pointer), and
// the finished move is one undo step.
TEST_F(AnnotationToolTest, PlacingAndMovingAreUndoSteps)
{
    struct Case
    {
        const char *name;
        bool byMouse;
        AnnotationTool::Mode mode;
    };
    const Case cases[] = {
        { "pin by mouse", true, AnnotationTool::PinMode },
        { "pin by touch", false, AnnotationTool::PinMode },
        { "note by mouse", true, AnnotationTool::NoteMode },
        { "note by touch", false, AnnotationTool::NoteMode },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one scene, so each starts with an empty undo stack; the absolute step
        // counts below depend on it.
        scene->undoStack()->clear();
        removeAnnotations();
        activate();
        // The mode is switched by the context action, as a user would do it, and confirmed before
        // anything is placed.
        tool->contextActionTriggered(
            c.mode == AnnotationTool::NoteMode ? AnnotationTool::NoteAction : AnnotationTool::PinAction);
        ASSERT_EQ(tool->mode(), c.mode);
        const auto countOf = [&] {
            return c.mode == AnnotationTool::NoteMode ? annotations<AnnotationText>().size()
                                                      : annotations<CommentPin>().size();
        };
        const std::size_t before = countOf();

        drag(c.byMouse, { Vector2(10, 10) });
        ASSERT_EQ(countOf(), before + 1);
        const std::shared_ptr<Sprite> placed = tool->chosenAnnotation();
        ASSERT_TRUE(placed);
        EXPECT_EQ(tool->chosenIsNote(), c.mode == AnnotationTool::NoteMode);
        // A new note starts with the wording "Note"; a pin reports an empty text.
        EXPECT_EQ(tool->chosenText(), c.mode == AnnotationTool::NoteMode ? QStringLiteral("Note") : QString());
        EXPECT_EQ(scene->undoStack()->count(), 1);
        EXPECT_TRUE(deleteEnabled());

        // Taken off its position, where it is drawn, and dragged by (15, 8).
        frame();
        // Gripped one unit off the centre, so an annotation that jumped to the pointer would miss
        // the expected position. The way of (15, 8) takes (10, 10) to (25, 18).
        const Vector2 grip = drawnCentre(*placed) + Vector2(1, 1);
        drag(c.byMouse, { grip, grip + Vector2(5, 3), grip + Vector2(15, 8) });
        EXPECT_EQ(countOf(), before + 1);
        EXPECT_EQ(placed->position(), Vector2(25, 18));
        EXPECT_EQ(tool->chosenAnnotation(), placed);
        // Two moves in one drag still add a single step to the one for placing.
        EXPECT_EQ(scene->undoStack()->count(), 2);

        scene->undoStack()->undo();
        EXPECT_EQ(placed->position(), Vector2(10, 10));
        // The second undo takes back the placing itself, and an annotation no longer in the scene
        // must not stay chosen.
        scene->undoStack()->undo();
        EXPECT_EQ(countOf(), before);
        EXPECT_FALSE(tool->chosenAnnotation());
        scene->undoStack()->redo();
        scene->undoStack()->redo();
        EXPECT_EQ(countOf(), before + 1);
        // Read from the pointer kept since the placing, so redo has to bring back the same object
        // and not a new one.
        EXPECT_EQ(placed->position(), Vector2(25, 18));
        ASSERT_TRUE(tools->clearActiveTool());
    }
}

TEST_F(AnnotationToolTest, AShortDragIsNoMoveAndACancelPutsTheAnnotationBack)
{
    const auto pin = addPin(3, Vector2(0, 40));
    activate();
    frame();
    // Pressing on the drawn pin picks it up; the count of one shows that no second pin was placed.
    send(touch({ touchPoint(1, InputKind::Press, drawnCentre(*pin)) }));
    EXPECT_EQ(tool->currentPin(), pin);
    EXPECT_EQ(annotations<CommentPin>().size(), 1u);
    // The target is worked out before the pin moves, so the way is exactly (30, 10) and the pin
    // goes from (0, 40) to (30, 50).
    EXPECT_TRUE(tool->touchEventMoved(touch({ touchPoint(1, InputKind::Move, drawnCentre(*pin) + Vector2(30, 10)) })));
    EXPECT_EQ(pin->position(), Vector2(30, 50));
    // The cancel's own point plays no part: the pin returns to where it was when pressed.
    EXPECT_TRUE(tool->touchEventCanceled(touch({ touchPoint(1, InputKind::Cancel, Vector2(30, 10)) })));
    EXPECT_FALSE(tool->currentPin());
    EXPECT_EQ(pin->position(), Vector2(0, 40));
    // Nothing is held any more.
    EXPECT_FALSE(tool->touchEventMoved(touch({ touchPoint(1, InputKind::Move, Vector2(-10, 10)) })));
    EXPECT_EQ(pin->position(), Vector2(0, 40));

    // About 2.1 units in all, too short to count as a move, so the pin stays put. The zero below
    // also covers the cancelled drag.
    drag(true, { drawnCentre(*pin), drawnCentre(*pin) + Vector2(1.5f, 1.5f) });
    EXPECT_EQ(pin->position(), Vector2(0, 40));
    EXPECT_EQ(scene->undoStack()->count(), 0);
}

TEST_F(AnnotationToolTest, TheChosenNoteIsRewordedAndAnAnnotationDeletedInOneStepEach)
{
    activate();
    tool->setMode(AnnotationTool::NoteMode);
    drag(true, { Vector2(-10, 20) });
    const auto note = std::dynamic_pointer_cast<AnnotationText>(tool->chosenAnnotation());
    ASSERT_TRUE(note);
    // Created after the note is placed, so it counts only the signals from rewording.
    QSignalSpy chosen(tool.get(), &AnnotationTool::chosenAnnotationChanged);

    // The line break becomes a space. Setting the resulting text again is refused, with no signal
    // and no undo step, hence one signal and two steps (placing and rewording).
    EXPECT_TRUE(tool->setChosenText(QStringLiteral("Chip on 21,\nsmooth")));
    EXPECT_EQ(note->text(), QStringLiteral("Chip on 21, smooth"));
    EXPECT_FALSE(tool->setChosenText(QStringLiteral("Chip on 21, smooth")));
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(scene->undoStack()->count(), 2);
    scene->undoStack()->undo();
    EXPECT_EQ(note->text(), QStringLiteral("Note"));
    // Puts the new wording back, so the pin's placing is added after it.
    scene->undoStack()->redo();

    // A pin has no wording; deleting either is one step, undone in place.
    tool->setMode(AnnotationTool::PinMode);
    drag(false, { Vector2(20, -20) });
    const auto pin = tool->chosenAnnotation();
    ASSERT_TRUE(pin);
    EXPECT_FALSE(tool->setChosenText(QStringLiteral("ignored")));
    struct Case
    {
        const char *name;
        std::shared_ptr<Sprite> annotation;
    };
    // Each case shares ownership of its annotation, so the object can still be examined once it
    // has left the scene.
    for (const Case &c : { Case { "the pin", pin }, Case { "the note", note } }) {
        SCOPED_TRACE(c.name);
        frame();
        drag(true, { drawnCentre(*c.annotation) });
        ASSERT_EQ(tool->chosenAnnotation(), c.annotation);
        // The index is compared because it falls back with the undo that ends each case, while the
        // undone deletion may still be counted on the stack.
        const int steps = scene->undoStack()->index();
        ASSERT_TRUE(tool->contextActionTriggered(AnnotationTool::DeleteAction));
        EXPECT_FALSE(c.annotation->parentElement());
        EXPECT_FALSE(tool->chosenAnnotation());
        EXPECT_FALSE(deleteEnabled());
        EXPECT_EQ(scene->undoStack()->index(), steps + 1);
        scene->undoStack()->undo();
        EXPECT_EQ(c.annotation->parentElement(), scene->activeContentLayer());
    }
    // Undoing the deletion brings the note back without choosing it again, so there is nothing to
    // delete.
    EXPECT_FALSE(tool->deleteChosen());
}

// Annotations are drawn (and picked) only in the view whose tool shows them, never offscreen.
TEST_F(AnnotationToolTest, AnnotationsAreDrawnOnlyWhileTheToolShowsThemOnScreen)
{
    const auto pin = addPin(1, Vector2(0, 0));
    auto note = std::make_shared<AnnotationText>(QStringLiteral("Check"));
    scene->addElement(note);
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        bool shown;
    };
    // The cases run in order and build on each other: each changes only what differs from the
    // state the one before left behind.
    const Case cases[] = {
        { "tool active", [&] { activate(); }, true },
        { "offscreen render", [&] { context->offscreenRender = true; }, false },
        { "a snapshot into a target of its own", [&] {
             context->offscreenRender = false;
             context->renderingToTarget = true;
         },
            false },
        { "back on screen", [&] { context->renderingToTarget = false; }, true },
        { "tool left, made active by hand",
            [&] {
                // Leaving the tool deactivates the annotations, so they are activated again by
                // hand. They must still stay hidden, which shows that being active is not enough
                // unless the view shows annotations.
                ASSERT_TRUE(tools->clearActiveTool());
                pin->setActive(true, true);
                note->setActive(true, true);
            },
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The shown state is settled while drawing, so a frame must follow each change before it
        // is read.
        frame();
        EXPECT_EQ(pin->isShown(), c.shown);
        EXPECT_EQ(note->isShown(), c.shown);
    }
}

TEST_F(AnnotationToolTest, SeveralTouchPointsAreNotTaken)
{
    activate();
    frame();
    const auto twoPoints = [this](int kind) {
        return touch({ touchPoint(1, kind, Vector2(10, 10)), touchPoint(2, kind, Vector2(20, 20)) });
    };
    // Called directly because the return value is the point: false means the tool did not take the
    // touch, and no pin may appear.
    EXPECT_FALSE(tool->touchEventPressed(twoPoints(InputKind::Press)));
    EXPECT_TRUE(annotations<CommentPin>().empty());
    EXPECT_FALSE(tool->currentPin());

    EXPECT_TRUE(tool->touchEventPressed(touch({ touchPoint(1, InputKind::Press, Vector2(10, 10)) })));
    // A second finger during a hold is refused without ending it: the pin keeps its place, and the
    // first finger's release is still taken.
    EXPECT_FALSE(tool->touchEventMoved(twoPoints(InputKind::Move)));
    EXPECT_EQ(tool->currentPin()->position(), Vector2(10, 10));
    EXPECT_TRUE(tool->touchEventReleased(touch({ touchPoint(1, InputKind::Release, Vector2(10, 10)) })));
}

TEST_F(AnnotationToolTest, WithoutItsViewTheToolDoesNothing)
{
    // The scene outlives the context, so it can still be searched for pins at the end.
    context.reset();
    tools->clearActiveTool();
    // The input records keep a weak reference to the context only.
    EXPECT_FALSE(tool->touchEventPressed(touch({ touchPoint(1, InputKind::Press, Vector2(10, 10)) })));
    // Called on the tool itself, not through the manager, so both run without a view; neither may
    // add an annotation.
    tool->activate();
    tool->deactivate();
    EXPECT_TRUE(annotations<CommentPin>().empty());
}
