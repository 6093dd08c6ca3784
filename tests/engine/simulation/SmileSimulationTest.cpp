/*
 * Checks the simulation element as a node of the layer tree: its shade values, its mask and other
 * children, its list of fills and its mask stroke path. Setting the element's shade also writes
 * static values in EffectWhitening, which outlive a single test, so a test that reads those values
 * first causes them to be written. The tests that add children hold the element in a shared_ptr;
 * those of plain values can keep it on the stack.
 */
#include "../math/MathPrinters.h"
#include "SimulationTestSupport.h"

#include "effects/Effect.h"
#include "layers/Layer.h"
#include "simulation/SimulationComponent.h"
#include "simulation/SmileSimulation.h"

#include <QRectF>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace LibVellox;

namespace {

// A layer that counts the frame steps it gets.
class CountingLayer : public Layer
{
public:
    // Counts before handing on to Layer::Prepare, so a call is counted whatever the base class
    // does with the panel.
    void Prepare(const std::shared_ptr<RenderPanel> &panel) override
    {
        ++prepared;
        Layer::Prepare(panel);
    }
    int prepared = 0;
};

// The fill is tied to its stroke by id alone and is not added as its child, so a lookup has only
// the id to go by.
std::shared_ptr<SimulationComponent> fillFor(ElementId strokeId, bool active)
{
    auto fill = std::make_shared<SimulationComponent>(strokeId, SimulationtexTextureInfo());
    fill->setActive(active, false);
    return fill;
}

} // namespace

TEST(SmileSimulationTest, ConstructionResetsTheProcessWideWhitening)
{
    SmileSimulation::SimulationtexTextureInfo record;
    record.TexturePath = "/data/legacy.png";
    // Both constructors go through the same checks. The second lambda holds record by reference,
    // so record must outlive this array.
    const std::function<std::shared_ptr<SmileSimulation>()> constructors[] = {
        [] { return std::make_shared<SmileSimulation>(); },
        [&record] { return std::make_shared<SmileSimulation>(record); },
    };
    for (const auto &construct : constructors) {
        // Start from values other than the expected 0 and 0.5; otherwise a constructor that left
        // the shared state alone would pass too.
        EffectWhitening::setGlobalWhitening(0.8f);
        EffectWhitening::setGlobalBrightness(0.9f);
        const auto element = construct();
        EXPECT_EQ(EffectWhitening::globalWhitening(), 0.0f);
        EXPECT_EQ(EffectWhitening::globalBrightness(), 0.5f);
        EXPECT_EQ(element->globalWhitening(), 0.0f);
        EXPECT_EQ(element->globalLightness(), 0.5f);
        EXPECT_EQ(element->type(), ElementType::SmileSimulation);
        EXPECT_TRUE(element->textureInfo().Initialized);
    }
    // The loop only checks Initialized, so the path taken over from the record is checked here.
    EXPECT_EQ(SmileSimulation(record).textureInfo().TexturePath, "/data/legacy.png");
}

TEST(SmileSimulationTest, KeepsItsShadeValuesAndPassesThemOnClamped)
{
    struct Case
    {
        float value;
        float processWide;
    };
    // The element hands back 1.7 as it was set, while the shared value stops at 1. The value 0.25
    // is in range and arrives unchanged.
    const Case cases[] = { { 1.7f, 1.0f }, { -0.2f, 0.0f }, { 0.25f, 0.25f } };
    SmileSimulation element;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        element.setGlobalWhitening(c.value);
        element.setGlobalLightness(c.value);
        EXPECT_EQ(element.globalWhitening(), c.value);
        EXPECT_EQ(element.globalLightness(), c.value);
        EXPECT_EQ(EffectWhitening::globalWhitening(), c.processWide);
        EXPECT_EQ(EffectWhitening::globalBrightness(), c.processWide);
    }
}

