/*
 * Tests a command that clones a tooth outline, either as a duplicate shifted by an offset or as a
 * mirror image across an axis. The distance between the two axis points decides: up to 1 apart
 * they mean a duplicate, here further apart a mirror. The clone can be fetched before the command
 * is pushed; the push puts it under the source's parent, and a mirror also takes out the tooth
 * that carried the symmetric tag. Undo has to reverse both and clear away manipulators that show
 * the clone. The tag table builds a SimulationScene for each case, while the other tests share the
 * command fixture and mostly compare snapshots.
 */
#include "../simulation/SimulationSceneSupport.h"
#include "CommandTestScene.h"
#include "FakeManipulators.h"

#include "commands/CloneElementCommand.h"
#include "layers/DesignLayer.h"
#include "strokes/DefaultToothRect.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace LibVellox;

namespace {

// The axis the mirror action uses: the vertical line x = 0.
const Vector2 axisTop(0.0f, 100.0f);
const Vector2 axisBottom(0.0f, -100.0f);

class CloneElementCommandTest : public CommandSceneTest
{
protected:
    // A tooth outline starting at x, tagged before it joins the frontal design layer, which keeps its
    // teeth in stacking order.
    std::shared_ptr<Stroke> addTooth(const QString &tag, float x)
    {
        auto stroke = std::make_shared<Stroke>(Meshing::Polyline);
        for (const Vector2 &point : { Vector2(x, 0.0f), Vector2(x + 4.0f, 0.0f), Vector2(x + 4.0f, 8.0f) })
            stroke->m_path.addPoint(point);
        stroke->setToothTag(tag);
        design->addChild(stroke);
        return stroke;
    }

    std::shared_ptr<CloneElementCommand> mirror(const std::shared_ptr<SceneElement> &source)
    {
        // The offset is zero, so whatever moves the clone's points is the reflection.
        return std::make_shared<CloneElementCommand>(scene, source, Vector2(0.0f, 0.0f), axisTop, axisBottom);
    }

    // Initialised from frontal, which the base class has set up by the time members are built.
    std::shared_ptr<DesignLayer> design = frontal->designLayers().front();
};

std::vector<Vector2> pointsOf(const Stroke &stroke)
{
    return { stroke.m_path.begin(), stroke.m_path.end() };
}

// The reflection across x = 0 as plain negation, with the points in the same order: a tooth at x =
// 10, 14, 14 becomes -10, -14, -14. The results are compared exactly, without tolerance.
std::vector<Vector2> mirroredAcrossYAxis(const Stroke &stroke)
{
    std::vector<Vector2> points = pointsOf(stroke);
    for (Vector2 &point : points)
        point.x = -point.x;
    return points;
}

} // namespace

