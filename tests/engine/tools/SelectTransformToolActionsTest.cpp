/*
 * Exercises the edits the select tool runs on the scene's selection: mirror, duplicate, delete,
 * open or close, restyle and snap. A typical test adds elements through the fixture, sets the
 * selection, calls the tool, and then compares the design layer's strokes, the new selection, the
 * emitted signals and the undo stack. Undoing the step afterwards shows that one entry covers the
 * whole edit. Table cases that count steps or strokes call restart() first, and their signal spies
 * are created after it.
 */
#include "SelectTransformToolFixture.h"

#include "base/PackedColor.h"
#include "commands/StrokeProperties.h"
#include "guides/GuideLine.h"
#include "layers/GuidesLayer.h"
#include "strokes/Meshing.h"
#include "tools/ToolContextAction.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace LibVellox;

namespace {

using ElementList = std::vector<std::shared_ptr<SceneElement>>;

// Expected on a stroke that had no material path when it was closed.
const std::string anteriorMaterial = ":/SimulationMaterials/LMX-Anteriores";

} // namespace

class SelectTransformToolActionsTest : public SelectTransformToolTest
{
protected:
    // A polyline outline whose bounds have the given centre and half extents.
    std::shared_ptr<Stroke> addOutline(
        const Vector2 &centre, const Vector2 &halfExtents, const QString &toothTag, bool closed)
    {
        auto stroke = std::make_shared<Stroke>(Meshing::Polyline);
        // With no line width the bounds are those of the corners alone, which lets tests derive
        // expected shifts from halfExtents.
        stroke->setBrushRadius(0.0f);
        // The corners go round the box, so the sides do not cross. Centre (20, 10) with half
        // extents (4, 6) gives (16, 4), (24, 4), (24, 16) and (16, 16).
        for (const Vector2 &corner : { Vector2 { -1, -1 }, Vector2 { 1, -1 }, Vector2 { 1, 1 }, Vector2 { -1, 1 } })
            stroke->m_path.addPoint(centre + Vector2 { corner.x * halfExtents.x, corner.y * halfExtents.y });
        stroke->m_path.setClosed(closed);
        stroke->setToothTag(toothTag);
        design->addChild(stroke);
        // Bounds are brought up to date by a frame, so the caller can read them at once.
        frame();
        return stroke;
    }

    void addMidline(float x)
    {
        auto midline = std::make_shared<GuideLine>(GuideLine::vertical);
        midline->createHandle(nullptr);
        midline->setPosition(x);
        // Filed under the midline key, which sets this guide apart from other vertical guides in
        // the layer.
        content->guidesLayer()->addGuide(midline, GuidesLayer::midlineKey);
        frame();
    }

    // The design layer's strokes that are not among before, in child order.
    std::vector<std::shared_ptr<Stroke>> addedSince(const std::vector<std::shared_ptr<Stroke>> &before) const
    {
        std::vector<std::shared_ptr<Stroke>> added;
        for (const auto &stroke : strokes()) {
            // Compares pointers, so an old stroke that was moved or restyled is not taken for a
            // new one.
            if (std::find(before.begin(), before.end(), stroke) == before.end())
                added.push_back(stroke);
        }
        return added;
    }

    // One flag for each action in list order: mirror, duplicate, delete.
    std::vector<bool> actionStates()
    {
        std::vector<bool> states;
        for (const auto &action : select->contextActions())
            states.push_back(action->isEnabled());
        return states;
    }

    // The centre of an element's bounds in the last frame.
    Vector2 centreOf(const std::shared_ptr<SceneElement> &element)
    {
        // Without a new frame the bounds could still be those from before an edit.
        frame();
        return element->bounds().center;
    }
};

