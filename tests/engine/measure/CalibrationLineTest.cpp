/*
 * Checks a two point line whose ends are dragged by handles, and the three places that hold each
 * end: the stored point, the drawn path and the handle. Setting a point changes the stored value
 * alone, and the next frame carries it to the path and the handle and signals it. Dragging a
 * handle goes the other way and stores and signals the point at once. The fixture connects its
 * receiver before it initializes the line, then adds the line to the scene. The line is a working
 * aid: neither its layer nor its own archive keeps its points, and it never makes the scene count
 * as changed.
 */
#include "ArchiveTestSupport.h"

#include "gpu/Texture2D.h"
#include "layers/ContentLayer.h"
#include "measure/CalibrationLine.h"
#include "primitives/ControlPointVersioned.h"
#include "render/DrawContext.h"
#include "scene/ElementType.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <QPointF>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace LibVellox;

namespace {

// Receives the signal by its signature, as the match screen connects to it.
class Receiver : public QObject
{
    Q_OBJECT

public:
    // Points in the order of their signals; a test clears the list to count from its own starting
    // point.
    QList<QPointF> points;

public slots:
    void pointMoved(QPointF point) { points.append(point); }
};

} // namespace

// A line made as the match screen makes it, in the active content layer of a drawn scene.
class CalibrationLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = std::make_shared<DrawContext>(1);
        panel = context->renderPanel();
        scene = std::make_shared<Scene>();
        scene->addContentLayer();
        panel->scene = SynchronizingScene(scene);

        line = std::make_shared<CalibrationLine>(
            std::make_shared<Texture2D>(0u, 28, 28, nullptr, nullptr, false, QByteArray()));
        // The string based connect reports a wrong signature only through its result at run time,
        // so the result is checked.
        EXPECT_TRUE(QObject::connect(
            line.get(), SIGNAL(signalControlPointMoved(QPointF)), &receiver, SLOT(pointMoved(QPointF))));
        // Comes after the connect, because initialize already signals both end points and a later
        // connection would miss them.
        line->initialize();
        scene->addElement(line);
    }

    void frame() { scene->Update(context.get(), panel); }

    std::shared_ptr<DrawContext> context;
    std::shared_ptr<RenderPanel> panel;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<CalibrationLine> line;
    Receiver receiver;
};

TEST_F(CalibrationLineTest, NewLineAndItsHandles)
{
    // Not initialized, so it shows what the constructor alone provides: points and path, but no
    // handles.
    auto bare = std::make_shared<CalibrationLine>(nullptr);
    EXPECT_EQ(bare->type(), ElementType::CalibrationLine);
    EXPECT_EQ(bare->startPoint(), Vector2(-300, 0));
    EXPECT_EQ(bare->endPoint(), Vector2(300, 0));
    EXPECT_FLOAT_EQ(bare->length(), 600.0f);
    ASSERT_EQ(bare->m_path.size(), 2u);
    EXPECT_EQ(bare->childCount(), 0u);
    EXPECT_EQ(bare->m_brushColor, packColor(103, 253, 247, 128));
    EXPECT_FALSE(bare->isSelectable());

    // initialize made two handles, start first, each at its point, and reported both.
    ASSERT_EQ(line->childCount(), 2u);
    EXPECT_EQ(line->children()[0], line->startHandle());
    EXPECT_EQ(line->children()[1], line->endHandle());
    // The handles carry 0 for the start and 1 for the end.
    EXPECT_EQ(line->startHandle()->userData, 0);
    EXPECT_EQ(line->endHandle()->userData, 1);
    EXPECT_EQ(line->startHandle()->position(), Vector2(-300, 0));
    // The size comes from the 28 by 28 texture given to the constructor.
    EXPECT_EQ(line->endHandle()->Width, 28u);
    EXPECT_FALSE(line->endHandle()->isSelectable());
    EXPECT_EQ(receiver.points, (QList<QPointF> { QPointF(-300, 0), QPointF(300, 0) }));
}

