// Smile templates on the design screen: the contours of the design's teeth replaced as one undo step,
// missing teeth added, one tooth's shape with its mirror image, and the texture refits.
#include "../DesignTestSupport.h"
#include "EventLoopWait.h"

#include "LogRecorder.h"
#include "guides/GuideLine.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "quick/RenderTask.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"
#include "undo/UndoStack.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace LibVellox;
using namespace DesignTest;

namespace {

// Gives eight teeth when added to an empty design. Teeth 11, 12 and 22 are among them and 15 is
// not, which the tests on replacing, adding and keeping contours depend on.
const QString f02 = QStringLiteral("qrc:///SmileTemplates/Anteriores/F02/template.svg");
// Its ten teeth are lower ones, so a design with teeth 15 to 25 has none of them until the
// template has been imported once.
const QString lowerClassic = QStringLiteral("qrc:///SmileTemplates/Classic/Lower/template.svg");

} // namespace

class ContourReplacementTest : public DesignViewTest
{
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        // The first design has the ten teeth 15 to 25 of the default template.
        openDesignScreen();
        WAIT_FOR(design->loadsInFlight() == 0);
    }

    // The tooth strokes by tag, and their outlines.
    QMap<QString, std::shared_ptr<Stroke>> teeth() const
    {
        // A later stroke with the same tag would replace an earlier one here, so the size is the
        // number of different tags, not of strokes.
        QMap<QString, std::shared_ptr<Stroke>> byTag;
        for (const std::shared_ptr<Stroke> &stroke : shownStrokes())
            byTag.insert(stroke->toothTag(), stroke);
        return byTag;
    }
    QMap<QString, Path<Vector2>> outlines() const
    {
        // Holds the paths themselves and not the strokes. Replacing a contour keeps the stroke
        // object, so a stored stroke pointer would show the new outline and there would be nothing
        // to compare with.
        QMap<QString, Path<Vector2>> byTag;
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        for (const std::shared_ptr<Stroke> &stroke : shownStrokes())
            byTag.insert(stroke->toothTag(), stroke->m_path);
        return byTag;
    }
    // An undone step still counts until a new push discards it, so the number does not fall after
    // undo().
    int undoSteps() const { return shownScene()->undoStack()->count(); }

    QList<QVariantMap> replaceEvents() const { return analytics.events(QStringLiteral("Replace Contours")); }

    // As a member it is constructed before SetUp runs, so recording has begun by the time the
    // design screen is opened.
    RecordedAnalytics analytics;
};

TEST_F(ContourReplacementTest, ATemplateOfTheDesignsTeethReplacesTheirContoursInOneStep)
{
    const QMap<QString, std::shared_ptr<Stroke>> before = teeth();
    const QMap<QString, Path<Vector2>> oldOutlines = outlines();
    ASSERT_EQ(before.size(), 10);
    const int steps = undoSteps();

    design->importTemplateToCurrentSceneRequested(f02);
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(QString::fromStdWString(shownScene()->undoStack()->undoText()), QStringLiteral("Update Template"));
    const QMap<QString, std::shared_ptr<Stroke>> after = teeth();
    EXPECT_EQ(after.size(), 10) << "no tooth is added";
    // Compares the pointers: the same stroke object must carry the new contour, so that references
    // and ids held elsewhere stay valid.
    for (const QString &tag : before.keys())
        EXPECT_EQ(after.value(tag), before.value(tag)) << "tooth " << tag.toStdString() << " is kept";
    const QMap<QString, Path<Vector2>> newOutlines = outlines();
    EXPECT_FALSE(newOutlines.value(QStringLiteral("11")) == oldOutlines.value(QStringLiteral("11")));
    EXPECT_TRUE(newOutlines.value(QStringLiteral("15")) == oldOutlines.value(QStringLiteral("15")))
        << "a tooth the template lacks keeps its contour";
    ASSERT_EQ(replaceEvents().size(), 1);
    EXPECT_EQ(
        replaceEvents().front().value(QStringLiteral("Template Name")).toString(), QStringLiteral("Anteriores/F02"));

    design->undo();
    const QMap<QString, Path<Vector2>> undone = outlines();
    for (const QString &tag : oldOutlines.keys())
        EXPECT_TRUE(undone.value(tag) == oldOutlines.value(tag)) << "tooth " << tag.toStdString();
}

