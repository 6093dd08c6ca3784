#include "../math/MathPrinters.h"
#include "LogRecorder.h"
#include "SimulationSceneSupport.h"

#include "simulation/UpdateStrokePathCommand.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace update_stroke_path_command_test {

using namespace LibVellox;

namespace {

// A closed outline of seven points whose box has the given half extents around centre.
Path<Vector2> outlineOf(const Vector2 &centre, const Vector2 &half)
{
    Path<Vector2> path;
    for (const Vector2 &p : { Vector2(-1.0f, -1.0f), Vector2(0.0f, -1.0f), Vector2(1.0f, -1.0f), Vector2(1.0f, 0.5f),
             Vector2(0.5f, 1.0f), Vector2(-0.5f, 1.0f), Vector2(-1.0f, 0.0f) })
        path.addPoint(centre + p * half);
    path.setClosed(true);
    return path;
}

std::vector<Vector2> pointsOf(const Path<Vector2> &path)
{
    return std::vector<Vector2>(path.begin(), path.end());
}

// A tooth outline of half extents (50, 80) around (100, 200), seven points, with its fill.
struct PathScene
{
    explicit PathScene(const QString &tag)
    {
        tooth = s.addTooth(tag, Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
        tooth->m_path.importPoints(outlineOf(Vector2(100.0f, 200.0f), Vector2(50.0f, 80.0f)));
        fill = SimulationScene::addFill(tooth);
        fill->setNeedsUpdate(false);
    }

    std::shared_ptr<UpdateStrokePathCommand> command(const Path<Vector2> &replacement)
    {
        return std::make_shared<UpdateStrokePathCommand>(s.scene, tooth->id(), replacement);
    }

    SimulationScene s;
    std::shared_ptr<Stroke> tooth;
    std::shared_ptr<SimulationComponent> fill;
};

} // namespace

TEST(UpdateStrokePathCommandTest, TheTemplateIsFittedToTheOldSizeByTheToothsJawAndKind)
{
    struct Case
    {
        const char *tag;
        bool heightFitted;
    };
    // Upper incisors and canines keep the template's proportions; the others get the old height.
    const Case cases[] = { { "11", false }, { "13", false }, { "23", false }, { "14", true }, { "31", true },
        { "45", true }, { "26", true }, { "ab", false }, { "", false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        PathScene p(QString::fromLatin1(c.tag));
        // Twice as wide, 1.5 times as high, elsewhere.
        const Path<Vector2> replacement = outlineOf(Vector2(-40.0f, 10.0f), Vector2(100.0f, 120.0f));
        p.command(replacement)->redo();

        const BoundingBox box = p.tooth->m_path.aabb();
        EXPECT_EQ(p.tooth->m_path.size(), 7u);
        EXPECT_TRUE(p.tooth->m_path.isClosed());
        EXPECT_NEAR(box.center.x, 100.0f, 1e-3f);
        EXPECT_NEAR(box.center.y, 200.0f, 1e-3f);
        // The old width exactly; the height by the old one, or in the template's proportion.
        EXPECT_NEAR(box.offset.x, 50.0f, 1e-3f);
        if (c.heightFitted)
            EXPECT_NEAR(box.offset.y, 80.0f, 1e-3f);
        else
            EXPECT_NEAR(box.offset.y, 60.0f, 1e-3f);
        EXPECT_TRUE(p.fill->needsUpdate());
    }
}

// A template drawn many times larger or smaller than the tooth (a small photo's tooth is a few dozen
// pixels wide) still comes out at the tooth's size; only an outline without width cannot be fitted.
TEST(UpdateStrokePathCommandTest, AnOutlineFarOffInSizeIsFittedAndOnlyOneWithoutWidthIsLogged)
{
    struct Case
    {
        const char *name;
        float width; // the template's half width; the old one is 50
        float expected;
        bool logged;
    };
    const Case cases[] = {
        { "twenty times as wide", 1000.0f, 50.0f, false },
        { "ten times as narrow", 5.0f, 50.0f, false },
        { "without width", 0.0f, 0.0f, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PathScene p(QStringLiteral("11"));
        const LogRecorder log;
        p.command(outlineOf(Vector2(0.0f, 0.0f), Vector2(c.width, 10.0f)))->redo();
        EXPECT_NEAR(p.tooth->m_path.aabb().offset.x, c.expected, 1e-3f);
        EXPECT_EQ(
            log.count(QStringLiteral("vellox"), QStringLiteral("Autoscale failed on tooth  11  stroke path size: 7")),
            c.logged ? 1 : 0);
    }
}

TEST(UpdateStrokePathCommandTest, UndoPutsTheOldOutlineBackExactlyAndRedoAppliesAgain)
{
    struct Case
    {
        const char *name;
        Path<Vector2> replacement;
    };
    Path<Vector2> empty;
    const Case cases[] = {
        // Mirrored, so that even a fit to the old size gives other points.
        { "fitting outline", outlineOf(Vector2(0.0f, 0.0f), Vector2(-100.0f, 130.0f)) },
        { "far larger", outlineOf(Vector2(0.0f, 0.0f), Vector2(-800.0f, 10.0f)) },
        // Its box can never fit: the stroke ends without points until the undo.
        { "empty outline", empty },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PathScene p(QStringLiteral("14"));
        p.tooth->m_path.setClosed(false);
        const std::vector<Vector2> before = pointsOf(p.tooth->m_path);
        const auto command = p.command(c.replacement);
        command->redo();
        const std::vector<Vector2> applied = pointsOf(p.tooth->m_path);
        EXPECT_NE(applied, before);
        EXPECT_FALSE(p.tooth->m_path.isClosed()) << "the closed flag is the stroke's";

        command->undo();
        const std::vector<Vector2> restored = pointsOf(p.tooth->m_path);
        ASSERT_EQ(restored.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(restored[i].x, before[i].x);
            EXPECT_EQ(restored[i].y, before[i].y);
        }
        command->redo();
        EXPECT_EQ(pointsOf(p.tooth->m_path), applied);
    }
}

TEST(UpdateStrokePathCommandTest, TheStrokeIsFoundAfterAPhotoSwitchAndNothingHappensWithoutIt)
{
    PathScene p(QStringLiteral("21"));
    const auto command = p.command(outlineOf(Vector2(0.0f, 0.0f), Vector2(100.0f, 100.0f)));
    command->redo();
    p.s.scene->addContentLayer();
    p.s.scene->setActiveContentLayerAt(1);
    command->undo();
    EXPECT_NEAR(p.tooth->m_path.aabb().offset.y, 80.0f, 1e-4f);

    // Undo before any redo, and an id that names no stroke, change nothing.
    const std::vector<Vector2> before = pointsOf(p.tooth->m_path);
    p.command(outlineOf(Vector2(0.0f, 0.0f), Vector2(10.0f, 10.0f)))->undo();
    auto unknown = std::make_shared<UpdateStrokePathCommand>(p.s.scene, 4000000000u, Path<Vector2>());
    unknown->redo();
    unknown->undo();
    EXPECT_EQ(pointsOf(p.tooth->m_path), before);
}

TEST(UpdateStrokePathCommandTest, TheCommandHoldsItsSceneWeakly)
{
    std::weak_ptr<Scene> scene;
    auto command = [&scene] {
        PathScene p(QStringLiteral("11"));
        scene = p.s.scene;
        return p.command(outlineOf(Vector2(0.0f, 0.0f), Vector2(100.0f, 100.0f)));
    }();
    EXPECT_TRUE(scene.expired());
    command->redo();
    command->undo();
    EXPECT_EQ(command->cost(), 96u);
    EXPECT_TRUE(command->canUndoInside());
    EXPECT_TRUE(command->canRedoInside());
}

TEST(UpdateStrokePathCommandTest, OnTheUndoStackItNeverMergesAndASelectedStrokeRefreshesTheSelection)
{
    PathScene p(QStringLiteral("11"));
    auto other = p.s.addTooth(QStringLiteral("21"), Vector2(300.0f, 200.0f), Vector2(50.0f, 80.0f));
    p.s.scene->setSelection({ p.tooth });
    QSignalSpy selection(p.s.scene.get(), &Scene::selectionChanged);
    UndoStack *stack = p.s.scene->undoStack();

    stack->push(p.command(outlineOf(Vector2(0.0f, 0.0f), Vector2(100.0f, 100.0f))));
    EXPECT_EQ(selection.count(), 1);
    stack->push(p.command(outlineOf(Vector2(0.0f, 0.0f), Vector2(60.0f, 100.0f))));
    EXPECT_EQ(selection.count(), 2);
    EXPECT_EQ(stack->count(), 2);
    stack->undo();
    EXPECT_EQ(selection.count(), 3);
    EXPECT_EQ(p.s.scene->selection().size(), 1u);

    stack->push(std::make_shared<UpdateStrokePathCommand>(
        p.s.scene, other->id(), outlineOf(Vector2(0.0f, 0.0f), Vector2(100.0f, 100.0f))));
    EXPECT_EQ(selection.count(), 3) << "an unselected stroke leaves the selection alone";
}

} // namespace update_stroke_path_command_test
