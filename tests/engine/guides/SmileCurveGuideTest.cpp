/*
 * Checks a curve guide through the state it reports, both as a loose object and as a child of the
 * fixture's guides layer. A guide is built from a path, derives its parabola from the path's
 * points, and takes its position from a proportion guide when it is first activated in a scene.
 * Locking and deactivation also act on the scene's selection, so those tests need the curve
 * selected beforehand. The archive tests save a guide through a base class pointer and expect the
 * same state back.
 */
#include "ArchiveTestSupport.h"
#include "GuideTestSupport.h"

#include "guides/SmileCurveGuide.h"
#include "primitives/ControlPointVersioned.h"
#include "scene/ElementType.h"

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

Path<Vector2> pathOf(const std::vector<Vector2> &points)
{
    Path<Vector2> path;
    for (const Vector2 &p : points)
        path.addPoint(p);
    return path;
}

std::shared_ptr<SmileCurveGuide> curveThrough(const std::vector<Vector2> &points)
{
    return std::make_shared<SmileCurveGuide>(pathOf(points));
}

} // namespace

class SmileCurveGuideTest : public GuideSceneTest
{
protected:
    // A guide of known bounds (half extents (100, 10)) in the guides layer under the key.
    std::shared_ptr<SmileCurveGuide> addCurve(int key)
    {
        auto curve = curveThrough({ { -100, -10 }, { -50, 0 }, { 0, 10 }, { 50, 0 }, { 100, -10 } });
        // Deactivated before it joins the layer, so that a test's next setActive(true, ...) is a
        // real change of state and counts as the first activation in a scene.
        curve->setActive(false, false);
        guides->addGuide(curve, unsigned(key));
        return curve;
    }
};

TEST(SmileCurveCoefficientsTest, ParabolaThroughTheFirstMiddleAndLastPoints)
{
    struct Case
    {
        const char *name;
        std::vector<Vector2> points;
        CurveCoefficients expected;
    };
    // The answer when no parabola can be drawn: here with four points, with none, or when two of
    // the three fitted points share an x.
    const CurveCoefficients fallback = SmileCurveGuide::fallbackCoefficients;
    // Only points 1, 3 and 5 count; the y values 5 and -7 in the first case would spoil the fit if
    // the others were used. For "shifted", (0, 1), (1, 0) and (2, 1) give (x - 1)^2, so 1, -2, 1.
    // For "arch", a is -162 / 450^2 = -0.0008.
    const Case cases[] = {
        { "symmetric", { { -1, 1 }, { -0.5f, 5 }, { 0, 0 }, { 0.5f, -7 }, { 1, 1 } }, { 1, 0, 0 } },
        { "shifted", { { 0, 1 }, { 0.6f, 3 }, { 1, 0 }, { 1.6f, 3 }, { 2, 1 } }, { 1, -2, 1 } },
        { "arch", { { -450, -162 }, { -225, 0 }, { 0, 0 }, { 225, 0 }, { 450, -162 } }, { -0.0008f, 0, 0 } },
        { "four points", { { -1, 1 }, { 0, 0 }, { 1, 1 }, { 2, 4 } }, fallback },
        { "no points", {}, fallback },
        { "first and middle share x", { { 0, 1 }, { 1, 2 }, { 0, 3 }, { 2, 4 }, { 3, 5 } }, fallback },
        { "middle and last share x", { { -3, 1 }, { -1, 2 }, { 2, 3 }, { 3, 4 }, { 2, 5 } }, fallback },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmileCurveGuide guide(Path<Vector2> {});
        // The points go straight into the path of an empty guide, so the coefficients must come
        // from the path as it is now and not from what the constructor saw.
        for (const Vector2 &p : c.points)
            guide.m_path.addPoint(p);
        const CurveCoefficients found = guide.curveCoefficients();
        // The tolerance for a is tighter because the arch's a is only -0.0008: an error of 1e-4
        // would already be an eighth of it.
        EXPECT_NEAR(found.a, c.expected.a, 1e-6);
        EXPECT_NEAR(found.b, c.expected.b, 1e-4);
        EXPECT_NEAR(found.c, c.expected.c, 1e-4);
    }
}

