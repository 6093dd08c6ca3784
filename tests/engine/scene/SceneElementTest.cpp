/*
 * Exercises the behaviour scene elements share: change tracking, anchors, matrices, tree edits,
 * activation, searches and state copying. The elements come from a test subclass whose bounds,
 * persistence answer, lock and activation hook are plain members a test can set. Mapping goes
 * through a matrix that updateTransform refreshes, so tests call it between changing placement and
 * mapping points. Tests that build trees hold their elements by shared_ptr, because adopting
 * children and recursive activation need a shared owner. Tables of cases run in loops, with
 * SCOPED_TRACE naming the row that failed.
 */
#include "TestElement.h"

#include "layers/ContentLayer.h"
#include "layers/Layer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

using namespace LibVellox;

namespace {

// Angles are in radians, so pi / 2 below is a quarter turn.
constexpr float pi = std::numbers::pi_v<float>;

::testing::AssertionResult near(const Vector2 &actual, const Vector2 &expected, float tolerance = 1e-4f)
{
    // The axes are compared separately, so the tolerance describes a square, not a circle. A NaN
    // coordinate fails, because comparisons with NaN are false.
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not near (" << expected.x
                                         << ", " << expected.y << ")";
}

// The offset runs from the centre to the edges, so it holds half extents: centre (0, 0) with
// offset (1, 1) spans -1 to 1 on both axes.
BoundingBox box(Vector2 center, Vector2 offset)
{
    BoundingBox b;
    b.valid = true;
    b.center = center;
    b.offset = offset;
    return b;
}

} // namespace

TEST(SceneElementTest, NewElementHasTheDocumentedDefaults)
{
    TestElement element;
    EXPECT_EQ(element.key(), 0);
    EXPECT_EQ(element.parentElement(), nullptr);
    EXPECT_EQ(element.scene(), nullptr);
    EXPECT_EQ(element.position(), Vector2(0, 0));
    EXPECT_EQ(element.scale(), Vector2(1, 1));
    EXPECT_EQ(element.angle(), 0.0f);
    EXPECT_TRUE(element.isActive());
    EXPECT_TRUE(element.inheritParentTransform());
    // 1 places the element in the world, under the camera; the mapping tests use 2 for elements
    // laid out on the screen.
    EXPECT_EQ(element.drawSpace(), 1);
    EXPECT_FALSE(element.isDirty());
    EXPECT_TRUE(element.isSelectable());
    EXPECT_TRUE(element.isPersistent());
    EXPECT_TRUE(element.isClean());
    // The property is looked up by name at run time. An unknown name would give an invalid
    // QVariant and so 0, which makes this catch a renamed property as long as the id is not 0.
    EXPECT_EQ(element.property("elementId").toUInt(), element.id());
}

// Runs the rows on fresh elements and compares four separate effects of a change: two signals, the
// dirty flag and the transform revision. They do not move together. Scaling signals and steps the
// revision without marking the element dirty, while a new key marks it dirty and does nothing
// else.
TEST(SceneElementTest, SettersCompareFirstThenMarkAndSignal)
{
    struct Case
    {
        const char *name;
        std::function<void(SceneElement &)> change;
        int geometrySignals;
        int positionSignals;
        bool dirty;
        uint32_t revisionSteps;
    };
    // In the first row x differs from the current 1 by about 0.000001, which counts as no change.
    // The anchor row shifts the position but expects only the geometry signal, so code listening
    // to positionChanged alone does not hear of that move.
    const std::vector<Case> cases = {
        { "position within rounding", [](SceneElement &e) { e.setPosition(Vector2(1.000001f, 1.0f)); }, 0, 0, false,
            0 },
        { "real move", [](SceneElement &e) { e.setPosition(Vector2(4, 5)); }, 1, 1, true, 1 },
        { "moveBy", [](SceneElement &e) { e.moveBy(Vector2(0, 2)); }, 1, 1, true, 1 },
        { "same angle", [](SceneElement &e) { e.setAngle(0.0f); }, 0, 0, false, 0 },
        { "NaN angle, twice",
            [](SceneElement &e) {
                // NaN compares unequal even to itself, so the setter's comparison cannot recognise
                // the second call as a repeat. Both calls signal and step the revision.
                e.setAngle(std::nanf(""));
                e.setAngle(std::nanf(""));
            },
            2, 0, true, 2 },
        { "scale leaves the dirty flag", [](SceneElement &e) { e.setScale(Vector2(2, 2)); }, 1, 0, false, 1 },
        { "uniform scale equal to the current", [](SceneElement &e) { e.setUniformScale(1.0f); }, 0, 0, false, 0 },
        { "anchor moves the position silently", [](SceneElement &e) { e.setAnchor(Vector2(3, 0)); }, 1, 0, true, 1 },
        { "inherit flag", [](SceneElement &e) { e.setInheritParentTransform(false); }, 0, 0, true, 1 },
        { "draw space", [](SceneElement &e) { e.setDrawSpace(2); }, 0, 0, true, 0 },
        { "key", [](SceneElement &e) { e.setKey(7); }, 0, 0, true, 0 },
        { "selectable changes nothing else", [](SceneElement &e) { e.setSelectable(false, false); }, 0, 0, false, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestElement element;
        element.setPosition(Vector2(1, 1));
        // The starting move has marked the element dirty. Clearing it here, then taking the
        // revision and attaching the spies, leaves just the row's own change to be measured.
        element.clearDirty();
        const uint32_t revision = element.transformRevision();
        QSignalSpy geometry(&element, &SceneElement::geometryChanged);
        QSignalSpy position(&element, &SceneElement::positionChanged);
        c.change(element);
        EXPECT_EQ(geometry.count(), c.geometrySignals);
        EXPECT_EQ(position.count(), c.positionSignals);
        EXPECT_EQ(element.isDirty(), c.dirty);
        // Unsigned subtraction gives the number of steps even if the counter wraps between the two
        // readings.
        EXPECT_EQ(element.transformRevision() - revision, c.revisionSteps);
    }
}

// A position listener runs while geometry listeners have yet to hear of the move. The reported
// delta is new minus old: (4, 5) - (1, 1) = (3, 4).
TEST(SceneElementTest, MoveReportsTheDeltaBeforeTheGeometryChange)
{
    TestElement element;
    element.setPosition(Vector2(1, 1));
    std::vector<std::string> order;
    Vector2 delta;
    QObject::connect(&element, &SceneElement::positionChanged, [&](Vector2 d) {
        order.push_back("position");
        delta = d;
    });
    QObject::connect(&element, &SceneElement::geometryChanged, [&] { order.push_back("geometry"); });
    element.setPosition(Vector2(4, 5));
    EXPECT_EQ(order, (std::vector<std::string> { "position", "geometry" }));
    EXPECT_EQ(delta, Vector2(3, 4));
}

// Moving the anchor shifts the position by the anchor's change, rotated but not scaled: (10, 0)
// turned a quarter becomes (0, 10). At scale 1 the point (5, 5) maps to (-5, 5) before and after.
// At scale 2 it maps to (-10, 10) before, and afterwards to (0, 10) plus the turned (-10, 10),
// which is (-10, 0).
TEST(SceneElementTest, AnchorChangeKeepsPixelsInPlaceOnlyAtUnitScale)
{
    struct Case
    {
        const char *name;
        Vector2 scale;
        bool pixelsStay;
    };
    const Case cases[] = { { "scale 1", Vector2(1, 1), true }, { "scale 2", Vector2(2, 2), false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto element = TestElement::make("e");
        element->setAngle(pi / 2);
        element->setScale(c.scale);
        element->updateTransform();
        const Vector2 before = element->mapToScene(Vector2(5, 5));
        element->setAnchor(Vector2(10, 0));
        EXPECT_TRUE(near(element->position(), Vector2(0, 10)));
        element->updateTransform();
        // The result converts to a bool, so the scale 2 row passes exactly when the point has
        // moved.
        EXPECT_EQ(near(element->mapToScene(Vector2(5, 5)), before), c.pixelsStay);
    }
}

// The presets take the half extents alone and ignore where the box is centred. With centre (10,
// 10) and offset (3, 2), bottom left gives (-3, -2), not (7, 8), and centre gives (0, 0). Bottom
// is the negative y side.
TEST(SceneElementTest, AnchorPresetsUseTheHalfExtentsOfTheBounds)
{
    struct Case
    {
        const char *name;
        // A pointer to member lets one loop run the whole set of presets.
        void (SceneElement::*preset)();
        Vector2 anchor;
    };
    const Case cases[] = {
        { "bottom left", &SceneElement::anchorToBottomLeft, Vector2(-3, -2) },
        { "bottom centre", &SceneElement::anchorToBottomCenter, Vector2(0, -2) },
        { "bottom right", &SceneElement::anchorToBottomRight, Vector2(3, -2) },
        { "top left", &SceneElement::anchorToTopLeft, Vector2(-3, 2) },
        { "top centre", &SceneElement::anchorToTopCenter, Vector2(0, 2) },
        { "top right", &SceneElement::anchorToTopRight, Vector2(3, 2) },
        { "centre", &SceneElement::anchorToCenter, Vector2(0, 0) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestElement element;
        element.box = box(Vector2(10, 10), Vector2(3, 2));
        element.setAnchor(Vector2(1, 1)); // so that the centre preset is a change too
        (element.*c.preset)();
        EXPECT_EQ(element.anchor(), c.anchor);
    }
}

// Fixes the order in which the matrix is composed: subtract the anchor, scale, rotate, add the
// position, then apply the parent. Point (2, 0) lies (1, 0) from the anchor, scales to (2, 0),
// turns to (0, 2) and lands at (105, 7). Rotating before scaling would use the y factor 3 instead
// and give (105, 8).
TEST(SceneElementTest, WorldMatrixPlacesTheAnchorAtThePositionThenRotatesAndScales)
{
    auto parent = TestElement::make("parent");
    auto child = TestElement::make("child");
    parent->addChild(child);
    parent->setPosition(Vector2(100, 0));
    child->setPosition(Vector2(5, 5));
    child->setAngle(pi / 2);
    child->setScale(Vector2(2, 3));
    child->setAnchor(Vector2(1, 0));
    // setAnchor has just shifted the position to keep the content in place, so the position is set
    // again to get back to (5, 5).
    child->setPosition(Vector2(5, 5));
    child->updateTransform();

    EXPECT_TRUE(near(child->mapToScene(Vector2(1, 0)), Vector2(105, 5)));
    EXPECT_TRUE(near(child->mapToScene(Vector2(2, 0)), Vector2(105, 7)));
    EXPECT_TRUE(near(child->mapFromScene(Vector2(105, 7)), Vector2(2, 0)));

    // Without inheritance the parent's 100 along x drops out and the child's own position is its
    // scene position.
    child->setInheritParentTransform(false);
    child->updateTransform();
    EXPECT_TRUE(near(child->mapToScene(Vector2(1, 0)), Vector2(5, 5)));
}

// An element decides whether its matrix is stale from two revisions, its own and its direct
// parent's. Moving the grandparent steps neither of those for the grandchild, so its matrix stays
// as it was even after the parent has been brought up to date.
TEST(SceneElementTest, GrandchildFollowsOnlyItsOwnAndItsParentsRevision)
{
    auto grandparent = TestElement::make("grandparent");
    auto parent = TestElement::make("parent");
    auto grandchild = TestElement::make("grandchild");
    grandparent->addChild(parent);
    parent->addChild(grandchild);
    grandchild->updateTransform();
    EXPECT_TRUE(near(grandchild->mapToScene(Vector2(0, 0)), Vector2(0, 0)));

    grandparent->setPosition(Vector2(50, 0));
    grandparent->updateTransform();
    parent->updateTransform();
    grandchild->updateTransform();
    EXPECT_TRUE(near(parent->mapToScene(Vector2(0, 0)), Vector2(50, 0)));
    EXPECT_TRUE(near(grandchild->mapToScene(Vector2(0, 0)), Vector2(0, 0))) << "a change two levels up is not seen";

    // Moving the parent does step a revision the grandchild looks at. Its rebuild picks up the
    // grandparent's 50 as well, giving (50, 10), although the parent was not updated explicitly
    // after this move.
    parent->setPosition(Vector2(0, 10));
    grandchild->updateTransform();
    EXPECT_TRUE(near(grandchild->mapToScene(Vector2(0, 0)), Vector2(50, 10)));
}

// The world bounds are the upright box around the rotated one. A square with half extents 1 turned
// by 45 degrees reaches out by its half diagonal, the square root of 2, on both axes.
TEST(SceneElementTest, WorldBoundsOfARotatedBox)
{
    TestElement element;
    element.box = box(Vector2(0, 0), Vector2(1, 1));
    element.setAngle(pi / 4);
    element.updateTransform();
    const BoundingBox world = element.worldBounds();
    EXPECT_TRUE(world.valid);
    EXPECT_TRUE(near(world.center, Vector2(0, 0)));
    EXPECT_TRUE(near(world.offset, Vector2(std::sqrt(2.0f), std::sqrt(2.0f))));
}

// A child is listed once in its parent however often it is added. The insert after the add
// therefore leaves the count at 1 and sends no second childAdded or parentElementChanged.
TEST(SceneElementTest, TreeOperationsKeepOneListingAndAnnounceRealChanges)
{
    auto parent = TestElement::make("parent");
    auto child = TestElement::make("child");
    QSignalSpy added(parent.get(), &SceneElement::childAdded);
    QSignalSpy removed(parent.get(), &SceneElement::childRemoved);
    QSignalSpy parentChanged(child.get(), &SceneElement::parentElementChanged);

    parent->addChild(child);
    parent->insertChild(child, 0);
    EXPECT_EQ(parent->childCount(), 1u);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toUInt(), child->id());
    EXPECT_EQ(child->parentElement(), parent);
    EXPECT_EQ(parentChanged.count(), 1);

    // Removing an element that is not in the list is silently ignored.
    parent->removeChild(TestElement::make("stranger"));
    EXPECT_EQ(removed.count(), 0);
    parent->removeChild(child);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(child->parentElement(), nullptr);
    EXPECT_EQ(parent->childCount(), 0u);
}

// The list a, c becomes a, b, c: what stood at the index moves up by one.
TEST(SceneElementTest, InsertChildAtPlacesBeforeTheGivenIndex)
{
    auto parent = TestElement::make("parent");
    auto a = TestElement::make("a");
    auto b = TestElement::make("b");
    auto c = TestElement::make("c");
    parent->addChild(a);
    parent->addChild(c);
    parent->insertChildAt(b, 1);
    ASSERT_EQ(parent->childCount(), 3u);
    EXPECT_EQ(parent->children()[1], b);
}

// With the second argument true, changing the parent also edits both child lists, so the child
// leaves the old one and enters the new one in a single call. Both the weak_ptr and the raw
// pointer form are used, and after the raw form parentElement still yields the shared owner.
TEST(SceneElementTest, SetParentElementWithListUpdateMovesTheChild)
{
    auto first = TestElement::make("first");
    auto second = TestElement::make("second");
    auto child = TestElement::make("child");
    child->setParentElement(std::weak_ptr<SceneElement>(first), true);
    EXPECT_EQ(first->childCount(), 1u);
    child->setParentElement(second.get(), true);
    EXPECT_EQ(first->childCount(), 0u);
    EXPECT_EQ(second->childCount(), 1u);
    EXPECT_EQ(child->parentElement(), second);
    // The cast picks the raw pointer form; a null parent detaches the child and takes it off the
    // list.
    child->setParentElement(static_cast<SceneElement *>(nullptr), true);
    EXPECT_EQ(second->childCount(), 0u);
}

// Quiet applies to the parent alone: it sends no childRemoved and stays unmarked. The child still
// announces that its parent changed, so its own listeners are informed.
TEST(SceneElementTest, RemoveChildQuietlyEmitsNothingFromTheParent)
{
    auto parent = TestElement::make("parent");
    auto child = TestElement::make("child");
    parent->addChild(child);
    parent->clearDirty();
    QSignalSpy removed(parent.get(), &SceneElement::childRemoved);
    QSignalSpy parentChanged(child.get(), &SceneElement::parentElementChanged);
    parent->removeChildQuietly(child);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(parentChanged.count(), 1);
    EXPECT_EQ(parent->childCount(), 0u);
    EXPECT_EQ(child->parentElement(), nullptr);
    EXPECT_FALSE(parent->isDirty());
}

// The parent must obtain a shared pointer to itself, which throws std::bad_weak_ptr for an object
// on the stack. The throw leaves both sides untouched: the list is empty and the child has no
// parent.
TEST(SceneElementTest, AnElementWithoutSharedOwnerCannotAdoptChildren)
{
    TestElement parent("stack parent");
    auto child = TestElement::make("child");
    EXPECT_THROW(parent.addChild(child), std::bad_weak_ptr);
    EXPECT_EQ(parent.childCount(), 0u);
    EXPECT_EQ(child->parentElement(), nullptr);
}

// Adding or removing a child marks the parent dirty only if the child is persistent, so working
// aids can come and go without the document counting as changed. The same expected value serves
// for the add and for the removal.
TEST(SceneElementTest, ChangeTrackingFollowsThePersistenceFlag)
{
    struct Case
    {
        const char *name;
        // Empty leaves the answer to the element's stored flag; a value replaces that answer.
        std::optional<bool> childPersistent;
        bool parentDirtyAfterAdd;
    };
    const Case cases[] = {
        { "persistent child marks the parent", std::nullopt, true },
        { "working aid leaves the parent clean", false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = TestElement::make("parent");
        auto child = TestElement::make("child");
        child->persistent = c.childPersistent;
        parent->addChild(child);
        EXPECT_EQ(parent->isDirty(), c.parentDirtyAfterAdd);
        parent->clearDirty();
        parent->removeChild(child);
        EXPECT_EQ(parent->isDirty(), c.parentDirtyAfterAdd);
    }
}

// isDirty speaks for one element, isClean for the element and its persistent descendants. A dirty
// child therefore makes the parent unclean without marking it.
TEST(SceneElementTest, CleanCheckWalksPersistentChildren)
{
    auto parent = TestElement::make("parent");
    auto child = TestElement::make("child");
    parent->addChild(child);
    parent->clearDirty();
    EXPECT_TRUE(parent->isClean());
    child->setKey(3);
    EXPECT_FALSE(parent->isClean());

    // Dirty, but no longer part of the document: counts as clean.
    child->setPersistent(false);
    EXPECT_TRUE(child->isDirty());
    EXPECT_TRUE(child->isClean());
    EXPECT_TRUE(parent->isClean());
    // Marking has no effect on an element that is not persistent. The clear in between removes the
    // mark left from setKey, so the last check sees what markDirty itself did.
    child->markDirty();
    child->clearDirty();
    child->markDirty();
    EXPECT_FALSE(child->isDirty());
}

// Both pairs of accessors work on one flag, so hiding an element also takes it out of change
// tracking and out of its parent's clean check.
TEST(SceneElementTest, VisibleIsAnotherNameForPersistent)
{
    TestElement element;
    element.setVisible(false);
    EXPECT_FALSE(element.isPersistent());
    EXPECT_FALSE(element.isVisible());
    element.setPersistent(true);
    EXPECT_TRUE(element.isVisible());

    // A class answering with a constant answers both names alike.
    element.persistent = false;
    EXPECT_FALSE(element.isVisible());
    // The stored flag is set here, but the fixed answer above still wins.
    element.setVisible(true);
    EXPECT_FALSE(element.isPersistent());
}

// The lock does not stop the element itself from being activated, but its descendants are switched
// off instead of on. Unlocking alone brings nothing back; they return with the next recursive
// call.
TEST(SceneElementTest, RecursiveActivationOfALockedElementSwitchesItsDescendantsOff)
{
    auto parent = TestElement::make("parent");
    auto child = TestElement::make("child");
    auto grandchild = TestElement::make("grandchild");
    parent->addChild(child);
    child->addChild(grandchild);
    QSignalSpy activeChanged(parent.get(), &SceneElement::activeChanged);

    parent->locked = true;
    parent->setActive(true, true);
    EXPECT_TRUE(parent->isActive());
    EXPECT_FALSE(child->isActive());
    EXPECT_FALSE(grandchild->isActive());
    // The signal arrives once for the parent, carrying its own value, not the false passed down.
    ASSERT_EQ(activeChanged.count(), 1);
    EXPECT_TRUE(activeChanged.at(0).at(0).toBool());

    parent->locked = false;
    parent->setActive(true, true);
    EXPECT_TRUE(grandchild->isActive());
}

// A child that rebuilds its siblings while it is switched must not derail the recursion.
TEST(SceneElementTest, RecursiveActivationSurvivesChildrenChangingTheList)
{
    auto parent = TestElement::make("parent");
    auto first = TestElement::make("first");
    auto second = TestElement::make("second");
    auto third = TestElement::make("third");
    parent->addChild(first);
    parent->addChild(second);
    parent->addChild(third);
    // Removes a sibling the recursion has not reached yet. Walking the live list by iterator or
    // index could then fail or skip the third child, which is why its state is checked below.
    first->onSetActive = [&] { parent->removeChild(second); };

    EXPECT_NO_THROW(parent->setActive(false, true));
    EXPECT_EQ(parent->childCount(), 2u);
    EXPECT_FALSE(first->isActive());
    EXPECT_FALSE(third->isActive());
}

// The recursive form needs the shared owner even when there are no children; the plain form does
// not.
TEST(SceneElementTest, SetActiveWithRecursionNeedsASharedOwner)
{
    TestElement element;
    EXPECT_THROW(element.setActive(false, true), std::bad_weak_ptr);
    EXPECT_NO_THROW(element.setActive(false, false));
}

// The search starts at the parent, so a content layer does not count as its own. The plain Layer
// in between is passed over, and the outermost layer has no answer.
TEST(SceneElementTest, ContentLayerIsTheNearestContentLayerAboveTheElement)
{
    auto outer = std::make_shared<ContentLayer>();
    auto inner = std::make_shared<ContentLayer>();
    auto group = std::make_shared<Layer>();
    auto element = TestElement::make("element");
    outer->addChild(inner);
    inner->addChild(group);
    group->addChild(element);
    EXPECT_EQ(element->contentLayer(), inner);
    EXPECT_EQ(inner->contentLayer(), outer);
    EXPECT_EQ(outer->contentLayer(), nullptr);
}

// The visiting order is root, a, a1, b, b1, and the first match wins. Key 4 sits on b, one level
// down, and on a1, two levels down; a search by levels would return b, this one returns a1.
TEST(SceneElementTest, SearchesAreDepthFirstPreOrder)
{
    auto root = TestElement::make("root");
    auto a = TestElement::make("a");
    auto a1 = TestElement::make("a1");
    auto b = TestElement::make("b");
    auto b1 = TestElement::make("b1");
    root->addChild(a);
    a->addChild(a1);
    root->addChild(b);
    b->addChild(b1);
    // Ids can be set to duplicates without complaint, so a lookup by id also depends on the
    // visiting order.
    a1->setId(777);
    b1->setId(777);
    a1->setKey(4);
    b->setKey(4);

    EXPECT_EQ(SceneElement::findById(root, 777), a1);
    EXPECT_EQ(SceneElement::findById(root, root->id()), root);
    EXPECT_EQ(SceneElement::findById(root, 123456), nullptr);
    EXPECT_EQ(SceneElement::findById(nullptr, 777), nullptr);
    EXPECT_EQ(SceneElement::findByKey(root, 4), a1);
    EXPECT_EQ(SceneElement::findSharedByKey(root, 4), a1);
}

// The argument is the starting depth and a level is four dashes, so depth 2 begins with eight.
// Children follow their parent one level deeper, and a line break ends each element's line.
TEST(SceneElementTest, DebugDumpIndentsChildren)
{
    auto layer = std::make_shared<ContentLayer>();
    auto child = std::make_shared<Layer>();
    layer->setId(5);
    child->setId(9);
    child->setActive(false, false);
    layer->addChild(child);
    EXPECT_EQ(layer->toDebugString(0).toStdString(),
        "LibVellox::ContentLayer id: 5 active: true\n----LibVellox::Layer id: 9 active: false\n");
    EXPECT_EQ(child->toDebugString(2).toStdString(), "--------LibVellox::Layer id: 9 active: false\n");
}

// Id, key and dirty state belong to the copy and survive: it keeps key 8 and stays unmarked,
// although the setters have changed the source.
TEST(SceneElementTest, CopyStateTakesPlacementButKeepsIdentity)
{
    auto source = TestElement::make("source");
    source->setPosition(Vector2(3, 4));
    source->setAngle(1.0f);
    source->setScale(Vector2(2, 2));
    source->setDrawSpace(2);
    source->setSelectable(false, false);
    source->setActive(false, false);
    source->updateTransform();

    TestElement copy;
    copy.setKey(8);
    copy.clearDirty();
    const ElementId id = copy.id();
    EXPECT_TRUE(copy.copyStateFrom(source));
    EXPECT_EQ(copy.id(), id);
    EXPECT_EQ(copy.key(), 8);
    EXPECT_FALSE(copy.isDirty());
    EXPECT_EQ(copy.position(), Vector2(3, 4));
    EXPECT_EQ(copy.angle(), 1.0f);
    EXPECT_EQ(copy.drawSpace(), 2);
    EXPECT_FALSE(copy.isSelectable());
    EXPECT_FALSE(copy.isActive());
    // The copy gives the same scene point with no updateTransform call of its own.
    EXPECT_TRUE(near(copy.mapToScene(Vector2(1, 0)), source->mapToScene(Vector2(1, 0))));
}

TEST(SceneElementTest, SelectableRecursionReachesDescendants)
{
    auto parent = TestElement::make("parent");
    auto child = TestElement::make("child");
    auto grandchild = TestElement::make("grandchild");
    parent->addChild(child);
    child->addChild(grandchild);
    parent->setSelectable(false, false);
    EXPECT_TRUE(child->isSelectable());
    // The parent is already unselectable from the call above. The recursion must go down all the
    // same, so it cannot stop at an element whose own value does not change.
    parent->setSelectable(false, true);
    EXPECT_FALSE(grandchild->isSelectable());
}

// Inactive elements are still prepared but not drawn. In both passes the parent comes before its
// children, and the children follow in list order.
TEST(SceneElementTest, PrepareReachesEveryChildAndRenderOnlyActiveOnes)
{
    // One journal shared by the three elements makes the order of calls between them visible.
    auto journal = std::make_shared<CallJournal>();
    auto parent = TestElement::make("parent", ElementType::Sprite, journal);
    auto active = TestElement::make("active", ElementType::Sprite, journal);
    auto inactive = TestElement::make("inactive", ElementType::Sprite, journal);
    parent->addChild(active);
    parent->addChild(inactive);
    inactive->setActive(false, false);

    parent->Prepare(nullptr);
    parent->Render(nullptr);
    EXPECT_EQ(*journal,
        (CallJournal { "parent:Prepare", "active:Prepare", "inactive:Prepare", "parent:Render", "active:Render" }));
}
