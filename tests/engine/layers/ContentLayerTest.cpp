/*
 * Exercises ContentLayer as the owner of a scene's tree: finding elements by key, id, type or tag,
 * inserting and removing them, and keeping the special layers in their stacking order. The order
 * of the children is the order of stacking, with the first child lowest, so many tests compare the
 * whole list of names. Some accessors create the layer they are asked for, which makes the order
 * of calls matter. Elements are reached through indexes by key and id as well as through the tree,
 * and the tests check that these agree after each kind of change.
 */
#include "TestElement.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "layers/GuidesLayer.h"
#include "layers/MaskLayer.h"
#include "render/Sprite.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

using namespace LibVellox;

namespace {

// Lists the children from bottom to top, a TestElement by its own name and another element by its
// Qt class name. Several layers share the name "LibVellox::Layer", so tests that must tell them
// apart also compare pointers.
std::vector<std::string> childNames(const SceneElement &parent)
{
    std::vector<std::string> names;
    for (const auto &child : parent.children()) {
        if (auto *element = dynamic_cast<TestElement *>(child.get()))
            names.push_back(element->name);
        else
            names.push_back(child->metaObject()->className());
    }
    return names;
}

// A layer answering with the simulation layer's type code, standing in for that class.
class SimulationLayerStandIn : public Layer
{
public:
    // The class has no Q_OBJECT of its own, so its meta-object is Layer's and childNames shows it
    // as "LibVellox::Layer".
    int type() const override { return ElementType::SmileSimulationLayer; }
};

std::shared_ptr<Sprite> photo(int photoTag)
{
    auto sprite = std::make_shared<Sprite>();
    sprite->setPhotoTag(photoTag);
    return sprite;
}

class ContentLayerTest : public ::testing::Test
{
protected:
    // Held by a shared pointer because children are expected to give this same pointer back as
    // their parentElement().
    std::shared_ptr<ContentLayer> layer = std::make_shared<ContentLayer>();
};

} // namespace

TEST_F(ContentLayerTest, ChildrenAreIndexedByKeyAndId)
{
    auto keyed = TestElement::make("keyed");
    keyed->setKey(5);
    auto unkeyed = TestElement::make("unkeyed");
    auto hiddenGrandchild = TestElement::make("hidden grandchild");
    hiddenGrandchild->setKey(9);
    // Both grandchildren are attached before their parents join the layer, so addChild has to
    // index a whole subtree and not just the element it is given.
    unkeyed->addChild(hiddenGrandchild);
    auto keyedGrandchild = TestElement::make("keyed grandchild");
    keyedGrandchild->setKey(8);
    keyed->addChild(keyedGrandchild);

    layer->addChild(keyed);
    layer->addChild(unkeyed);
    EXPECT_EQ(layer->childByKey(5), keyed);
    EXPECT_EQ(layer->childByKey(8), keyedGrandchild);
    EXPECT_EQ(layer->childByKey(9), nullptr) << "an unkeyed child hides its subtree from the key index";
    // Neither of the unkeyed elements may turn up under key 0.
    EXPECT_EQ(layer->childByKey(0), nullptr);
    EXPECT_EQ(layer->elementById(unkeyed->id()), unkeyed);
    EXPECT_EQ(layer->elementById(hiddenGrandchild->id()), hiddenGrandchild) << "found by searching the tree";

    // removeChild forgets the keys but the id index still remembers the element.
    layer->removeChild(keyed);
    EXPECT_EQ(layer->childByKey(5), nullptr);
    EXPECT_EQ(layer->childByKey(8), nullptr);
    // This differs from removeElement, which forgets the id as well.
    EXPECT_EQ(layer->elementById(keyed->id()), keyed);
}