TEST_F(SelectTransformToolActionsTest, TheContextActionsFollowTheSelection)
{
    const auto &actions = select->contextActions();
    // Has to stop the test on failure, because the loop below indexes arrays of three with this
    // size.
    ASSERT_EQ(actions.size(), 3u);
    const char *const texts[] = { "Mirror", "Duplicate", "Delete" };
    const char *const icons[] = { "Mirror", "Copy", "Delete" };
    for (std::size_t i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i]->text(), QString::fromLatin1(texts[i]));
        EXPECT_EQ(actions[i]->iconName(), QString::fromLatin1(icons[i]));
    }

    const auto first = addStroke({ { 0, 0 }, { 30, 0 }, { 30, 30 } });
    const auto second = addStroke({ { -60, 0 }, { -40, 0 }, { -40, 30 } });
    const auto sprite = addSprite({ 80, 80 });
    struct Case
    {
        const char *name;
        ElementList selection;
        std::vector<bool> enabled;
    };
    // Duplicate needs exactly one selected element, whether stroke or sprite; mirror and delete
    // need at least one.
    const std::vector<Case> cases = {
        { "one stroke", { first }, { true, true, true } },
        { "two strokes", { first, second }, { true, false, true } },
        { "a sprite", { sprite }, { true, true, true } },
        { "a stroke and a sprite", { first, sprite }, { true, false, true } },
        { "nothing", {}, { false, false, false } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The states are read straight after the selection changes, with no frame in between.
        scene->setSelection(c.selection);
        EXPECT_EQ(actionStates(), c.enabled);
    }

    // Editing points disables them all; leaving that mode enables them all.
    scene->setSelection({ first });
    select->setAddRemoveMode(true);
    EXPECT_EQ(actionStates(), std::vector<bool>({ false, false, false }));
    select->setAddRemoveMode(false);
    EXPECT_EQ(actionStates(), std::vector<bool>({ true, true, true }));

    // Coming back to the tool disables them all until the selection changes.
    ASSERT_TRUE(tools->setActiveTool(ToolManager::ShapeToolIndex));
    ASSERT_TRUE(tools->setActiveTool(ToolManager::SelectToolIndex));
    EXPECT_EQ(actionStates(), std::vector<bool>({ false, false, false }));
}

TEST_F(SelectTransformToolActionsTest, EachContextActionRunsItsEditAsOneStep)
{
    // A null step means that no undo entry is expected.
    struct Case
    {
        unsigned index;
        bool handled;
        const wchar_t *step;
        std::size_t strokesAfter;
    };
    // Mirror and duplicate share one step text, so the text alone does not tell them apart.
    // Starting from one stroke, a copy leaves two and a delete none. Index 3 lies past the last
    // action, so it must be reported as unhandled and change nothing.
    for (const Case &c : { Case { SelectTransformTool::mirrorAction, true, L"Clone Selected Elements", 2 },
             Case { SelectTransformTool::duplicateAction, true, L"Clone Selected Elements", 2 },
             Case { SelectTransformTool::deleteAction, true, L"Delete elements", 0 }, Case { 3, false, nullptr, 1 } }) {
        SCOPED_TRACE(c.index);
        restart();
        const auto outline = addStroke({ { 20, 0 }, { 40, 0 }, { 40, 20 } });
        scene->setSelection({ outline });

        EXPECT_EQ(select->contextActionTriggered(c.index), c.handled);
        EXPECT_EQ(strokes().size(), c.strokesAfter);
        // Asserted, because the text and undo calls below need an entry on the stack.
        ASSERT_EQ(stack().count(), c.step ? 1 : 0);
        if (!c.step)
            continue;
        EXPECT_EQ(stack().text(0), c.step);
        stack().undo();
        ASSERT_EQ(strokes().size(), 1u);
        // Undo has to bring back the very same stroke object, not an equal one.
        EXPECT_EQ(strokes().front(), outline);
    }
}