TEST(SmileCurveGuideConstructionTest, SettingsAndPointSpacing)
{
    // A second point 0.4 away is dropped and one 0.6 away is kept, so the least spacing lies
    // between the two. Test points that must all survive have to lie further apart than that.
    const auto close = curveThrough({ { 0, 0 }, { 0.4f, 0 } });
    EXPECT_EQ(close->m_path.size(), 1u);
    const auto apart = curveThrough({ { 0, 0 }, { 0.6f, 0 } });
    ASSERT_EQ(apart->m_path.size(), 2u);
    EXPECT_EQ(apart->type(), ElementType::SmileCurveGuide);
    EXPECT_EQ(apart->m_brushColor, packColor(103, 253, 247, 128));
    EXPECT_FLOAT_EQ(apart->m_brushRadius, 2.0f);
    EXPECT_EQ(apart->m_brushLineStyle, Stroke::Solid);
    EXPECT_TRUE(apart->isSelectable());
    EXPECT_FALSE(apart->isPositionInitialized());
}

TEST_F(SmileCurveGuideTest, LockingDashesDeselectsAndKeepsTheColour)
{
    const auto curve = addCurve(0);
    curve->setActive(true, false);
    // The spy starts after the curve is set up, so it counts only the selection changes made
    // below.
    QSignalSpy selection(scene.get(), &Scene::selectionChanged);

    scene->setSelection({ curve });
    curve->setLocked(true);
    EXPECT_TRUE(curve->isLocked());
    EXPECT_EQ(curve->m_brushLineStyle, Stroke::Dotted);
    EXPECT_FALSE(curve->isSelectable());
    EXPECT_EQ(curve->m_brushColor, packColor(103, 253, 247, 128));
    EXPECT_TRUE(scene->selection().empty());
    // One signal for selecting the curve and one for the deselection that locking causes.
    EXPECT_EQ(selection.count(), 2);

    // A second lock does nothing, so it does not deselect either.
    scene->setSelection({ curve });
    curve->setLocked(true);
    EXPECT_EQ(scene->selection().size(), 1u);

    curve->setLocked(false);
    EXPECT_EQ(curve->m_brushLineStyle, Stroke::Solid);
    EXPECT_TRUE(curve->isSelectable());
    // The curve was still selected after the second lock, so it is the unlocking that emptied the
    // selection.
    EXPECT_TRUE(scene->selection().empty());
}

