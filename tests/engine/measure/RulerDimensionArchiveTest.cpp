/*
 * Checks that a measuring ruler survives saving and loading, whatever state its stored children
 * are in. The tests build a ruler, change its parts or its stored values and send it through an
 * archive. expectBound then demands the same structure each time: start, end and middle handle in
 * this order, with one label under the middle one. After that the ruler usually joins the measures
 * layer for a frame, because only an update shows that the rebuilt parts work together. Values
 * that are not finite are the exception, since they must make the load fail.
 */
#include "ArchiveTestSupport.h"
#include "RulerTestScene.h"

#include "measure/RulerDimensionControlPoint.h"
#include "primitives/BasicText.h"
#include "primitives/BasicTextVersioned.h"
#include "primitives/ControlPoint.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

using RulerDimensionArchiveTest = RulerSceneTest;

// Creates the ruler and its parts in one step: handles and label exist only after initialize, and
// the tests take them apart or store them right away.
std::shared_ptr<RulerDimension> makeRuler(const Vector2 &start, const Vector2 &end)
{
    auto ruler = std::make_shared<RulerDimension>(start, end);
    ruler->initialize();
    return ruler;
}

// Stores through the base class pointer, as a layer stores its children, and hands the result back
// as a ruler. Without an actual ruler in the archive there is nothing for the callers to compare,
// so they check for null first.
std::shared_ptr<RulerDimension> roundTrip(const std::shared_ptr<RulerDimension> &ruler, bool binary)
{
    const std::shared_ptr<SceneElement> stored = ruler;
    return binary ? ArchiveTest::pointerFromBinary<RulerDimension, SceneElement>(ArchiveTest::toBinary(stored))
                  : ArchiveTest::pointerFromJson<RulerDimension, SceneElement>(ArchiveTest::toJson(stored));
}

// The parts a loaded ruler works with: three handles in child order, the label alone under the middle
// one, the middle one without the magnifier.
void expectBound(const RulerDimension &ruler)
{
    // A fatal check, since the lines below index the children. It ends only this function, which
    // is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(ruler.childCount(), 3u);
    EXPECT_EQ(ruler.children()[0], ruler.startHandle());
    EXPECT_EQ(ruler.children()[1], ruler.endHandle());
    EXPECT_EQ(ruler.children()[2], ruler.midHandle());
    ASSERT_NE(ruler.startHandle(), nullptr);
    ASSERT_NE(ruler.endHandle(), nullptr);
    ASSERT_NE(ruler.midHandle(), nullptr);
    EXPECT_FALSE(ruler.midHandle()->allowMagnifier);
    ASSERT_NE(ruler.label(), nullptr);
    // Exactly one child, so a label that was converted or moved may not leave its former self
    // behind.
    ASSERT_EQ(ruler.midHandle()->children().size(), 1u);
    EXPECT_EQ(ruler.midHandle()->children()[0], ruler.label());
}

} // namespace

TEST_F(RulerDimensionArchiveTest, TheRulerWritesItsElementPartThenLengthAngleAndPoints)
{
    // The ends differ by (30, 40), which makes the ruler 50 units long. The stored Distance is
    // half of that, 25, and the angle is atan2(40, 30).
    const std::shared_ptr<SceneElement> ruler = makeRuler(Vector2(1.0f, 2.0f), Vector2(31.0f, 42.0f));
    const ArchiveTest::Json json(ArchiveTest::toJson(ruler));
    EXPECT_EQ(json.at({ "value", "polymorphic_name" }).GetString(), std::string("LibVellox::RulerDimension"));
    // The order counts as well as the names, because the binary form has no names and reads the
    // values back in sequence.
    EXPECT_EQ(json.membersAt(ArchiveTest::storedObject),
        (std::vector<std::string> { "value0", "Distance", "Angle", "StartPoint", "EndPosition" }));
    EXPECT_FLOAT_EQ(json.at(ArchiveTest::storedMember("Distance")).GetFloat(), 25.0f);
    EXPECT_FLOAT_EQ(json.at(ArchiveTest::storedMember("Angle")).GetFloat(), std::atan2(40.0f, 30.0f));
    EXPECT_EQ(json.at(ArchiveTest::storedMember("StartPoint")).GetObject()["y"].GetFloat(), 2.0f);
    EXPECT_EQ(json.at(ArchiveTest::storedMember("EndPosition")).GetObject()["x"].GetFloat(), 31.0f);
}

