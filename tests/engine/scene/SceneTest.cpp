/*
 * Checks how a scene manages its content layers, their elements and the selection, and how its
 * update, render and pick passes walk over them. Cases built on the fixture start from tagged
 * layers with the first one active and put test elements into them. Such elements can log their
 * calls in a shared journal, so a case clears it after the set-up, runs a pass and compares what
 * is left; the order of the entries shows the order of the walk. Selection cases count signals
 * instead, and the export case reads its file back.
 */
#include "TestElement.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "render/DrawContext.h"
#include "scene/RenderPanel.h"
#include "scene/Scene.h"
#include "scene/SceneLock.h"
#include "strokes/Stroke.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>

using namespace LibVellox;

namespace {

// A scene with three content layers tagged 0, 1 and 2; layer 0 is active.
class SceneTest : public ::testing::Test
{
protected:
    // Appending switches no layer off, so all three still report isActive() until one is activated
    // through the scene. DebugStringMarksTheActiveLayer relies on that for its third layer.
    void SetUp() override
    {
        for (int tag = 0; tag < 3; ++tag) {
            auto layer = std::make_shared<ContentLayer>();
            layer->setTag(tag);
            scene->appendContentLayer(layer);
            layers.push_back(layer);
        }
    }

    // The element lands in the layer that is active at the time of the call, layers[0] unless the
    // test has switched. Adding it may already log calls, so a test that compares the whole
    // journal clears it afterwards.
    std::shared_ptr<TestElement> addElement(const std::string &name, int code = ElementType::Sprite)
    {
        auto element = TestElement::make(name, code, journal);
        scene->addElement(element);
        return element;
    }

    std::shared_ptr<CallJournal> journal = std::make_shared<CallJournal>();
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    // A second owner for each layer: one that is taken out of the scene stays alive and can still
    // be asked for its scene.
    std::vector<std::shared_ptr<ContentLayer>> layers;
};

} // namespace

// An empty scene reports active index 0, the same value as with a first layer, so the index alone
// does not show that a layer exists. The count or a null activeContentLayer() does.
TEST(SceneDefaultsTest, NewSceneIsEmpty)
{
    Scene scene;
    EXPECT_EQ(scene.contentLayerCount(), 0);
    EXPECT_EQ(scene.activeContentLayerIndex(), 0);
    EXPECT_EQ(scene.activePhotoTag(), 0);
    EXPECT_EQ(scene.contentScaleFactor(), 1.0f);
    EXPECT_EQ(scene.engineVersion(), 2.0f);
    EXPECT_EQ(scene.activeContentLayer(), nullptr);
    EXPECT_EQ(scene.activeMeasuresLayer(), nullptr);
    EXPECT_TRUE(scene.isClean());
    EXPECT_TRUE(scene.undoStack()->isClean());
    EXPECT_EQ(scene.drawContext(), nullptr);
    EXPECT_TRUE(scene.activeContentLayerChildren().empty());
    // Operations that start from the active layer do nothing without layers.
    scene.addElement(TestElement::make("e"));
    scene.renderPick(1);
    EXPECT_EQ(scene.elementAtPickIndex(0), nullptr);
}

TEST(SceneDefaultsTest, FirstAddedLayerIsActive)
{
    auto scene = std::make_shared<Scene>();
    scene->addContentLayer();
    ASSERT_NE(scene->activeContentLayer(), nullptr);
    EXPECT_EQ(scene->activeContentLayer(), scene->contentLayerAt(0));
    EXPECT_EQ(scene->activeContentLayer()->scene(), scene.get());
}

// Searches by tag or handle answer a miss with null or -1, while access by position throws. The
// valid positions here are 0 to 2.
TEST_F(SceneTest, LayerLookups)
{
    EXPECT_EQ(scene->contentLayerByTag(2), layers[2]);
    EXPECT_EQ(scene->indexOfContentLayerWithTag(1), 1);
    EXPECT_EQ(scene->contentLayerByTag(9), nullptr);
    EXPECT_EQ(scene->indexOfContentLayerWithTag(9), -1);
    EXPECT_EQ(scene->indexOfContentLayer(std::make_shared<ContentLayer>()), -1);
    EXPECT_THROW(scene->contentLayerAt(3), std::out_of_range);
    EXPECT_THROW(scene->setActiveContentLayerAt(-1), std::out_of_range);
    for (const auto &layer : layers)
        EXPECT_EQ(layer->scene(), scene.get());
}

