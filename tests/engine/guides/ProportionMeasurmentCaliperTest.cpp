/*
 * Checks the measuring caliper, a rectangle with four side handles, a move handle and a label
 * showing width over height in percent. Dragging a handle changes centre, angle and the two handle
 * distances at once and marks the label dirty; the text is computed later, in Update(), which
 * clears the mark when it succeeds. The tests follow that path from handle to label, then cover
 * undo, storing and loading, and stored data that must be refused.
 */
#include "ArchiveTestSupport.h"
#include "GuideTestSupport.h"

#include "gpu/TextureRegistry.h"
#include "guides/ProportionMeasurmentCaliper.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPointVersioned.h"
#include "scene/ElementType.h"
#include "undo/UndoStack.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

constexpr float pi = 3.1415927f;
// The centre is away from the origin, so a mix-up of scene coordinates (the handles) and
// coordinates relative to the centre (the path and the label) shows up.
const Vector2 p(40.0f, 60.0f);

} // namespace

// A new caliper centred at p, with the handle images registered, updated through the first panel of a
// draw context at zoom 1 and content scale factor 2.
class CaliperTest : public GuideSceneTest
{
protected:
    // The images are registered before the caliper is built, because its handles get them from the
    // registry by group name and not as arguments.
    void SetUp() override
    {
        GuideSceneTest::SetUp();
        TextureRegistry &registry = TextureRegistry::getInstance();
        registry.registerTexture(sideImage, ProportionMeasurmentCaliper::sideHandleImageGroup, 0);
        registry.registerTexture(moveImage, ProportionMeasurmentCaliper::moveHandleImageGroup, 0);
        caliper = newCaliper();
    }

    std::shared_ptr<ProportionMeasurmentCaliper> newCaliper()
    {
        // The scale factor of 1 given here differs from the draw context's 2, so a test can see
        // the text size change at the first update.
        auto made = std::make_shared<ProportionMeasurmentCaliper>(1.0f);
        made->setPosition(p);
        made->initialize();
        return made;
    }

    void update(ProportionMeasurmentCaliper &target) { target.Update(panel, context.get()); }

    // These initialisers run when the fixture is constructed, so both images exist by the time
    // SetUp() registers them.
    std::shared_ptr<Texture2D> sideImage = handleTexture(30, 16);
    std::shared_ptr<Texture2D> moveImage = handleTexture(40, 40);
    std::shared_ptr<ProportionMeasurmentCaliper> caliper;
};

TEST_F(CaliperTest, NewCaliperChildrenAndPlacement)
{
    EXPECT_EQ(caliper->type(), ElementType::ProportionMeasurmentCaliper);
    EXPECT_FALSE(caliper->isSelectable());
    EXPECT_EQ(caliper->m_brushColor, packColor(103, 253, 247, 128));
    EXPECT_EQ(caliper->m_brushLineStyle, Stroke::Dashed);
    ASSERT_EQ(caliper->m_path.size(), 2u);
    EXPECT_TRUE(near(caliper->m_path[0], Vector2(-150, -150)));
    EXPECT_TRUE(near(caliper->m_path[1], Vector2(150, 150)));

    const auto &children = caliper->children();
    ASSERT_EQ(children.size(), 6u);
    EXPECT_EQ(children[0], caliper->ratioLabel());
    // The side handles go left, top, right, bottom, and their angles rise by a quarter turn from
    // -pi. A handle's index is also its userData.
    const Vector2 places[] = { { -150, 0 }, { 0, -150 }, { 150, 0 }, { 0, 150 } };
    const float angles[] = { -pi, -pi / 2, 0, pi / 2 };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto handle = std::dynamic_pointer_cast<ControlPointVersioned>(children[std::size_t(i) + 1]);
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle, caliper->sideHandles()[std::size_t(i)]);
        EXPECT_EQ(handle->userData, i);
        // The handles do not inherit the caliper's transform, so their positions include the
        // centre p.
        EXPECT_TRUE(near(handle->position(), p + places[i], 1e-3f));
        EXPECT_NEAR(handle->angle(), angles[i], 1e-6);
        EXPECT_EQ(handle->texture(), sideImage);
        EXPECT_TRUE(handle->allowMagnifier);
        EXPECT_FALSE(handle->inheritParentTransform());
    }
    const auto move = caliper->moveHandle();
    EXPECT_EQ(children[5], move);
    EXPECT_EQ(move->userData, 4);
    EXPECT_EQ(move->texture(), moveImage);
    EXPECT_FALSE(move->allowMagnifier);
    // The move handle hangs 130 below the bottom edge, which lies 150 from the centre.
    EXPECT_TRUE(near(move->position(), p + Vector2(0, 150 + 130), 1e-3f));

    // The label starts with a provisional text; the square of 300 by 300 becomes 100% at the first
    // update.
    EXPECT_EQ(caliper->ratioLabel()->text(), "80%");
    EXPECT_EQ(caliper->ratioLabel()->textSize(), 6u);
    update(*caliper);
    EXPECT_EQ(caliper->ratioLabel()->text(), "100%");
    EXPECT_EQ(caliper->currentAspect(), 100);
    // The draw context's content scale factor, 2, doubles the text.
    EXPECT_EQ(caliper->ratioLabel()->textSize(), 12u);
    EXPECT_FALSE(caliper->isLabelDirty());
}