TEST_F(RulerDimensionArchiveTest, ASavedRulerComesBackWithItsHandlesLabelAndValues)
{
    for (const bool binary : { false, true }) {
        SCOPED_TRACE(binary ? "binary" : "JSON");
        // The ends are 100 units apart, from 60 and 80 at a right angle, hence the text "100.0 px"
        // below.
        const auto ruler = makeRuler(Vector2(0.0f, 0.0f), Vector2(60.0f, 80.0f));
        scene->activeMeasuresLayer()->addChild(ruler);
        // The label of a new ruler is empty until its first frame, so without this call there
        // would be no text to save.
        frame();
        // A hidden end handle is still written; its cleared magnifier flag survives the default one.
        ruler->endHandle()->setActive(false, false);
        ruler->endHandle()->allowMagnifier = false;

        const auto loaded = roundTrip(ruler, binary);
        ASSERT_NE(loaded, nullptr);
        ASSERT_NO_FATAL_FAILURE(expectBound(*loaded));
        EXPECT_EQ(loaded->startPoint(), ruler->startPoint());
        EXPECT_EQ(loaded->endPoint(), ruler->endPoint());
        EXPECT_EQ(loaded->angle(), ruler->angle());
        EXPECT_EQ(loaded->distance(), ruler->distance());
        EXPECT_TRUE(loaded->startHandle()->allowMagnifier);
        EXPECT_FALSE(loaded->endHandle()->allowMagnifier);
        EXPECT_FALSE(loaded->endHandle()->isActive());
        EXPECT_EQ(loaded->endHandle()->position(), ruler->endHandle()->position());
        // No frame has run on the loaded ruler yet, so the text has to come from the loading
        // itself.
        EXPECT_EQ(loaded->label()->text(), "100.0 px");
        // Loading and binding the parts must not look like a change by the user.
        EXPECT_TRUE(loaded->isClean());

        // Both rulers now stand in one layer and get the same frame, so their labels can be
        // compared directly.
        scene->activeMeasuresLayer()->addChild(loaded);
        frame();
        EXPECT_EQ(loaded->label()->text(), ruler->label()->text());
        EXPECT_EQ(loaded->distance(), ruler->distance());
        // Empties the layer again, so the pass for the other archive form starts without leftover
        // rulers.
        scene->activeMeasuresLayer()->removeChild(ruler);
        scene->activeMeasuresLayer()->removeChild(loaded);
    }
}

TEST_F(RulerDimensionArchiveTest, OlderLayoutsLoadIntoTheCurrentOne)
{
    struct Case
    {
        const char *name;
        // Turns a freshly initialized ruler into the layout an older version wrote.
        std::function<void(RulerDimension &)> makeLayout;
        // Whether the loaded middle handle is expected to be something other than a
        // RulerDimensionControlPoint.
        bool plainMiddleHandle;
    };
    const Case cases[] = {
        { "legacy label directly under the ruler, before the handles",
            [](RulerDimension &ruler) {
                // Detaches the current label before the older one goes in at index 0. The three
                // handles then stand at 1 to 3, so a loader that counted on fixed places would
                // take the label for the start handle.
                ruler.midHandle()->removeChild(ruler.label());
                ruler.insertChildAt(std::make_shared<BasicText>(), 0);
            },
            false },
        { "current label directly under the ruler, after the handles",
            [](RulerDimension &ruler) {
                // The local pointer keeps the label alive between its removal from the handle and
                // its return under the ruler.
                const std::shared_ptr<SceneElement> label = ruler.label();
                ruler.midHandle()->removeChild(label);
                ruler.addChild(label);
            },
            false },
        { "legacy middle handle with a legacy label",
            [](RulerDimension &ruler) {
                const std::shared_ptr<SceneElement> middle = ruler.midHandle();
                // The label leaves together with the middle handle. The replacement is appended,
                // so it takes over the third place among the children.
                ruler.removeChild(middle);
                auto legacy = std::make_shared<ControlPoint>();
                ruler.addChild(legacy);
                legacy->addChild(std::make_shared<BasicText>());
            },
            true },
        { "plain middle handle with the current label",
            [](RulerDimension &ruler) {
                const std::shared_ptr<SceneElement> middle = ruler.midHandle();
                // Fetched while the middle handle is still in place, since the label is reached
                // through it.
                const std::shared_ptr<SceneElement> label = ruler.label();
                ruler.removeChild(middle);
                // Carries the number 0, as the ruler's own handles do, so the number does not give
                // away the different class.
                auto plain = std::make_shared<ControlPointVersioned>(0);
                ruler.addChild(plain);
                plain->addChild(label);
            },
            true },
    };
    for (const auto &c : cases) {
        for (const bool binary : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (binary ? ", binary" : ", JSON"));
            const auto ruler = makeRuler(Vector2(0.0f, 0.0f), Vector2(100.0f, 0.0f));
            // Applied before the first frame, so the ruler is stored as the layout left it, with
            // an empty label.
            c.makeLayout(*ruler);

            const auto loaded = roundTrip(ruler, binary);
            ASSERT_NE(loaded, nullptr);
            ASSERT_NO_FATAL_FAILURE(expectBound(*loaded));
            // Compares two truth values: the cast fails exactly in the cases that expect a plain
            // middle handle. A plain handle is therefore kept and not replaced by the ruler's own
            // class.
            EXPECT_EQ(std::dynamic_pointer_cast<RulerDimensionControlPoint>(loaded->midHandle()) == nullptr,
                c.plainMiddleHandle);
            // Holds in all four cases, although a middle handle fresh from initialize reports
            // RulerDimensionControlPoint. After a load, the cast above tells the classes apart and
            // type() does not.
            EXPECT_EQ(loaded->midHandle()->type(), ElementType::ControlPoint);
            EXPECT_EQ(loaded->label()->type(), ElementType::BasicTextVersioned);
            // Checks the object as well as its type value: a legacy label has to become a real
            // BasicTextVersioned, which the ruler can then write to.
            EXPECT_NE(std::dynamic_pointer_cast<BasicTextVersioned>(loaded->midHandle()->children()[0]), nullptr);

            scene->activeMeasuresLayer()->addChild(loaded);
            frame();
            // The label was stored empty, so this text proves that the frame reached the bound
            // label.
            EXPECT_EQ(loaded->label()->text(), "100.0 px");
            scene->activeMeasuresLayer()->removeChild(loaded);
        }
    }
}