TEST_F(ContourReplacementTest, TeethTheDesignLacksAreAddedInTheSameStep)
{
    // The design without its teeth 12 and 22.
    for (const QString &tag : { QStringLiteral("12"), QStringLiteral("22") })
        design->deleteElement(teeth().value(tag)->id());
    ASSERT_EQ(teeth().size(), 8);
    // Read after the two deletions, which are undo steps of their own, so that the import alone
    // accounts for the difference of one.
    const int steps = undoSteps();

    design->importTemplateToCurrentSceneRequested(f02);
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(teeth().size(), 10);
    EXPECT_TRUE(teeth().contains(QStringLiteral("12")));
    EXPECT_TRUE(teeth().contains(QStringLiteral("22")));
    design->undo();
    EXPECT_EQ(teeth().size(), 8) << "one undo removes the added teeth and restores the contours";
}

TEST_F(ContourReplacementTest, AnEmptyDesignGetsTheTemplateAdded)
{
    for (const std::shared_ptr<Stroke> &stroke : shownStrokes())
        design->deleteElement(stroke->id());
    ASSERT_TRUE(shownStrokes().isEmpty());
    design->importTemplateToCurrentSceneRequested(f02);
    // With no contour to replace, the template is simply added. The design ends up with the
    // template's eight teeth, not its former ten, and no replacement is reported.
    EXPECT_EQ(teeth().size(), 8);
    EXPECT_TRUE(replaceEvents().isEmpty());
}

TEST_F(ContourReplacementTest, AToothShapeIsMirroredAcrossTheMidlineInOneStep)
{
    const QString source = QStringLiteral("qrc:/SmileTemplates/SingleTooth/11/bds_11_F02.svg");
    const QMap<QString, Path<Vector2>> oldOutlines = outlines();
    // The id can be used throughout because changing the shape and undoing it both keep the
    // stroke.
    const uint central = teeth().value(QStringLiteral("11"))->id();
    const int steps = undoSteps();

    // Without the third argument the shape goes to tooth 11 alone, and its counterpart 21 keeps
    // its contour.
    design->updateTemplatePathForStroke(central, source);
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_FALSE(outlines().value(QStringLiteral("11")) == oldOutlines.value(QStringLiteral("11")));
    EXPECT_TRUE(outlines().value(QStringLiteral("21")) == oldOutlines.value(QStringLiteral("21")));
    // Puts the old contour back so that the mirrored call starts from the same outlines as this
    // one did.
    design->undo();

    design->updateTemplatePathForStroke(central, source, true);
    // The new push discards the step undone above, so the count is again steps + 1 and not steps +
    // 2, although two teeth changed.
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(QString::fromStdWString(shownScene()->undoStack()->undoText()), QStringLiteral("Update Shape"));
    EXPECT_FALSE(outlines().value(QStringLiteral("21")) == oldOutlines.value(QStringLiteral("21")))
        << "the contralateral tooth takes the mirror image";
    design->undo();
    EXPECT_TRUE(outlines().value(QStringLiteral("11")) == oldOutlines.value(QStringLiteral("11")));
    EXPECT_TRUE(outlines().value(QStringLiteral("21")) == oldOutlines.value(QStringLiteral("21")));

    // Sources that cannot be read change nothing.
    const LogRecorder log;
    // A missing resource and a path outside the resources end in the same logged error, hence the
    // count of 2 below.
    design->updateTemplatePathForStroke(central, QStringLiteral("qrc:/SmileTemplates/SingleTooth/11/none.svg"));
    design->updateTemplatePathForStroke(central, QStringLiteral("/etc/passwd"));
    EXPECT_EQ(log.countContaining(lmx, QStringLiteral("Error reading SVG template")), 2);
    // The mirrored change has been undone but is still counted, so an unchanged stack reads steps
    // + 1 here.
    EXPECT_EQ(undoSteps(), steps + 1);
}