TEST_F(SelectTransformToolActionsTest, DuplicateShiftsACopyAndSelectsIt)
{
    struct Case
    {
        const char *name;
        bool closed;
        QString toothTag;
        Vector2 offset;
    };
    // A closed stroke whose tag starts with 1 to 4 moves by half its half extents: (4, 6) gives 2
    // across and 3 towards smaller y. Tags 11 and 41 go to smaller x, 21 and 31 to larger x, so
    // tooth 11 moves from centre (20, 10) to (18, 7). Open strokes, missing tags and a tag
    // starting with 0 fall back to a fixed (10, 10).
    const std::vector<Case> cases = {
        { "open stroke", false, QString(), { 10, 10 } },
        { "open stroke with a tooth tag", false, QStringLiteral("11"), { 10, 10 } },
        { "closed stroke without tag", true, QString(), { 10, 10 } },
        { "tag without quadrant", true, QStringLiteral("01"), { 10, 10 } },
        { "tooth 11", true, QStringLiteral("11"), { -2, -3 } },
        { "tooth 21", true, QStringLiteral("21"), { 2, -3 } },
        { "tooth 31", true, QStringLiteral("31"), { 2, -3 } },
        { "tooth 41", true, QStringLiteral("41"), { -2, -3 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const auto source = addOutline({ 20, 10 }, { 4, 6 }, c.toothTag, c.closed);
        // The expected tooth offsets are worked out from these half extents, so the case is
        // pointless if they are off.
        ASSERT_NEAR(source->bounds().offset.x, 4.0f, 1e-3f);
        ASSERT_NEAR(source->bounds().offset.y, 6.0f, 1e-3f);
        scene->setSelection({ source });
        const auto before = strokes();
        QSignalSpy copied(select.get(), &SelectTransformTool::strokeMirrored);
        QSignalSpy duplicated(select.get(), &SelectTransformTool::strokeDuplicated);

        select->duplicateSelection();

        const auto added = addedSince(before);
        ASSERT_EQ(added.size(), 1u);
        const auto copy = added.front();
        // A difference of centres gives the shift alone, independent of where the source lies.
        const Vector2 moved = centreOf(copy) - centreOf(source);
        EXPECT_NEAR(moved.x, c.offset.x, 1e-3f);
        EXPECT_NEAR(moved.y, c.offset.y, 1e-3f);
        EXPECT_EQ(scene->selection(), ElementList({ copy }));
        // The signal named for mirroring is sent for a duplicate as well.
        EXPECT_EQ(copied.count(), 1);
        ASSERT_EQ(duplicated.count(), 1);
        // The signal's first argument carries the id of the new copy.
        EXPECT_EQ(duplicated.front().front().toUInt(), copy->id());
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().text(0), L"Clone Selected Elements");

        stack().undo();
        // Compares the pointers and their order, so the source must keep its place in the layer
        // too.
        EXPECT_EQ(strokes(), before);
    }
}

TEST_F(SelectTransformToolActionsTest, ACopyGetsOneManipulatorThatFitsIt)
{
    struct Case
    {
        const char *name;
        std::vector<Vector2> points;
        // True when the copy should get the frame manipulator, false when it should get the stroke
        // edit manipulator.
        bool frame;
    };
    // The number of points decides: a line of two points is edited by its points, while a stroke
    // of three gets a frame.
    for (const Case &c : { Case { "a two-point line", { { -20, 0 }, { 20, 0 } }, false },
             Case { "a three-point stroke", { { -20, 0 }, { 20, 0 }, { 20, 20 } }, true } }) {
        SCOPED_TRACE(c.name);
        restart();
        scene->setSelection({ addStroke(c.points) });
        select->duplicateSelection();
        ASSERT_EQ(scene->selection().size(), 1u);
        EXPECT_EQ(strokeEditManipCount(), c.frame ? 0 : 1);
        EXPECT_EQ(bool(frameManip()), c.frame);
        // The source had a manipulator of its own while selected; it must be gone once the copy
        // takes over the selection.
        EXPECT_LE(content->manipLayer()->children().size(), 1u);
    }
}

TEST_F(SelectTransformToolActionsTest, MirrorCopiesAcrossTheMidline)
{
    struct Case
    {
        const char *name;
        bool midline;
        float axisX;
    };
    // Without a midline the mirror axis is x = 0.
    for (const Case &c : { Case { "without midline", false, 0.0f }, Case { "midline at 250", true, 250.0f } }) {
        SCOPED_TRACE(c.name);
        restart();
        if (c.midline)
            addMidline(c.axisX);
        // The centre is at x = 210, so the copy is expected at 2 * 0 - 210 = -210 without a
        // midline and at 2 * 250 - 210 = 290 with one.
        const auto source = addStroke({ { 200, 0 }, { 220, 0 }, { 220, 20 } });
        scene->setSelection({ source });
        const auto before = strokes();

        select->mirrorSelection();

        const auto added = addedSince(before);
        ASSERT_EQ(added.size(), 1u);
        const Vector2 sourceCentre = centreOf(source);
        const Vector2 copyCentre = centreOf(added.front());
        EXPECT_NEAR(copyCentre.x, 2.0f * c.axisX - sourceCentre.x, 1e-2f);
        // Only x is reflected; the copy keeps its height.
        EXPECT_NEAR(copyCentre.y, sourceCentre.y, 1e-2f);
    }
}

TEST_F(SelectTransformToolActionsTest, MirrorOfTwoStrokesIsOneStepThatSelectsBothCopies)
{
    const auto left = addStroke({ { -60, 0 }, { -40, 0 }, { -40, 20 } });
    const auto right = addStroke({ { 40, 30 }, { 60, 30 }, { 60, 50 } });
    const auto sprite = addSprite({ 0, -80 });
    // The sprite stands between the strokes on purpose: it must be passed over without ending the
    // run, so three selected elements give two copies.
    scene->setSelection({ left, sprite, right });
    const auto before = strokes();
    QSignalSpy copied(select.get(), &SelectTransformTool::strokeMirrored);
    QSignalSpy duplicated(select.get(), &SelectTransformTool::strokeDuplicated);

    select->mirrorSelection();

    const auto added = addedSince(before);
    ASSERT_EQ(added.size(), 2u);
    // One signal is sent per copy, while the duplicated signal comes once for the whole edit and
    // names the last copy.
    EXPECT_EQ(copied.count(), 2);
    ASSERT_EQ(duplicated.count(), 1);
    EXPECT_EQ(duplicated.front().front().toUInt(), added.back()->id());
    // The copies are selected in the order in which they became children, and the sources and the
    // sprite drop out.
    EXPECT_EQ(scene->selection(), ElementList(added.begin(), added.end()));
    // Two selected strokes share one frame instead of getting a manipulator each.
    ASSERT_TRUE(frameManip());
    EXPECT_EQ(content->manipLayer()->children().size(), 1u);
    EXPECT_EQ(strokeEditManipCount(), 0);
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), L"Clone Selected Elements");

    stack().undo();
    // A single undo takes out both copies.
    EXPECT_EQ(strokes(), before);
}

