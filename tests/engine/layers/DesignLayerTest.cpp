/*
 * Checks how a DesignLayer orders tooth outlines, which signals it sends when strokes arrive, how
 * it makes strokes transparent, and whether its order survives loading on a worker thread. The
 * ordering tests read the child list from the front, which is the bottom, to the back, which is
 * the top. The load test stores two content layers full of outlines in memory, loads them
 * repeatedly on a worker and inspects the design layers there. The GUI thread reads the shared
 * results once the worker has ended, runs its pending events and compares the child lists again.
 */
#include "TestElement.h"

#include "layers/ContentLayer.h"
#include "layers/DesignLayer.h"
#include "scene/Scene.h"
#include "scene/SceneArchive.h"
#include "strokes/Stroke.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSignalSpy>
#include <QString>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace LibVellox;

namespace {

// A test element of Stroke type with the tag as a Qt property lets the stacking pass run without a
// real Stroke and its path.
std::shared_ptr<TestElement> stroke(const std::string &name, const QString &toothTag)
{
    auto element = TestElement::make(name, ElementType::Stroke);
    element->setProperty("toothTag", toothTag);
    return element;
}

} // namespace

TEST(DesignLayerTest, ToothOutlinesAreStackedInFdiOrder)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<std::string, QString>> strokes; // name, tooth tag, in child order
        std::vector<std::string> order;
    };
    // Higher stacking keys end nearer the top: 48, 21 and 11 have the keys 1, 24 and 32. Strokes
    // with equal keys keep their child order. Tag 10 has the key 33, above the 32 of 11, yet it is
    // expected to stay below.
    const std::vector<Case> cases = {
        { "jaws and quadrants", { { "11", "11" }, { "48", "48" }, { "21", "21" }, { "31", "31" } },
            { "48", "31", "21", "11" } },
        { "two strokes with one tag: the later moves up", { { "first 21", "21" }, { "second 21", "21" } },
            { "first 21", "second 21" } },
        { "tag 10 is never moved", { { "10", "10" }, { "11", "11" } }, { "10", "11" } },
        { "untagged strokes share the key of 38",
            { { "plain a", "" }, { "38", "38" }, { "plain b", "" }, { "18", "18" } },
            { "plain a", "38", "plain b", "18" } },
        { "one-character tag 3 equals 33", { { "3", "3" }, { "33", "33" }, { "13", "13" } }, { "3", "33", "13" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = std::make_shared<DesignLayer>();
        for (const auto &[name, tag] : c.strokes)
            layer->addChild(stroke(name, tag));
        auto other = TestElement::make("not a stroke");
        layer->insertChild(other, 0);
        layer->ensureStackingOrder();
        std::vector<std::string> order;
        for (const auto &child : layer->children()) {
            // The cast holds because the children here come from TestElement::make. Names are
            // compared, not tags, since two strokes may share a tag.
            const auto &name = static_cast<TestElement &>(*child).name;
            if (name != "not a stroke")
                order.push_back(name);
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(layer->children().front(), other) << "other children stay at the bottom";
    }
}

TEST(DesignLayerTest, StackingKeysOfToothTags)
{
    // The first digit picks a block of eight keys and the second counts down within it: 11 gives
    // 32, 18 gives 25, 21 opens the next block at 24 and 48 ends the last at 1. A second digit of
    // 0 lands one above the block, so 10 gives 33. Empty and non-numeric tags share 9 with 38.
    const std::pair<const char *, int> cases[] = { { "11", 32 }, { "18", 25 }, { "21", 24 }, { "38", 9 }, { "41", 8 },
        { "48", 1 }, { "", 9 }, { "3", 14 }, { "10", 33 }, { "x", 9 } };
    for (const auto &[tag, key] : cases) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(toothStackingKey(QString::fromLatin1(tag)), key);
    }
}

TEST(DesignLayerTest, ClosedStrokesAskForWhatTheyLack)
{
    struct Case
    {
        const char *name;
        bool closed;
        const char *tag;
        bool withChild;
        int identRequests;
        int uncompleteTeeth;
    };
    const Case cases[] = {
        { "open untagged stroke", false, "", false, 0, 0 },
        { "closed untagged stroke", true, "", false, 1, 0 },
        { "closed tooth without its fill", true, "11", false, 0, 1 },
        { "closed tooth with its fill", true, "11", true, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = std::make_shared<DesignLayer>();
        // Both spies exist before the first insertion, so signals sent from within addChild or
        // insertChild are counted. The incisor is never closed here and must add nothing to either
        // count.
        QSignalSpy ident(layer.get(), &DesignLayer::toothIdentRequested);
        QSignalSpy uncomplete(layer.get(), &DesignLayer::uncompleteToothAdded);
        auto outline = std::make_shared<Stroke>(0);
        outline->m_path.addPoint(Vector2(0, 0));
        outline->m_path.addPoint(Vector2(1, 0));
        outline->m_path.addPoint(Vector2(0, 1));
        outline->m_path.setClosed(c.closed);
        outline->setToothTag(QString::fromLatin1(c.tag));
        if (c.withChild)
            outline->addChild(TestElement::make("fill", 23));
        // Added below a tooth that must end on top: the stacking pass follows every insertion.
        auto incisor = std::make_shared<Stroke>(0);
        incisor->setToothTag(QStringLiteral("11"));
        layer->addChild(incisor);
        layer->insertChild(outline, 1);
        EXPECT_EQ(ident.count(), c.identRequests);
        EXPECT_EQ(uncomplete.count(), c.uncompleteTeeth);
        if (c.identRequests == 1) {
            EXPECT_EQ(ident.at(0).at(0).toUInt(), outline->id());
        }
        // With tag 11 both strokes have the key 32, so the outline inserted at index 1 stays above
        // the incisor. Without a tag its key is 9, and the incisor returns to the top. The
        // std::string makes this a comparison of characters, not of pointers.
        EXPECT_EQ(layer->children().back(), c.tag == std::string("11") ? outline : incisor);
    }
}

TEST(DesignLayerTest, TransparentStrokesStayPickableOnlyWithAnActiveFill)
{
    auto layer = std::make_shared<DesignLayer>();
    EXPECT_FALSE(layer->strokesTransparent());
    layer->setStrokesTransparent(true); // no strokes: nothing happens

    auto plain = std::make_shared<Stroke>(0);
    auto filled = std::make_shared<Stroke>(0);
    auto fill = TestElement::make("fill", 23);
    filled->addChild(fill);
    fill->setSelectable(false, false);
    auto notAStroke = TestElement::make("text", ElementType::BasicText);
    layer->addChild(notAStroke);
    layer->addChild(plain);
    layer->addChild(filled);

    // The call by name works without an argument because Qt's meta-object lists a default argument
    // as a second, shorter signature. Made from the layer's own thread, it runs directly, so the
    // result can be checked at once.
    ASSERT_TRUE(QMetaObject::invokeMethod(layer.get(), "setStrokesTransparent"));
    EXPECT_TRUE(layer->strokesTransparent()) << "invoked without an argument: transparent";
    EXPECT_TRUE(plain->isTransparent());
    EXPECT_FALSE(plain->isSelectable());
    EXPECT_TRUE(filled->isSelectable());
    EXPECT_TRUE(fill->isSelectable());
    EXPECT_TRUE(notAStroke->isSelectable());

    layer->setStrokesTransparent(false);
    EXPECT_FALSE(layer->strokesTransparent());
    EXPECT_TRUE(plain->isSelectable());
    EXPECT_EQ(plain->m_brushColor, opaqueWhite);
}

namespace {

// Tooth outlines in the order of their numbers (11 to 48), which is not the stacking order.
std::shared_ptr<Stroke> numberedOutline(int i)
{
    auto outline = std::make_shared<Stroke>(0);
    for (const Vector2 &point : { Vector2(0, 0), Vector2(4, 0), Vector2(4, 6) })
        outline->m_path.addPoint(point + Vector2(float(i), 0));
    outline->m_path.setClosed(true);
    // The tag repeats after 32 outlines: 0 gives 11, 7 gives 18, 8 gives 21, 31 gives 48 and 32
    // gives 11 again.
    outline->setToothTag(QString::number((i / 8) % 4 * 10 + 11 + i % 8));
    return outline;
}

// Whether the layer's children form a list of its own, each once, stacked: a stacking pass changes
// nothing.
bool isStackedListOf(DesignLayer &layer, std::size_t count)
{
    // This has to be a copy: a reference would end up comparing the layer's list with itself after
    // the stacking pass.
    const SceneElement::ChildList before = layer.children();
    if (before.size() != count)
        return false;
    for (const auto &child : before) {
        if (!child || child->parentElement().get() != &layer || std::count(before.begin(), before.end(), child) != 1)
            return false;
    }
    // This reorders a layer that was not stacked, so a second check of the same layer could pass
    // after the first had failed.
    layer.ensureStackingOrder();
    return layer.children() == before;
}

} // namespace

// Cases stored by older versions keep their outlines directly in the content layer; the load moves
// them into the design layer, one insertion at a time, on the case's worker thread. Meanwhile the GUI
// thread keeps running, and nothing of that work may reach the layer there, during the load or after.
TEST(DesignLayerTest, ALoadOnAWorkerLeavesEveryDesignLayerStackedWhileTheGuiThreadRuns)
{
    constexpr int outlinesPerLayer = 300;
    constexpr int loads = 20;
    auto stored = std::make_shared<Scene>();
    for (const int tag : { 0, 1 }) {
        auto layer = std::make_shared<ContentLayer>();
        layer->setTag(tag);
        stored->appendContentLayer(layer);
        for (int i = 0; i < outlinesPerLayer; ++i)
            layer->addChild(numberedOutline(i));
    }
    std::ostringstream bytes;
    ASSERT_TRUE(saveSceneBinary(stored, bytes));
    const std::string file = bytes.str();

    // Whether each design layer was a stacked list the moment its load returned, checked on the worker.
    struct Loaded
    {
        std::shared_ptr<Scene> scene;
        std::vector<bool> stacked;
    };
    // The worker fills this through loadAll's reference capture, and the GUI thread reads it after
    // the worker has ended, so no lock is needed.
    std::vector<Loaded> results;
    const auto loadAll = [&](int count) {
        for (int n = 0; n < count; ++n) {
            std::istringstream in(file);
            Loaded loaded { loadSceneBinary(in), {} };
            for (int i = 0; loaded.scene && i < loaded.scene->contentLayerCount(); ++i) {
                for (const auto &design : loaded.scene->contentLayerAt(i)->designLayers())
                    loaded.stacked.push_back(isStackedListOf(*design, outlinesPerLayer));
            }
            results.push_back(std::move(loaded));
        }
    };

    // One load while the GUI thread is busy elsewhere: nothing it could do later may be needed.
    std::unique_ptr<QThread> worker(QThread::create(loadAll, 1));
    worker->start();
    // Blocks without running an event loop, so work queued to the GUI thread cannot run before
    // this load has returned.
    worker->wait();
    // Then loads while the GUI thread runs its event loop.
    worker.reset(QThread::create(loadAll, loads - 1));
    // The spy must exist before the start, or a quick worker could finish unnoticed. Its wait runs
    // the event loop for up to two minutes, so queued work can reach the GUI thread during these
    // 19 loads.
    QSignalSpy finished(worker.get(), &QThread::finished);
    worker->start();
    ASSERT_TRUE(finished.wait(120000));
    // The finished signal is sent shortly before the thread has really ended, so this wait has to
    // come before the results are read.
    worker->wait();
    // And once more after the loads: what is loaded stays as it was.
    std::vector<SceneElement::ChildList> orders;
    for (const Loaded &loaded : results) {
        for (int i = 0; loaded.scene && i < loaded.scene->contentLayerCount(); ++i)
            orders.push_back(loaded.scene->contentLayerAt(i)->designLayers().front()->children());
    }
    QCoreApplication::processEvents();

    ASSERT_EQ(results.size(), std::size_t(loads));
    std::size_t layerIndex = 0;
    for (const Loaded &loaded : results) {
        ASSERT_TRUE(loaded.scene);
        // Two entries stand for one design layer in each content layer. A missing or extra design
        // layer changes the length and fails as well.
        EXPECT_EQ(loaded.stacked, std::vector<bool>(2, true));
        for (int i = 0; i < loaded.scene->contentLayerCount(); ++i) {
            EXPECT_EQ(loaded.scene->contentLayerAt(i)->designLayers().front()->children(), orders[layerIndex++])
                << "changed after the load";
        }
    }
}
