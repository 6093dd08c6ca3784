/*
 * Builds small scenes of solid-coloured sprites on a live GL context and checks which elements
 * DrawContext finds at a point or inside a box, and in what order. The fixture joins a one-layer
 * scene to a 32 x 32 panel, and each test adds sprites, brings their world matrices up to date and
 * then picks. The pick goes through the elements' RenderPick into an off-screen target, where
 * distance from the centre decides the order. Helper sprites record the state of that pass, accept
 * input or report the caliper type.
 */
#include "RenderTestFixture.h"

#include "gpu/GpuDevice.h"
#include "gpu/RenderBuffer.h"
#include "primitives/ManipButton.h"
#include "layers/ContentLayer.h"
#include "render/DrawContext.h"
#include "render/Sprite.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"

using namespace LibVellox;

namespace {

// Records the target and the pixel scale its pick pass ran with.
class ProbeSprite : public Sprite
{
public:
    DrawContext *context = nullptr;
    int targetWidth = 0;
    int targetHeight = 0;
    float pixelScale = 0.0f;

    void RenderPick(unsigned pickId) override
    {
        // With no buffer bound the sizes keep their earlier values, so a pass outside a render
        // target can't set the expected ones.
        if (gpuDevice->boundRenderBuffer) {
            targetWidth = gpuDevice->boundRenderBuffer->width;
            targetHeight = gpuDevice->boundRenderBuffer->height;
        }
        // The scale is read during the pass because it is back to its old value once the pick
        // returns. Without a context it becomes 0, which matches no expected scale.
        pixelScale = context ? context->pixelScale : 0.0f;
        // The base call still draws the id; without it the sprite would be missing from the pick
        // result.
        Sprite::RenderPick(pickId);
    }
};

class AcceptingSprite : public Sprite
{
public:
    bool acceptsInput() const override { return true; }
};

// Stands for the measuring caliper, whose buttons are picked above the guides drawn over them.
class CaliperLike : public Sprite
{
public:
    int type() const override { return ElementType::ScaleCaliper; }
};

} // namespace

class PickingTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // A fatal failure or a skip in the base only returns from the base's SetUp, so it has to
        // be checked again here before anything uses the engine.
        if (HasFatalFailure() || IsSkipped())
            return;
        scene = makeScene();
        context.addRenderPanel(makePanel(scene, 32, 32));
    }

    // Picks run between frames: the world matrices are those of the last frame's update.
    void settle() { scene->updateTransforms(); }

    // Brings the transforms up to date before picking, so tests may add or move sprites right up
    // to this call. Tests that call the context directly must call settle themselves.
    DrawContext::ElementList pick(const Vector2 &point, int mode)
    {
        settle();
        DrawContext::ElementList result;
        context.pickElements(point, mode, result);
        return result;
    }

    DrawContext context;
    std::shared_ptr<Scene> scene;
};

TEST_F(PickingTest, PointPickReturnsTheNearestElementFirst)
{
    // The point (0, 0) lies in `under`; `beside` only comes within the 24 x 24 pick buffer.
    auto under = solidSprite(Qt::red, 6, 6, Vector2(0.0f, 0.0f));
    // With a width of 6 and its centre at 8 it covers x from 5 to 11, inside the buffer's reach of
    // 12 units from the point. The next sprite starts at x = 37 and is out of reach.
    auto beside = solidSprite(Qt::blue, 6, 6, Vector2(8.0f, 0.0f));
    auto far = solidSprite(Qt::green, 6, 6, Vector2(40.0f, 0.0f));
    scene->addElement(under);
    scene->addElement(beside);
    scene->addElement(far);

    const auto nearest = pick(Vector2(0.0f, 0.0f), DrawContext::pickNearest);
    ASSERT_EQ(nearest.size(), 1u);
    EXPECT_EQ(nearest[0], under);

    const auto all = pick(Vector2(0.0f, 0.0f), DrawContext::pickAll);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], under);
    EXPECT_EQ(all[1], beside);

    // From the other side the order turns round.
    const auto fromRight = pick(Vector2(9.0f, 0.0f), DrawContext::pickAll);
    // Seen from x = 9, `under` ends at x = 3, which is 6 units away and still within reach.
    ASSERT_EQ(fromRight.size(), 2u);
    EXPECT_EQ(fromRight[0], beside);
    EXPECT_EQ(fromRight[1], under);
}