TEST_F(SelectTransformToolActionsTest, CopiesOutsideTheActiveDesignLayerAreNotSelected)
{
    const auto sprite = addSprite({ 0, 0 });
    scene->setSelection({ sprite });
    QSignalSpy duplicated(select.get(), &SelectTransformTool::strokeDuplicated);
    select->duplicateSelection();
    // No stroke to copy: an empty step, nothing selected.
    EXPECT_EQ(strokes().size(), 0u);
    EXPECT_TRUE(scene->selection().empty());
    ASSERT_EQ(duplicated.count(), 1);
    // Id 0 is reported when no copy ends up selected.
    EXPECT_EQ(duplicated.front().front().toUInt(), 0u);

    // The active design layer index points past the last layer once a newer layer is taken out.
    const auto source = addStroke({ { 0, 0 }, { 20, 0 }, { 20, 20 } });
    content->addDesignLayer();
    content->removeChild(content->designLayers().back());
    // The rest of the test depends on this state, so it is confirmed before the copy is made.
    ASSERT_GE(content->activeDesignLayerIndex(), content->designLayers().size());
    scene->setSelection({ source });
    // The spy still holds the emission from the sprite part above.
    duplicated.clear();

    select->duplicateSelection();
    // The copy is made all the same; only selecting it fails to happen without a valid active
    // layer.
    EXPECT_EQ(strokes().size(), 2u);
    EXPECT_TRUE(scene->selection().empty());
    ASSERT_EQ(duplicated.count(), 1);
    EXPECT_EQ(duplicated.front().front().toUInt(), 0u);
}

