// Tooth outlines on the design screen: the requests to identify them with their preview zoom, the tags
// the user picks with the tooth's simulation fill, opened outlines and the FDI order.
#include "../DesignTestSupport.h"
#include "EventLoopWait.h"

#include "case/LMCaseFile.h"
#include "case/RequiredImageType.h"
#include "commands/NewElementCommand.h"
#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "quick/RenderTask.h"
#include "quick/VelloxItem.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/DefaultToothRect.h"
#include "strokes/Stroke.h"
#include "undo/UndoStack.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace LibVellox;
using namespace DesignTest;

class ToothIdentificationTest : public DesignViewTest
{
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        openDesignScreen();
        // Waits until no load is under way, so that none ends in the middle of a test that counts
        // requests and tasks.
        WAIT_FOR(design->loadsInFlight() == 0);
    }

    // A closed outline of 40 x 60 scene units around (100, 50), added to the shown design.
    std::shared_ptr<Stroke> addOutline(const QString &tag = QString())
    {
        const std::shared_ptr<Scene> scene = shownScene();
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
        auto stroke = std::make_shared<Stroke>();
        stroke->initialize();
        for (const Vector2 &point : { Vector2(80, 20), Vector2(120, 20), Vector2(120, 80), Vector2(80, 80) })
            stroke->m_path.addPoint(point);
        stroke->m_path.setClosed(true);
        // The tag has to be set before the push: an outline that enters the design layer without
        // one sets off a request to identify it.
        if (!tag.isEmpty())
            stroke->setToothTag(tag);
        // The command finds its place by the content layer's tag and the design layer's id, so the
        // outline arrives as an undoable step and not as a bare addChild.
        scene->undoStack()->push(std::make_shared<NewElementCommand>(
            scene.get(), layer->tag(), int(layer->activeDesignLayer()->id()), stroke));
        return stroke;
    }

    float scale() const { return item->viewDrawContext()->contentScaleFactor; }
};

TEST_F(ToothIdentificationTest, EachWayOfClosingAnOutlineAsksForItsToothWithItsZoom)
{
    // The spy has to exist before the outline is added, because the request comes during the push;
    // the count is checked without waiting for events.
    QSignalSpy requests(design.get(), &LMDesignController::toothIdentifierRequested);
    // Added to the design without a tag: the design layer asks for it.
    const std::shared_ptr<Stroke> outline = addOutline();
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.at(0).at(0).toUInt(), outline->id());
    EXPECT_EQ(requests.at(0).at(1).toPointF(), QPointF(100, 50));
    // The zoom is a margin times the longer side, 60 of 40 x 60, over 120 times the content scale.
    // At scale 1 the margin of 1.2 gives 72 / 120 = 0.6, at scale 2 it gives 0.3.
    EXPECT_FLOAT_EQ(requests.at(0).at(2).toFloat(), 1.2f * 60.0f / (120.0f * scale()));

    struct Case
    {
        const char *name;
        const char *slot;
        float margin;
    };
    // Both ways ask for the same centre and differ only in the margin: at scale 1 the tooth tool
    // gives 0.6 and the point editor 1.5 * 60 / 120 = 0.75.
    for (const Case &c : { Case { "drawn with the tooth tool", "closedStrokeWasCreated", 1.2f },
             Case { "closed with the point editor", "strokeClosedDidChange", 1.5f } }) {
        SCOPED_TRACE(c.name);
        requests.clear();
        // The slots are called by name, and invokeMethod returns false when no slot fits the name
        // and arguments, so a renamed slot fails here. This one also takes the new closed state.
        if (QByteArray(c.slot) == "strokeClosedDidChange")
            ASSERT_TRUE(QMetaObject::invokeMethod(design.get(), c.slot, Q_ARG(uint, outline->id()), Q_ARG(bool, true)));
        else
            ASSERT_TRUE(QMetaObject::invokeMethod(design.get(), c.slot, Q_ARG(uint, outline->id())));
        ASSERT_EQ(requests.count(), 1);
        EXPECT_EQ(requests.at(0).at(1).toPointF(), QPointF(100, 50));
        EXPECT_FLOAT_EQ(requests.at(0).at(2).toFloat(), c.margin * 60.0f / (120.0f * scale()));
    }

    // Ids naming nothing, or no stroke, ask nothing.
    requests.clear();
    // The calls themselves succeed, since the slot exists; it is the id that leads nowhere. The
    // second id belongs to a real element, the design layer, which is not a stroke.
    ASSERT_TRUE(QMetaObject::invokeMethod(design.get(), "closedStrokeWasCreated", Q_ARG(uint, 987654u)));
    ASSERT_TRUE(
        QMetaObject::invokeMethod(design.get(), "closedStrokeWasCreated", Q_ARG(uint, shownDesignLayer()->id())));
    EXPECT_EQ(requests.count(), 0);
}