TEST_F(ContourReplacementTest, EveryClosedToothIsRefittedAtTheNextFrame)
{
    QSignalSpy tasks(item, &VelloxItem::renderTaskDone);
    // This only queues the work; the tasks are carried out with the frame that grab() draws.
    design->queueAutoScaleRenderTasks();
    grab();
    // Waiting for at least ten lets the wait end even if too many tasks run; the exact comparison
    // afterwards then reports the surplus.
    ASSERT_TRUE(lmtest::waitFor([&] { return tasks.count() >= 10; }, 10000));
    EXPECT_EQ(tasks.count(), 10);
    for (const QList<QVariant> &done : tasks)
        EXPECT_EQ(done.first().value<RenderTask>().type(), int(RenderTask::RefitStrokeTexture));
}

TEST_F(ContourReplacementTest, AMirroredShapeTurnsAboutTheMidlineWhereverItStands)
{
    const QString source = QStringLiteral("qrc:/SmileTemplates/SingleTooth/11/bds_11_F02.svg");
    const uint central = teeth().value(QStringLiteral("11"))->id();
    // The outline's box in scene coordinates.
    const auto sceneBox = [this](const QString &tag) {
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<Stroke> stroke = teeth().value(tag);
        // Works on a copy so that mapping the points to the scene does not alter the stroke in the
        // design.
        Path<Vector2> mapped = stroke->m_path;
        mapped.eachPoint([&stroke](Vector2 &point) { point = stroke->mapToScene(point); });
        // The points were changed in place, so the path is marked dirty to have its box computed
        // from the mapped points.
        mapped.markDirty();
        return mapped.aabb();
    };
    // Neither position is 0, so a mirror image taken about the scene's origin would fail in both
    // passes.
    for (const float midline : { -30.0f, 512.0f }) {
        SCOPED_TRACE(midline);
        {
            const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
            const auto guide = std::dynamic_pointer_cast<GuideLine>(
                shownLayer()->guidesLayer()->guideByKey(GuidesLayer::midlineKey));
            ASSERT_TRUE(guide);
            guide->setPosition(midline);
        }
        design->updateTemplatePathForStroke(central, source, true);
        const BoundingBox right = sceneBox(QStringLiteral("11"));
        const BoundingBox left = sceneBox(QStringLiteral("21"));
        // Reflection takes x to 2 * midline - x: with the midline at -30, a right centre at -40
        // belongs to a left centre at -60 + 40 = -20. The height and the half sizes must not
        // change.
        EXPECT_NEAR(left.center.x, 2.0f * midline - right.center.x, 0.01f) << "mirrored across x = midline";
        EXPECT_NEAR(left.center.y, right.center.y, 0.01f);
        EXPECT_NEAR(left.offset.x, right.offset.x, 0.01f);
        EXPECT_NEAR(left.offset.y, right.offset.y, 0.01f);
        // Restores both contours for the next pass. The midline needs no restoring because the
        // next pass sets its own.
        design->undo();
    }
}

TEST_F(ContourReplacementTest, TheLowerClassicTemplateShowsTheDesignWithoutTheSimulation)
{
    const struct Case
    {
        const char *name;
        QString path;
        // The order of the cases matters, as nothing is undone between them: the first import adds
        // the lower teeth, and the second finds them there and replaces their contours.
        bool simulationAfter;
    } cases[] = {
        { "lower teeth added", lowerClassic, false },
        { "lower contours replaced", lowerClassic, false },
        { "upper contours replaced", f02, true },
    };
    // A fatal assertion inside the helper would leave just the helper, so this macro ends the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(switchSimulationOn());
    design->setActiveToolByIndex(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in each pass, because an import of the lower template leaves the opposite state
        // behind: simulation off and design layers on.
        design->setSimulationLayerActive(true);
        design->setDesignLayersActive(false);
        ASSERT_TRUE(design->hasSimulationLayer());
        const int steps = undoSteps();
        design->importTemplateToCurrentSceneRequested(c.path);
        EXPECT_EQ(design->simulationLayerActive(), c.simulationAfter);
        if (!c.simulationAfter) {
            EXPECT_TRUE(design->designLayersActive()) << "the lower teeth are shown as outlines";
        }
        EXPECT_EQ(undoSteps(), steps + 1);
    }
}