TEST_F(SelectTransformToolActionsTest, ClosingOrOpeningEditsTheFirstStrokeAsOneStep)
{
    struct Case
    {
        const char *name;
        bool sprite;
        bool closed;
        std::string material;
        bool closedAfter;
        std::string materialAfter;
    };
    // Closing fills in a material only where there is none, and opening leaves the material alone.
    // With a sprite first, the stroke behind it must stay as it was.
    const std::vector<Case> cases = {
        { "closing without material", false, false, "", true, anteriorMaterial },
        { "closing keeps a material", false, false, ":/SimulationMaterials/Other", true,
            ":/SimulationMaterials/Other" },
        { "opening", false, true, "", false, "" },
        { "a sprite first", true, false, "", false, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const auto stroke = addStroke({ { 0, 0 }, { 30, 0 }, { 30, 30 } });
        // Closed state and material are set on the stroke itself, so the stack holds nothing but
        // the tool's own step.
        stroke->m_path.setClosed(c.closed);
        stroke->setTemplateBasePath(c.material);
        const auto sprite = addSprite({ 80, 80 });
        // Both branches need a common pointer type, hence the conversion of the sprite.
        const auto first = c.sprite ? std::shared_ptr<SceneElement>(sprite) : stroke;
        scene->setSelection({ first, c.sprite ? std::shared_ptr<SceneElement>(stroke) : sprite });
        QSignalSpy changed(select.get(), &SelectTransformTool::strokeClosedChanged);

        select->toggleSelectedStrokeClosed();

        // The signal is sent even when a sprite comes first and nothing changes; it then carries
        // the sprite's id and false.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.front().at(0).toUInt(), first->id());
        EXPECT_EQ(changed.front().at(1).toBool(), c.closedAfter);
        // Only the first element is edited.
        EXPECT_EQ(stroke->m_path.isClosed(), c.sprite ? c.closed : c.closedAfter);
        EXPECT_EQ(stroke->templateBasePath(), c.sprite ? c.material : c.materialAfter);
        if (c.sprite) {
            // Nothing opened or closed: no step.
            EXPECT_EQ(stack().count(), 0);
            continue;
        }
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().text(0), L"Close/Open Selected Lines");

        stack().undo();
        // Undo must restore the material along with the closed state, since closing may have
        // changed both.
        EXPECT_EQ(stroke->m_path.isClosed(), c.closed);
        EXPECT_EQ(stroke->templateBasePath(), c.material);
    }
}