TEST_F(ToothIdentificationTest, APickedToothGetsItsTagRectangleAndFill)
{
    const std::shared_ptr<Stroke> outline = addOutline();
    QSignalSpy tasks(item, &VelloxItem::renderTaskDone);
    // The same outline is tagged twice, first with the simulation hidden and then shown, so each
    // round queues a refit of its own.
    for (const bool simulationShown : { false, true }) {
        SCOPED_TRACE(simulationShown ? "simulation shown" : "simulation hidden");
        design->setSimulationLayerActive(simulationShown);
        design->setToothTagForStroke(outline->id(), 21);
        const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
        EXPECT_EQ(outline->toothTag(), QStringLiteral("21"));
        // The initial box is the default rectangle of tooth 21, not the bounds of the outline as
        // drawn.
        const BoundingBox expected = defaultToothRect(QStringLiteral("21"));
        EXPECT_EQ(outline->initialBoundingBox().center.x, expected.center.x);
        EXPECT_EQ(outline->initialBoundingBox().offset.y, expected.offset.y);
        ASSERT_FALSE(outline->children().empty());
        EXPECT_EQ(outline->children().front()->type(), ElementType::SimulationComponent);
        // The fill is made even while the simulation is hidden; it is then merely inactive and
        // follows the layer's state.
        EXPECT_EQ(outline->children().front()->isActive(), design->simulationLayerActive());
    }
    // No tooth fill of this design is textured from a photo: one refit per tag.
    grab();
    // One refit for each of the two rounds above, so at least two tasks have to finish once the
    // view has been drawn.
    ASSERT_TRUE(lmtest::waitFor([&] { return tasks.count() >= 2; }, 10000));
    for (const QList<QVariant> &done : tasks)
        EXPECT_EQ(done.first().value<RenderTask>().type(), int(RenderTask::RefitStrokeTexture));

    // Opening the outline again clears its tag and keeps its fill.
    ASSERT_TRUE(QMetaObject::invokeMethod(
        design.get(), "strokeClosedDidChange", Q_ARG(uint, outline->id()), Q_ARG(bool, false)));
    const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
    // An open outline is no longer a tooth, so its tag goes, but the fill stays as its child.
    EXPECT_TRUE(outline->toothTag().isEmpty());
    EXPECT_FALSE(outline->children().empty());
}

TEST_F(ToothIdentificationTest, TeethAreStackedInToothOrder)
{
    // Lower teeth (the design's template teeth are upper ones): quadrant 3 lies over quadrant 4.
    const std::shared_ptr<Stroke> first = addOutline();
    // 31 is added before 41 and so starts below it; only a real reordering can put it on top.
    const std::shared_ptr<Stroke> second = addOutline();
    design->setToothTagForStroke(first->id(), 31);
    design->setToothTagForStroke(second->id(), 41);
    design->ensureToothOrdering();
    const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
    const auto &children = shownDesignLayer()->children();
    const auto at = [&](const std::shared_ptr<Stroke> &stroke) {
        // The position in the child list is the drawing order: a later child lies over an earlier
        // one.
        return std::find(children.begin(), children.end(), stroke) - children.begin();
    };
    EXPECT_GT(at(first), at(second)) << "31 is drawn over 41, although it was added first";
}

TEST_F(ToothIdentificationTest, TeethTexturedFromAPhotoAreNotRefitted)
{
    QSignalSpy tasks(item, &VelloxItem::renderTaskDone);
    const std::shared_ptr<Stroke> first = addOutline();
    design->setToothTagForStroke(first->id(), 21);
    grab();
    // The refit of the first tag has to finish before the spy is cleared, or it would be counted
    // among the tasks below.
    WAIT_FOR(tasks.count() >= 1);
    tasks.clear();
    ASSERT_NO_FATAL_FAILURE(switchSimulationOn());
    design->textureSelected(openCase->caseFile->localCasePhotoPath(RequiredFrontal));
    // The rest of the test rests on this: only while the teeth are textured from a photo are
    // refits left out.
    ASSERT_TRUE(design->isUsingUserPhoto());

    // Neither a newly tagged tooth nor a refit of the whole design queues a refit now; a refit asked for
    // afterwards marks the end of what was queued.
    const std::shared_ptr<Stroke> second = addOutline();
    design->setToothTagForStroke(second->id(), 22);
    design->queueAutoScaleRenderTasks();
    // This request names one tooth and is carried out even with a photo. It is queued last, so a
    // refit queued by the two calls before it would be done too and raise the count above 1.
    design->queueToothTextureRefit(first->id());
    grab();
    WAIT_FOR(tasks.count() >= 1);
    ASSERT_EQ(tasks.count(), 1);
    // The one task must be the first tooth's; the second tooth's id here would mean that its
    // tagging had queued a refit.
    EXPECT_EQ(tasks.first().first().value<RenderTask>().elementId(), int(first->id()));
    const SceneLock lock(item->viewDrawContext()->renderPanel()->scene);
    EXPECT_EQ(second->toothTag(), QStringLiteral("22")) << "the tag is still set";
}
