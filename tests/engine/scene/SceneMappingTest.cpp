/*
 * Checks that element points map correctly to and from scene, view and centred coordinates, for
 * nested world elements, screen elements and elements outside a scene. The fixture sets up the
 * camera and a small tree, then lets one scene update compute the matrices, so the tests can map
 * points straight away. The expected values follow from the fixture's camera, position and zoom
 * numbers, and changing those means recomputing the table.
 */
#include "TestElement.h"

#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>

// The file's own names, apart from those of the suite's other sources in its unity batch.
namespace scene_mapping_test {

using namespace LibVellox;

namespace {

::testing::AssertionResult near(const Vector2 &actual, const Vector2 &expected)
{
    // Floats near 520 lie about 0.00006 apart, so this tolerance leaves room for several rounding
    // steps.
    if (std::fabs(actual.x - expected.x) <= 1e-3f && std::fabs(actual.y - expected.y) <= 1e-3f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not near (" << expected.x
                                         << ", " << expected.y << ")";
}

// A scene seen through a camera at (500, 400), zoom 2, on a 1000 x 800 viewport: the view's top-left
// corner shows the scene point (-500, -400).
class SceneMappingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene->addContentLayer();
        auto panel = context.renderPanel();
        panel->scene = scene;
        // This is a copy; the changes reach the panel through setViewBounds.
        SceneView camera = panel->view;
        camera.setPosition(Vector2(500, 400), false);
        camera.setZoom(2, false);
        panel->setViewBounds(camera);
        panel->setView(1000, 800, 1);

        parent->setPosition(Vector2(10, 0));
        scene->addElement(parent);
        parent->addChild(child);
        child->setPosition(Vector2(5, 5));
        overlay->setDrawSpace(2);
        overlay->setPosition(Vector2(10, 10));
        scene->addElement(overlay);

        // Must come last: it works out the matrices from the positions set above.
        scene->Update(&context, panel);
    }

    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    DrawContext context;
    std::shared_ptr<TestElement> parent = TestElement::make("parent");
    std::shared_ptr<TestElement> child = TestElement::make("child");
    std::shared_ptr<TestElement> overlay = TestElement::make("overlay");
};

} // namespace

TEST_F(SceneMappingTest, ElementPointsMapIntoEverySpace)
{
    using Map = Vector2 (SceneElement::*)(const Vector2 &) const;
    // The map member lets one loop run the six mapping functions.
    struct Case
    {
        const char *name;
        std::shared_ptr<TestElement> element;
        Map map;
        Vector2 in;
        Vector2 out;
    };
    // The child's origin lies at scene (10, 0) + (5, 5) = (15, 5). Zoom 2 means two scene units
    // per view unit, so the view point is ((15 + 500) / 2, (5 + 400) / 2) = (257.5, 202.5).
    // Centred coordinates subtract half the viewport, (500, 400). The overlay goes the other way:
    // its position (10, 10) is already centred, so the view point is (510, 410) and the scene
    // point (2 * 510 - 500, 2 * 410 - 400) = (520, 420).
    const std::vector<Case> cases = {
        { "nested world element to scene", child, &SceneElement::mapToScene, Vector2(0, 0), Vector2(15, 5) },
        { "nested world element to view", child, &SceneElement::mapToView, Vector2(0, 0), Vector2(257.5f, 202.5f) },
        { "nested world element to centred", child, &SceneElement::mapToCentered, Vector2(0, 0),
            Vector2(-242.5f, -197.5f) },
        { "scene point into a world element", child, &SceneElement::mapFromScene, Vector2(15, 5), Vector2(0, 0) },
        { "view point into a world element", child, &SceneElement::mapFromView, Vector2(257.5f, 202.5f),
            Vector2(0, 0) },
        { "centred point into a world element", child, &SceneElement::mapFromCentered, Vector2(-242.5f, -197.5f),
            Vector2(0, 0) },
        { "screen element to scene", overlay, &SceneElement::mapToScene, Vector2(0, 0), Vector2(520, 420) },
        { "screen element to view", overlay, &SceneElement::mapToView, Vector2(0, 0), Vector2(510, 410) },
        { "screen element to centred", overlay, &SceneElement::mapToCentered, Vector2(1, 0), Vector2(11, 10) },
        { "scene point into a screen element", overlay, &SceneElement::mapFromScene, Vector2(520, 420), Vector2(0, 0) },
        { "view point into a screen element", overlay, &SceneElement::mapFromView, Vector2(510, 410), Vector2(0, 0) },
        { "centred point into a screen element", overlay, &SceneElement::mapFromCentered, Vector2(10, 10),
            Vector2(0, 0) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // shared_ptr has no ->* operator, so the element is dereferenced first.
        EXPECT_TRUE(near(((*c.element).*c.map)(c.in), c.out));
    }
}

// The world matrix already holds the parent's transform; a nested element's view position must agree
// with its scene position, and mapping back from the view must return the element point.
TEST_F(SceneMappingTest, ViewMappingOfANestedElementRoundTrips)
{
    // Maps to scene (18, 3) and view (259, 201.5). Applying the parent's 10 twice would give 264
    // for x.
    const Vector2 point(3, -2);
    const Vector2 inView = child->mapToView(point);
    EXPECT_TRUE(near(inView, context.renderPanel()->view.sceneToView(child->mapToScene(point))));
    EXPECT_TRUE(near(child->mapFromView(inView), point));
}

// With no scene there is no camera to apply, so view coordinates equal the matrix result: (1, 1) +
// (7, 7) = (8, 8). The fixture's camera would have given (254, 204).
TEST_F(SceneMappingTest, DetachedElementMapsThroughItsOwnMatrixOnly)
{
    auto detached = TestElement::make("detached");
    detached->setPosition(Vector2(7, 7));
    // No scene update reaches this element, so it refreshes its own matrix.
    detached->updateTransform();
    EXPECT_TRUE(near(detached->mapToView(Vector2(1, 1)), Vector2(8, 8)));
    EXPECT_TRUE(near(detached->mapFromView(Vector2(8, 8)), Vector2(1, 1)));
}

} // namespace scene_mapping_test