TEST_F(CalibrationLineTest, StoredPointLeadsAndTheNextFrameFollows)
{
    receiver.points.clear();
    // Only the stored point changes here; path and handle keep the old place, and no signal is
    // sent before a frame.
    line->setStartPoint(Vector2(10, 20));
    EXPECT_EQ(line->startPoint(), Vector2(10, 20));
    EXPECT_EQ(line->m_path[0], Vector2(-300, 0));
    EXPECT_EQ(line->startHandle()->position(), Vector2(-300, 0));
    EXPECT_TRUE(receiver.points.isEmpty());

    frame();
    EXPECT_EQ(line->m_path[0], Vector2(10, 20));
    EXPECT_EQ(line->startHandle()->position(), Vector2(10, 20));
    EXPECT_EQ(receiver.points, QList<QPointF> { QPointF(10, 20) });

    // A point within 1e-5 of the handle: nothing moves, nothing is reported.
    line->setEndPoint(Vector2(300.000001f, 0));
    frame();
    // Still the one report of the start point from the frame before.
    EXPECT_EQ(receiver.points.size(), 1);

    // Both ends now share one place. The length is taken from the stored points, so it is 0
    // without a frame, and a line without length is allowed.
    line->setEndPoint(Vector2(10, 20));
    EXPECT_FLOAT_EQ(line->length(), 0.0f);
}

TEST_F(CalibrationLineTest, DraggingAHandleMovesOnlyItsPoint)
{
    receiver.points.clear();
    // No frame is needed in this direction: the handle reports its new position to the line during
    // the call.
    line->startHandle()->setPosition(Vector2(-100, 50));
    EXPECT_EQ(line->startPoint(), Vector2(-100, 50));
    EXPECT_EQ(line->endPoint(), Vector2(300, 0));
    EXPECT_EQ(receiver.points, QList<QPointF> { QPointF(-100, 50) });

    // A report from another child stores nothing but is still signalled.
    auto stray = std::make_shared<ControlPointVersioned>(7);
    line->onControlPointMoved(stray, Vector2(1, 2));
    EXPECT_EQ(line->startPoint(), Vector2(-100, 50));
    EXPECT_EQ(receiver.points.size(), 2);
}

TEST_F(CalibrationLineTest, NeverSavedAndNeverMakesTheSceneDirty)
{
    const std::shared_ptr<ContentLayer> layer = scene->activeContentLayer();
    const std::shared_ptr<SceneElement> asElement = layer;
    const std::string json = ArchiveTest::toJson(asElement);
    EXPECT_EQ(json.find("CalibrationLine"), std::string::npos);

    // Layer and children start without marks, so a mark found later can only come from the line.
    layer->clearDirty();
    for (const auto &child : layer->children())
        child->clearDirty();
    EXPECT_TRUE(scene->isClean());
    line->startHandle()->setPosition(Vector2(5, 5));
    // Marks the line directly as well, so both ways of changing it are covered before the frame.
    line->markDirty();
    frame();
    EXPECT_TRUE(scene->isClean());
}

TEST_F(CalibrationLineTest, InitializeNeedsAnOwner)
{
    // Lives on the stack with no shared pointer owning it, so asking for a shared pointer to
    // itself throws std::bad_weak_ptr. That happens before a child is added, hence the count of 0.
    CalibrationLine loose(nullptr);
    EXPECT_THROW(loose.initialize(), std::bad_weak_ptr);
    EXPECT_EQ(loose.childCount(), 0u);
}

TEST_F(CalibrationLineTest, ArchivesHoldNothingOfIt)
{
    const std::shared_ptr<SceneElement> element = line;
    const std::string json = ArchiveTest::toJson(element);
    const ArchiveTest::Json document(json);
    EXPECT_STREQ(document.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::CalibrationLine");
    // The class name is written, but the object behind it has no members.
    EXPECT_TRUE(document.at({ "value", "ptr_wrapper", "data" }).ObjectEmpty());

    for (const bool binary : { false, true }) {
        SCOPED_TRACE(binary ? "binary" : "JSON");
        const auto back = std::dynamic_pointer_cast<CalibrationLine>(ArchiveTest::roundTrip(element, binary));
        ASSERT_TRUE(back);
        // With nothing stored, the loaded line has the points its constructor gave it.
        EXPECT_EQ(back->startPoint(), Vector2(-300, 0));
        EXPECT_EQ(back->m_path.size(), 2u);
        EXPECT_EQ(back->childCount(), 0u);
        // Loading makes no handles, so initialize has to be called again. The texture was not
        // stored either, which leaves the new handles with a width of 0.
        back->initialize();
        EXPECT_EQ(back->startHandle()->Width, 0u);
    }
}

#include "CalibrationLineTest.moc"