TEST(SmileSimulationTest, MouthMaskAndOtherChildrenAreChildrenItManages)
{
    auto owner = std::make_shared<SmileSimulation>();
    SmileSimulation &element = *owner;
    auto mask = std::make_shared<Layer>();
    auto maskChild = std::make_shared<Layer>();
    mask->addChild(maskChild);
    element.setMouthMask(mask);
    EXPECT_EQ(element.mouthMask(), mask);
    EXPECT_EQ(element.children().back(), mask);
    EXPECT_FALSE(mask->isSelectable());
    // maskChild was already in mask when the mask was set, so the whole subtree has to end up
    // unselectable, not just its top.
    EXPECT_FALSE(maskChild->isSelectable());

    auto second = std::make_shared<Layer>();
    element.setMouthMask(second);
    EXPECT_EQ(element.childCount(), 2u) << "the previous mask stays a child";
    element.removeMouthMask();
    EXPECT_FALSE(element.mouthMask());
    EXPECT_EQ(element.childCount(), 1u);
    // There is no current mask now, so this does nothing: the first mask, still a child, must not
    // be taken in its place.
    element.removeMouthMask();
    EXPECT_EQ(element.childCount(), 1u);

    auto other = std::make_shared<Layer>();
    element.addOtherChild(other);
    element.addOtherChild(other);
    EXPECT_EQ(element.otherChildren().size(), 1u);
    EXPECT_EQ(element.childCount(), 2u);
    // The old mask is a child of the element but is not listed in otherChildren, so it must stay.
    element.removeOtherChild(mask);
    EXPECT_EQ(element.childCount(), 2u) << "not one of the other children";
    element.removeOtherChild(other);
    EXPECT_TRUE(element.otherChildren().empty());
    EXPECT_EQ(element.childCount(), 1u);
}

TEST(SmileSimulationTest, FindsFillsByTheirStroke)
{
    SmileSimulation element;
    auto stroke = std::make_shared<Layer>();
    auto otherStroke = std::make_shared<Layer>();
    element.fills().push_back(fillFor(stroke->id(), false));
    element.fills().push_back(fillFor(otherStroke->id(), true));
    EXPECT_TRUE(element.hasFillForStroke(stroke));
    EXPECT_FALSE(element.isFillActiveForStroke(stroke)) << "its only fill is inactive";
    EXPECT_TRUE(element.isFillActiveForStroke(otherStroke));
    // A stroke may have several fills; one active fill is enough, even behind an inactive one.
    element.fills().push_back(fillFor(stroke->id(), true));
    EXPECT_TRUE(element.isFillActiveForStroke(stroke));
    EXPECT_FALSE(element.hasFillForStroke(std::make_shared<Layer>()));
    EXPECT_FALSE(element.hasFillForStroke(nullptr));
}

TEST(SmileSimulationTest, InertInTheTree)
{
    auto parent = std::make_shared<Layer>();
    parent->addChild(std::make_shared<FixedBoundsLayer>(Vector2(150.0f, 150.0f), Vector2(50.0f, 50.0f)));
    auto element = std::make_shared<SmileSimulation>();
    auto child = std::make_shared<CountingLayer>();
    element->addChild(child);
    parent->addChild(element);
    EXPECT_FALSE(element->bounds().valid);
    // The fixed layer has its centre at 150 and half its size is 50, so it spans 100 to 200 on
    // both axes. The parent's bounds stay exactly that.
    EXPECT_EQ(parent->bounds().toRect(), QRectF(100.0, 100.0, 100.0, 100.0)) << "the element adds nothing";

    // The step stops at the element: its child is not prepared.
    element->Prepare(nullptr);
    EXPECT_EQ(child->prepared, 0);

    Path<Vector2> mask;
    mask.addPoint(Vector2(1.0f, 2.0f));
    mask.addPoint(Vector2(3.0f, 5.0f));
    mask.setClosed(true);
    // Taken before the path is replaced, since the new path must show a different change state.
    const std::uint32_t before = element->maskStrokePath().changeState();
    element->setMaskStrokePath(mask);
    EXPECT_EQ(element->maskStrokePath(), mask);
    EXPECT_NE(element->maskStrokePath().changeState(), before);
    // Midpoint of the two points: ((1 + 3) / 2, (2 + 5) / 2).
    EXPECT_EQ(element->maskStrokePath().aabb().center, Vector2(2.0f, 3.5f));
}