// The opposite handle stays fixed. With handle 0 at -150 and handle 2 at 300, the width is 450 and
// the centre moves to (300 - 150) / 2 = 75. The top and bottom handles follow the centre, and the
// path becomes half the size to each side, 225 by 150.
TEST_F(CaliperTest, SideHandleDragResizesAboutTheOppositeHandle)
{
    caliper->sideHandles()[2]->setPosition(p + Vector2(300, 0));

    ASSERT_EQ(caliper->handleDists().size(), 2u);
    EXPECT_FLOAT_EQ(caliper->handleDists()[0], 450.0f);
    EXPECT_FLOAT_EQ(caliper->handleDists()[1], 300.0f);
    // The qualified name calls SceneElement's own position(), whatever the caliper declares under
    // the same name.
    EXPECT_TRUE(near(caliper->SceneElement::position(), p + Vector2(75, 0)));
    EXPECT_NEAR(caliper->SceneElement::angle(), 0.0f, 1e-6);
    const auto &sides = caliper->sideHandles();
    EXPECT_TRUE(near(sides[0]->position(), p + Vector2(-150, 0), 1e-3f));
    EXPECT_TRUE(near(sides[1]->position(), p + Vector2(75, -150), 1e-3f));
    EXPECT_TRUE(near(sides[2]->position(), p + Vector2(300, 0), 1e-3f));
    EXPECT_TRUE(near(sides[3]->position(), p + Vector2(75, 150), 1e-3f));
    EXPECT_TRUE(near(caliper->m_path[0], Vector2(-225, -150)));
    EXPECT_TRUE(near(caliper->m_path[1], Vector2(225, 150)));
    EXPECT_TRUE(caliper->isLabelDirty());

    // The move handle carries the rectangle and leaves its size alone.
    const Vector2 dragged = caliper->moveHandle()->position() + Vector2(10, -5);
    caliper->moveHandle()->setPosition(dragged);
    // The step of (10, -5) is added to the centre: 75 + 10 = 85 and 0 - 5 = -5.
    EXPECT_TRUE(near(caliper->SceneElement::position(), p + Vector2(85, -5)));
    EXPECT_TRUE(near(sides[0]->position(), p + Vector2(-140, -5), 1e-3f));
    EXPECT_TRUE(near(caliper->moveHandle()->position(), dragged));
    EXPECT_FLOAT_EQ(caliper->handleDists()[0], 450.0f);
}

TEST_F(CaliperTest, EachHandleDragIsOneUndoStepOfThePlacement)
{
    // The undo history belongs to the scene, so the caliper has to be in a layer before its drags
    // can be recorded there.
    layer->addElement(caliper);
    struct Case
    {
        const char *name;
        // A function and not a pointer, so that the handle is fetched when its case runs.
        std::function<std::shared_ptr<ControlPointVersioned>()> handle;
        Vector2 by;
        bool cancelled;
    };
    const Case cases[] = {
        { "a side handle: size and centre", [&] { return caliper->sideHandles()[2]; }, Vector2(60, 0), false },
        { "a side handle turned", [&] { return caliper->sideHandles()[1]; }, Vector2(40, 20), false },
        { "the move handle", [&] { return caliper->moveHandle(); }, Vector2(10, -5), false },
        { "a cancelled drag keeps what it moved", [&] { return caliper->sideHandles()[0]; }, Vector2(-30, 0), true },
    };
    UndoStack &history = *scene->undoStack();
    // Compared with tolerances, since centre, angle and distances are floating point values that
    // may be rounded differently on the way back.
    const auto expectPlacement = [&](const ProportionMeasurmentCaliper::Placement &expected) {
        const ProportionMeasurmentCaliper::Placement now = caliper->placement();
        EXPECT_TRUE(near(now.centre, expected.centre, 1e-3f));
        EXPECT_NEAR(now.angle, expected.angle, 1e-5f);
        ASSERT_EQ(now.handleDists.size(), expected.handleDists.size());
        for (std::size_t i = 0; i < now.handleDists.size(); ++i)
            EXPECT_NEAR(now.handleDists[i], expected.handleDists[i], 1e-3f);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Read inside the loop because the cases build on each other: each starts from the redone
        // placement of the one before.
        const ProportionMeasurmentCaliper::Placement before = caliper->placement();
        const int steps = history.count();
        const std::shared_ptr<ControlPointVersioned> handle = c.handle();
        handle->notifyMoveStarted();
        handle->setPosition(handle->position() + c.by);
        if (c.cancelled)
            emit handle->controlPointMoveCancelled();
        else
            handle->notifyMoveFinished();
        const ProportionMeasurmentCaliper::Placement after = caliper->placement();
        ASSERT_FALSE(after == before) << "the drag changed nothing";
        ASSERT_EQ(history.count(), steps + 1);
        history.undo();
        expectPlacement(before);
        history.redo();
        expectPlacement(after);
    }
    // A press and release that moves nothing is no step.
    const int steps = history.count();
    caliper->moveHandle()->notifyMoveStarted();
    caliper->moveHandle()->notifyMoveFinished();
    EXPECT_EQ(history.count(), steps);
}