TEST_F(SelectTransformToolActionsTest, BrushChangesRestyleTheSelectedStrokesAsOneStep)
{
    // Held by the test for the whole loop, as the colour case's functions capture these by
    // reference and run later.
    const std::uint8_t red[] = { 200, 10, 20, 255 };
    const PackedColor packedRed = packColor(200, 10, 20, 255);
    struct Case
    {
        const char *name;
        std::function<void(SelectTransformTool &)> change;
        std::function<void(const Stroke &)> expectChanged;
    };
    // Each case pairs a change with the check for it. A colour change must reach the stashed
    // colour as well as the current one.
    const std::vector<Case> cases = {
        { "colour", [&](SelectTransformTool &tool) { tool.brushColorChanged(red); },
            [&](const Stroke &stroke) {
                EXPECT_EQ(stroke.m_brushColor, packedRed);
                EXPECT_EQ(stroke.m_stashedBrushColor, packedRed);
            } },
        { "line style", [](SelectTransformTool &tool) { tool.brushLineStyleChanged(Stroke::Dashed); },
            [](const Stroke &stroke) { EXPECT_EQ(stroke.m_brushLineStyle, Stroke::Dashed); } },
        { "width", [](SelectTransformTool &tool) { tool.brushWidthChanged(7.5f); },
            [](const Stroke &stroke) { EXPECT_EQ(stroke.m_brushRadius, 7.5f); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        const auto first = addStroke({ { 0, 0 }, { 30, 0 }, { 30, 30 } });
        const auto second = addStroke({ { -60, 0 }, { -40, 0 }, { -40, 30 } });
        const auto unselected = addStroke({ { 60, 60 }, { 80, 60 }, { 80, 80 } });
        const auto sprite = addSprite({ 80, -80 });
        const Sprite::Color spriteColor = sprite->color();
        // Taken from the first stroke before any change and used for all three, which works
        // because addStroke gives them the same starting style.
        const StrokeProperties original(first);

        // Nothing selected, or no stroke among the selection: no step.
        c.change(*select);
        EXPECT_EQ(stack().count(), 0);
        scene->setSelection({ sprite });
        c.change(*select);
        EXPECT_EQ(stack().count(), 0);
        EXPECT_EQ(sprite->color(), spriteColor);

        // The sprite between the two strokes must neither take the new style nor keep the second
        // stroke from getting it.
        scene->setSelection({ first, sprite, second });
        c.change(*select);
        c.expectChanged(*first);
        c.expectChanged(*second);
        EXPECT_EQ(unselected->m_brushColor, original.brushColor);
        EXPECT_EQ(unselected->m_brushRadius, original.brushRadius);
        EXPECT_EQ(sprite->color(), spriteColor);
        // Two strokes restyled, still one step.
        ASSERT_EQ(stack().count(), 1);

        stack().undo();
        // All four properties are compared although a case changes only some of them, so an undo
        // that disturbs another one is caught.
        for (const auto &stroke : { first, second }) {
            const StrokeProperties restored(stroke);
            EXPECT_EQ(restored.brushColor, original.brushColor);
            EXPECT_EQ(restored.stashedBrushColor, original.stashedBrushColor);
            EXPECT_EQ(restored.brushLineStyle, original.brushLineStyle);
            EXPECT_EQ(restored.brushRadius, original.brushRadius);
        }
    }
}

TEST_F(SelectTransformToolActionsTest, AnEmptySelectionMakesEveryActionANoOp)
{
    const std::uint8_t blue[] = { 0, 0, 255, 255 };
    // Left unselected on purpose: an action that fell back to the layer's strokes would change the
    // count or add a step.
    addStroke({ { 0, 0 }, { 30, 0 }, { 30, 30 } });
    QSignalSpy copied(select.get(), &SelectTransformTool::strokeMirrored);
    QSignalSpy duplicated(select.get(), &SelectTransformTool::strokeDuplicated);
    QSignalSpy closed(select.get(), &SelectTransformTool::strokeClosedChanged);
    const std::vector<std::pair<const char *, std::function<void()>>> actions = {
        { "mirror", [&] { select->mirrorSelection(); } },
        { "duplicate", [&] { select->duplicateSelection(); } },
        { "delete", [&] { select->deleteSelection(); } },
        { "close", [&] { select->toggleSelectedStrokeClosed(); } },
        { "snap", [&] { select->snapChildrenToPath(); } },
        { "colour", [&] { select->brushColorChanged(blue); } },
    };
    // The actions run one after another on the same scene without a restart, as none of them may
    // change it.
    for (const auto &[name, run] : actions) {
        SCOPED_TRACE(name);
        run();
        EXPECT_EQ(stack().count(), 0);
        EXPECT_EQ(strokes().size(), 1u);
    }
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
    EXPECT_EQ(copied.count() + duplicated.count() + closed.count(), 0);
}

TEST_F(SelectTransformToolActionsTest, SnappingMovesChildrenOntoThePathPoints)
{
    const auto stroke = addStroke({ { 0, 0 }, { 30, 0 }, { 30, 30 } });
    std::vector<std::shared_ptr<Sprite>> children;
    // Four children for a path of three points. They start at (-5, 0), (-5, 1), (-5, 2) and (-5,
    // 3), away from the points they should land on.
    for (int i = 0; i < 4; ++i) {
        children.push_back(std::make_shared<Sprite>());
        children.back()->setPosition({ -5.0f, float(i) });
        stroke->addChild(children.back());
    }
    scene->setSelection({ stroke });
    select->snapChildrenToPath();
    // Children and path points are paired by index: the first three land on (0, 0), (30, 0) and
    // (30, 30). The fourth has no point to go to and stays at (-5, 3).
    const std::vector<Vector2> expected = { { 0, 0 }, { 30, 0 }, { 30, 30 }, { -5, 3 } };
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(children[i]->position().x, expected[i].x, 1e-4f);
        EXPECT_NEAR(children[i]->position().y, expected[i].y, 1e-4f);
    }
}