TEST_F(SmileCurveGuideTest, FirstActivationPlacesItByTheProportionGuide)
{
    const auto guide = addProportionGuide();
    struct Case
    {
        const char *name;
        int key;
        Vector2 expected;
    };
    const Vector2 length = guide->lengthHandlePosition();
    const Vector2 move = guide->moveHandlePosition();
    // The bounds' half extents are (100, 10). Key 13 goes to the length handle, less one half
    // width and two half heights, that is (100, 20); another key goes to the move handle, less
    // (100, 40).
    const Case cases[] = {
        { "key 13", 13, Vector2(length.x - 100.0f, length.y - 2.0f * 10.0f) },
        { "other key", 0, Vector2(move.x - 100.0f, move.y - 4.0f * 10.0f) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto curve = addCurve(c.key);
        curve->setActive(true, false);
        EXPECT_TRUE(curve->isPositionInitialized());
        // The qualified call reads the base class's position, whatever the guide itself offers
        // under that name.
        EXPECT_TRUE(near(curve->SceneElement::position(), c.expected));
        // Placed once only.
        curve->setActive(false, false);
        // Moved by hand while inactive: the next activation must leave it at (1, 2) and not put it
        // back by the handles.
        curve->setGuidePosition(Vector2(1, 2));
        curve->setActive(true, true);
        EXPECT_TRUE(near(curve->SceneElement::position(), Vector2(1, 2)));
        guides->removeChild(curve);
    }
}

TEST_F(SmileCurveGuideTest, PlacementNeedsAScene)
{
    // Out of any scene: activated, not placed.
    auto loose = curveThrough({ { -100, -10 }, { -50, 0 }, { 0, 10 }, { 50, 0 }, { 100, -10 } });
    // The child shows that activation still reaches the children when placement is skipped.
    loose->addChild(std::make_shared<ControlPointVersioned>(0));
    loose->setActive(false, false);
    loose->setActive(true, false);
    EXPECT_TRUE(loose->isActive());
    EXPECT_TRUE(loose->children().front()->isActive());
    EXPECT_FALSE(loose->isPositionInitialized());

    // In a scene without a proportion guide: it stays where it is, but counts as placed.
    const auto curve = addCurve(0);
    // With no proportion guide there are no handles to place it by, so (5, 6) must survive
    // although the flag is set.
    curve->setGuidePosition(Vector2(5, 6));
    curve->setActive(true, false);
    EXPECT_TRUE(curve->isPositionInitialized());
    EXPECT_TRUE(near(curve->SceneElement::position(), Vector2(5, 6)));

    // show() never places.
    addProportionGuide();
    // A proportion guide is now present and the key is 13, so setActive(true, ...) would move this
    // curve; show() activates it and leaves both position and flag alone.
    const auto shown = addCurve(13);
    shown->setGuidePosition(Vector2(7, 8));
    shown->show();
    EXPECT_TRUE(shown->isActive());
    EXPECT_FALSE(shown->isPositionInitialized());
    EXPECT_TRUE(near(shown->SceneElement::position(), Vector2(7, 8)));
}

TEST_F(SmileCurveGuideTest, DeactivationDeselectsAndHidesTheChildren)
{
    const auto curve = addCurve(0);
    const auto child = std::make_shared<ControlPointVersioned>(0);
    curve->addChild(child);
    curve->setActive(true, false);
    scene->setSelection({ curve });

    curve->setActive(false, false);
    EXPECT_TRUE(scene->selection().empty());
    EXPECT_FALSE(curve->isActive());
    EXPECT_FALSE(child->isActive());

    // The first deactivation emptied the selection, so the curve is activated and selected again
    // before hide() is tried for the same effect.
    curve->setActive(true, false);
    scene->setSelection({ curve });
    curve->hide();
    EXPECT_TRUE(scene->selection().empty());
    EXPECT_FALSE(curve->isActive());
}

TEST(SmileCurveGuideArchiveTest, RoundTripsInBothArchives)
{
    // The side points lie on the parabola too: -0.0008 * 225^2 = -40.5.
    auto curve = curveThrough({ { -450, -162 }, { -225, -40.5f }, { 0, 0 }, { 225, -40.5f }, { 450, -162 } });
    curve->setLocked(true);
    curve->setGuidePosition(Vector2(3, 4));
    curve->setVisible(false);
    // The guide stays visible even after setVisible(false).
    EXPECT_TRUE(curve->isVisible());
    const std::shared_ptr<SceneElement> element = curve;

    const std::string json = ArchiveTest::toJson(element);
    const ArchiveTest::Json document(json);
    EXPECT_STREQ(document.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::SmileCurveGuide");
    const auto &data = document.at({ "value", "ptr_wrapper", "data" });
    EXPECT_EQ(data["cereal_class_version"].GetUint(), 1u);
    EXPECT_TRUE(data["IsLocked"].GetBool());
    EXPECT_FLOAT_EQ(data["MoveHandlePosition"]["x"].GetFloat(), 0.0f);
    // Setting a position by hand does not count as placement, so the saved flag is still false.
    EXPECT_FALSE(data["PositionInitialized"].GetBool());

    for (const bool binary : { false, true }) {
        SCOPED_TRACE(binary ? "binary" : "JSON");
        const auto back = std::dynamic_pointer_cast<SmileCurveGuide>(ArchiveTest::roundTrip(element, binary));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isLocked());
        EXPECT_FALSE(back->isPositionInitialized());
        // The lock brings its side effects back with it: a loaded locked guide is dotted and
        // cannot be selected, just as after setLocked(true).
        EXPECT_FALSE(back->isSelectable());
        EXPECT_EQ(back->m_brushLineStyle, Stroke::Dotted);
        EXPECT_TRUE(near(back->SceneElement::position(), Vector2(3, 4)));
        ASSERT_EQ(back->m_path.size(), 5u);
        const CurveCoefficients coefficients = back->curveCoefficients();
        EXPECT_NEAR(coefficients.a, -0.0008f, 1e-7);
    }
}

TEST(SmileCurveGuideArchiveTest, VersionZeroCountsAsPlaced)
{
    const std::shared_ptr<SceneElement> element
        = curveThrough({ { -1, 1 }, { -0.5f, 5 }, { 0, 0 }, { 0.5f, -7 }, { 1, 1 } });
    std::string json = ArchiveTest::toJson(element);
    // The guide's own version entry is the first one in its record; version 0 has no last field.
    const std::string version = "\"cereal_class_version\": 1";
    const std::size_t at = json.find(version);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, version.size(), "\"cereal_class_version\": 0");
    // The text starts at the comma that ends the field before, so that erasing it leaves valid
    // JSON. It must match the writer's line break and indentation exactly.
    const std::string field = ",\n                \"PositionInitialized\": false";
    const std::size_t fieldAt = json.find(field);
    ASSERT_NE(fieldAt, std::string::npos) << json;
    json.erase(fieldAt, field.size());

    std::shared_ptr<SceneElement> loaded;
    ArchiveTest::fromJson(json, loaded);
    const auto back = std::dynamic_pointer_cast<SmileCurveGuide>(loaded);
    ASSERT_TRUE(back);
    // A new guide starts with the flag false, so true can only come from loading version 0. Such a
    // guide keeps its stored position when it is next activated.
    EXPECT_TRUE(back->isPositionInitialized());
}