TEST_F(ContentLayerTest, DescendantsCountInPreOrderFromTheFirstChild)
{
    auto a = TestElement::make("a");
    auto a1 = TestElement::make("a1");
    auto b = TestElement::make("b");
    a->addChild(a1);
    layer->addChild(a);
    layer->addChild(b);
    struct Case
    {
        int index;
        std::shared_ptr<SceneElement> element;
    };
    // The layer itself is not counted: a is 0, its child a1 is 1, and b follows as 2. An index
    // below 0 or past the last descendant gives null.
    const Case cases[] = { { -1, nullptr }, { 0, a }, { 1, a1 }, { 2, b }, { 3, nullptr } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(layer->descendantAt(c.index), c.element);
    }
    EXPECT_EQ(std::make_shared<ContentLayer>()->descendantAt(0), nullptr);
}

TEST_F(ContentLayerTest, ChildrenOfATypeAreDirectChildrenInOrder)
{
    auto firstLoupe = TestElement::make("first loupe", ElementType::MagnifierLoupe);
    auto stroke = TestElement::make("stroke", ElementType::Stroke);
    auto secondLoupe = TestElement::make("second loupe", ElementType::MagnifierLoupe);
    // Has the type searched for but lies one level too deep to be returned.
    stroke->addChild(TestElement::make("nested loupe", ElementType::MagnifierLoupe));
    layer->addChild(firstLoupe);
    layer->addChild(stroke);
    layer->addChild(secondLoupe);

    struct Case
    {
        const char *name;
        int code;
        SceneElement::ChildList expected;
    };
    const Case cases[] = {
        { "two loupes, the nested one left out", ElementType::MagnifierLoupe, { firstLoupe, secondLoupe } },
        { "one stroke", ElementType::Stroke, { stroke } },
        { "no such child", ElementType::RulerDimension, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layer->childrenOfType(c.code), c.expected);
    }
}

TEST_F(ContentLayerTest, InsertedElementsStayBelowTheMeasuresLayerExceptTheLoupe)
{
    auto first = TestElement::make("first");
    // With no element to go after, the new one goes to the top, though below the measures layer
    // once there is one.
    layer->insertElementAfter(first, nullptr);
    // The first call creates the layer and the second must return the same one.
    auto measures = layer->measuresLayer();
    EXPECT_EQ(measures->key(), 16);
    EXPECT_EQ(layer->measuresLayer(), measures);

    auto stroke = TestElement::make("stroke", ElementType::Stroke);
    // An element that is not a child of this layer gives no position, so the call acts as if null
    // had been passed.
    layer->insertElementAfter(stroke, TestElement::make("stranger"));
    EXPECT_EQ(childNames(*layer), (std::vector<std::string> { "first", "stroke", "LibVellox::Layer" }));

    auto loupe = TestElement::make("loupe", ElementType::MagnifierLoupe);
    // The loupe is the exception: it is added at the very top, over the measures layer.
    layer->insertElementAfter(loupe, nullptr);
    EXPECT_EQ(childNames(*layer), (std::vector<std::string> { "first", "stroke", "LibVellox::Layer", "loupe" }));

    auto afterFirst = TestElement::make("after first");
    // A real child as predecessor puts the new element directly above it.
    layer->insertElementAfter(afterFirst, first);
    // The measures layer is last again: inserting an ordinary element also raised it over the
    // loupe.
    EXPECT_EQ(childNames(*layer),
        (std::vector<std::string> { "first", "after first", "stroke", "loupe", "LibVellox::Layer" }));
    EXPECT_EQ(afterFirst->parentElement(), layer);
    // Inserting invalidates the element exactly once.
    EXPECT_EQ(afterFirst->invalidations, 1);
}

TEST_F(ContentLayerTest, InsertingAnElementMovesItFromItsPreviousParent)
{
    auto design = std::make_shared<Layer>();
    layer->addChild(design);
    auto element = TestElement::make("element");
    design->addChild(element);

    // The element must leave the old parent first, otherwise two parents would list it.
    layer->insertElementAfter(element, nullptr);
    EXPECT_EQ(design->childCount(), 0u);
    EXPECT_EQ(element->parentElement(), layer);
    EXPECT_EQ(childNames(*layer), (std::vector<std::string> { "LibVellox::Layer", "element" }));
}