// The percentage is rounded to the nearest whole number: 80.5 / 100 shows as 81% and 80.49 / 100
// as 80%. In the last case 1e5 / 1e-3 is 1e8, or 1e10 percent, which does not fit an int.
TEST_F(CaliperTest, LabelShowsTheRoundedProportion)
{
    struct Case
    {
        float halfWidth;
        float halfHeight;
        int percent;
        const char *text;
    };
    const Case cases[] = {
        { 225, 150, 150, "150%" },
        { 150, 187.5f, 80, "80%" },
        { 80.5f, 100, 81, "81%" },
        { 80.49f, 100, 80, "80%" },
        // A quotient beyond the range of the percentage is held at its largest value.
        { 1e5f, 1e-3f, INT_MAX, "2147483647%" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto made = newCaliper();
        // The corners are set directly and not through a handle, which allows exact sizes; the
        // update then works out the text from them.
        made->setPoint(0, Vector2(-c.halfWidth, -c.halfHeight));
        made->setPoint(1, Vector2(c.halfWidth, c.halfHeight));
        update(*made);
        EXPECT_EQ(made->currentAspect(), c.percent);
        EXPECT_EQ(made->ratioLabel()->text(), c.text);
        EXPECT_FALSE(made->isLabelDirty());
    }
}

// With a height of 0 there is no proportion, so the aspect is 0 and the text is empty. The label
// stays dirty, so a later update computes it again once the rectangle has a height.
TEST_F(CaliperTest, FlatRectangleShowsNothingAndRetriesNextFrame)
{
    caliper->setPoint(0, Vector2(-100, 0));
    caliper->setPoint(1, Vector2(100, 0));
    update(*caliper);
    EXPECT_EQ(caliper->currentAspect(), 0);
    EXPECT_EQ(caliper->ratioLabel()->text(), "");
    EXPECT_TRUE(caliper->isLabelDirty());

    caliper->setPoint(1, Vector2(100, 100));
    caliper->setPoint(0, Vector2(-100, -100));
    update(*caliper);
    EXPECT_EQ(caliper->ratioLabel()->text(), "100%");
    EXPECT_FALSE(caliper->isLabelDirty());
}

// The line from handle 0 to handle 2 now points left, as (-150, 1), so the caliper is turned by
// almost pi. The label turns by pi in the other direction to stay upright and moves to the edge at
// y = 150. The 1 keeps the angle just short of pi, which gives it a definite sign for the check of
// opposite directions.
TEST_F(CaliperTest, TurnedPastAQuarterTheLabelFlipsToTheOtherEdge)
{
    // Side handle 2 dragged round to the left of handle 0.
    caliper->sideHandles()[2]->setPosition(p + Vector2(-300, 1));
    EXPECT_GT(std::fabs(caliper->SceneElement::angle()), pi / 2);
    update(*caliper);
    const auto label = caliper->ratioLabel();
    EXPECT_FLOAT_EQ(std::fabs(label->angle()), pi);
    EXPECT_LT(label->angle() * caliper->SceneElement::angle(), 0.0f) << "turned back against the caliper";
    EXPECT_TRUE(near(label->position(), Vector2(0, 150)));
}

TEST_F(CaliperTest, StoredCaliperIsRebuiltFromItsPlacement)
{
    // Handle 1 stays at -150, so the height becomes 250 + 150 = 400 while the width stays 300.
    caliper->sideHandles()[3]->setPosition(p + Vector2(0, 250));
    caliper->setVisible(false);
    // Hiding has no effect on a caliper: it still reports itself visible.
    EXPECT_TRUE(caliper->isVisible());
    const std::shared_ptr<SceneElement> element = caliper;
    const std::string json = ArchiveTest::toJson(element);
    const ArchiveTest::Json document(json);
    EXPECT_STREQ(document.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::ProportionMeasurmentCaliper");
    EXPECT_EQ(document.at(ArchiveTest::storedMember("value0"))["value0"]["value0"].Size(), 6u)
        << "label and five handles are stored";
    // No update has run since the drag, so the stored aspect is still the initial 100 and not the
    // 75 that fits the new height.
    EXPECT_EQ(document.at(ArchiveTest::storedMember("CurrentAspect")).GetInt(), 100);

    for (const bool binary : { false, true }) {
        SCOPED_TRACE(binary ? "binary" : "JSON");
        // Loaded on a pool thread, as the case's worker pool loads scenes.
        const auto loaded = QtConcurrent::run(QThreadPool::globalInstance(), [&] {
            // result() waits for the pool thread, so the loaded caliper has to be complete without
            // help from the test thread's event loop.
            return ArchiveTest::roundTrip(element, binary);
        }).result();
        const auto back = std::dynamic_pointer_cast<ProportionMeasurmentCaliper>(loaded);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->childCount(), 6u);
        EXPECT_EQ(back->children()[0], back->ratioLabel());
        EXPECT_EQ(back->children()[5], back->moveHandle());
        EXPECT_FLOAT_EQ(back->handleDists()[1], 400.0f);
        EXPECT_EQ(back->currentAspect(), 100);
        EXPECT_TRUE(near(back->sideHandles()[3]->position(), caliper->sideHandles()[3]->position(), 1e-3f));
        EXPECT_TRUE(near(back->sideHandles()[0]->position(), caliper->sideHandles()[0]->position(), 1e-3f));
        EXPECT_EQ(back->sideHandles()[0]->texture(), sideImage);
        EXPECT_EQ(back->moveHandle()->texture(), moveImage);
        // The loaded caliper comes back dirty, so the old stored aspect is replaced at the first
        // update: 300 / 400 = 75%.
        EXPECT_TRUE(back->isLabelDirty());
        update(*back);
        EXPECT_EQ(back->ratioLabel()->text(), "75%");
    }
}

// Each case spoils one stored value of an otherwise good caliper, and the load has to throw
// instead of returning a caliper with a size, scale or aspect it cannot work with. Exactly two
// distances, neither negative, a scale factor above 0 and a whole aspect are required.
TEST_F(CaliperTest, MalformedStoredCaliperFailsTheLoad)
{
    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(caliper));
    using Edit = std::function<void(rapidjson::Value &, rapidjson::Document &)>;
    const auto dists = [](std::vector<double> values) -> Edit {
        // The values are captured by copy, because the edit runs long after the call that made it
        // has returned.
        return [values](rapidjson::Value &data, rapidjson::Document &document) {
            // The array must use the allocator of the document it goes into. The assignment below
            // moves it into the stored object and leaves the local value null.
            rapidjson::Value list(rapidjson::kArrayType);
            for (const double value : values)
                list.PushBack(value, document.GetAllocator());
            data["HandleDists"] = list;
        };
    };
    struct Case
    {
        const char *name;
        Edit edit;
    };
    const Case cases[] = {
        { "one distance", dists({ 300 }) },
        { "three distances", dists({ 300, 300, 300 }) },
        { "a negative distance", dists({ 300, -1 }) },
        { "a zero scale factor",
            [](rapidjson::Value &data, rapidjson::Document &) { data["ContentScaleFactor"] = 0.0; } },
        { "a negative scale factor",
            [](rapidjson::Value &data, rapidjson::Document &) { data["ContentScaleFactor"] = -2.0; } },
        { "a fractional aspect", [](rapidjson::Value &data, rapidjson::Document &) { data["CurrentAspect"] = 1.5; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<SceneElement> loaded;
        EXPECT_THROW(ArchiveTest::fromJson(ArchiveTest::editStoredObject(json, c.edit), loaded), cereal::Exception);
    }

    // Values JSON cannot hold, through the binary archive.
    for (const float factor : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() }) {
        // The constructor takes the factor as it is, so the bad value gets into the archive and is
        // refused on loading.
        auto spoilt = std::make_shared<ProportionMeasurmentCaliper>(factor);
        spoilt->initialize();
        std::shared_ptr<SceneElement> loaded;
        EXPECT_THROW(ArchiveTest::fromBinary(ArchiveTest::toBinary(std::shared_ptr<SceneElement>(spoilt)), loaded),
            cereal::Exception);
    }
}