TEST_F(PickingTest, ElementsUnderAnInactiveAncestorAreNeverPicked)
{
    auto group = std::make_shared<Sprite>();
    auto hidden = solidSprite(Qt::red, 10, 10, Vector2(0.0f, 0.0f));
    group->addChild(hidden);
    scene->addElement(group);
    // The group has no texture, so the single hit is the child. This also proves that the child
    // can be picked before the group is switched off.
    ASSERT_EQ(pick(Vector2(0.0f, 0.0f), DrawContext::pickAll).size(), 1u);

    group->setActive(false, false);
    EXPECT_TRUE(pick(Vector2(0.0f, 0.0f), DrawContext::pickAll).empty());
    DrawContext::ElementList boxed;
    settle();
    // The box pick is a separate entry point and has to apply the same ancestor rule. Its offset
    // is half the size, so this box is 40 x 40 around the child.
    context.pickElementsInBox(BoundingBox { true, Vector2(0.0f, 0.0f), Vector2(20.0f, 20.0f) }, boxed);
    EXPECT_TRUE(boxed.empty());
}

TEST_F(PickingTest, ModeTwoKeepsOnlyElementsThatAcceptInputAndFiltersWork)
{
    auto passive = solidSprite(Qt::red, 6, 6, Vector2(0.0f, 0.0f));
    auto accepting = std::make_shared<AcceptingSprite>();
    accepting->setTexture(solidTexture(Qt::blue));
    accepting->Width = accepting->Height = 6;
    accepting->setPosition(Vector2(6.0f, 0.0f));
    scene->addElement(passive);
    scene->addElement(accepting);

    // The passive sprite lies right under the point and the accepting one only starts at x = 3, so
    // distance alone would put the passive one first.
    const auto result = pick(Vector2(0.0f, 0.0f), DrawContext::pickAcceptingInput);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0], accepting);

    DrawContext::ElementList filtered;
    settle();
    // Neither sprite passes the filter { 2 } and both pass { 3 }, so the same point gives none and
    // then two.
    context.pickElements(Vector2(0.0f, 0.0f), DrawContext::pickAll, filtered, { 2 });
    EXPECT_TRUE(filtered.empty());
    context.pickElements(Vector2(0.0f, 0.0f), DrawContext::pickAll, filtered, { 3 });
    EXPECT_EQ(filtered.size(), 2u);
}

