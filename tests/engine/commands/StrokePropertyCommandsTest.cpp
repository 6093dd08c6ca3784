/*
 * Checks how stroke properties are captured, edited and undone through EditStrokeCommand and
 * EditStrokeWidthCommand. A StrokeProperties object is read from a stroke, changed, and handed to
 * an edit command, which applies it on redo and puts the old values back on undo. Width commands
 * instead take one width and a list of elements, and successive ones fold into one step when they
 * hold the same strokes in the same order. The fixture's three strokes have different widths, so a
 * value restored to the wrong stroke is noticed.
 */
#include "CommandTestScene.h"

#include "commands/DeleteElementCommand.h"
#include "commands/EditStrokeCommand.h"
#include "commands/EditStrokeWidthCommand.h"

#include <functional>
#include <vector>

using namespace LibVellox;

namespace {

class StrokePropertyCommandTest : public CommandSceneTest
{
protected:
    StrokePropertyCommandTest()
    {
        // The stroke at index i gets width 2 + i. The brush colour and the stashed colour differ,
        // so capturing one in place of the other would fail the test.
        const float widths[] = { 2.0f, 3.0f, 4.0f };
        for (const float width : widths) {
            auto stroke = addStroke(frontal, { { 0, 0 }, { 10, 0 }, { 10, 10 } });
            stroke->setBrushRadius(width);
            stroke->setBrushColor(packColor(10, 20, 30, 255));
            stroke->setStashedBrushColor(packColor(40, 50, 60, 255));
            stroke->setBrushLineStyle(Stroke::Dashed);
            stroke->setTemplateBasePath(":/SimulationMaterials/Own");
            strokes.push_back(stroke);
        }
    }

    // The elements may include ones that are not strokes; addStrokes passes over them, as the
    // merge test below relies on.
    std::shared_ptr<EditStrokeWidthCommand> widthChange(
        float width, const std::vector<std::shared_ptr<SceneElement>> &elements)
    {
        auto command = std::make_shared<EditStrokeWidthCommand>(width);
        command->addStrokes(elements);
        return command;
    }

    // Keeps the order of the indices, which matters because { 0, 1 } and { 1, 0 } do not merge.
    std::vector<std::shared_ptr<SceneElement>> selection(std::initializer_list<int> indices) const
    {
        std::vector<std::shared_ptr<SceneElement>> elements;
        for (const int i : indices)
            elements.push_back(strokes[std::size_t(i)]);
        return elements;
    }

    std::vector<std::shared_ptr<Stroke>> strokes;
};

} // namespace

TEST_F(StrokePropertyCommandTest, PropertiesAreCapturedFromTheStroke)
{
    strokes[0]->m_path.setClosed(true);
    const StrokeProperties captured(strokes[0]);
    EXPECT_EQ(captured.brushLineStyle, int(Stroke::Dashed));
    EXPECT_EQ(captured.brushRadius, 2.0f);
    EXPECT_EQ(captured.brushColor, packColor(10, 20, 30, 255));
    EXPECT_EQ(captured.stashedBrushColor, packColor(40, 50, 60, 255));
    EXPECT_TRUE(captured.isClosed);
    EXPECT_EQ(captured.templateBasePath, ":/SimulationMaterials/Own");

    // A null stroke is accepted and yields a zero radius and an empty path. The braces matter too:
    // with empty parentheses the line would declare a function.
    const StrokeProperties empty(std::shared_ptr<Stroke> {});
    EXPECT_EQ(empty.brushRadius, 0.0f);
    EXPECT_TRUE(empty.templateBasePath.empty());
}

TEST_F(StrokePropertyCommandTest, EditSwapsExactlyTheChangedProperties)
{
    struct Case
    {
        const char *name;
        std::function<void(StrokeProperties &)> change;
        // Looks at one property that the change touches; that the others return is left to the
        // snapshot comparison after undo.
        std::function<bool(const Stroke &)> changed;
    };
    const Case cases[] = {
        { "close the path", [](auto &p) { p.isClosed = true; }, [](const Stroke &s) { return s.m_path.isClosed(); } },
        { "close with the template path",
            [](auto &p) {
                p.isClosed = true;
                p.templateBasePath = ":/SimulationMaterials/LMX-Anteriores";
            },
            [](const Stroke &s) { return s.m_templateBasePath == ":/SimulationMaterials/LMX-Anteriores"; } },
        { "recolour",
            [](auto &p) {
                p.brushColor = packColor(200, 0, 0, 255);
                p.stashedBrushColor = packColor(200, 0, 0, 255);
            },
            [](const Stroke &s) { return s.m_brushColor == packColor(200, 0, 0, 255); } },
        { "line style", [](auto &p) { p.brushLineStyle = Stroke::Dotted; },
            [](const Stroke &s) { return s.m_brushLineStyle == Stroke::Dotted; } },
        { "width", [](auto &p) { p.brushRadius = 6.5f; }, [](const Stroke &s) { return s.m_brushRadius == 6.5f; } },
    };
    // Taken once for all rows, which holds because each row ends with an undo.
    const std::string before = snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the stroke's current properties, so the command differs from the stroke only
        // in what the row changes.
        StrokeProperties properties(strokes[1]);
        c.change(properties);
        stack().push(std::make_shared<EditStrokeCommand>(strokes[1], properties));
        EXPECT_TRUE(c.changed(*strokes[1]));
        stack().undo();
        EXPECT_EQ(snapshot(), before) << "every other property stays as it was";
        stack().redo();
        EXPECT_TRUE(c.changed(*strokes[1]));
        stack().undo();
    }
}