// The id index remembers elements after removeChild; adding such an element again, or adding one
// twice, must neither list it twice nor leave it without its parent.
TEST_F(ContentLayerTest, ReinsertingAKnownElementListsItOnceWithItsParent)
{
    auto a = TestElement::make("a");
    auto b = TestElement::make("b");
    layer->insertElementAfter(a, nullptr);
    layer->insertElementAfter(b, nullptr);

    layer->insertElementAfter(b, nullptr);
    // The element a was the lower of the two, so inserting it again without a predecessor lifts it
    // over b.
    layer->insertElementAfter(a, nullptr);
    EXPECT_EQ(childNames(*layer), (std::vector<std::string> { "b", "a" })) << "a known child only moves";

    layer->removeChild(a);
    EXPECT_EQ(layer->elementById(a->id()), a);
    // The id is still known here although a is no longer a child. Taking a known id to mean that
    // the element is already listed would leave a out of the tree.
    layer->insertElementAfter(a, nullptr);
    EXPECT_EQ(childNames(*layer), (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(a->parentElement(), layer);

    // One removal must be enough; a second entry for a would remain in the list and show here.
    layer->removeElement(a);
    EXPECT_EQ(childNames(*layer), (std::vector<std::string> { "b" }));
}

TEST_F(ContentLayerTest, RemoveElementDetachesAndForgetsTheElement)
{
    auto element = TestElement::make("element");
    element->setKey(30);
    layer->insertElementAfter(element, nullptr);
    // Listens for childRemoved, which removeElement does not emit.
    QSignalSpy removed(layer.get(), &SceneElement::childRemoved);
    layer->removeElement(element);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(element->parentElement(), nullptr);
    EXPECT_EQ(layer->childByKey(30), nullptr);
    // The id is forgotten along with the key, unlike after removeChild.
    EXPECT_EQ(layer->elementById(element->id()), nullptr);
    layer->removeElement(element); // no longer a child: nothing
    EXPECT_EQ(layer->childCount(), 0u);
}

TEST_F(ContentLayerTest, AddElementPutsNewElementsAtTheBottom)
{
    auto first = TestElement::make("first");
    auto second = TestElement::make("second");
    second->setKey(40);
    // Each new element goes in at the front of the list, so the one added last lies lowest.
    layer->addElement(first);
    layer->addElement(second);
    // Adding the same element again changes nothing: it is listed once and keeps its place.
    layer->addElement(second);
    EXPECT_EQ(childNames(*layer), (std::vector<std::string> { "second", "first" }));
    EXPECT_EQ(second->parentElement(), layer);
    EXPECT_EQ(layer->childByKey(40), second);
}

TEST_F(ContentLayerTest, BringToFrontMovesOnlyDirectChildren)
{
    auto a = TestElement::make("a");
    auto b = TestElement::make("b");
    layer->addChild(a);
    layer->addChild(b);
    // Connected after both addChild calls, so it counts only what bringToFront emits: one
    // childAdded for the move.
    QSignalSpy added(layer.get(), &SceneElement::childAdded);
    layer->bringToFront(a);
    EXPECT_EQ(childNames(*layer), (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(added.count(), 1);
    // An element from elsewhere is ignored, not adopted.
    layer->bringToFront(TestElement::make("stranger"));
    EXPECT_EQ(layer->childCount(), 2u);
}

TEST_F(ContentLayerTest, DesignLayersAreMadeOnDemand)
{
    // Asking for the design layers of an empty layer creates the first one, and asking again
    // returns the same list.
    const auto designs = layer->designLayers();
    ASSERT_EQ(designs.size(), 1u);
    EXPECT_EQ(layer->activeDesignLayerIndex(), 0u);
    EXPECT_EQ(layer->designLayers(), designs);
    // A design layer added on request becomes the active one, hence index 1.
    layer->addDesignLayer();
    EXPECT_EQ(layer->designLayerCount(), 2);
    EXPECT_EQ(layer->activeDesignLayerIndex(), 1u);
    EXPECT_EQ(layer->type(), ElementType::ContentLayer);
    EXPECT_EQ(designs.front()->type(), ElementType::DesignLayer);
}

TEST_F(ContentLayerTest, LayerBoundsUniteItsChildren)
{
    auto plain = std::make_shared<Layer>();
    EXPECT_FALSE(plain->bounds().valid);
    // The boxes hold a centre and half extents. In x, a covers -1 to 1 and b covers 3 to 5;
    // together they cover -1 to 5, which gives centre 2 and half extent 3. In y both cover -1 to
    // 1.
    auto a = TestElement::make("a");
    a->box = { true, Vector2(0, 0), Vector2(1, 1) };
    auto b = TestElement::make("b");
    b->box = { true, Vector2(4, 0), Vector2(1, 1) };
    // An inactive child still counts towards the bounds.
    b->setActive(false, false);
    // Adds nothing to the result, which is the union of a and b alone.
    auto none = TestElement::make("none");
    plain->addChild(a);
    plain->addChild(none);
    plain->addChild(b);
    const BoundingBox box = plain->bounds();
    EXPECT_TRUE(box.valid);
    EXPECT_EQ(box.center, Vector2(2, 0));
    EXPECT_EQ(box.offset, Vector2(3, 1));
}

TEST_F(ContentLayerTest, StackingOrderMakesAndStacksTheSpecialLayers)
{
    // Starts from an empty layer, so all five layers below are made by this one call.
    layer->ensureStackingOrder();
    struct Expected
    {
        int key;
        int type;
        const char *className;
    };
    // The measurements lie over the lip mask: a ruler stays in sight with the mask on.
    const Expected expected[] = { { 0, ElementType::DesignLayer, "LibVellox::DesignLayer" },
        { 23, ElementType::MaskLayer, "LibVellox::MaskLayer" }, { 16, ElementType::Layer, "LibVellox::Layer" },
        { 15, ElementType::GuidesLayer, "LibVellox::GuidesLayer" }, { 24, ElementType::Layer, "LibVellox::Layer" } };
    // Stops the test if the count is wrong, because the loop and the checks after it index the
    // children directly.
    ASSERT_EQ(layer->childCount(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto &child = layer->children()[i];
        EXPECT_EQ(child->key(), expected[i].key);
        EXPECT_EQ(child->type(), expected[i].type);
        EXPECT_STREQ(child->metaObject()->className(), expected[i].className);
    }
    // Asked only after the count is known, since some of these accessors would create a missing
    // layer themselves.
    EXPECT_EQ(layer->guidesLayer(), layer->children()[3]);
    EXPECT_EQ(layer->lipMaskLayer(), layer->children()[1]);
    EXPECT_EQ(layer->measuresLayer(), layer->children()[2]);
    EXPECT_EQ(layer->manipLayer(), layer->children()[4]);
    layer->ensureStackingOrder();
    EXPECT_EQ(layer->childCount(), std::size(expected)) << "nothing made twice";
}

// A lip mask first drawn after the measurements' layer was made (a new case's scene carries a caliper)
// goes below it, and below the comment pins: they stay in sight with the mask on.
TEST_F(ContentLayerTest, ALipMaskMadeLateLiesBelowTheMeasurements)
{
    // Made before the mask on purpose: a mask simply added on top would cover both this layer and
    // the pin.
    const auto measures = layer->measuresLayer();
    auto pin = TestElement::make("pin", ElementType::CommentPin);
    layer->addChild(pin);
    const auto mask = layer->lipMaskLayer();
    // Gives a child's place in the stack. A child that is not found gets the number of children,
    // so a mask that was never listed would fail both comparisons.
    const auto at = [&](const std::shared_ptr<SceneElement> &child) {
        const auto &children = layer->children();
        return std::find(children.begin(), children.end(), child) - children.begin();
    };
    EXPECT_LT(at(mask), at(measures));
    EXPECT_LT(at(mask), at(pin));
    EXPECT_EQ(layer->lipMaskLayer(), mask) << "made once";
}

TEST_F(ContentLayerTest, PhotosAndOtherChildrenLieBelowTheDesign)
{
    auto stroke = TestElement::make("stroke", ElementType::Stroke);
    auto simulation = std::make_shared<SimulationLayerStandIn>();
    simulation->setKey(int(ContentLayer::simulationLayerKey));
    auto primary = photo(0);
    auto secondary = photo(1);
    // The children go in out of order, the simulation layer first and the stroke last, so that the
    // restacking has to sort them.
    layer->addChild(simulation);
    layer->setSecondaryPhoto(secondary);
    layer->setPrimaryPhoto(primary);
    layer->addChild(stroke);
    layer->ensureStackingOrder();
    // From the bottom: other children, primary photo, secondary photo, design, simulation, lip
    // mask, measures, guides, manipulator. The three entries named "LibVellox::Layer" are the
    // simulation, measures and manipulator layers.
    EXPECT_EQ(childNames(*layer),
        (std::vector<std::string> { "stroke", "LibVellox::Sprite", "LibVellox::Sprite", "LibVellox::DesignLayer",
            "LibVellox::Layer", "LibVellox::MaskLayer", "LibVellox::Layer", "LibVellox::GuidesLayer",
            "LibVellox::Layer" }));
    EXPECT_EQ(layer->children()[1], primary);
    EXPECT_EQ(layer->children()[2], secondary);
    EXPECT_EQ(layer->children()[4], simulation);
    EXPECT_EQ(layer->simulationLayer(), simulation);

    // Comment pins and notes go over the photos, the design and the measures, below the guides.
    auto pin = TestElement::make("pin", ElementType::CommentPin);
    auto note = TestElement::make("note", ElementType::AnnotationText);
    // Both start at the very bottom, the pin under the note, and the restacking has to lift them
    // over the measures while the pin stays under the note.
    layer->insertChildAt(note, 0);
    layer->insertChildAt(pin, 0);
    layer->ensureStackingOrder();
    EXPECT_EQ(childNames(*layer),
        (std::vector<std::string> { "stroke", "LibVellox::Sprite", "LibVellox::Sprite", "LibVellox::DesignLayer",
            "LibVellox::Layer", "LibVellox::MaskLayer", "LibVellox::Layer", "pin", "note", "LibVellox::GuidesLayer",
            "LibVellox::Layer" }));
}

TEST_F(ContentLayerTest, PhotosAreFoundByIdAndTag)
{
    EXPECT_EQ(layer->primaryPhoto(), nullptr);
    // Both photos carry tag 2, so only the order of the search decides which is returned.
    auto first = photo(2);
    auto second = photo(2);
    layer->setPrimaryPhoto(first);
    layer->setSecondaryPhoto(second);
    EXPECT_EQ(layer->primaryPhotoId(), first->id());
    EXPECT_EQ(layer->photoByTag(2), first) << "the primary photo first";
    // The tag is changed after the photo was added, so the search must read the photo's current
    // tag.
    second->setPhotoTag(1);
    EXPECT_EQ(layer->photoByTag(1), second);
    EXPECT_EQ(layer->photoByTag(3), nullptr);

    // A photo moved deeper into the tree is still found; a replaced one leaves its parent.
    auto group = std::make_shared<Layer>();
    layer->addChild(group);
    // The photo is taken out and hung under a group, so it is no longer a direct child; the
    // primary photo is known by its id and is found there all the same.
    layer->removeChild(first);
    group->addChild(first);
    EXPECT_EQ(layer->primaryPhoto(), first);
    auto replacement = photo(0);
    // The old primary photo must be detached from the group it now lies in, not merely looked for
    // among the layer's own children.
    layer->setPrimaryPhoto(replacement);
    EXPECT_EQ(first->parentElement(), nullptr);
    EXPECT_EQ(group->childCount(), 0u);
    EXPECT_EQ(layer->primaryPhoto(), replacement);
    EXPECT_EQ(layer->elementById(replacement->id()), replacement);
}

TEST_F(ContentLayerTest, AnElementOfTheWrongKindUnderASpecialKeyCountsAsMissing)
{
    struct Case
    {
        const char *name;
        unsigned key;
        // The accessors return different layer types; wrapping them lets one table hold them all
        // as base class pointers.
        std::function<std::shared_ptr<SceneElement>(ContentLayer &)> accessor;
        bool madeAnew; // false: empty
    };
    // The measures, lip-mask and manipulator accessors replace a stranger with a new layer, while
    // the simulation and guides accessors only look and return null.
    const std::vector<Case> cases = {
        { "simulation layer", ContentLayer::simulationLayerKey, [](ContentLayer &l) { return l.simulationLayer(); },
            false },
        { "measures layer", ContentLayer::measuresLayerKey, [](ContentLayer &l) { return l.measuresLayer(); }, true },
        { "lip-mask layer", ContentLayer::lipMaskLayerKey, [](ContentLayer &l) { return l.lipMaskLayer(); }, true },
        { "manipulator layer", ContentLayer::manipLayerKey, [](ContentLayer &l) { return l.manipLayer(); }, true },
        { "guides layer", ContentLayer::guidesLayerKey, [](ContentLayer &l) { return l.guidesLayer(); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new layer for each case, so that no layer made for one key is counted in the next.
        auto fresh = std::make_shared<ContentLayer>();
        auto stranger = TestElement::make("stranger", ElementType::Sprite);
        stranger->setKey(int(c.key));
        fresh->addChild(stranger);
        const std::shared_ptr<SceneElement> result = c.accessor(*fresh);
        if (c.madeAnew) {
            ASSERT_NE(result, nullptr);
            EXPECT_NE(result, stranger);
            EXPECT_EQ(result->key(), int(c.key));
            // The new layer takes over the key, so later lookups find it and not the stranger.
            EXPECT_EQ(fresh->childByKey(c.key), result);
        } else {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(fresh->childCount(), 1u) << "nothing made";
        }
    }

    // A stranger under the guides key stays where it is when the layer restacks.
    auto fresh = std::make_shared<ContentLayer>();
    auto stranger = TestElement::make("stranger");
    stranger->setKey(int(ContentLayer::guidesLayerKey));
    fresh->addChild(stranger);
    fresh->ensureStackingOrder();
    // The stranger is treated like an ordinary child and stays lowest, although its key belongs to
    // the guides layer.
    EXPECT_EQ(fresh->children().front(), stranger);
    // The restacking was not cut short by the stranger: the mask layer was still made, and only
    // once.
    EXPECT_EQ(fresh->childrenOfType(ElementType::MaskLayer).size(), 1u);
}

TEST(ElementTypeNameTest, NamesOfTypeCodes)
{
    // Code 20 is the last with a name of its own here; 21 and above share one name. The largest
    // code does not fit a signed 32-bit integer, so it also checks that codes are handled as
    // unsigned.
    const std::pair<unsigned, const char *> cases[]
        = { { 0, "Unknown" }, { 1, "Path" }, { 2, "Stroke" }, { 11, "Magnifier Loupe" }, { 15, "Proportion Caliper" },
              { 18, "Mouth Shadow" }, { 19, "Simulation Layer" }, { 20, "Layer" }, { 21, "Extended User Type" },
              { 26, "Extended User Type" }, { 4000000000u, "Extended User Type" } };
    for (const auto &[code, name] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(elementTypeName(code), name);
    }
}