TEST(CloneElementTagTest, DuplicatesAndMirrorsGetTheirTagsAndReplaceTheSymmetricTooth)
{
    // Both axis points equal, so there is no line to mirror across.
    const Vector2 same = axisTop;
    const Vector2 oneApart(1.0f, 100.0f); // squared distance exactly 1
    struct Case
    {
        const char *name;
        QString source;
        std::vector<QString> others;
        Vector2 axisEnd;
        QString cloneTag;
        QString boxTag; // the default box the clone starts with
        QString replaced;
    };
    // A duplicate takes its number plus one, unless its quadrant already has a higher tooth: 13
    // beside 11 and 12 becomes 14, but 11 beside 12 stays untagged. A tag that is no number counts
    // as 0, so A1 gives 1, and the largest int has no successor. A mirror swaps quadrants 1 and 2
    // or 3 and 4 and keeps the second digit, so 36 becomes 46. The starting box follows that
    // swapped tag even for a duplicate, hence 21 for a copy of 11.
    const Case cases[] = {
        { "duplicate below a higher tooth of the quadrant", "11", { "12" }, same, "", "21", "" },
        { "duplicate of the highest tooth", "13", { "11", "12" }, same, "14", "23", "" },
        { "duplicate past the last tooth", "18", {}, same, "19", "28", "" },
        { "higher teeth of another quadrant do not count", "13", { "23", "31" }, same, "14", "23", "" },
        { "duplicate of the largest number", "2147483647", {}, same, "", "11", "" },
        { "duplicate of a one-character tag", "1", {}, same, "2", "", "" },
        { "duplicate of a tag that is no number", "A1", { "A5" }, same, "1", "", "" },
        { "duplicate of an untagged stroke", "", { "11" }, same, "", "", "" },
        { "axis points exactly 1 apart duplicate", "11", { "21" }, oneApart, "12", "21", "" },
        { "mirror onto a drawn tooth", "11", { "21", "12" }, axisBottom, "21", "21", "21" },
        { "mirror onto a missing tooth", "36", { "35" }, axisBottom, "46", "46", "" },
        { "mirror of a deciduous tooth", "52", { "", "62" }, axisBottom, "", "", "" },
        { "mirror of a tag that is no number", "A1", { "" }, axisBottom, "", "", "" },
        { "mirror of a one-character tag", "4", { "", "3" }, axisBottom, "", "", "" },
        { "mirror of an untagged stroke", "", { "" }, axisBottom, "", "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene for each case, as teeth left from an earlier one would change which
        // numbers count as taken.
        SimulationScene s;
        const auto source = s.addTooth(c.source, Vector2(10.0f, 0.0f), Vector2(2.0f, 4.0f));
        std::map<QString, std::shared_ptr<Stroke>> others;
        float x = 20.0f;
        for (const QString &tag : c.others) {
            others[tag] = s.addTooth(tag, Vector2(x, 0.0f), Vector2(2.0f, 4.0f));
            x += 10.0f;
        }

        const auto command
            = std::make_shared<CloneElementCommand>(s.scene, source, Vector2(0.0f, 0.0f), axisTop, c.axisEnd);
        const auto clone = command->clone();
        ASSERT_TRUE(clone);
        s.scene->undoStack()->push(command);
        EXPECT_EQ(clone->toothTag(), c.cloneTag);
        // With an empty boxTag this is the box defaultToothRect() gives for no tag, so the
        // comparison holds for those cases too.
        const BoundingBox box = defaultToothRect(c.boxTag);
        EXPECT_EQ(clone->initialBoundingBox().center, box.center);
        EXPECT_EQ(clone->initialBoundingBox().offset, box.offset);
        EXPECT_EQ(clone->parentElement(), s.design);
        for (const auto &[tag, stroke] : others) {
            SCOPED_TRACE(("stroke '" + tag + "'").toStdString());
            // When a mirror has no symmetric tag, untagged strokes must stay: an empty tag equals
            // an empty replaced, and the second condition keeps that from counting as a match.
            EXPECT_EQ(stroke->parentElement() == nullptr, tag == c.replaced && !c.replaced.isEmpty());
        }

        s.scene->undoStack()->undo();
        EXPECT_EQ(clone->parentElement(), nullptr);
        for (const auto &[tag, stroke] : others)
            EXPECT_EQ(stroke->parentElement(), s.design) << "stroke '" << tag.toStdString() << "'";
    }
}

TEST_F(CloneElementCommandTest, ADuplicateIsMovedIntoTheSourcesParentWithoutTheFill)
{
    const auto source = addTooth("", 10.0f);
    source->setPosition(Vector2(3.0f, 4.0f));
    source->m_path.setClosed(true);
    source->setTemplateBasePath(":/SimulationMaterials/KOVA-SS1");
    // A child on the source that the clone must not take over.
    source->addChild(std::make_shared<SimulationComponent>(source->id(), SimulationtexTextureInfo()));

    const auto command = std::make_shared<CloneElementCommand>(scene, source, Vector2(5.0f, -3.0f), axisTop, axisTop);
    const auto clone = command->clone();
    stack().push(command);
    EXPECT_EQ(clone->parentElement(), design);
    // The offset is added to the source's position, (3 + 5, 4 - 3), while the path points stay the
    // same.
    EXPECT_EQ(clone->position(), Vector2(8.0f, 1.0f));
    EXPECT_EQ(pointsOf(*clone), pointsOf(*source));
    EXPECT_TRUE(clone->m_path.isClosed());
    EXPECT_EQ(clone->templateBasePath(), source->templateBasePath());
    EXPECT_EQ(clone->childCount(), 0u) << "the tooth fill stays with the source";
    EXPECT_EQ(clone->toothTag(), "");
    EXPECT_NE(clone->elementId(), source->elementId());

    stack().undo();
    EXPECT_EQ(clone->parentElement(), nullptr);
    // The parent pointer and the child list are checked separately, since one could be updated
    // without the other.
    EXPECT_EQ(std::count(design->children().begin(), design->children().end(), clone), 0);
    stack().redo();
    EXPECT_EQ(std::count(design->children().begin(), design->children().end(), clone), 1);
}

TEST_F(CloneElementCommandTest, AMirrorReplacesTheSymmetricToothAndReflectsOnceWhileDone)
{
    const auto central = addTooth("11", 10.0f);
    // Placed at -20 and not at -10, where the mirrored 11 lands, so the old 21 and the clone
    // replacing it have different points.
    const auto twin = addTooth("21", -20.0f);
    // A tooth the command has no business with; the snapshots would show a change to it.
    addTooth("12", 20.0f);
    const std::string before = snapshot();

    const auto command = mirror(central);
    const auto clone = command->clone();
    stack().push(command);
    const std::string after = snapshot();
    EXPECT_EQ(pointsOf(*clone), mirroredAcrossYAxis(*central));
    EXPECT_EQ(twin->parentElement(), nullptr);
    EXPECT_EQ(clone->parentElement(), design);
    EXPECT_EQ(clone->toothTag(), "21");

    stack().undo();
    EXPECT_EQ(snapshot(), before) << "the old 21 is back in its place, the clone gone";
    EXPECT_EQ(twin->parentElement(), design);
    stack().redo();
    // A reflection applied to the clone again on redo would bring its points back to x = 10 and
    // 14.
    EXPECT_EQ(pointsOf(*clone), mirroredAcrossYAxis(*central)) << "reflected once, not twice";
    EXPECT_EQ(snapshot(), after);
    stack().undo();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CloneElementCommandTest, MirroringBothTeethOfAPairInOneStepKeepsBothTeeth)
{
    const auto central = addTooth("11", 10.0f);
    const auto twin = addTooth("21", -20.0f);
    const std::string before = snapshot();

    // Both commands are made while both teeth are still in the scene, so the second has a valid
    // clone and finds out at its push that its source has gone.
    const auto first = mirror(central);
    const auto second = mirror(twin);
    stack().beginMacro(L"Mirror");
    stack().push(first);
    stack().push(second);
    stack().endMacro();
    const std::string after = snapshot();

    // The first mirror replaced 21; the second source is out of the scene by then and does nothing.
    EXPECT_EQ(central->parentElement(), design);
    EXPECT_EQ(twin->parentElement(), nullptr);
    EXPECT_EQ(first->clone()->parentElement(), design);
    EXPECT_EQ(second->clone()->parentElement(), nullptr);
    // The two are central and the first clone. Had the second mirror run, its clone tagged 11
    // would have replaced central.
    EXPECT_EQ(design->childCount(), 2u);

    stack().undo();
    EXPECT_EQ(snapshot(), before);
    stack().redo();
    EXPECT_EQ(snapshot(), after);
}

TEST_F(CloneElementCommandTest, UndoDropsTheManipulatorsShowingTheClone)
{
    const auto source = addTooth("11", 10.0f);
    const auto command = std::make_shared<CloneElementCommand>(scene, source, Vector2(2.0f, 2.0f), axisTop, axisTop);
    const auto clone = command->clone();
    stack().push(command);

    // The tool shows the new outline: a point editor and a frame on it, beside others on the source.
    const auto manipLayer = frontal->manipLayer();
    const auto cloneFrame = std::make_shared<FakeTransformManip>();
    // One target that is the clone is enough to drop a frame, even though the source it also shows
    // remains.
    cloneFrame->targets = { source, clone };
    const auto sourceFrame = std::make_shared<FakeTransformManip>();
    sourceFrame->targets = { source };
    const auto clonePoints = std::make_shared<FakeStrokeEditManip>(clone->id());
    const auto sourcePoints = std::make_shared<FakeStrokeEditManip>(source->id());
    const SceneElement::ChildList manipulators = { cloneFrame, sourceFrame, clonePoints, sourcePoints };
    for (const auto &manipulator : manipulators)
        manipLayer->addChild(manipulator);
    // The selection refers to a manipulator that undo removes, so it has to be emptied along with
    // the layer.
    scene->setSelection({ cloneFrame });

    stack().undo();
    EXPECT_EQ(manipLayer->children(), SceneElement::ChildList({ sourceFrame, sourcePoints }));
    EXPECT_TRUE(scene->selection().empty());
}

TEST_F(CloneElementCommandTest, ASourceThatIsNoStrokeGivesNoClone)
{
    const auto element = addElement(design, "not a stroke");
    const std::string before = snapshot();
    const auto command = mirror(element);
    // The command can still be pushed and undone without a clone; it then has to leave the scene
    // alone.
    EXPECT_FALSE(command->clone());
    stack().push(command);
    EXPECT_EQ(snapshot(), before);
    stack().undo();
    EXPECT_EQ(snapshot(), before);
}