// The active layer is known by its index, so a removal in front of it has to lower that index by
// one. With layer 2 active, removing layer 0 gives index 1, which still has tag 2. Removing the
// active layer itself falls back to index 0 and resets the photo tag, which otherwise survives.
TEST(SceneLayerListTest, RemovingLayersKeepsTheActiveLayerDesignated)
{
    struct Case
    {
        const char *name;
        int active;
        int removed; // -1: a layer of another scene
        int indexAfter;
        int activeTagAfter; // tag of the layer the index then designates
        int photoTagAfter;
    };
    const Case cases[] = {
        { "a layer before the active one", 2, 0, 1, 2, 7 },
        { "a layer after the active one", 0, 2, 0, 0, 7 },
        { "the active layer", 1, 1, 0, 0, 0 },
        { "a stranger", 1, -1, 1, 1, 7 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = std::make_shared<Scene>();
        for (int tag = 0; tag < 3; ++tag) {
            auto layer = std::make_shared<ContentLayer>();
            layer->setTag(tag);
            scene->appendContentLayer(layer);
        }
        scene->setActiveContentLayerAt(c.active);
        scene->setActivePhotoTag(7);
        // The stranger is a fresh layer that was never appended. Holding the handle keeps a
        // removed layer alive for the check of its scene() below.
        const auto removed = c.removed < 0 ? std::make_shared<ContentLayer>() : scene->contentLayerAt(c.removed);
        scene->removeContentLayer(removed);
        EXPECT_EQ(scene->activeContentLayerIndex(), c.indexAfter);
        EXPECT_EQ(scene->activeContentLayer()->tag(), c.activeTagAfter);
        EXPECT_EQ(scene->activePhotoTag(), c.photoTagAfter);
        EXPECT_TRUE(scene->activeContentLayer()->isActive());
        if (c.removed >= 0) {
            EXPECT_EQ(removed->scene(), nullptr);
        }
    }
}

TEST_F(SceneTest, RemovingTheLastLayerLeavesAnEmptyScene)
{
    // Walks the fixture's own list, since the scene's list shrinks with every removal. The layer
    // removed is the active one each time, so the fallback to index 0 is taken until nothing is
    // left.
    for (const auto &layer : layers)
        scene->removeContentLayer(layer);
    EXPECT_EQ(scene->contentLayerCount(), 0);
    EXPECT_EQ(scene->activeContentLayerIndex(), 0);
    EXPECT_EQ(scene->activeContentLayer(), nullptr);
}

// The second argument is the layer that is to be active afterwards. The first move turns the order
// 0, 1, 2 into 2, 0, 1, which puts layer 1 at index 2; moving layer 2 to the back restores 0, 1, 2
// and index 1.
TEST_F(SceneTest, MovingLayersKeepsTheGivenActiveLayer)
{
    scene->setActiveContentLayer(layers[1]);
    scene->moveContentLayer(layers[2], layers[1]);
    EXPECT_EQ(scene->contentLayerAt(0), layers[2]);
    EXPECT_EQ(scene->activeContentLayer(), layers[1]);
    EXPECT_EQ(scene->activeContentLayerIndex(), 2);

    scene->moveContentLayerToBack(layers[2], layers[1]);
    EXPECT_EQ(scene->contentLayerAt(2), layers[2]);
    EXPECT_EQ(scene->activeContentLayerIndex(), 1);
}

TEST_F(SceneTest, ActivatingALayerSwitchesTheOthersOffAndRestacksItsDesign)
{
    scene->setActiveContentLayerByTag(2);
    EXPECT_EQ(scene->activeContentLayer(), layers[2]);
    EXPECT_FALSE(layers[0]->isActive());
    EXPECT_FALSE(layers[1]->isActive());
    EXPECT_TRUE(layers[2]->isActive());
    ASSERT_EQ(layers[2]->designLayerCount(), 1) << "a default design layer is made";

    // Tooth outlines that arrived out of order are put back into FDI order: 48 at the bottom, 11 on top.
    auto design = layers[2]->designLayers().front();
    for (const char *tag : { "11", "48", "21" }) {
        auto stroke = TestElement::make(tag, ElementType::Stroke);
        stroke->setProperty("toothTag", QString(tag));
        design->addChild(stroke);
    }
    // The layer is already active, but activating it again still sorts its design strokes.
    // Children are listed bottom first, so 11, 48, 21 has to become 48, 21, 11.
    scene->setActiveContentLayer(layers[2]);
    std::vector<std::string> order;
    for (const auto &child : design->children())
        order.push_back(static_cast<TestElement &>(*child).name);
    EXPECT_EQ(order, (std::vector<std::string> { "48", "21", "11" }));

    scene->setActiveContentLayerByTag(42); // no such layer: nothing changes
    EXPECT_EQ(scene->activeContentLayer(), layers[2]);

    // A foreign layer leaves no index to work from.
    scene->setActiveContentLayer(std::make_shared<ContentLayer>());
    // An unknown tag is ignored, but an unknown layer handle is not: the index becomes -1, and
    // asking for the active layer then throws.
    EXPECT_EQ(scene->activeContentLayerIndex(), -1);
    EXPECT_THROW(scene->activeContentLayer(), std::out_of_range);
}

TEST_F(SceneTest, ElementsGoThroughTheActiveContentLayer)
{
    auto element = addElement("e");
    EXPECT_EQ(element->parentElement(), layers[0]);
    EXPECT_EQ(element->scene(), scene.get());
    EXPECT_EQ(element->invalidations, 1);
    EXPECT_EQ(scene->activeContentLayerChildren(), (Scene::ElementList { element }));

    // Joining a scene through setScene routes the element the same way.
    auto joined = TestElement::make("joined");
    joined->setScene(scene.get(), true);
    EXPECT_EQ(joined->parentElement(), layers[0]);

    scene->removeElement(element);
    EXPECT_EQ(element->parentElement(), nullptr);
    EXPECT_EQ(element->scene(), nullptr);
    EXPECT_EQ(layers[0]->elementById(element->id()), nullptr);

    // discardElement empties the handle it is given, so it gets one of its own, while joined keeps
    // the element alive for the checks.
    std::shared_ptr<SceneElement> held = joined;
    scene->discardElement(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(joined->parentElement(), nullptr);
    EXPECT_TRUE(scene->activeContentLayerChildren().empty());
}

TEST_F(SceneTest, ElementByIdSearchesEveryContentLayer)
{
    const auto active = addElement("in the active layer");
    const auto group = TestElement::make("group");
    const auto nested = TestElement::make("nested in another layer");
    group->addChild(nested);
    layers[2]->addChild(group);
    const auto removed = TestElement::make("removed from its layer");
    layers[1]->addChild(removed);
    // Removal leaves the id in the layer's index, so a hit there is no proof of membership. The
    // scene's lookup has to reject an element that is no longer in the layer.
    layers[1]->removeChild(removed);
    ASSERT_EQ(layers[1]->elementById(removed->id()), removed) << "the layer's id index still remembers it";
    const auto detached = TestElement::make("never in the scene");

    struct Case
    {
        const char *name;
        ElementId id;
        std::shared_ptr<SceneElement> expected;
    };
    const Case cases[] = {
        { "active layer", active->id(), active },
        { "nested in an inactive layer", nested->id(), nested },
        { "direct child of an inactive layer", group->id(), group },
        { "taken out of its layer", removed->id(), nullptr },
        { "never in the scene", detached->id(), nullptr },
        { "no element", 0, nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scene->elementById(c.id), c.expected);
    }
    EXPECT_EQ(Scene().elementById(active->id()), nullptr);
}

// A duplicate entry would survive the single removal at the end.
TEST_F(SceneTest, AddingAnElementTwiceListsItOnce)
{
    auto element = addElement("e");
    scene->addElement(element);
    EXPECT_EQ(layers[0]->childCount(), 1u);
    scene->removeElement(element);
    EXPECT_EQ(layers[0]->childCount(), 0u);
}

TEST_F(SceneTest, RemovingASelectedElementDeselectsItFirst)
{
    auto element = addElement("e");
    scene->setSelection({ element });
    QSignalSpy changed(scene.get(), &Scene::selectionChanged);
    scene->removeElement(element);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(scene->selection().empty());
    EXPECT_EQ(element->selectedCalls, (std::vector<bool> { true, false }));
}

// Each step starts from the selection that the one before it left, so their order matters. Only
// the signal count starts again at zero.
TEST_F(SceneTest, SelectionOperationsAnnounceRealChanges)
{
    auto a = addElement("a");
    auto b = addElement("b");
    auto x = addElement("x");
    QSignalSpy changed(scene.get(), &Scene::selectionChanged);

    struct Step
    {
        const char *name;
        std::function<void()> act;
        Scene::ElementList selection;
        int signalCount;
    };
    // setSelection compares sets, so b, a equals a, b: no signal comes and the stored order stays.
    // addToSelection announces any list that is not empty, even if it brings nothing new.
    // deselectElements announces only if something left the selection.
    const Step steps[] = {
        { "select a", [&] { scene->setSelection({ a }); }, { a }, 1 },
        { "add a and b: only b is new",
            [&] {
                scene->addToSelection({ a, b });
            },
            { a, b }, 1 },
        { "add a again still announces", [&] { scene->addToSelection({ a }); }, { a, b }, 1 },
        { "add nothing", [&] { scene->addToSelection({}); }, { a, b }, 0 },
        { "same set in another order",
            [&] {
                scene->setSelection({ b, a });
            },
            { a, b }, 0 },
        { "deselect a stranger", [&] { scene->deselectElements({ x }); }, { a, b }, 0 },
        { "deselect a", [&] { scene->deselectElements({ a }); }, { b }, 1 },
        { "clear", [&] { scene->clearSelection(); }, {}, 1 },
        { "clear an empty selection", [&] { scene->clearSelection(); }, {}, 0 },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        changed.clear();
        step.act();
        EXPECT_EQ(scene->selection(), step.selection);
        EXPECT_EQ(changed.count(), step.signalCount);
    }
    // setSelection tells the newly selected; addToSelection tells nobody; every deselection is told.
    EXPECT_EQ(a->selectedCalls, (std::vector<bool> { true, false }));
    // b came in through addToSelection and never heard true; its one call comes from the final
    // clear. x was never selected but still hears false, because deselectElements tells the
    // elements it is given.
    EXPECT_EQ(b->selectedCalls, (std::vector<bool> { false }));
    EXPECT_EQ(x->selectedCalls, (std::vector<bool> { false }));
}

TEST_F(SceneTest, SelectionBoundsUniteTheSelectedBoxes)
{
    auto a = addElement("a");
    auto b = addElement("b");
    // A box holds its centre and half its size. a covers -1 to 1 both ways; b covers 9 to 11 in x
    // and -2 to 2 in y. The union runs from -1 to 11 and from -2 to 2, hence width 12 and height
    // 4.
    a->box = { true, Vector2(0, 0), Vector2(1, 1) };
    b->box = { true, Vector2(10, 0), Vector2(1, 2) };
    EXPECT_EQ(scene->selectionBounds(), QRectF(0, 0, 0, 0));
    scene->setSelection({ a, b });
    EXPECT_EQ(scene->selectionBounds(), QRectF(-1, -2, 12, 4));
}

TEST_F(SceneTest, ClearEmptiesLayersSelectionAndHistory)
{
    auto element = addElement("e");
    scene->setSelection({ element });
    scene->undoStack()->beginMacro(L"m");
    scene->setActivePhotoTag(3);
    scene->setContentScaleFactor(0.5f);
    QSignalSpy changed(scene.get(), &Scene::selectionChanged);
    scene->clear();
    EXPECT_EQ(scene->contentLayerCount(), 0);
    EXPECT_TRUE(scene->selection().empty());
    // Unlike clearSelection(), clear() empties the selection without a signal, so listeners to
    // selectionChanged are not told.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(scene->undoStack()->count(), 0);
    EXPECT_EQ(scene->activePhotoTag(), 3);
    EXPECT_EQ(scene->contentScaleFactor(), 0.5f);
    EXPECT_EQ(layers[0]->scene(), nullptr);
}

TEST_F(SceneTest, DebugStringMarksTheActiveLayer)
{
    // The asterisk follows the active index, the printed flag each layer's own state, and the two
    // are independent. Layer 0 is marked, layer 1 is switched off here, and layer 2 is on without
    // being marked.
    layers[1]->setActive(false, false);
    const QString expected = QString("*LibVellox::ContentLayer id: %1 active: true\n\n"
                                     "LibVellox::ContentLayer id: %2 active: false\n\n"
                                     "LibVellox::ContentLayer id: %3 active: true\n")
                                 .arg(layers[0]->id())
                                 .arg(layers[1]->id())
                                 .arg(layers[2]->id());
    EXPECT_EQ(scene->toDebugString(), expected);
}

TEST_F(SceneTest, CleanWhileNoContentLayerChanged)
{
    for (const auto &layer : layers)
        layer->clearDirty();
    EXPECT_TRUE(scene->isClean());
    auto element = addElement("e");
    element->setKey(4);
    EXPECT_FALSE(scene->isClean());
    // Clearing the element alone is enough, so the scene's answer depends on what lies below its
    // layers, and adding a child leaves no lasting mark on the layer itself.
    element->clearDirty();
    EXPECT_TRUE(scene->isClean());
}

TEST_F(SceneTest, UpdateWalkVisitsActiveElementsParentsFirst)
{
    auto parent = addElement("parent");
    auto child = TestElement::make("child", ElementType::Sprite, journal);
    auto hidden = TestElement::make("hidden", ElementType::Sprite, journal);
    auto hiddenChild = TestElement::make("hiddenChild", ElementType::Sprite, journal);
    parent->addChild(child);
    parent->addChild(hidden);
    hidden->addChild(hiddenChild);
    hidden->setActive(false, false);
    scene->updateTransforms(); // so that no matrix is stale and the walk alone shows in the journal
    journal->clear();

    auto panel = std::make_shared<RenderPanel>();
    panel->scene = scene;
    scene->Update(nullptr, panel);

    // The base Prepare forwards to every child, so an element d levels below its layer hears it d + 1
    // times; an inactive element still hears the forwarded calls but is not updated.
    const CallJournal expected = {
        "parent:Prepare",
        "child:Prepare",
        "hidden:Prepare",
        "hiddenChild:Prepare", // the layer's Prepare
        "parent:updateTransform",
        "parent:Update",
        "parent:Prepare",
        "child:Prepare",
        "hidden:Prepare",
        "hiddenChild:Prepare",
        "parent:updateTransform",
        "child:updateTransform",
        "child:Update",
        "child:Prepare",
        "child:updateTransform",
    };
    EXPECT_EQ(*journal, expected);
    EXPECT_EQ(hiddenChild->scene(), scene.get());
}

TEST_F(SceneTest, UpdateWalkVisitsElementsAddedDuringTheWalk)
{
    auto first = addElement("first");
    auto late = TestElement::make("late", ElementType::Sprite, journal);
    // The list of children grows while the walk goes over it, and late has to be reached in the
    // same pass, so the walk cannot rely on iterators or a count taken at its start. The parent
    // check stops a repeated call from adding late again.
    first->onUpdate = [&] {
        if (late->parentElement() == nullptr)
            layers[0]->addChild(late);
    };
    journal->clear();
    auto panel = std::make_shared<RenderPanel>();
    panel->scene = scene;
    scene->Update(nullptr, panel);
    EXPECT_NE(std::find(journal->begin(), journal->end(), "late:Update"), journal->end());
}

TEST_F(SceneTest, UpdateReleasesTheLockWhenAnElementThrows)
{
    auto element = addElement("thrower");
    element->onUpdate = [] { throw std::runtime_error("element failed"); };
    auto panel = std::make_shared<RenderPanel>();
    panel->scene = scene;
    EXPECT_THROW(scene->Update(nullptr, panel), std::runtime_error);

    std::atomic<bool> locked { false };
    // Tried from another thread, because a mutex that lets its holder in again would look free
    // from this one even if Update had kept it. The worker also unlocks it, since a mutex must be
    // released by the thread that took it.
    QThread *worker = QThread::create([&] {
        locked = scene->mutex().tryLock();
        if (locked)
            scene->mutex().unlock();
    });
    worker->start();
    // The thread must have ended before its object is deleted and its result is read.
    worker->wait();
    delete worker;
    EXPECT_TRUE(locked);
}

TEST_F(SceneTest, UpdateRemembersTheDrawContextAndRenderDrawsActiveLayersOfTheDrawSpace)
{
    auto element = addElement("e");
    journal->clear();
    scene->setActiveContentLayer(layers[0]);
    scene->Render(1, nullptr);
    EXPECT_EQ(*journal, (CallJournal { "e:Render" }));
    journal->clear();
    scene->Render(2, nullptr);
    EXPECT_TRUE(journal->empty());
    auto context = std::make_unique<DrawContext>();
    // Update hands the elements the scene of the panel, not the one it is called on, so a null
    // panel clears the element's pointer. The context is observed and not owned: the test destroys
    // it, and the scene must then answer null.
    scene->Update(context.get(), nullptr);
    EXPECT_EQ(scene->drawContext(), context.get());
    EXPECT_EQ(element->scene(), nullptr) << "an empty panel handle gives no scene";
    context.reset();
    EXPECT_EQ(scene->drawContext(), nullptr) << "a closed view leaves no dangling context";
}

TEST_F(SceneTest, PickNumbersFollowThePreOrderOfTheActiveLayer)
{
    // Layer (k = 0, 128), a (k = 1, 384) with a1 (k = 2, 640), keyed (k = 3), shadow (k = 4), box (k = 5),
    // screen (k = 6), inactive (k = 7) with its active child hidden (k = 8), last (k = 9, 2432).
    auto a = addElement("a");
    auto a1 = TestElement::make("a1", ElementType::Sprite, journal);
    a->addChild(a1);
    auto keyed = TestElement::make("keyed", ElementType::Sprite, journal);
    keyed->setKey(17);
    auto shadow = TestElement::make("shadow", ElementType::MouthShadow, journal);
    auto selectionBox = TestElement::make("box", ElementType::SelectionBox, journal);
    auto screen = TestElement::make("screen", ElementType::Sprite, journal);
    screen->setDrawSpace(2);
    auto inactive = TestElement::make("inactive", ElementType::Sprite, journal);
    inactive->setActive(false, false);
    // Active itself, but under an inactive parent: nothing of it is drawn, so it is not picked.
    auto hidden = TestElement::make("hidden", ElementType::Sprite, journal);
    inactive->addChild(hidden);
    auto last = TestElement::make("last", ElementType::Stroke, journal);
    for (const auto &element : { keyed, shadow, selectionBox, screen, inactive, last })
        layers[0]->addChild(element);
    journal->clear();

    // The number is 128 + 256 * k, with k the place in the pre-order walk and the layer at 0.
    // Elements that are not drawn still use up their place: last gets 128 + 256 * 9 = 2432
    // although only three elements are drawn. An element thus has the same number in each of the
    // passes below, whatever the draw space or filter.
    scene->renderPick(1);
    EXPECT_EQ(*journal, (CallJournal { "a:pick 384", "a1:pick 640", "last:pick 2432" }));

    journal->clear();
    scene->renderPick(2);
    EXPECT_EQ(*journal, (CallJournal { "screen:pick 1664" }));

    journal->clear();
    // The filter lets in the mouth shadow, which the plain pass leaves out, and drops the sprites.
    // The selection box stays out even though it is listed.
    scene->renderPickFiltered(1, { ElementType::Stroke, ElementType::MouthShadow, ElementType::SelectionBox });
    EXPECT_EQ(*journal, (CallJournal { "shadow:pick 1152", "last:pick 2432" }));

    // The index starts at the first element below the layer, so it is k - 1: number 384 means k =
    // 1 and index 0, number 2432 means k = 9 and index 8. hidden can be looked up although it was
    // not drawn.
    EXPECT_EQ(scene->elementAtPickIndex(0), a);
    EXPECT_EQ(scene->elementAtPickIndex(1), a1);
    EXPECT_EQ(scene->elementAtPickIndex(7), hidden);
    EXPECT_EQ(scene->elementAtPickIndex(8), last);
    EXPECT_EQ(scene->elementAtPickIndex(9), nullptr);
}

TEST_F(SceneTest, ElementsWithoutIdAreLeftOutOfThePickWalk)
{
    auto a = addElement("a");
    auto a1 = TestElement::make("a1", ElementType::Sprite, journal);
    a->addChild(a1);
    auto b = TestElement::make("b", ElementType::Sprite, journal);
    layers[0]->addChild(b);
    // An id of 0 takes a and its whole subtree out of the walk without using up places, unlike an
    // inactive element. b moves from k = 3 to k = 1 and is drawn with 128 + 256 = 384.
    a->setId(0);
    journal->clear();
    scene->renderPick(1);
    EXPECT_EQ(*journal, (CallJournal { "b:pick 384" }));
}

TEST_F(SceneTest, SelectionPickDrawsSelectableSelectedSubtrees)
{
    auto a = addElement("a");
    auto a1 = TestElement::make("a1", ElementType::Sprite, journal);
    auto a2 = TestElement::make("a2", ElementType::Sprite, journal);
    a->addChild(a1);
    a->addChild(a2);
    a2->setSelectable(false, false);
    auto screen = addElement("screen");
    screen->setDrawSpace(2);
    scene->setSelection({ a, screen });
    journal->clear();
    scene->renderSelectionPick(1);
    // Both get the same number, the largest 32-bit value, so this pass can tell that the selection
    // was hit but not which element. a1 is drawn because its parent is selected; a2 is not
    // selectable, and screen belongs to another draw space.
    EXPECT_EQ(*journal, (CallJournal { "a:pick 4294967295", "a1:pick 4294967295" }));
}

TEST_F(SceneTest, RenderElementsDrawsOnlyActiveElementsOfTheDrawSpace)
{
    auto a = TestElement::make("a", ElementType::Sprite, journal);
    auto b = TestElement::make("b", ElementType::Sprite, journal);
    auto c = TestElement::make("c", ElementType::Sprite, journal);
    b->setActive(false, false);
    c->setDrawSpace(2);
    Scene::renderElements({ a, b, c, nullptr }, 1, nullptr);
    EXPECT_EQ(*journal, (CallJournal { "a:Render" }));
}

TEST_F(SceneTest, ContentScaleFactorAndMeasuresLayer)
{
    scene->setContentScaleFactor(0.25f);
    EXPECT_EQ(scene->contentScaleFactor(), 0.25f);
    scene->setEngineVersion(1.0f);
    EXPECT_EQ(scene->engineVersion(), 1.0f);
    // The first request creates the measures layer under the active content layer, so this getter
    // can change the scene.
    const auto measures = scene->activeMeasuresLayer();
    ASSERT_NE(measures, nullptr);
    EXPECT_EQ(measures->key(), 16);
    EXPECT_EQ(scene->activeMeasuresLayer(), measures) << "made once";
    EXPECT_EQ(measures->parentElement(), layers[0]);
}

TEST_F(SceneTest, ActivatingALayerCarriesTheScaleCaliperOver)
{
    constexpr int setUpCaliperKey = 9;
    const auto caliper = TestElement::make("caliper", ElementType::ScaleCaliper);
    caliper->setKey(setUpCaliperKey);
    const auto ruler = TestElement::make("ruler", ElementType::RulerDimension);
    layers[0]->measuresLayer()->addChild(caliper);
    layers[0]->measuresLayer()->addChild(ruler);
    // Registered again, as every insertion through the scene does: the key index now holds the caliper.
    layers[0]->bringToFront(layers[0]->measuresLayer());
    ASSERT_EQ(layers[0]->childByKey(setUpCaliperKey), caliper);

    // The round trip ends at layer 0, where it began, so each layer gives the caliper away once
    // and receives it once. The old layer has to be read before the switch.
    for (const int tag : { 1, 2, 0 }) {
        SCOPED_TRACE(tag);
        const std::shared_ptr<ContentLayer> from = scene->activeContentLayer();
        scene->setActiveContentLayerByTag(tag);
        const std::shared_ptr<ContentLayer> to = layers[std::size_t(tag)];
        EXPECT_EQ(caliper->parentElement(), to->measuresLayer());
        ASSERT_FALSE(to->measuresLayer()->children().empty());
        EXPECT_EQ(to->measuresLayer()->children().back(), caliper);
        EXPECT_EQ(to->childByKey(setUpCaliperKey), caliper);
        EXPECT_EQ(std::count(from->measuresLayer()->children().begin(), from->measuresLayer()->children().end(),
                      std::shared_ptr<SceneElement>(caliper)),
            0);
        // The old layer's key index must forget the caliper too, or a lookup by key there would
        // return an element that now belongs to another layer.
        EXPECT_FALSE(from->childByKey(setUpCaliperKey));
    }
    // Measurements of a photo stay with it.
    EXPECT_EQ(ruler->parentElement(), layers[0]->measuresLayer());

    // Activating the layer that is already active changes nothing.
    scene->setActiveContentLayerByTag(0);
    EXPECT_EQ(caliper->parentElement(), layers[0]->measuresLayer());
    EXPECT_EQ(layers[0]->measuresLayer()->children().size(), 2u);
}

TEST_F(SceneTest, SynchronizingSceneSharesTheScene)
{
    SynchronizingScene empty;
    EXPECT_FALSE(empty);
    SynchronizingScene handle(scene);
    SynchronizingScene copy = handle;
    SynchronizingScene moved = std::move(handle);
    EXPECT_TRUE(handle) << "a move copies";
    EXPECT_EQ(copy.get(), scene.get());
    EXPECT_EQ(moved, copy);
    // The round trip through QVariant needs the type to be known to Qt's meta-type system, under
    // its name with the namespace.
    const QVariant variant = QVariant::fromValue(copy);
    EXPECT_EQ(variant.value<SynchronizingScene>().get(), scene.get());
    EXPECT_STREQ(QMetaType::fromType<SynchronizingScene>().name(), "LibVellox::SynchronizingScene");
}

TEST_F(SceneTest, ActiveLayerStrokesExportAsAWholeFileOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto stroke = std::make_shared<Stroke>(1);
    stroke->m_path.addPoint(Vector2(0, 0));
    stroke->m_path.addPoint(Vector2(3, 3));
    layers[1]->addChild(std::make_shared<Stroke>(1)); // another layer's stroke is not exported
    scene->addElement(stroke);

    const QString path = dir.filePath("design.stl");
    QString error;
    ASSERT_TRUE(scene->exportActiveLayerStrokes(path, &error)) << error.toStdString();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    written.close();
    // A binary STL file has an 80-byte header, a 4-byte triangle count and 50 bytes per triangle.
    // The single segment of this stroke gives 8 triangles, so 84 + 400 = 484 bytes.
    EXPECT_EQ(bytes.size(), 84 + 8 * 50);
    EXPECT_TRUE(bytes.startsWith(Scene::strokesStlHeader));

    struct Case
    {
        const char *name;
        std::function<std::shared_ptr<Scene>()> scene;
        QString target;
    };
    // The second case aims at the file that already exists, so an export with no layer to draw
    // from has to fail without emptying or replacing its target.
    const std::vector<Case> cases = {
        { "a folder that does not exist", [&] { return scene; }, dir.filePath("missing/design.stl") },
        { "a scene without content layers", [] { return std::make_shared<Scene>(); }, path },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        error.clear();
        EXPECT_FALSE(c.scene()->exportActiveLayerStrokes(c.target, &error));
        EXPECT_FALSE(error.isEmpty());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), bytes) << "the earlier export stays";
        written.close();
    }
}