TEST_F(StrokePropertyCommandTest, RadiusWithinAHundredthStaysUnchanged)
{
    StrokeProperties properties(strokes[0]);
    // The difference of 0.005 is under the 0.01 at which a radius counts as changed, so the push
    // leaves exactly 2.0.
    properties.brushRadius = 2.005f;
    stack().push(std::make_shared<EditStrokeCommand>(strokes[0], properties));
    EXPECT_EQ(strokes[0]->m_brushRadius, 2.0f);
}

TEST_F(StrokePropertyCommandTest, WidthChangesOfTheSameSelectionMergeIntoOneStep)
{
    // The later count is taken relative to this, so entries already on the stack do not matter.
    const int entries = stack().count();
    for (const float width : { 5.0f, 6.0f, 7.0f, 8.0f, 9.0f })
        stack().push(widthChange(width, selection({ 0, 1, 2 })));
    EXPECT_EQ(stack().count(), entries + 1);
    // One child for each stroke, however many pushes were folded in: five pushes of three strokes
    // still give three children.
    ASSERT_EQ(stack().currentCommand()->childCount(), 3u);
    for (const auto &stroke : strokes)
        EXPECT_EQ(stroke->m_brushRadius, 9.0f);

    // The merged command has to keep the widths from before the first push. Had it taken over the
    // old width of the last one, the strokes would return to 8.0.
    stack().undo();
    EXPECT_EQ(strokes[0]->m_brushRadius, 2.0f) << "each stroke returns to its own width";
    EXPECT_EQ(strokes[1]->m_brushRadius, 3.0f);
    EXPECT_EQ(strokes[2]->m_brushRadius, 4.0f);
    stack().redo();
    for (const auto &stroke : strokes)
        EXPECT_EQ(stroke->m_brushRadius, 9.0f);
}

TEST_F(StrokePropertyCommandTest, WidthChangeOfAnotherSelectionIsASeparateStep)
{
    struct Case
    {
        const char *name;
        std::vector<std::shared_ptr<SceneElement>> second;
        bool merges;
    };
    // The first command of each row holds strokes 0 and 1. In the last row frontal is dropped from
    // the list, which leaves 0 and 1 again, so that pair merges.
    const Case cases[] = {
        { "other strokes", selection({ 1, 2 }), false },
        { "another order", selection({ 1, 0 }), false },
        { "another number of strokes", selection({ 0, 1, 2 }), false },
        { "same strokes, non-strokes aside", { strokes[0], frontal, strokes[1] }, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int base = stack().index();
        stack().push(widthChange(5.0f, selection({ 0, 1 })));
        stack().push(widthChange(6.0f, c.second));
        EXPECT_EQ(stack().index(), base + (c.merges ? 1 : 2));
        // Takes back one step or two, whichever the row produced, so the next row starts from
        // widths 2, 3 and 4.
        stack().setIndex(base);
        EXPECT_EQ(strokes[0]->m_brushRadius, 2.0f);
        EXPECT_EQ(strokes[1]->m_brushRadius, 3.0f);
        EXPECT_EQ(strokes[2]->m_brushRadius, 4.0f);
    }

    // Width changes without any stroke do nothing and fold together.
    const int base = stack().index();
    // Neither list contains a stroke, so both commands hold the same empty selection and the
    // second folds into the first.
    stack().push(widthChange(5.0f, { frontal }));
    stack().push(widthChange(6.0f, {}));
    EXPECT_EQ(stack().index(), base + 1);
}

TEST_F(StrokePropertyCommandTest, EditOfADeletedStrokeStillChangesTheStrokeItKeeps)
{
    // A weak pointer, so that watching the stroke does not keep it alive.
    std::weak_ptr<Stroke> watched = strokes[0];
    StrokeProperties properties(strokes[0]);
    properties.isClosed = true;
    auto edit = std::make_shared<EditStrokeCommand>(strokes[0], properties);
    stack().push(std::make_shared<DeleteElementCommand>(strokes[0]));
    // Gives up the fixture's own reference; from here the stroke lives on through the commands
    // that hold it.
    strokes.erase(strokes.begin());
    // Called directly because this command was never pushed on the stack.
    edit->redo();
    ASSERT_FALSE(watched.expired());
    EXPECT_TRUE(watched.lock()->m_path.isClosed());
    edit->undo();
    EXPECT_FALSE(watched.lock()->m_path.isClosed());
}