TEST_F(RulerDimensionArchiveTest, ARulerMissingAHandleOrItsLabelGetsThemBackFromItsPoints)
{
    struct Case
    {
        const char *name;
        // Takes parts off an initialized ruler while its two points stay as they are, so the
        // points remain the source for the repair.
        std::function<void(RulerDimension &)> damage;
    };
    const Case cases[] = {
        { "no start handle", [](RulerDimension &ruler) { ruler.removeChild(ruler.startHandle()); } },
        { "no end handle", [](RulerDimension &ruler) { ruler.removeChild(ruler.endHandle()); } },
        { "no middle handle, label and all", [](RulerDimension &ruler) { ruler.removeChild(ruler.midHandle()); } },
        { "no label", [](RulerDimension &ruler) { ruler.midHandle()->removeChild(ruler.label()); } },
        { "no children at all",
            [](RulerDimension &ruler) {
                // Loops over a copy, because removeChild changes the list the ruler holds and
                // would upset a loop over that list itself.
                for (const auto &child : SceneElement::ChildList(ruler.children()))
                    ruler.removeChild(child);
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A vertical ruler from y = 20 to y = 120: its middle is (10, 70) and its length is 100.
        const auto ruler = makeRuler(Vector2(10.0f, 20.0f), Vector2(10.0f, 120.0f));
        c.damage(*ruler);

        const auto loaded = roundTrip(ruler, false);
        ASSERT_NE(loaded, nullptr);
        ASSERT_NO_FATAL_FAILURE(expectBound(*loaded));
        // Read before any frame, so the loading itself must have placed the middle handle.
        EXPECT_EQ(loaded->midHandle()->position(), Vector2(10.0f, 70.0f));

        scene->activeMeasuresLayer()->addChild(loaded);
        frame();
        // A handle made anew and one that was stored must both stand at the ruler's points after
        // the frame.
        EXPECT_EQ(loaded->startHandle()->position(), Vector2(10.0f, 20.0f));
        EXPECT_EQ(loaded->endHandle()->position(), Vector2(10.0f, 120.0f));
        EXPECT_EQ(loaded->label()->text(), "100.0 px");
        scene->activeMeasuresLayer()->removeChild(loaded);
    }
}

TEST_F(RulerDimensionArchiveTest, NonFiniteValuesFailTheLoad)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *name;
        // Changes one number in the stored ruler, so each case fails for that value alone.
        std::function<void(rapidjson::Value &)> edit;
    };
    const Case cases[] = {
        { "Distance NaN", [&](rapidjson::Value &data) { data["Distance"].SetDouble(nan); } },
        { "Angle infinite", [&](rapidjson::Value &data) { data["Angle"].SetDouble(infinity); } },
        { "StartPoint x NaN", [&](rapidjson::Value &data) { data["StartPoint"]["x"].SetDouble(nan); } },
        { "EndPosition y minus infinity",
            [&](rapidjson::Value &data) { data["EndPosition"]["y"].SetDouble(-infinity); } },
    };
    const std::shared_ptr<SceneElement> ruler = makeRuler(Vector2(0.0f, 0.0f), Vector2(100.0f, 0.0f));
    // Saved once from an intact ruler; each case makes its own damaged copy of this text.
    const std::string text = ArchiveTest::toJson(ruler);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged
            = ArchiveTest::editStoredObject(text, [&](rapidjson::Value &data, rapidjson::Document &) { c.edit(data); });
        std::shared_ptr<SceneElement> loaded;
        // The load has to report the value by an exception and not hand out a ruler that carries
        // it into later calculations.
        EXPECT_THROW(ArchiveTest::fromJson(damaged, loaded), cereal::Exception);
    }

    // The portable binary form too: a ruler whose start point lies at infinity.
    const std::shared_ptr<SceneElement> farOff = makeRuler(Vector2(float(infinity), 0.0f), Vector2(1.0f, 0.0f));
    std::shared_ptr<SceneElement> loaded;
    EXPECT_THROW(ArchiveTest::fromBinary(ArchiveTest::toBinary(farOff), loaded), cereal::Exception);
}