// A shown button of the measuring caliper takes the pick from a handle drawn over it later in the layer; a
// hidden one leaves it to the handle, and any other button keeps its drawing order (a handle drawn over the
// guide's accept button is what a press there means).
TEST_F(PickingTest, AShownCaliperButtonIsPickedAboveWhatIsDrawnOverIt)
{
    struct Case
    {
        const char *name;
        // True adds the button's owner before the handle, which draws the button underneath.
        bool buttonFirst;
        bool buttonShown;
        bool caliperButton;
        bool buttonPicked;
    };
    // Rows one and four differ only in the owner's type, and the expected winner changes with it.
    // Rows one and three differ only in whether the button is shown.
    const Case cases[] = {
        { "a handle drawn over the caliper's button", true, true, true, true },
        { "the caliper's button drawn over the handle", false, true, true, true },
        { "a hidden caliper button under the handle", true, false, true, false },
        { "a handle drawn over another button", true, true, false, false },
        { "another button drawn over the handle", false, true, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto button = std::make_shared<ManipButton>(0);
        button->setTexture(solidTexture(Qt::white));
        button->Width = button->Height = 8;
        button->setPosition(Vector2(0.0f, 0.0f));
        // The button's owner has no picture of its own.
        auto owner = c.caliperButton ? std::shared_ptr<Sprite>(std::make_shared<CaliperLike>()) : std::make_shared<Sprite>();
        owner->addChild(button);
        auto handle = std::make_shared<AcceptingSprite>();
        handle->setTexture(solidTexture(Qt::blue));
        handle->Width = handle->Height = 8;
        // The handle covers x from -3 to 5 and the button from -4 to 4. Both contain the picked
        // point, so distance can't separate them and the order comes from drawing or from the
        // caliper rule.
        handle->setPosition(Vector2(1.0f, 0.0f));
        if (c.buttonFirst) {
            scene->addElement(owner);
            scene->addElement(handle);
        } else {
            scene->addElement(handle);
            scene->addElement(owner);
        }
        button->setActive(c.buttonShown, false);

        const auto accepting = pick(Vector2(0.0f, 0.0f), DrawContext::pickAcceptingInput);
        ASSERT_FALSE(accepting.empty());
        const std::shared_ptr<SceneElement> expected = c.buttonPicked ? std::shared_ptr<SceneElement>(button) : handle;
        EXPECT_EQ(accepting[0], expected);
        const auto nearest = pick(Vector2(0.0f, 0.0f), DrawContext::pickNearest);
        ASSERT_EQ(nearest.size(), 1u);
        // The single nearest hit must agree with the head of the input list, so both modes have to
        // apply the caliper rule.
        EXPECT_EQ(nearest[0], accepting[0]);
        // The scene lives through the whole loop; elements left behind would cover the same point
        // in the next case.
        scene->removeElement(owner);
        scene->removeElement(handle);
    }
}

TEST_F(PickingTest, EmptyLayerOrSceneLessPanelPicksNothing)
{
    EXPECT_TRUE(pick(Vector2(0.0f, 0.0f), DrawContext::pickAll).empty());
    DrawContext bare;
    // The list starts with one entry, so the empty result shows that a pick clears old content
    // even when the context has no panel.
    DrawContext::ElementList result { std::make_shared<Sprite>() };
    bare.pickElements(Vector2(0.0f, 0.0f), DrawContext::pickAll, result);
    EXPECT_TRUE(result.empty());
}

TEST_F(PickingTest, BoxPickScalesItsTargetAndRestoresThePixelScale)
{
    struct Case
    {
        const char *name;
        Vector2 offset;
        int width;
        int height;
        float scale;
    };
    // Offsets are half sizes. The wide box is 300 x 100 units; 300 / 128 gives the scale 2.34375,
    // and 100 / 2.34375 is about 42.7, which becomes 43 pixels. The small box fits as 20 x 8
    // without scaling.
    const Case cases[] = {
        { "wide box", { 150.0f, 50.0f }, 128, 43, 2.34375f },
        { "zero box", { 0.0f, 0.0f }, 1, 1, 1.0f },
        { "small box", { 10.0f, 4.0f }, 20, 8, 1.0f },
    };
    auto probe = std::make_shared<ProbeSprite>();
    probe->context = &context;
    probe->setTexture(solidTexture(Qt::red));
    probe->Width = probe->Height = 4;
    scene->addElement(probe);
    settle();
    // Gives the context a known scale, so the check after each pick can tell that it was restored.
    context.pixelScale = 1.0f;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DrawContext::ElementList result;
        context.pickElementsInBox(BoundingBox { true, Vector2(0.0f, 0.0f), c.offset }, result);
        EXPECT_EQ(probe->targetWidth, c.width);
        EXPECT_EQ(probe->targetHeight, c.height);
        EXPECT_FLOAT_EQ(probe->pixelScale, c.scale);
        EXPECT_FLOAT_EQ(context.pixelScale, 1.0f);
        // The box is centred on the sprite, so even the one-pixel target sees it.
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0], probe);
    }
}

TEST_F(PickingTest, BoxPickReturnsEveryElementInsideNearestFirst)
{
    // Added first although it is farther from the box centre, so insertion order can't produce the
    // expected result. The box covers x from -40 to 40 and y from -20 to 20, while `outside`
    // starts at y = 78.
    auto left = solidSprite(Qt::red, 4, 4, Vector2(-30.0f, 0.0f));
    auto centre = solidSprite(Qt::green, 4, 4, Vector2(2.0f, 0.0f));
    auto outside = solidSprite(Qt::blue, 4, 4, Vector2(0.0f, 80.0f));
    scene->addElement(left);
    scene->addElement(centre);
    scene->addElement(outside);
    settle();

    DrawContext::ElementList result;
    context.pickElementsInBox(BoundingBox { true, Vector2(0.0f, 0.0f), Vector2(40.0f, 20.0f) }, result);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], centre);
    EXPECT_EQ(result[1], left);
}
